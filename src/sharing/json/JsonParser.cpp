#include "JsonParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/TextUtil.h"

namespace quiven {

namespace {

using Byte = unsigned char;

// Bytes that end a run of plain string bytes: the quote, the backslash, control bytes (the final zero included)
// and non-ASCII, which is checked as UTF-8.
constexpr std::array<bool, 256> kSpecialStringByte = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[b] = true;
    for (int b = 0x80; b < 0x100; ++b) t[b] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

constexpr std::array<bool, 256> kWhitespace = [] {
    std::array<bool, 256> t{};
    for (Byte b : {' ', '\t', '\n', '\v', '\f', '\r'}) t[b] = true;
    return t;
}();

inline bool isDigit(Byte b) { return static_cast<unsigned>(b - '0') < 10; }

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

// The first byte at or after p that is special (see kSpecialStringByte). The input's final zero byte is special,
// so the scan ends there at the latest; whole blocks are only read while they lie before end.
inline const Byte* skipPlainBytes(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed compare below 0x20 catches both the control bytes and every byte from 0x80 on.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, space));
        if (const int mask = _mm_movemask_epi8(special)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    (void)end;
#endif
    while (!kSpecialStringByte[*p]) ++p;
    return p;
}

// A key's first and last eight bytes (overlapping for shorter keys, zero-filled below four), from which its hash comes.
struct KeyEnds {
    std::uint64_t first = 0, last = 0;
    explicit KeyEnds(std::string_view key) {
        const std::size_t n = key.size();
        if (n >= 8) {
            std::memcpy(&first, key.data(), 8);
            std::memcpy(&last, key.data() + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, key.data(), 4);
            std::memcpy(&b, key.data() + n - 4, 4);
            first = a;
            last = b;
        } else if (n > 0) {
            first = Byte(key[0]) | Byte(key[n / 2]) << 8 | Byte(key[n - 1]) << 16;
        }
    }
    std::uint32_t hash(std::size_t n) const {
        const std::uint64_t h = (first * 0x9E3779B97F4A7C15ULL) ^ ((last + n) * 0xC2B2AE3D27D4EB4FULL);
        return static_cast<std::uint32_t>(h >> 32) ^ static_cast<std::uint32_t>(h);
    }
};

std::string hexByte(Byte b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%x", b);
    return buf;
}

}  // namespace

// Containers with more members than this are checked for a repeated key by sorting, smaller ones pair by pair.
constexpr std::size_t kPairwiseKeyCheck = 16;
// Stacks grown beyond this many entries by one large document are given back after it.
constexpr std::size_t kStackKept = 1 << 18;
constexpr std::size_t kKeyTableKept = 1 << 14;

// ---- the stack of waiting values

JsonParser::ValueStack::~ValueStack() {
    clear();
    ::operator delete(data_);
}

void JsonParser::ValueStack::clear() {
    std::destroy_n(data_, size_);
    size_ = 0;
}

void JsonParser::ValueStack::grow() {
    const std::size_t capacity = std::max<std::size_t>(64, capacity_ * 2);
    auto* fresh = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
    for (std::size_t i = 0; i < size_; ++i) {
        new (fresh + i) Value(std::move(data_[i]));
        data_[i].~Value();
    }
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = capacity;
}

void JsonParser::ValueStack::shrinkTo(std::size_t capacity) {
    if (capacity_ <= capacity) return;
    clear();
    ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
}

