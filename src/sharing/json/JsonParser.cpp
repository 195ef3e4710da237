#include "JsonParser.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quiven {

namespace {

using Byte = unsigned char;

// Bytes a string run can take without a second look: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x80; ++b) t[b] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

constexpr std::array<bool, 256> kWhitespace = [] {
    std::array<bool, 256> t{};
    for (Byte b : {' ', '\t', '\n', '\v', '\f', '\r'}) t[b] = true;
    return t;
}();

inline bool isDigit(Byte b) { return b >= '0' && b <= '9'; }

// The length of the well-formed UTF-8 sequence that starts with a non-ASCII byte at p, or 0. Overlong forms,
// surrogates and values above U+10FFFF are refused. The input ends in a zero byte, which no continuation matches.
inline int utf8SequenceLength(const Byte* p) {
    const Byte b = p[0];
    auto cont = [](Byte x) { return (x & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return cont(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(p[1]) || !cont(p[2])) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0;
        if (b == 0xED && p[1] >= 0xA0) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0;
        if (b == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

// Eight bytes at once: true when none of them is a quote, a backslash, a control byte or non-ASCII.
inline bool allPlain8(const Byte* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto hasZero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t lowControl = (w - ones * 0x20) & ~w & highs;  // some byte < 0x20
    return ((w & highs) | lowControl | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'))) == 0;
}

void appendUTF8(std::string& out, std::uint32_t cp) {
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

std::string hexByte(Byte b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%x", b);
    return buf;
}

}  // namespace

std::optional<Value> JsonParser::objectWithString(const char* text) {
    clearErrorTrace();
    if (!text) {
        addErrorWithCode(kJsonErrorNoInput, "Input was 'nil'");
        return std::nullopt;
    }
    depth_ = 0;
    c_ = reinterpret_cast<const Byte*>(text);
    end_ = c_ + std::strlen(text);

    Value result;
    if (!scanValue(result)) return std::nullopt;
    skipWhitespace();
    if (*c_) {
        addErrorWithCode(kJsonErrorGarbage, "Garbage after JSON");
        return std::nullopt;
    }
    if (!result.isDictionary() && !result.isArray()) {
        addErrorWithCode(kJsonErrorFragment, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return result;
}

std::optional<Value> JsonParser::objectWithString(const char* text, Error* error) {
    auto result = objectWithString(text);
    if (!result && error) *error = *lastError();
    return result;
}

void JsonParser::skipWhitespace() {
    while (kWhitespace[*c_]) ++c_;
}

bool JsonParser::expectLiteral(const char* rest, const char* error) {
    const std::size_t n = std::strlen(rest);
    if (static_cast<std::size_t>(end_ - c_) < n || std::memcmp(c_, rest, n) != 0) {
        addErrorWithCode(kJsonErrorParse, error);
        return false;
    }
    c_ += n;
    return true;
}

bool JsonParser::scanValue(Value& out) {
    skipWhitespace();
    const Byte b = *c_++;
    switch (b) {
        case '"': {
            std::string s;
            if (!scanRestOfString(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case '{': return scanRestOfObject(out);
        case '[': return scanRestOfArray(out);
        case 't':
            if (!expectLiteral("rue", "Expected 'true'")) return false;
            out = Value(true);
            return true;
        case 'f':
            if (!expectLiteral("alse", "Expected 'false'")) return false;
            out = Value(false);
            return true;
        case 'n':
            if (!expectLiteral("ull", "Expected 'null'")) return false;
            out = Value();
            return true;
        case '-':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            --c_;
            return scanNumber(out);
        case '+':
            addErrorWithCode(kJsonErrorNumber, "Leading + disallowed in number");
            return false;
        case 0:
            --c_;  // stay on the end
            addErrorWithCode(kJsonErrorEndOfInput, "Unexpected end of string");
            return false;
        default:
            addErrorWithCode(kJsonErrorParse, "Unrecognised leading character");
            return false;
    }
}

bool JsonParser::scanRestOfString(std::string& out) {
    const Byte* start = c_;
    // Fast path: a run of plain bytes (UTF-8 checked as it goes) closed by the quote becomes the string at once.
    for (;;) {
        while (end_ - c_ >= 8 && allPlain8(c_)) c_ += 8;
        while (kPlainStringByte[*c_]) ++c_;
        if (*c_ < 0x80) break;
        const int n = utf8SequenceLength(c_);
        if (n == 0) {
            addErrorWithCode(kJsonErrorParse, "Invalid UTF-8 in string");
            return false;
        }
        c_ += n;
    }
    if (*c_ == '"') {
        out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start));
        ++c_;
        return true;
    }

    out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start));
    for (;;) {
        // c_ is at a quote, a backslash or a control byte (the end included).
        const Byte b = *c_;
        if (b == '"') {
            ++c_;
            return true;
        }
        if (b == '\\') {
            const Byte e = *++c_;
            switch (e) {
                case '"':
                case '\\':
                case '/': out.push_back(static_cast<char>(e)); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    ++c_;
                    std::uint32_t cp = 0;
                    if (!scanUnicodeChar(cp)) {
                        addErrorWithCode(kJsonErrorUnicode, "Broken unicode character");
                        return false;
                    }
                    appendUTF8(out, cp);
                    --c_;  // the common step below moves past the last hex digit
                    break;
                }
                default:
                    addErrorWithCode(kJsonErrorEscape, "Illegal escape sequence '" + hexByte(e) + "'");
                    return false;
            }
            ++c_;
            if (*c_ == 0) {
                addErrorWithCode(kJsonErrorEndOfInput, "Unexpected EOF while parsing string");
                return false;
            }
        } else {
            addErrorWithCode(kJsonErrorControlCharacter, "Unescaped control character '" + hexByte(b) + "'");
            return false;
        }
        // The next run of plain bytes, appended in one piece.
        const Byte* run = c_;
        for (;;) {
            while (kPlainStringByte[*c_]) ++c_;
            if (*c_ < 0x80) break;
            const int n = utf8SequenceLength(c_);
            if (n == 0) {
                addErrorWithCode(kJsonErrorParse, "Invalid UTF-8 in string");
                return false;
            }
            c_ += n;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(c_ - run));
    }
}

bool JsonParser::scanHexQuad(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const Byte b = *c_;
        std::uint32_t d;
        if (b >= '0' && b <= '9') d = b - '0';
        else if (b >= 'a' && b <= 'f') d = b - 'a' + 10;
        else if (b >= 'A' && b <= 'F') d = b - 'A' + 10;
        else {
            addErrorWithCode(kJsonErrorUnicode, "Missing hex digit in quad");
            return false;
        }
        unit = unit * 16 + d;
        ++c_;
    }
    return true;
}

bool JsonParser::scanUnicodeChar(std::uint32_t& codePoint) {
    std::uint32_t hi = 0;
    if (!scanHexQuad(hi)) {
        addErrorWithCode(kJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    if (hi >= 0xDC00 && hi <= 0xDFFF) {
        addErrorWithCode(kJsonErrorUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    if (hi >= 0xD800 && hi <= 0xDBFF) {
        std::uint32_t lo = 0;
        if (!(c_[0] == '\\' && c_[1] == 'u')) {
            addErrorWithCode(kJsonErrorUnicode, "Missing low character in surrogate pair");
            return false;
        }
        c_ += 2;
        if (!scanHexQuad(lo)) {
            addErrorWithCode(kJsonErrorUnicode, "Missing low character in surrogate pair");
            return false;
        }
        if (lo < 0xDC00 || lo > 0xDFFF) {
            addErrorWithCode(kJsonErrorUnicode, "Invalid low surrogate char");
            return false;
        }
        codePoint = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        return true;
    }
    codePoint = hi;
    return true;
}

bool JsonParser::scanNumber(Value& out) {
    const Byte* start = c_;
    bool negative = false;
    if (*c_ == '-') {
        negative = true;
        ++c_;
        if (!isDigit(*c_)) {
            addErrorWithCode(kJsonErrorNumber, "No digits after initial minus");
            return false;
        }
    }
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (*c_ == '0') {
        ++c_;
        if (isDigit(*c_)) {
            addErrorWithCode(kJsonErrorNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else {
        constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
        while (isDigit(*c_)) {
            const std::uint64_t d = *c_ - '0';
            if (fits && magnitude <= (kMax - d) / 10) magnitude = magnitude * 10 + d;
            else fits = false;
            ++c_;
        }
    }
    bool whole = true;
    if (*c_ == '.') {
        whole = false;
        ++c_;
        if (!isDigit(*c_)) {
            addErrorWithCode(kJsonErrorNumber, "No digits after decimal point");
            return false;
        }
        while (isDigit(*c_)) ++c_;
    }
    if (*c_ == 'e' || *c_ == 'E') {
        whole = false;
        ++c_;
        if (*c_ == '-' || *c_ == '+') ++c_;
        if (!isDigit(*c_)) {
            addErrorWithCode(kJsonErrorNumber, "No digits after exponent");
            return false;
        }
        while (isDigit(*c_)) ++c_;
    }
    if (whole && fits) {
        const auto v = static_cast<std::int64_t>(magnitude);
        out = Value(static_cast<long long>(negative ? -v : v));
        return true;
    }
    // Kept as written, so no digit is lost; the text is a well-formed number by construction.
    out = Value(Decimal{std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start))});
    return true;
}

bool JsonParser::scanRestOfObject(Value& out) {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    out = Value(Dictionary{});
    Dictionary& dict = out.asDictionary();
    while (*c_) {
        skipWhitespace();
        if (*c_ == '}') {
            ++c_;
            leaveLevel();
            return true;
        }
        std::string key;
        if (!(*c_ == '"' && (++c_, scanRestOfString(key)))) {
            addErrorWithCode(kJsonErrorParse, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (*c_ != ':') {
            addErrorWithCode(kJsonErrorParse, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        Value value;
        if (!scanValue(value)) {
            addErrorWithCode(kJsonErrorParse, "Object value expected for key: " + key);
            return false;
        }
        dict.set(std::move(key), std::move(value));
        skipWhitespace();
        if (*c_ == ',') {
            ++c_;
            skipWhitespace();
            if (*c_ == '}') {
                addErrorWithCode(kJsonErrorTrailingComma, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
    addErrorWithCode(kJsonErrorEndOfInput, "End of input while parsing object");
    return false;
}

bool JsonParser::scanRestOfArray(Value& out) {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    out = Value(Array{});
    Array& array = out.asArray();
    while (*c_) {
        skipWhitespace();
        if (*c_ == ']') {
            ++c_;
            leaveLevel();
            return true;
        }
        Value value;
        if (!scanValue(value)) {
            addErrorWithCode(kJsonErrorParse, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(value));
        skipWhitespace();
        if (*c_ == ',') {
            ++c_;
            skipWhitespace();
            if (*c_ == ']') {
                addErrorWithCode(kJsonErrorTrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
    addErrorWithCode(kJsonErrorEndOfInput, "End of input while parsing array");
    return false;
}

}  // namespace quiven
