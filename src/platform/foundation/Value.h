#pragma once
// One dynamic value type for notification payloads, user defaults, property lists and JSON.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quiven {

class Value;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;

// A point in time, in seconds since 1970-01-01 UTC.
struct Date {
    double secondsSince1970 = 0;
    static Date now();
    bool operator==(const Date&) const = default;
};

// A decimal number kept as its text, so that no digit is lost (JSON numbers outside int64).
struct Decimal {
    std::string text;
    double toDouble() const;
    bool operator==(const Decimal&) const = default;
};

// A dictionary that keeps its insertion order. Setting an existing key replaces its value in place.
// Its entries live in one heap block (values, then keys), so a dictionary costs one allocation and a Value holding
// one stays small.
class Dictionary {
public:
    // The keys in their order: a view into the dictionary, valid until it next changes.
    class KeyList {
    public:
        using value_type = std::string;
        using iterator = const std::string*;
        using const_iterator = const std::string*;

        KeyList(const std::string* data, std::size_t size) : data_(data), size_(size) {}
        const std::string* begin() const { return data_; }
        const std::string* end() const { return data_ + size_; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const std::string& operator[](std::size_t i) const { return data_[i]; }
        const std::string& at(std::size_t i) const;

        bool operator==(const KeyList& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
        bool operator==(const std::vector<std::string>& other) const {
            return std::equal(begin(), end(), other.begin(), other.end());
        }

    private:
        const std::string* data_;
        std::size_t size_;
    };

    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<std::string, Value>> items);
    Dictionary(const Dictionary&);
    Dictionary(Dictionary&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();
    // Takes n entries from the two ranges (moving them out), without looking for repeated keys: the keys must be
    // distinct.
    static Dictionary adopting(std::string* keys, Value* values, std::size_t n);

    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }
    bool contains(std::string_view key) const { return indexOf(key).has_value(); }

    // nullptr when absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value, or a null value when absent.
    const Value& operator[](std::string_view key) const;

    void set(std::string key, Value value);
    // Appends without looking for an existing key; the caller knows the key is new.
    void append(std::string key, Value value);
    // Room for n entries, so that appending them allocates nothing more.
    void reserve(std::size_t n);
    bool remove(std::string_view key);
    void clear();

    KeyList keys() const { return {keyData(), size()}; }
    std::span<const Value> values() const;
    std::span<Value> values();

    bool operator==(const Dictionary& other) const;

private:
    // Followed in the same allocation by capacity values and then capacity keys.
    struct Block {
        std::size_t size = 0;
        std::size_t capacity = 0;
        // Built lazily for larger dictionaries; small ones are scanned.
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    static Block* allocate(std::size_t capacity);
    static void release(Block* block);
    Value* valueData() const;
    std::string* keyData() const;
    void grow(std::size_t capacity);
    std::optional<std::size_t> indexOf(std::string_view key) const;
    void rebuildIndex() const;

    Block* block_ = nullptr;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, Decimal, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned u) : v_(std::int64_t{u}) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(double{f}) {}
    Value(quiven::Decimal d) : v_(std::move(d)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(quiven::Data d) : v_(std::move(d)) {}
    Value(quiven::Date d) : v_(d) {}
    Value(quiven::Array a) : v_(std::move(a)) {}
    Value(quiven::Dictionary d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isDecimal() const { return type() == Type::Decimal; }
    bool isNumber() const { return isBool() || isInteger() || isDouble() || isDecimal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Strict accessors: they require the exact type (std::bad_variant_access otherwise).
    bool asBool() const { return std::get<bool>(v_); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    const quiven::Decimal& asDecimal() const { return std::get<quiven::Decimal>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    const quiven::Data& asData() const { return std::get<quiven::Data>(v_); }
    quiven::Date asDate() const { return std::get<quiven::Date>(v_); }
    const quiven::Array& asArray() const { return std::get<quiven::Array>(v_); }
    quiven::Array& asArray() { return std::get<quiven::Array>(v_); }
    const quiven::Dictionary& asDictionary() const { return std::get<quiven::Dictionary>(v_); }
    quiven::Dictionary& asDictionary() { return std::get<quiven::Dictionary>(v_); }

    // Lenient conversions, as the platform's number and string objects answer them:
    // numbers convert between kinds, strings are parsed ("YES"/"true"/non-zero are true), anything else is 0/false.
    bool toBool() const;
    std::int64_t toInteger() const;
    double toDouble() const;
    // Strings as they are, numbers in their shortest form, anything else empty.
    std::string toString() const;

    // Dictionary member or null.
    const Value& operator[](std::string_view key) const;
    // Array element or null.
    const Value& at(std::size_t index) const;

    bool operator==(const Value& other) const;

    static const Value& null();

private:
    std::variant<std::monostate, bool, std::int64_t, double, quiven::Decimal, std::string, quiven::Data, quiven::Date,
                 quiven::Array, quiven::Dictionary>
        v_;
};

inline Value* Dictionary::valueData() const { return block_ ? reinterpret_cast<Value*>(block_ + 1) : nullptr; }
inline std::string* Dictionary::keyData() const {
    return block_ ? reinterpret_cast<std::string*>(valueData() + block_->capacity) : nullptr;
}
inline std::span<const Value> Dictionary::values() const { return {valueData(), size()}; }
inline std::span<Value> Dictionary::values() { return {valueData(), size()}; }

// A readable one-line rendering for logs and test failures (data as a byte count, dates as seconds).
std::string describe(const Value& v);

// Shortest text of a double that reads back to the same value.
std::string formatDouble(double d);

}  // namespace quiven
