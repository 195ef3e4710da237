#include "UnicodeURL.h"

#include <idna.h>

#include <cstdlib>
#include <tuple>

#include "BaseURL.h"
#include "common/TextUtil.h"

namespace quiven {

namespace {

// The platform buffers hold 1024 characters; a longer conversion counts as an error.
constexpr std::size_t kMaxHostUnits = 1024;

// Escapes only what cannot stand in an address at all (controls, blanks, bytes beyond ASCII). Escapes and every other
// character stay as written: "%26" is a letter of a value, "&" a separator, and the server must get the one it was given.
std::string escapeUnsendable(std::string_view text) {
    return percentEscape(text, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

// Letters that would not be seen, or would be read as a separator of the address, stay escaped in the shown form.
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
    return true;
}

// The escapes that spell one letter beyond ASCII in UTF-8, written as the loadable form writes them (upper-case hex),
// shown as that letter; everything else as written. The loadable form of the result is the text given.
std::string decodeLettersBeyondASCII(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::string letter;
        std::size_t end = i;
        while (end + 2 < text.size() && text[end] == '%' && letter.size() < 4) {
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

std::size_t utf16Length(const std::string& utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

enum class Direction { ToASCII, ToUnicode, ToDisplay };

std::optional<std::string> convert(const std::optional<std::string>& url, Direction dir) {
    if (!url) return std::nullopt;
    auto [scheme, rest1] = UnicodeURL::splitAfterString(*url, ":");
    auto [slashes, rest2] = UnicodeURL::splitAfterString(rest1, "//");
    auto [authority, path] = UnicodeURL::splitBeforeCharactersInSet(rest2, "/?#");
    auto [user, hostAndPort] = UnicodeURL::splitAfterString(authority, "@");
    std::string host, port;
    if (hostAndPort.starts_with('[')) {
        // An address literal is no name: it stays whole, colons and all.
        std::size_t close = hostAndPort.find(']');
        std::size_t cut = close == std::string::npos ? hostAndPort.size() : close + 1;
        host = hostAndPort.substr(0, cut);
        port = hostAndPort.substr(cut);
    } else {
        std::tie(host, port) = UnicodeURL::splitBeforeCharactersInSet(hostAndPort, ":");
        host = dir == Direction::ToASCII ? UnicodeURL::hostToASCII(host) : UnicodeURL::hostToUnicode(host);
    }
    std::string tail = port + path;
    if (dir == Direction::ToASCII) tail = escapeUnsendable(tail);
    if (dir == Direction::ToDisplay) tail = decodeLettersBeyondASCII(tail);
    return scheme + slashes + user + host + tail;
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

std::string UnicodeURL::hostToASCII(const std::string& host) {
    // The library reads up to the first zero byte: a host holding one would come back cut short.
    if (host.empty() || host.find('\0') != std::string::npos) return host;
    char* out = nullptr;
    int rc = idna_to_ascii_8z(host.c_str(), &out, 0);
    if (rc != IDNA_SUCCESS || !out) {
        free(out);
        return host;
    }
    std::string result = out;
    free(out);
    return result.size() > kMaxHostUnits ? host : result;
}

std::string UnicodeURL::hostToUnicode(const std::string& host) {
    if (host.empty() || host.find('\0') != std::string::npos) return host;
    char* out = nullptr;
    int rc = idna_to_unicode_8z8z(host.c_str(), &out, 0);
    if (rc != IDNA_SUCCESS || !out) {
        free(out);
        return host;
    }
    std::string result = out;
    free(out);
    return utf16Length(result) > kMaxHostUnits ? host : result;
}

std::optional<std::string> UnicodeURL::asciiString(const std::optional<std::string>& url) {
    return convert(url, Direction::ToASCII);
}

std::optional<std::string> UnicodeURL::unicodeString(const std::optional<std::string>& url) {
    return convert(url, Direction::ToUnicode);
}

std::optional<std::string> UnicodeURL::displayString(const std::optional<std::string>& url) {
    return convert(url, Direction::ToDisplay);
}

std::string UnicodeURL::URLWithUnicodeString(const std::optional<std::string>& url) {
    if (!url) return "about:blank";
    return *asciiString(url);
}

std::string UnicodeURL::unicodeHost(std::string_view url) {
    auto [scheme, rest1] = splitAfterString(url, ":");
    auto [slashes, rest2] = splitAfterString(rest1, "//");
    if (slashes.empty()) return std::string();
    auto [authority, path] = splitBeforeCharactersInSet(rest2, "/?#");
    auto [user, hostAndPort] = splitAfterString(authority, "@");
    auto [host, port] = splitBeforeCharactersInSet(hostAndPort, ":");
    return hostToUnicode(host);
}

}  // namespace quiven
