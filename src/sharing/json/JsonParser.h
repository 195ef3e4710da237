#pragma once
// A recursive-descent JSON reader. The top level must be an object or an array; numbers are 64-bit integers when
// they are whole and fit, otherwise decimals kept as their text. A comma between members or values is optional.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JsonBase.h"
#include "platform/foundation/Value.h"

namespace quiven {

class JsonParser : public JsonBase {
public:
    // The dictionary or array, or nullopt with the reasons in errorTrace(). A zero byte ends the input;
    // nullptr is "no input".
    std::optional<Value> objectWithString(const char* text);
    std::optional<Value> objectWithString(const std::string& text) { return parse(text.data(), text.size()); }
    // The same; on failure *error receives the last error, chained to the earlier ones.
    std::optional<Value> objectWithString(const char* text, Error* error);
    std::optional<Value> objectWithString(const std::string& text, Error* error);

private:
    using Byte = unsigned char;

    // The members of the arrays and objects still open, as raw storage: a container is made once at its final size
    // when it closes, and its members are moved into it and ended in the same pass. Empty between parses, so a
    // copied reader starts with an empty one.
    class ValueStack {
    public:
        ValueStack() = default;
        ValueStack(const ValueStack&) {}
        ValueStack& operator=(const ValueStack&) { return *this; }
        ~ValueStack();

        template <typename... Args>
        void emplace(Args&&... args) {
            if (size_ == capacity_) grow();
            new (data_ + size_) Value(std::forward<Args>(args)...);
            ++size_;
        }
        // The value make() returns, made in place.
        template <typename Make>
        void emplaceMade(Make make) {
            if (size_ == capacity_) grow();
            new (data_ + size_) Value(make());
            ++size_;
        }
        Value* data() { return data_; }
        Value& back() { return data_[size_ - 1]; }
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
        // Forgets the values from first on, which the caller has moved out (moved-from values need no destruction).
        void forget(std::size_t first) { size_ = first; }
        void clear();
        void shrinkTo(std::size_t capacity);

    private:
        void grow();
        Value* data_ = nullptr;
        std::size_t size_ = 0, capacity_ = 0;
    };

    std::optional<Value> parse(const char* text, std::size_t length);
    // Each scan of a value pushes exactly one value onto stack_ when it succeeds.
    bool scanValue();
    bool scanElement();
    // After the opening quote: the string's text, pointing into the input or, when it has escapes, into scratch_.
    bool skipStringRun();
    bool scanRestOfString(std::string_view& out);
    bool scanEscapedString(const Byte* start, std::string_view& out);
    bool scanRestOfObject();
    bool scanRestOfArray();
    bool scanNumber();
    bool scanUnicodeChar(std::uint32_t& codePoint);
    bool scanHexQuad(std::uint32_t& unit);
    bool expectLiteral(const char* rest, const char* error);
    void skipWhitespace();
    // The document's one std::string for the key, and the key's number (0, 1, 2... in order of first appearance).
    // after: the number of the key before it in its object, or kObjectStart; the key that followed it last time is
    // tried first, since objects of a document tend to repeat their keys in the same order.
    static constexpr std::uint32_t kObjectStart = UINT32_MAX;
    const std::string* internKey(std::string_view key, std::uint32_t after, std::uint32_t& number);
    bool hasDuplicateKey(std::size_t first);
    bool hasDuplicateLaterKey(std::size_t first);
    static std::size_t keepLastOfRepeatedKeys(const std::string** keys, Value* values, std::size_t n);

    const Byte* c_ = nullptr;
    const Byte* end_ = nullptr;
    // The values of the document being read are made here.
    ValueArena* arena_ = nullptr;
    ValueStack stack_;
    // The keys of the open objects, as the document's shared keys (equal keys are the same pointer) and their
    // numbers.
    std::vector<const std::string*> keys_;
    std::vector<std::uint32_t> keyNumbers_;
    // The document's keys so far, by number, with their first and last eight bytes, so that a key of up to 16 bytes
    // is recognised without reading it, and the number of the key that last followed each; and a table of their
    // numbers by a hash of their bytes (open addressing, at most half full, kNoKey where empty).
    struct KeyInfo {
        std::uint64_t first, last;
        std::size_t size;
        const std::string* key;
        std::uint32_t hash;
        std::uint32_t next;
    };
    static constexpr std::uint32_t kNoKey = UINT32_MAX;
    std::vector<KeyInfo> keyInfo_;
    std::vector<std::uint32_t> keyTable_;
    std::uint32_t firstKeyNext_ = kNoKey;
    std::vector<const std::string*> sortedKeys_;
    std::string scratch_;
};

}  // namespace quiven
