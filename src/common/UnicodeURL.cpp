#include "UnicodeURL.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BaseURL.h"
#include "common/TextUtil.h"

namespace quiven {

namespace {

// ---- The parts of an address ----------------------------------------------------------------------------------------

bool isTabOrNewline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIIText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the parts lie, as byte offsets into the address: [0, user) the scheme and the slashes, [user, host) the user
// part with its "@", [host, hostEnd) the host, [hostEnd, end) port, path, query and fragment, and after `end` the
// blanks and controls the engine trims. A domain is converted to ASCII; an opaque host (a scheme the engine does not
// know) is escaped as the rest is.
struct Parts {
    enum class Host { None, Domain, Opaque };
    Host kind = Host::None;
    std::size_t user = 0, host = 0, hostEnd = 0, end = 0;
};

// The WHATWG URL parser's reading, which the engine follows: tabs and line breaks count for nothing, a web scheme's
// slashes may be "/" or "\" in any number and "\" also ends its authority, the user part ends at the authority's last
// "@", and a ":" inside "[...]" is no port. Text without a scheme is read as a web address (the typed "bücher.de").
Parts locate(std::string_view url) {
    std::string clean;
    std::vector<std::size_t> at;  // the offset in `url` of each byte of `clean`, and the end
    for (std::size_t i = 0; i < url.size(); ++i)
        if (!isTabOrNewline(url[i])) {
            clean.push_back(url[i]);
            at.push_back(i);
        }
    std::size_t end = clean.size();
    while (end > 0 && static_cast<unsigned char>(clean[end - 1]) <= 0x20) --end;
    at.push_back(url.size());
    std::size_t i = 0;
    while (i < end && static_cast<unsigned char>(clean[i]) <= 0x20) ++i;

    Parts parts;
    parts.end = at[end];
    bool special = true, file = false;
    std::size_t start = i;
    std::size_t s = i;
    if (s < end && isAlpha(clean[s])) {
        while (s < end &&
               (isAlpha(clean[s]) || isDigit(clean[s]) || clean[s] == '+' || clean[s] == '-' || clean[s] == '.'))
            ++s;
    }
    if (s > i && s < end && clean[s] == ':') {
        const std::string scheme = lower(clean.substr(i, s - i));
        file = scheme == "file";
        special = file || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
        start = s + 1;
        auto slash = [&](std::size_t k) { return k < end && (clean[k] == '/' || clean[k] == '\\'); };
        if (file) {
            if (!slash(start) || !slash(start + 1))
                start = end + 1;
            else
                start += 2;
        } else if (special) {
            while (slash(start)) ++start;
        } else if (start + 1 < end && clean[start] == '/' && clean[start + 1] == '/') {
            start += 2;
        } else {
            start = end + 1;
        }
        if (start > end) {  // no authority
            parts.user = parts.host = parts.hostEnd = at[s + 1];
            return parts;
        }
    }
    std::size_t authorityEnd = start;
    while (authorityEnd < end && clean[authorityEnd] != '/' && clean[authorityEnd] != '?' &&
           clean[authorityEnd] != '#' && !(special && clean[authorityEnd] == '\\'))
        ++authorityEnd;
    std::size_t host = start;
    if (!file) {
        for (std::size_t k = start; k < authorityEnd; ++k)
            if (clean[k] == '@') host = k + 1;
    }
    std::size_t hostEnd = host;
    for (bool inBrackets = false; hostEnd < authorityEnd; ++hostEnd) {
        if (clean[hostEnd] == '[') inBrackets = true;
        if (clean[hostEnd] == ']') inBrackets = false;
        if (clean[hostEnd] == ':' && !inBrackets && !file) break;
    }
    parts.kind = special ? Parts::Host::Domain : Parts::Host::Opaque;
    parts.user = at[start];
    parts.host = at[host];
    parts.hostEnd = at[hostEnd];
    return parts;
}

// ---- Names ----------------------------------------------------------------------------------------------------------

// UTS #46 as the engine applies it: non-transitional ("faß" stays "faß"), the bidi and joiner rules, and no STD3 rule
// (an "_" stays). Hyphen placement is not checked (the URL standard allows "a-" and "ab--c").
const UIDNA* idna() {
    static UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return idna;
}

constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// Longer than any name DNS can hold (253 octets) in any form, letters beyond ASCII included.
constexpr std::size_t kMaxNameBytes = 1024;

// A name through UTS #46; nullopt on any error but hyphen placement. Unlike the URL standard, a label over 63 octets
// or a name over 253 is an error: no such name can be reached, and the engine would try a different one.
std::optional<std::string> idnaConvert(std::string_view name, bool toASCII) {
    if (!idna() || name.empty() || name.size() > kMaxNameBytes) return std::nullopt;
    std::string out(4 * name.size() + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(name.size());
    const auto capacity = static_cast<int32_t>(out.size());
    const int32_t n = toASCII
                          ? uidna_nameToASCII_UTF8(idna(), name.data(), length, out.data(), capacity, &info, &status)
                          : uidna_nameToUnicodeUTF8(idna(), name.data(), length, out.data(), capacity, &info, &status);
    if (U_FAILURE(status) || (info.errors & ~kHyphenErrors) != 0 || n <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A name sites are known by: labels of letters, digits, "-" and "_", none empty but a final one (the "." that ends a
// name, which the engine keeps). The engine takes more (";", "+", "'", "a..b"), but its network layer reads ";" as
// the end of the host and reaches another one, and no name system holds the others: a certificate trusted for such a
// name could be neither listed nor withdrawn under the name the engine reached.
bool siteName(const std::string& name) {
    const std::vector<std::string> labels = split(name, ".");
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].empty() && (i + 1 < labels.size() || i == 0)) return false;
        for (char c : labels[i])
            if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '_') return false;
    }
    return true;
}

// The URL standard reads a name whose last label (a final "." aside) is a number as an IPv4 address ("0x7f.1",
// "127.0.0.1."): that address in dotted decimal; nullopt for such a name that is no address (the engine refuses it),
// "" for a name that does not end in a number.
std::optional<std::string> ipv4Address(const std::string& name) {
    std::vector<std::string> parts = split(name, ".");
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    auto isNumber = [](const std::string& part) {
        const bool hex = part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        return !part.empty() && std::all_of(part.begin() + (hex ? 2 : 0), part.end(), [hex](char c) {
            return hex ? hexDigitValue(c) >= 0 : isDigit(c);
        });
    };
    if (!isNumber(parts.back())) return std::string();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string& part : parts) {
        if (!isNumber(part)) return std::nullopt;
        const bool hex = part.size() >= 2 && (part[1] == 'x' || part[1] == 'X');
        const int base = hex ? 16 : part.size() > 1 && part[0] == '0' ? 8 : 10;
        std::uint64_t n = 0;
        for (char c : std::string_view(part).substr(hex ? 2 : 0)) {
            const int digit = hexDigitValue(c);
            if (digit >= base) return std::nullopt;
            n = n * base + static_cast<std::uint64_t>(digit);
            if (n > 0xFFFFFFFFu) return std::nullopt;
        }
        numbers.push_back(n);
    }
    const std::uint64_t last = numbers.back();
    numbers.pop_back();
    if (last >= (std::uint64_t{1} << (8 * (4 - numbers.size())))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// An IPv6 address as the URL standard writes it: lower-case hex pieces, the first longest run of two or more zero
// pieces as "::", never a dotted tail ("::ffff:127.0.0.1" is "::ffff:7f00:1").
std::optional<std::string> ipv6Address(const std::string& literal) {
    in6_addr bytes{};
    if (inet_pton(AF_INET6, literal.c_str(), &bytes) != 1) return std::nullopt;
    unsigned pieces[8];
    for (int i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes.s6_addr[2 * i]} << 8) | bytes.s6_addr[2 * i + 1];
    int run = -1, runLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > runLength) {
            run = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == run) {
            out += "::";
            i += runLength - 1;
            continue;
        }
        if (!out.empty() && !out.ends_with(':')) out += ':';
        std::string piece;
        for (unsigned v = pieces[i]; piece.empty() || v > 0; v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
        out += piece;
    }
    return out;
}

// The host the engine reaches for a host as written, in its own form (escapes read, the name converted and in lower
// case, an IPv4 address in dotted decimal, an IPv6 address in brackets as the URL standard writes it); "" for no host;
// nullopt when there is none: a name refused by the conversion, one holding a forbidden code point (a control, a
// blank, "%", "<", ...) as written or escaped, which the engine refuses too or would cut (a NUL ends the text it is
// given), or a name sites are not known by (siteName).
std::optional<std::string> reachedHost(std::string_view written) {
    std::string host;
    for (char c : written)
        if (!isTabOrNewline(c)) host.push_back(c);
    if (host.empty()) return host;
    if (host.starts_with('[')) {
        if (host.size() < 2 || !host.ends_with(']')) return std::nullopt;
        auto address = ipv6Address(host.substr(1, host.size() - 2));
        return address ? std::optional("[" + *address + "]") : std::nullopt;
    }
    auto decoded = percentDecodeUTF8(host);
    if (!decoded) return std::nullopt;
    auto ascii = isASCIIText(*decoded) ? decoded : idnaConvert(*decoded, true);
    if (!ascii || !siteName(lower(*ascii))) return std::nullopt;
    auto address = ipv4Address(lower(*ascii));
    if (!address) return std::nullopt;
    return address->empty() ? lower(*ascii) : *address;
}

// The name to load for a host as written; nullopt when the engine reaches none (reachedHost). A name beyond ASCII is
// converted; one in ASCII goes as written (the engine reads it itself, as before).
std::optional<std::string> domainToASCII(std::string_view written) {
    auto reached = reachedHost(written);
    if (!reached) return std::nullopt;
    return isASCIIText(written) ? std::string(written) : reached;
}

// The UTS #39 identifier checks, label by label, with the moderately restrictive level: letters of the identifier
// profile only (no symbols such as U+2215, no invisible characters), Latin with at most one other script (never
// Cyrillic, Greek or Cherokee), or the Han mixtures of Japanese, Chinese and Korean; one numbering system; no hidden
// overlays.
const USpoofChecker* spoofChecker() {
    static USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        USet* allowed = uset_openEmpty();
        uset_addAll(allowed, uspoof_getRecommendedSet(&status));
        uset_addAll(allowed, uspoof_getInclusionSet(&status));
        uspoof_setAllowedChars(made, allowed, &status);
        uset_close(allowed);
        uspoof_setRestrictionLevel(made, USPOOF_MODERATELY_RESTRICTIVE);
        uspoof_setChecks(made,
                         USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_CHAR_LIMIT | USPOOF_MIXED_NUMBERS |
                             USPOOF_HIDDEN_OVERLAY,
                         &status);
        if (U_SUCCESS(status)) return made;
        uspoof_close(made);
        return static_cast<USpoofChecker*>(nullptr);
    }();
    return checker;
}