// ---- reading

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
    // The first chunk sized for the document, so that a short reply takes one allocation for all its values.
    ValueArena arena(std::clamp<std::size_t>(2 * length, 512, 64 * 1024));
    arena_ = &arena;
    // The keys of the last document are gone with its arena.
    keyInfo_.clear();
    firstKeyNext_ = kNoKey;
    if (keyTable_.size() > kKeyTableKept) std::vector<std::uint32_t>().swap(keyTable_);
    std::fill(keyTable_.begin(), keyTable_.end(), kNoKey);
    stack_.clear();
    keys_.clear();
    keyNumbers_.clear();

    std::optional<Value> result;
    if (scanValue()) {
        skipWhitespace();
        if (*c_) {
            addErrorWithCode(kJsonErrorGarbage, "Garbage after JSON");
        } else if (!stack_.back().isDictionary() && !stack_.back().isArray()) {
            addErrorWithCode(kJsonErrorFragment, "Valid fragment, but not JSON");
        } else {
            result.emplace(std::move(stack_.back()));
        }
    }
    stack_.clear();
    keys_.clear();
    keyNumbers_.clear();
    stack_.shrinkTo(kStackKept);
    if (keys_.capacity() > kStackKept) std::vector<const std::string*>().swap(keys_);
    if (keyNumbers_.capacity() > kStackKept) std::vector<std::uint32_t>().swap(keyNumbers_);
    if (keyInfo_.capacity() > kKeyTableKept) std::vector<KeyInfo>().swap(keyInfo_);
    if (sortedKeys_.capacity() > kStackKept) std::vector<const std::string*>().swap(sortedKeys_);
    if (scratch_.capacity() > kStackKept) std::string().swap(scratch_);
    arena_ = nullptr;
    return result;
}

// Whitespace bytes are all at most a space, so where there is none one comparison tells.
inline void JsonParser::skipWhitespace() {
    if (*c_ <= ' ') {
        while (kWhitespace[*c_]) ++c_;
    }
}

// rest is compared byte by byte, so a mismatch at the input's final zero byte stops the comparison there.
bool JsonParser::expectLiteral(const char* rest, const char* error) {
    const Byte* p = c_;
    for (; *rest; ++rest, ++p) {
        if (*p != static_cast<Byte>(*rest)) {
            addErrorWithCode(kJsonErrorParse, error);
            return false;
        }
    }
    c_ = p;
    return true;
}

bool JsonParser::scanValue() {
    skipWhitespace();
    const Byte b = *c_++;
    switch (b) {
        case '"': {
            std::string_view s;
            if (!scanRestOfString(s)) return false;
            stack_.emplaceMade([&] { return arena_->string(s); });
            return true;
        }
        case '{': return scanRestOfObject();
        case '[': return scanRestOfArray();
        case 't':
            if (!expectLiteral("rue", "Expected 'true'")) return false;
            stack_.emplace(true);
            return true;
        case 'f':
            if (!expectLiteral("alse", "Expected 'false'")) return false;
            stack_.emplace(false);
            return true;
        case 'n':
            if (!expectLiteral("ull", "Expected 'null'")) return false;
            stack_.emplace();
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

// A member of an array or an object: strings and numbers, the most common, without the general dispatch.
inline bool JsonParser::scanElement() {
    skipWhitespace();
    const Byte b = *c_;
    if (b == '"') {
        ++c_;
        std::string_view s;
        if (!scanRestOfString(s)) return false;
        stack_.emplaceMade([&] { return arena_->string(s); });
        return true;
    }
    if (isDigit(b) || b == '-') return scanNumber();
    return scanValue();
}

// Moves c_ past a run of plain bytes and whole UTF-8 sequences, to a quote, a backslash or a control byte.
inline bool JsonParser::skipStringRun() {
    const Byte* p = c_;
    for (;;) {
        p = skipPlainBytes(p, end_);
        if (*p < 0x80) break;
        do {
            const int n = utf8SequenceLength(p);
            if (n == 0) {
                c_ = p;
                addErrorWithCode(kJsonErrorParse, "Invalid UTF-8 in string");
                return false;
            }
            p += n;
        } while (*p >= 0x80);
    }
    c_ = p;
    return true;
}

bool JsonParser::scanRestOfString(std::string_view& out) {
    const Byte* start = c_;
    // Fast path: a run of plain bytes closed by the quote is the string itself.
    if (!skipStringRun()) return false;
    if (*c_ == '"') {
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(c_ - start));
        ++c_;
        return true;
    }
    return scanEscapedString(start, out);
}

// c_ is at the first backslash or control byte of the string that starts at start.
bool JsonParser::scanEscapedString(const Byte* start, std::string_view& out) {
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
        if (!skipStringRun()) return false;
        text.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(c_ - run));
    }
}

