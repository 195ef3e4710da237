#pragma once
// Small text and address helpers shared by the layers above the platform. Letters are ASCII letters: the bytes of
// other characters pass through unchanged. Include this from .cpp files only, so that a file keeping a helper of
// the same name for itself does not meet these.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/AsciiText.h"  // lower()

namespace quiven {

// `space` removed from both ends.
std::string trim(std::string_view text, std::string_view space = " \t\r\n");
bool startsWith(std::string_view text, std::string_view prefix);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
// Every `from` replaced by `to`, left to right; replaced text is not searched again. An empty `from` changes nothing.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
// The pieces between the occurrences of `separator` (not empty), in order: n separators give n + 1 pieces, so ""
// gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// For code that writes hex digits a byte at a time.
inline constexpr char kHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
// Two hex digits a byte, lower-case unless asked.
std::string hexString(std::string_view bytes, bool upperCase = false);
inline std::string hexString(const unsigned char* bytes, std::size_t size, bool upperCase = false) {
    return hexString(std::string_view(reinterpret_cast<const char*>(bytes), size), upperCase);
}
// 0 to 15 for a hex digit of either case, -1 for any other character. Inline: decoding loops call it per character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// `bytes` random bytes as lower-case hex digits (nonces, boundaries, salts): libcrypto's generator, or
// std::random_device on the rare machine where that fails.
std::string randomHex(std::size_t bytes);

// Each byte that `keep` refuses written as "%XX" (upper-case hex).
std::string percentEscape(std::string_view text, bool (*keep)(unsigned char));
// Letters, digits and "-_.~": what an escaped URL value keeps.
bool isUnreservedURLByte(unsigned char c);
// A file path as an address's path: every byte but the unreserved ones and "/" escaped (blanks, "#", "%", "?").
std::string escapedPath(std::string_view path);
// "file://" and the escaped path.
std::string fileURL(std::string_view path);

// One code point appended as UTF-8. Inline: the JSON reader calls it for every escaped character.
inline void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
// What nextCodePoint gives for a byte that does not start a well-formed UTF-8 sequence (overlong forms, surrogates
// and values above U+10FFFF included).
inline constexpr char32_t kMalformedUTF8 = 0x110000;
// The code point that starts at `at`, which moves past it (past one byte when it is malformed).
char32_t nextCodePoint(std::string_view text, std::size_t& at);

// Text for markup, the same for element content and quoted attribute values of XML and HTML alike: "&", "<", ">",
// '"' and "'" become references, and so do tabs and line feeds (an attribute keeps them as they are, and a
// line-based reader never meets a line end inside a value); carriage returns and the other characters XML 1.0
// forbids (the other C0 controls, U+FFFE, U+FFFF) are dropped, and bytes that are not UTF-8 become U+FFFD.
std::string markupEscaped(std::string_view text);

// UTF-8 to UTF-16 in the machine's byte order behind a byte-order mark; a malformed byte becomes U+FFFD.
std::string utf16WithByteOrderMark(std::string_view utf8);
// UTF-16 to UTF-8: the byte order from a leading mark, big-endian without one; a surrogate pair makes one code
// point, an odd last byte is dropped.
std::string utf8FromUTF16(std::string_view bytes);

// What follows the last "." of the last path component; "" when there is none or the name starts with it.
std::string fileExtension(std::string_view path);
// The longest file name, in bytes, of the file systems the browser writes to (their NAME_MAX).
inline constexpr std::size_t kMaxFileNameBytes = 255;
// A file name made from outside text (a title, a server's name), cut to `limit` bytes where it is longer: the end of
// the name goes, on a character boundary, and its extension stays (unless it is too long to be one).
std::string fitFileName(std::string name, std::size_t limit = kMaxFileNameBytes);
// An address without "http://" or "https://" (in any case) in front gets "http://".
std::string withHTTPScheme(std::string address);

}  // namespace quiven