// Each label passes the checks, and nothing in it looks like a separator of the address or a dot. A label beyond
// ASCII that looks like an ASCII one (all Cyrillic "сор", a dotless "ıbm") is a look-alike of that other name.
bool readsAsItIs(const std::string& name) {
    const USpoofChecker* checker = spoofChecker();
    if (!checker) return false;
    for (const std::string& label : split(name, ".")) {
        if (label.empty() || isASCIIText(label)) continue;
        UErrorCode status = U_ZERO_ERROR;
        const auto length = static_cast<int32_t>(label.size());
        const int32_t failed = uspoof_checkUTF8(checker, label.data(), length, nullptr, &status);
        if (U_FAILURE(status) || (failed & USPOOF_ALL_CHECKS) != 0) return false;
        std::string skeleton(4 * label.size() + 16, '\0');
        const int32_t n = uspoof_getSkeletonUTF8(checker, 0, label.data(), length, skeleton.data(),
                                                 static_cast<int32_t>(skeleton.size()), &status);
        if (U_FAILURE(status) || n < 0) return false;
        skeleton.resize(static_cast<std::size_t>(n));
        if (skeleton.find_first_of("/\\?#@:%.") != std::string::npos) return false;
        if (std::all_of(skeleton.begin(), skeleton.end(),
                        [](char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '_'; }))
            return false;
    }
    return true;
}

