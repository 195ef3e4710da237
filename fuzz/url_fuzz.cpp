// The address operations every layer uses on addresses from pages, servers and the user: host conversion (IDN),
// percent-encoding, the small splitters, entity decoding. Encoding and decoding are inverse for UTF-8 text. The host
// the loadable form names is the one the URL standard's parser, which the engine follows, finds in the address given.
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "FuzzSupport.h"
#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"

using namespace quiven;

namespace {

bool isSpecial(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// The userinfo percent-encode set of the URL standard, byte by byte.
std::string userinfoEncoded(std::string_view text) {
    static constexpr std::string_view kSet = " \"#<>?`{}/:;=@[\\]^|";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E || kSet.find(static_cast<char>(c)) != std::string_view::npos) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// What the URL standard's basic parser reads in an address with a scheme, written after its states (scheme,
// authority, host, file host) and apart from the browser's own reading: the scheme, the user part as it encodes it,
// and the host before host parsing; nullopt when the parser fails or there is no scheme.
struct Reading {
    std::string input;  // the address without its tabs, line breaks and outer blanks, as the parser reads it
    std::string scheme, username, password;
    std::optional<std::string> host;  // nullopt: the address has no authority
    std::size_t hostAt = 0;           // where the host starts in `input`
};

std::optional<Reading> standardReading(std::string_view given) {
    std::string input;
    for (char c : given)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    auto c0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && c0OrSpace(input.back())) input.pop_back();
    std::size_t p = 0;
    while (p < input.size() && c0OrSpace(input[p])) ++p;
    input.erase(0, p);
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };

    Reading r;
    r.input = input;
    p = 0;  // scheme start state
    if (!alpha(at(p))) return std::nullopt;
    while (p < n && (alpha(input[p]) || (input[p] >= '0' && input[p] <= '9') || input[p] == '+' || input[p] == '-' ||
                     input[p] == '.'))
        r.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(input[p++]))));
    if (at(p) != ':' || p >= n) return std::nullopt;
    ++p;
    const bool special = isSpecial(r.scheme);
    auto slash = [&](std::size_t i) { return at(i) == '/' || (special && at(i) == '\\'); };
    if (r.scheme == "file") {  // file state, file slash state, file host state
        if (!slash(p) || !slash(p + 1)) return r;
        p += 2;
        std::size_t q = p;
        while (q < n && !slash(q) && input[q] != '?' && input[q] != '#') ++q;
        std::string buffer = input.substr(p, q - p);
        const bool drive = buffer.size() == 2 && alpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|');
        r.host = drive ? std::string() : buffer;
        r.hostAt = p;
        return r;
    }
    if (special) {  // special authority slashes state, special authority ignore slashes state
        while (slash(p)) ++p;
    } else if (at(p) == '/' && at(p + 1) == '/') {  // path or authority state
        p += 2;
    } else {
        return r;
    }
    // authority state
    std::string buffer;
    bool atSignSeen = false, passwordTokenSeen = false;
    for (;; ++p) {
        const bool eof = p >= n;
        const char c = at(p);
        if (!eof && c == '@') {
            if (atSignSeen) buffer = "%40" + buffer;
            atSignSeen = true;
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                if (buffer[i] == ':' && !passwordTokenSeen) {
                    passwordTokenSeen = true;
                    continue;
                }
                // The "%40" put in for an earlier "@" stays: "%" is not in the set.
                const std::string piece = userinfoEncoded(buffer.substr(i, 1));
                (passwordTokenSeen ? r.password : r.username) += piece;
            }
            buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
            if (atSignSeen && buffer.empty()) return std::nullopt;
            p -= buffer.size();
            break;
        } else {
            buffer.push_back(c);
        }
    }
    // host state
    buffer.clear();
    r.hostAt = p;
    bool insideBrackets = false;
    for (;; ++p) {
        const bool eof = p >= n;
        const char c = at(p);
        if (!eof && c == ':' && !insideBrackets) break;
        if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        if (c == '[') insideBrackets = true;
        if (c == ']') insideBrackets = false;
        buffer.push_back(c);
    }
    if (special && buffer.empty()) return std::nullopt;
    r.host = buffer;
    return r;
}

