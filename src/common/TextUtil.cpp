#include "common/TextUtil.h"

#include <openssl/rand.h>

#include <cctype>
#include <random>

#include "platform/foundation/Log.h"

namespace quiven {

std::string trim(std::string_view text, std::string_view space) {
    auto b = text.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(space);
    return std::string(text.substr(b, e - b + 1));
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    std::size_t at = text.find(from);
    if (at == std::string::npos) return text;
    // Built afresh in one pass: replacing in place would move the rest of the text at every occurrence.
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (; at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out.append(to);
        done = at + from.size();
    }
    out.append(text, done);
    return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string hexString(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? kUpperHexDigits : kHexDigits;
    std::string out;
    out.reserve(2 * bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::string random(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1) {
        Log("no random bytes from libcrypto: the system's random device gives them");
        std::random_device device;
        for (char& c : random) c = static_cast<char>(device());
    }
    return hexString(random);
}

std::string percentEscape(std::string_view text, bool (*keep)(unsigned char)) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kUpperHexDigits[c >> 4]);
            out.push_back(kUpperHexDigits[c & 15]);
        }
    }
    return out;
}

bool isUnreservedURLByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

std::string escapedPath(std::string_view path) {
    return percentEscape(path, [](unsigned char c) { return isUnreservedURLByte(c) || c == '/'; });
}

std::string fileURL(std::string_view path) { return "file://" + escapedPath(path); }

char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    char32_t cp, least;
    if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, least = 0x10000;
    else length = 0, cp = 0, least = 0;
    if (length == 0 || text.size() - at < length) {
        ++at;
        return kMalformedUTF8;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kMalformedUTF8;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return kMalformedUTF8;
    }
    at += length;
    return cp;
}

std::string markupEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t cp = nextCodePoint(text, at);
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            case 0xFFFE:
            case 0xFFFF: break;
            case kMalformedUTF8: out += "\xEF\xBF\xBD"; break;
            default:
                if (cp >= 0x20) out.append(text, start, at - start);
        }
    }
    return out;
}

std::string utf16WithByteOrderMark(std::string_view utf8) {
    std::u16string out;
    out.push_back(u'\xFEFF');
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
        else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
        else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
        else cp = 0xFFFD, n = 1;
        if (i + static_cast<std::size_t>(n) > utf8.size()) cp = 0xFFFD, n = 1;
        for (int k = 1; k < n && cp != 0xFFFD; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((cc >> 6) != 2) {
                cp = 0xFFFD, n = k;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += static_cast<std::size_t>(n);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return std::string(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(char16_t));
}

std::string utf8FromUTF16(std::string_view bytes) {
    bool bigEndian = true;
    std::size_t start = 0;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bigEndian = false;
        start = 2;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        start = 2;
    }
    std::u16string units;
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        appendUTF8(out, cp);
    }
    return out;
}

std::string fileExtension(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(last.substr(dot + 1));
}

std::string fitFileName(std::string name, std::size_t limit) {
    if (name.size() <= limit) return name;
    // A long run after the last dot is part of the name, not a type worth keeping.
    constexpr std::size_t kLongestExtension = 32;
    std::string ext = fileExtension(name);
    if (ext.size() > kLongestExtension || ext.size() + 2 > limit) ext.clear();
    const std::size_t room = limit - (ext.empty() ? 0 : ext.size() + 1);
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    // No character starts anywhere before: not UTF-8, so bytes are all there is to count.
    if (cut == 0) cut = room;
    name.resize(cut);
    if (ext.empty()) return name;
    // No "..": a dot at the cut would meet the extension's.
    while (!name.empty() && name.back() == '.') name.pop_back();
    name += "." + ext;
    return name;
}

std::string withHTTPScheme(std::string address) {
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://")) address = "http://" + address;
    return address;
}

}  // namespace quiven
