#pragma once
// Small text and address helpers shared by the layers above the platform. Letters are ASCII letters: the bytes of
// other characters pass through unchanged. Include this from .cpp files only, so that a file keeping a helper of
// the same name for itself does not meet these.

#include <cstddef>
#include <string>
#include <string_view>

namespace quiven {

std::string lower(std::string text);
// `space` removed from both ends.
std::string trim(std::string_view text, std::string_view space = " \t\r\n");
bool startsWith(std::string_view text, std::string_view prefix);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
// Every `from` replaced by `to`, left to right; replaced text is not searched again. `from` must not be empty.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

// Each byte that `keep` refuses written as "%XX" (upper-case hex).
std::string percentEscape(std::string_view text, bool (*keep)(unsigned char));
// Letters, digits and "-_.~": what an escaped URL value keeps.
bool isUnreservedURLByte(unsigned char c);
// The "file://" address of a local path: every byte but the unreserved ones and "/" escaped, so that blanks, "#",
// "%" and "?" stay part of the path.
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