// The standard's domain to ASCII (percent-decoding, UTF-8 decoding, UTS #46 with its settings, the forbidden domain
// code points), through the library directly; nullopt for a failure.
std::optional<std::string> standardDomainToASCII(const std::string& host) {
    std::string decoded;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const int hi = i + 2 < host.size() && host[i] == '%' ? hexDigitValue(host[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigitValue(host[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            decoded.push_back(host[i]);
        }
    }
    static UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    }();
    std::string out(4 * decoded.size() + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna, decoded.data(), static_cast<int32_t>(decoded.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    const std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                  UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    for (unsigned char c : out)
        if (c <= 0x20 || c == 0x7F ||
            std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
            return std::nullopt;
    return out;
}

// What DNS cannot hold: an empty label before the last, a label over 63 octets, a name over 253.
bool beyondDNS(const std::string& name) {
    std::string_view rest = name;
    if (rest.ends_with('.')) rest.remove_suffix(1);
    if (rest.size() > 253) return true;
    for (const std::string& label : split(rest, "."))
        if (label.empty() || label.size() > 63) return true;
    return false;
}

// What no site is known by: a letter other than ASCII letters, digits, "-" and "_", or a last label (a final "."
// aside) that is a number, which the standard reads as an IPv4 address and may refuse.
bool noSiteName(const std::string& name) {
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") != std::string::npos)
        return true;
    std::vector<std::string> labels = split(name, ".");
    if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
    const std::string& last = labels.back();
    const bool hex = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
    return !last.empty() && std::all_of(last.begin() + (hex ? 2 : 0), last.end(), [hex](unsigned char c) {
        return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
    });
}

bool isASCIIText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void checkHostReached(const std::string& text) {
    const auto given = standardReading(text);
    const auto ascii = UnicodeURL::asciiString(text);
    if (!given || !given->host) return;
    const std::string& host = *given->host;
    if (!isSpecial(given->scheme)) {
        FUZZ_CHECK(ascii.has_value(), text);
        return;
    }
    std::string plainHost;
    for (char c : host)
        if (c != '\t' && c != '\n' && c != '\r') plainHost.push_back(c);
    if (!ascii) {
        // Refused only where the engine has no name either, DNS none, or no site is known by it.
        const auto standard = standardDomainToASCII(plainHost);
        FUZZ_CHECK(!standard || beyondDNS(*standard) || noSiteName(*standard) || plainHost.size() > 1024, text);
        FUZZ_CHECK(UnicodeURL::refusedHost(text).has_value(), text);
        return;
    }
    const auto loaded = standardReading(*ascii);
    FUZZ_CHECK(loaded && loaded->host && loaded->scheme == given->scheme, text + " -> " + *ascii);
    FUZZ_CHECK(loaded->username == given->username && loaded->password == given->password, text + " -> " + *ascii);
    if (isASCIIText(plainHost)) {
        FUZZ_CHECK(*loaded->host == plainHost, text + " -> " + *ascii);
    } else {
        FUZZ_CHECK(isASCIIText(*loaded->host), text + " -> " + *ascii);
        FUZZ_CHECK(standardDomainToASCII(plainHost) == *loaded->host, text + " -> " + *ascii);
    }
    // What a tab keeps and what the field shows load the same host again, and nothing right-to-left shows outside it.
    for (const auto& shown : {UnicodeURL::unicodeString(*ascii), UnicodeURL::displayString(*ascii)}) {
        const auto again = UnicodeURL::asciiString(shown);
        FUZZ_CHECK(again.has_value(), *ascii);
        const auto read = standardReading(*again);
        FUZZ_CHECK(read && read->host && lower(*read->host) == lower(*loaded->host), *ascii + " -> " + *again);
    }
    const std::string shown = *UnicodeURL::displayString(*ascii);
    const auto shownReading = standardReading(shown);
    FUZZ_CHECK(shownReading && shownReading->host, shown);
    std::string outside = shownReading->input;
    outside.erase(shownReading->hostAt, shownReading->host->size());
    for (std::size_t at = 0; at < outside.size();) {
        const char32_t c = nextCodePoint(outside, at);
        if (c == kMalformedUTF8) continue;
        const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
        FUZZ_CHECK(d != U_RIGHT_TO_LEFT && d != U_RIGHT_TO_LEFT_ARABIC && d != U_ARABIC_NUMBER, shown);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string text(fuzz::text(data, size));
    (void)BaseURL::domain(text);
    (void)BaseURL::removePort(text);
    (void)BaseURL::getBase(text);
    (void)BaseURL::fileName(text);
    (void)BaseURL::removeVars(text);
    (void)BaseURL::isVideo(text);
    (void)BaseURL::isHTML(text);
    (void)FavIcon::getFaviconURL(text);
    (void)EntitiesConverter().convertEntiesInString(text);

    const std::string encoded = BaseURL::urlEncodeValue(text);
    if (isValidUTF8(text)) {
        FUZZ_CHECK(BaseURL::urlDecodeValue(encoded) == text, encoded);
        FUZZ_CHECK(percentDecodeUTF8(encoded) == text, encoded);
    }
    (void)BaseURL::urlDecodeValue(text);
    (void)percentDecodeUTF8(text);

    auto ascii = UnicodeURL::asciiString(text);
    if (ascii) (void)UnicodeURL::unicodeString(*ascii);
    // Tabs and line breaks anywhere are no part of the address the engine reads: never sent, raw or escaped.
    std::string withoutBreaks;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') withoutBreaks.push_back(c);
    FUZZ_CHECK(UnicodeURL::asciiString(withoutBreaks) == ascii, text);
    if (ascii) FUZZ_CHECK(ascii->find_first_of("\t\n\r") == std::string::npos, text + " -> " + *ascii);
    (void)UnicodeURL::unicodeString(text);
    (void)UnicodeURL::displayString(text);
    // An ASCII address with no punycode host is kept as given, and what the address field shows of it loads it again.
    const bool plainASCII = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plainASCII && lower(text).find("xn--") == std::string::npos) {
        FUZZ_CHECK(UnicodeURL::unicodeString(text) == text, text);
        FUZZ_CHECK(UnicodeURL::asciiString(UnicodeURL::displayString(text)) == UnicodeURL::asciiString(text), text);
    }
    checkHostReached(text);
    (void)UnicodeURL::URLWithUnicodeString(text);
    (void)UnicodeURL::unicodeHost(text);
    const std::string host = UnicodeURL::hostToASCII(text);
    (void)UnicodeURL::hostToUnicode(host);
    (void)UnicodeURL::hostToUnicode(text);
    auto [before, after] = UnicodeURL::splitAfterString(text, "://");
    FUZZ_CHECK(before + after == text, text);
    auto [head, tail] = UnicodeURL::splitBeforeCharactersInSet(text, "/?#");
    FUZZ_CHECK(head + tail == text, text);
    return 0;
}