bool hasACELabel(std::string_view host) {
    const std::string lowered = lower(std::string(host));
    for (std::size_t at = 0; (at = lowered.find("xn--", at)) != std::string::npos; at += 4)
        if (at == 0 || lowered[at - 1] == '.') return true;
    return false;
}

// How a host shows, and the ASCII form it falls back to when the Unicode form is not to be drawn.
struct ShownHost {
    std::string text, ascii;
};

ShownHost showHostUnchecked(const std::string& written) {
    if (written.empty() || written.starts_with('[')) return {written, written};
    if (isASCIIText(written)) {
        if (!hasACELabel(written)) return {written, written};
        auto unicode = idnaConvert(written, false);
        if (!unicode || !readsAsItIs(*unicode)) return {written, written};
        // Only the "xn--" labels change: the others stay as written (an ASCII address is kept as given).
        const std::vector<std::string> given = split(written, "."), shown = split(*unicode, ".");
        if (given.size() != shown.size()) return {written, written};
        std::string text;
        for (std::size_t i = 0; i < given.size(); ++i)
            text += (i ? "." : "") + (startsWithNoCase(given[i], "xn--") ? shown[i] : given[i]);
        return {text, written};
    }
    auto ascii = domainToASCII(written);
    if (!ascii) return {written, written};
    auto unicode = idnaConvert(*ascii, false);
    if (!unicode || !readsAsItIs(*unicode)) return {*ascii, *ascii};
    return {*unicode, *ascii};
}

