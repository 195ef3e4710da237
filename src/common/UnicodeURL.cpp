#include "UnicodeURL.h"

#include <idna.h>

#include <cstdlib>

#include "BaseURL.h"
#include "common/TextUtil.h"

namespace quiven {

namespace {

// The platform buffers hold 1024 characters; a longer conversion counts as an error.
constexpr std::size_t kMaxHostUnits = 1024;

// Escapes what may not stand in a URL, leaving "#", "[" and "]" (and every other reserved character) alone.
std::string escapeIllegal(std::string_view text) {
    return percentEscape(text, [](unsigned char c) {
        return !(c <= 0x20 || c >= 0x7F || c == '"' || c == '%' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                 c == '`' || c == '{' || c == '|' || c == '}');
    });
}

std::size_t utf16Length(const std::string& utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

enum class Direction { ToASCII, ToUnicode };

std::optional<std::string> convert(const std::optional<std::string>& url, Direction dir) {
    if (!url) return std::nullopt;
    auto [scheme, rest1] = UnicodeURL::splitAfterString(*url, ":");
    auto [slashes, rest2] = UnicodeURL::splitAfterString(rest1, "//");
    auto [authority, path] = UnicodeURL::splitBeforeCharactersInSet(rest2, "/?#");
    auto [user, hostAndPort] = UnicodeURL::splitAfterString(authority, "@");
    auto [host, port] = UnicodeURL::splitBeforeCharactersInSet(hostAndPort, ":");
    std::string converted = dir == Direction::ToASCII ? UnicodeURL::hostToASCII(host) : UnicodeURL::hostToUnicode(host);
    std::string tail = port + path;
    auto decoded = percentDecodeUTF8(tail);
    std::string reescaped = escapeIllegal(decoded ? *decoded : tail);
    return scheme + slashes + user + converted + reescaped;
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
    if (host.empty()) return host;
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
    if (host.empty()) return host;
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