// Its own digit test, not common's hexDigitValue: this one compiles to the shorter loop.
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
    const Byte* p = c_;
    const bool negative = *p == '-';
    if (negative) {
        ++p;
        if (!isDigit(*p)) {
            c_ = p;
            addErrorWithCode(kJsonErrorNumber, "No digits after initial minus");
            return false;
        }
    }
    const Byte* digits = p;
    // Up to 19 digits cannot overflow 64 unsigned bits; longer runs wrap, but are never read as integers.
    std::uint64_t magnitude = 0;
    if (*p == '0') {
        ++p;
        if (isDigit(*p)) {
            c_ = p;
            addErrorWithCode(kJsonErrorNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else {
        while (isDigit(*p)) magnitude = magnitude * 10 + (*p++ - '0');
    }
    bool whole = true;
    if (*p == '.') {
        whole = false;
        ++p;
        if (!isDigit(*p)) {
            c_ = p;
            addErrorWithCode(kJsonErrorNumber, "No digits after decimal point");
            return false;
        }
        while (isDigit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
        whole = false;
        ++p;
        if (*p == '-' || *p == '+') ++p;
        if (!isDigit(*p)) {
            c_ = p;
            addErrorWithCode(kJsonErrorNumber, "No digits after exponent");
            return false;
        }
        while (isDigit(*p)) ++p;
    }
    c_ = p;
    if (whole && p - digits <= 19 && magnitude <= static_cast<std::uint64_t>(INT64_MAX)) {
        const auto v = static_cast<std::int64_t>(magnitude);
        stack_.emplace(static_cast<long long>(negative ? -v : v));
        return true;
    }
    // Kept as written, so no digit is lost; the text is a well-formed number by construction.
    const std::string_view text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    stack_.emplaceMade([&] { return arena_->decimal(text); });
    return true;
}

const std::string* JsonParser::internKey(std::string_view key, std::uint32_t after, std::uint32_t& number) {
    const KeyEnds ends(key);
    auto matches = [&](const KeyInfo& k) {
        return k.size == key.size() && k.first == ends.first && k.last == ends.last && (key.size() <= 16 || *k.key == key);
    };
    auto nextOf = [&]() -> std::uint32_t& { return after == kObjectStart ? firstKeyNext_ : keyInfo_[after].next; };
    if (const std::uint32_t guess = nextOf(); guess != kNoKey && matches(keyInfo_[guess])) {
        number = guess;
        return keyInfo_[guess].key;
    }
    if (2 * (keyInfo_.size() + 1) > keyTable_.size()) {
        std::vector<std::uint32_t> table(std::max<std::size_t>(64, 2 * keyTable_.size()), kNoKey);
        for (std::uint32_t k = 0; k < keyInfo_.size(); ++k) {
            std::size_t i = keyInfo_[k].hash & (table.size() - 1);
            while (table[i] != kNoKey) i = (i + 1) & (table.size() - 1);
            table[i] = k;
        }
        keyTable_.swap(table);
    }
    const std::uint32_t hash = ends.hash(key.size());
    const std::size_t mask = keyTable_.size() - 1;
    std::size_t i = hash & mask;
    while (keyTable_[i] != kNoKey && !(keyInfo_[keyTable_[i]].hash == hash && matches(keyInfo_[keyTable_[i]])))
        i = (i + 1) & mask;
    if (keyTable_[i] == kNoKey) {
        keyTable_[i] = static_cast<std::uint32_t>(keyInfo_.size());
        keyInfo_.push_back({ends.first, ends.last, key.size(), arena_->key(key), hash, kNoKey});
    }
    number = keyTable_[i];
    nextOf() = number;
    return keyInfo_[number].key;
}

// Whether a key of the object whose keys start at keys_[first] comes twice: by the keys' numbers, which the first
// 64 keys of a document tell at a glance, else by the shared pointers.
inline bool JsonParser::hasDuplicateKey(std::size_t first) {
    const std::size_t n = keys_.size() - first;
    const std::uint32_t* numbers = keyNumbers_.data() + first;
    std::uint64_t seen = 0;
    bool later = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (numbers[i] >= 64) {
            later = true;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << numbers[i];
        if (seen & bit) return true;
        seen |= bit;
    }
    return later && hasDuplicateLaterKey(first);
}

bool JsonParser::hasDuplicateLaterKey(std::size_t first) {
    const std::size_t n = keys_.size() - first;
    const std::string* const* k = keys_.data() + first;
    if (n <= kPairwiseKeyCheck) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (k[i] == k[j]) return true;
        return false;
    }
    sortedKeys_.assign(k, k + n);
    std::sort(sortedKeys_.begin(), sortedKeys_.end());
    return std::adjacent_find(sortedKeys_.begin(), sortedKeys_.end()) != sortedKeys_.end();
}

// A repeated key keeps its first place and takes its last value: the entries are compacted in place and their new
// count returned; the values past it are moved-from.
std::size_t JsonParser::keepLastOfRepeatedKeys(const std::string** keys, Value* values, std::size_t n) {
    // Larger objects find a key's first place through a map; keys are shared, so a pointer names a key.
    std::unordered_map<const std::string*, std::size_t> places;
    if (n > kPairwiseKeyCheck) places.reserve(n);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = kept;
        if (n > kPairwiseKeyCheck) {
            if (auto [it, fresh] = places.try_emplace(keys[i], kept); !fresh) at = it->second;
        } else {
            at = static_cast<std::size_t>(std::find(keys, keys + kept, keys[i]) - keys);
        }
        if (at == kept) {
            keys[kept] = keys[i];
            if (kept != i) values[kept] = std::move(values[i]);
            ++kept;
        } else {
            values[at] = std::move(values[i]);
        }
    }
    return kept;
}

bool JsonParser::scanRestOfObject() {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    const std::size_t firstKey = keys_.size(), firstValue = stack_.size();
    std::uint32_t previous = kObjectStart;
    while (*c_) {
        skipWhitespace();
        if (*c_ == '}') {
            ++c_;
            leaveLevel();
            std::size_t n = keys_.size() - firstKey;
            const std::string** keys = keys_.data() + firstKey;
            Value* values = stack_.data() + firstValue;
            if (hasDuplicateKey(firstKey)) n = keepLastOfRepeatedKeys(keys, values, n);
            Value dict = arena_->dictionary(keys, values, n);
            // The entries past n were left behind by repeated keys.
            std::destroy(values + n, stack_.data() + stack_.size());
            stack_.forget(firstValue);
            stack_.emplace(std::move(dict));
            keys_.resize(firstKey);
            keyNumbers_.resize(firstKey);
            return true;
        }
        std::string_view key;
        if (!(*c_ == '"' && (++c_, scanRestOfString(key)))) {
            addErrorWithCode(kJsonErrorParse, "Object key string expected");
            return false;
        }
        std::uint32_t number = 0;
        const std::string* shared = internKey(key, previous, number);
        previous = number;
        keys_.push_back(shared);
        keyNumbers_.push_back(number);
        skipWhitespace();
        if (*c_ != ':') {
            addErrorWithCode(kJsonErrorParse, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        if (!scanElement()) {
            addErrorWithCode(kJsonErrorParse, "Object value expected for key: " + *shared);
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
            Value array = arena_->array(stack_.data() + first, stack_.size() - first);
            stack_.forget(first);
            stack_.emplace(std::move(array));
            return true;
        }
        if (!scanElement()) {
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