// A shown host must load the host it stands for: one whose Unicode form would not convert back to it (a name with a
// character no name may hold, which the engine itself refuses) shows as written.
bool convertsBack(const std::string& shown, const std::string& ascii) {
    const auto again = domainToASCII(shown);
    return again && lower(*again) == lower(ascii);
}

ShownHost showHost(const std::string& written) {
    ShownHost shown = showHostUnchecked(written);
    if (shown.text != shown.ascii && !convertsBack(shown.text, shown.ascii)) return {shown.ascii, shown.ascii};
    return shown;
}

// ---- What shows -----------------------------------------------------------------------------------------------------

// Escapes only what cannot stand in an address at all (controls, blanks, bytes beyond ASCII). Escapes and every other
// character stay as written: "%26" is a letter of a value, "&" a separator, and the server must get the one it was given.
std::string escapeUnsendable(std::string_view text) {
    return percentEscape(text, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

bool rightToLeft(char32_t c) {
    const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
}

// Letters that would not be seen, would be read as a separator of the address, or would turn the order of what is
// around them (right-to-left letters and digits) stay escaped in the shown form.
bool showsDecoded(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kHidden[] = {
        {0x80, 0xA0},     {0xAD, 0xAD},     {0x34F, 0x34F},   {0x61C, 0x61C},   {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x2044, 0x2044}, {0x205F, 0x206F}, {0x2215, 0x2215},
        {0x29F8, 0x29F8}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFE56, 0xFE56}, {0xFE5F, 0xFE60},
        {0xFE66, 0xFE66}, {0xFE6A, 0xFE6A}, {0xFEFF, 0xFEFF}, {0xFF03, 0xFF06}, {0xFF0F, 0xFF0F}, {0xFF1D, 0xFF1D},
        {0xFF1F, 0xFF1F}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFF}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range& r : kHidden)
        if (c >= r.first && c <= r.last) return false;
    return !rightToLeft(c);
}

// The escapes that spell one shown letter beyond ASCII in UTF-8, written as the loadable form writes them (upper-case
// hex), shown as that letter; a letter written as such that does not show is escaped, as the loadable form escapes
// it; everything else as written. The loadable form of the result is the loadable form of the text given.
std::string showLetters(std::string_view text, bool decode) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            std::size_t at = i;
            const char32_t c = nextCodePoint(text, at);
            const std::string_view letter = text.substr(i, at - i);
            out += c != kMalformedUTF8 && showsDecoded(c) ? std::string(letter) : escapeUnsendable(letter);
            i = at;
            continue;
        }
        std::string letter;
        std::size_t end = i;
        while (decode && end + 2 < text.size() && text[end] == '%' && letter.size() < 4) {
            int hi = hexDigitValue(text[end + 1]), lo = hexDigitValue(text[end + 2]);
            if (hi < 0 || lo < 0) break;
            letter.push_back(static_cast<char>(hi * 16 + lo));
            end += 3;
            std::size_t at = 0;
            char32_t c = nextCodePoint(letter, at);
            if (c != kMalformedUTF8 && at == letter.size()) break;
        }
        std::size_t at = 0;
        char32_t c = letter.empty() ? kMalformedUTF8 : nextCodePoint(letter, at);
        if (c != kMalformedUTF8 && c >= 0x80 && at == letter.size() && showsDecoded(c) &&
            escapeUnsendable(letter) == text.substr(i, end - i)) {
            out += letter;
            i = end;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::u16string utf16(std::string_view text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Whether a left-to-right line draws what comes before the host and after it in the order written, the host as one
// block between them. Right-to-left letters in a host pull neighbouring digits and separators (a port, a path of
// digits) into their run, which would then show on the wrong side of the host.
bool drawnInOrder(std::string_view before, std::string_view host, std::string_view after) {
    const std::u16string text = utf16(before) + utf16(host) + utf16(after);
    const std::size_t hostBegin = utf16(before).size(), hostEnd = hostBegin + utf16(host).size();
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    if (!bidi) return false;
    ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), UBIDI_LTR, nullptr, &status);
    std::vector<int32_t> visual(text.size());
    if (U_SUCCESS(status) && !text.empty()) ubidi_getLogicalMap(bidi, visual.data(), &status);
    ubidi_close(bidi);
    if (U_FAILURE(status)) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((i < hostBegin || i >= hostEnd) && visual[i] != static_cast<int32_t>(i)) return false;
    return true;
}

