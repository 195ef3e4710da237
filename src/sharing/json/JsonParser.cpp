#include "JsonParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/TextUtil.h"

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

std::string hexByte(Byte b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%x", b);
    return buf;
}

}  // namespace

// Containers with more members than this are checked for a repeated key by sorting, smaller ones pair by pair.
constexpr std::size_t kPairwiseKeyCheck = 16;
// Stacks grown beyond this many entries by one large document are given back after it.
constexpr std::size_t kStackKept = 1 << 14;

std::optional<Value> JsonParser::objectWithString(const char* text) {
    if (!text) {
        clearErrorTrace();
        addErrorWithCode(kJsonErrorNoInput, "Input was 'nil'");
        return std::nullopt;
    }
    return parse(text, std::strlen(text));
}

std::optional<Value> JsonParser::objectWithString(const char* text, Error* error) {
    auto result = objectWithString(text);
    if (!result && error) *error = *lastError();
    return result;
}

std::optional<Value> JsonParser::objectWithString(const std::string& text, Error* error) {
    auto result = objectWithString(text);
    if (!result && error) *error = *lastError();
    return result;
}

// The text is read up to its first zero byte, as a C string would be; length only bounds the look-ahead.
std::optional<Value> JsonParser::parse(const char* text, std::size_t length) {
    clearErrorTrace();
    depth_ = 0;
    c_ = reinterpret_cast<const Byte*>(text);
    end_ = c_ + length;
    stack_.clear();
    keys_.clear();

    std::optional<Value> result;
    if (scanValue()) {
        skipWhitespace();
        if (*c_) {
            addErrorWithCode(kJsonErrorGarbage, "Garbage after JSON");
        } else if (!stack_.back().isDictionary() && !stack_.back().isArray()) {
            addErrorWithCode(kJsonErrorFragment, "Valid fragment, but not JSON");
        } else {
            result = std::move(stack_.back());
        }
    }
    stack_.clear();
    keys_.clear();
    if (stack_.capacity() > kStackKept) std::vector<Value>().swap(stack_);
    if (keys_.capacity() > kStackKept) std::vector<std::string>().swap(keys_);
    if (order_.capacity() > kStackKept) std::vector<std::uint32_t>().swap(order_);
    if (scratch_.capacity() > kStackKept) std::string().swap(scratch_);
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

bool JsonParser::scanValue() {
    skipWhitespace();
    const Byte b = *c_++;
    switch (b) {
        case '"': {
            std::string_view s;
            if (!scanRestOfString(s)) return false;
            stack_.emplace_back(std::string(s));
            return true;
        }
        case '{': return scanRestOfObject();
        case '[': return scanRestOfArray();
        case 't':
            if (!expectLiteral("rue", "Expected 'true'")) return false;
            stack_.emplace_back(true);
            return true;
        case 'f':
            if (!expectLiteral("alse", "Expected 'false'")) return false;
            stack_.emplace_back(false);
            return true;
        case 'n':
            if (!expectLiteral("ull", "Expected 'null'")) return false;
            stack_.emplace_back();
            return true;
        case '-':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            --c_;
            return scanNumber();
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

bool JsonParser::scanRestOfString(std::string_view& out) {
    const Byte* start = c_;
    // Fast path: a run of plain bytes (UTF-8 checked as it goes) closed by the quote is the string itself.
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
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start));
        ++c_;
        return true;
    }

    std::string& text = scratch_;
    text.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start));
    for (;;) {
        // c_ is at a quote, a backslash or a control byte (the end included).
        const Byte b = *c_;
        if (b == '"') {
            ++c_;
            out = text;
            return true;
        }
        if (b == '\\') {
            const Byte e = *++c_;
            switch (e) {
                case '"':
                case '\\':
                case '/': text.push_back(static_cast<char>(e)); break;
                case 'b': text.push_back('\b'); break;
                case 'f': text.push_back('\f'); break;
                case 'n': text.push_back('\n'); break;
                case 'r': text.push_back('\r'); break;
                case 't': text.push_back('\t'); break;
                case 'u': {
                    ++c_;
                    std::uint32_t cp = 0;
                    if (!scanUnicodeChar(cp)) {
                        addErrorWithCode(kJsonErrorUnicode, "Broken unicode character");
                        return false;
                    }
                    appendUTF8(text, cp);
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
        text.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(c_ - run));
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

bool JsonParser::scanNumber() {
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
        stack_.emplace_back(static_cast<long long>(negative ? -v : v));
        return true;
    }
    // Kept as written, so no digit is lost; the text is a well-formed number by construction.
    stack_.emplace_back(
        Decimal{std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start))});
    return true;
}