enum class Direction { ToASCII, ToUnicode, ToDisplay };

std::optional<std::string> convert(const std::optional<std::string>& url, Direction dir) {
    if (!url) return std::nullopt;
    const std::string_view text = *url;
    const Parts parts = locate(text);
    const std::string head(text.substr(0, parts.user));
    const std::string_view user = text.substr(parts.user, parts.host - parts.user);
    const std::string_view host = text.substr(parts.host, parts.hostEnd - parts.host);
    const std::string_view rest = text.substr(parts.hostEnd, parts.end - parts.hostEnd);
    const std::string trimmed(text.substr(parts.end));
    if (dir == Direction::ToASCII) {
        std::string loadHost(host);
        if (parts.kind == Parts::Host::Domain) {
            auto ascii = domainToASCII(host);
            if (!ascii) return std::nullopt;
            loadHost = *ascii;
        } else {
            loadHost = escapeUnsendable(host);
        }
        return head + escapeUnsendable(user) + loadHost + escapeUnsendable(rest) + trimmed;
    }
    const bool display = dir == Direction::ToDisplay;
    const std::string before = head + (display ? showLetters(user, false) : std::string(user));
    const std::string after = (display ? showLetters(rest, true) : std::string(rest)) + trimmed;
    if (parts.kind != Parts::Host::Domain) return before + std::string(host) + after;
    ShownHost shown = showHost(std::string(host));
    bool hasRightToLeft = false;
    for (std::size_t at = 0; at < shown.text.size() && !hasRightToLeft;)
        hasRightToLeft = rightToLeft(nextCodePoint(shown.text, at));
    if (hasRightToLeft && !drawnInOrder(before, shown.text, after)) shown.text = shown.ascii;
    return before + shown.text + after;
}

}  // namespace

std::pair<std::string, std::string> UnicodeURL::splitAfterString(std::string_view text, std::string_view separator) {
    std::size_t pos = text.find(separator);
    if (pos == std::string_view::npos) return {std::string(), std::string(text)};
    return {std::string(text.substr(0, pos + separator.size())), std::string(text.substr(pos + separator.size()))};
}

std::pair<std::string, std::string> UnicodeURL::splitBeforeCharactersInSet(std::string_view text,
                                                                            std::string_view set) {
    std::size_t pos = text.find_first_of(set);
    if (pos == std::string_view::npos) return {std::string(text), std::string()};
    return {std::string(text.substr(0, pos)), std::string(text.substr(pos))};
}

std::string UnicodeURL::hostToASCII(const std::string& host) { return domainToASCII(host).value_or(host); }

std::optional<std::string> UnicodeURL::engineHost(std::string_view host) {
    auto reached = reachedHost(host);
    if (!reached || reached->empty()) return std::nullopt;
    return reached;
}

std::string UnicodeURL::hostToUnicode(const std::string& host) { return showHost(host).text; }

std::optional<std::string> UnicodeURL::asciiString(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    // The engine drops every tab and line break before it reads an address; escaped, they would be letters of its
    // port, path or query instead.
    std::string sent;
    for (char c : *url)
        if (!isTabOrNewline(c)) sent.push_back(c);
    return convert(sent, Direction::ToASCII);
}

std::optional<std::string> UnicodeURL::unicodeString(const std::optional<std::string>& url) {
    return convert(url, Direction::ToUnicode);
}

std::optional<std::string> UnicodeURL::displayString(const std::optional<std::string>& url) {
    return convert(url, Direction::ToDisplay);
}

std::string UnicodeURL::URLWithUnicodeString(const std::optional<std::string>& url) {
    return asciiString(url).value_or("about:blank");
}

std::optional<std::string> UnicodeURL::refusedHost(std::string_view url) {
    const Parts parts = locate(url);
    const std::string_view host = url.substr(parts.host, parts.hostEnd - parts.host);
    if (parts.kind != Parts::Host::Domain || domainToASCII(host)) return std::nullopt;
    // Told to a person: the controls that would not show (or would cut the message) escaped, tabs and line breaks
    // left out as the engine leaves them out.
    std::string shown;
    for (char c : host)
        if (!isTabOrNewline(c)) shown.push_back(c);
    return percentEscape(shown, [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

std::string UnicodeURL::unicodeHost(std::string_view url) {
    const Parts parts = locate(url);
    const std::string host(url.substr(parts.host, parts.hostEnd - parts.host));
    return parts.kind == Parts::Host::Domain ? showHost(host).text : host;
}

}  // namespace quiven