// Whether a key of the object whose keys start at keys_[first] comes twice.
bool JsonParser::hasDuplicateKey(std::size_t first) const {
    const std::size_t n = keys_.size() - first;
    if (n <= kPairwiseKeyCheck) {
        // Keys that differ in length or in their last byte differ: a 64-bit sketch rules out most pairs at once.
        std::uint64_t seen = 0;
        bool maybe = false;
        for (std::size_t i = first; i < keys_.size(); ++i) {
            const std::string& k = keys_[i];
            const std::uint64_t bit = std::uint64_t{1} << ((k.size() * 7 + (k.empty() ? 0 : Byte(k.back()))) & 63);
            maybe |= (seen & bit) != 0;
            seen |= bit;
        }
        if (!maybe) return false;
        for (std::size_t i = first; i < keys_.size(); ++i)
            for (std::size_t j = i + 1; j < keys_.size(); ++j)
                if (keys_[i] == keys_[j]) return true;
        return false;
    }
    order_.clear();
    for (std::size_t i = first; i < keys_.size(); ++i) order_.push_back(static_cast<std::uint32_t>(i));
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    for (std::size_t i = 1; i < order_.size(); ++i)
        if (keys_[order_[i - 1]] == keys_[order_[i]]) return true;
    return false;
}

bool JsonParser::scanRestOfObject() {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    const std::size_t firstKey = keys_.size(), firstValue = stack_.size();
    while (*c_) {
        skipWhitespace();
        if (*c_ == '}') {
            ++c_;
            leaveLevel();
            Dictionary dict;
            if (!hasDuplicateKey(firstKey)) {
                dict = Dictionary::adopting(keys_.data() + firstKey, stack_.data() + firstValue,
                                            keys_.size() - firstKey);
            } else {
                // A repeated key keeps its first place and takes its last value.
                for (std::size_t i = firstKey, v = firstValue; i < keys_.size(); ++i, ++v)
                    dict.set(std::move(keys_[i]), std::move(stack_[v]));
            }
            keys_.resize(firstKey);
            stack_.resize(firstValue);
            stack_.emplace_back(std::move(dict));
            return true;
        }
        std::string_view key;
        if (!(*c_ == '"' && (++c_, scanRestOfString(key)))) {
            addErrorWithCode(kJsonErrorParse, "Object key string expected");
            return false;
        }
        const std::size_t keyAt = keys_.size();
        keys_.emplace_back(key);
        skipWhitespace();
        if (*c_ != ':') {
            addErrorWithCode(kJsonErrorParse, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        if (!scanValue()) {
            addErrorWithCode(kJsonErrorParse, "Object value expected for key: " + keys_[keyAt]);
            return false;
        }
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

bool JsonParser::scanRestOfArray() {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    const std::size_t first = stack_.size();
    while (*c_) {
        skipWhitespace();
        if (*c_ == ']') {
            ++c_;
            leaveLevel();
            const auto from = stack_.begin() + static_cast<std::ptrdiff_t>(first);
            Array array(std::make_move_iterator(from), std::make_move_iterator(stack_.end()));
            stack_.resize(first);
            stack_.emplace_back(std::move(array));
            return true;
        }
        if (!scanValue()) {
            addErrorWithCode(kJsonErrorParse, "Expected value while parsing array");
            return false;
        }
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
