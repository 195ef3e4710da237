#pragma once
// One dynamic value type for notification payloads, user defaults, property lists and JSON.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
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
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<std::string, Value>> items);
    Dictionary(const Dictionary&);
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();
    // Takes the entries as they are, without looking for repeated keys: the keys must be distinct and as many as
    // the values.
    static Dictionary adopting(std::vector<std::string> keys, std::vector<Value> values);

    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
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

    const std::vector<std::string>& keys() const { return keys_; }
    const std::vector<Value>& values() const { return values_; }
    std::vector<Value>& values() { return values_; }

    bool operator==(const Dictionary& other) const;

private:
    std::optional<std::size_t> indexOf(std::string_view key) const;
    void rebuildIndex() const;

    std::vector<std::string> keys_;
    std::vector<Value> values_;
    // Built lazily for larger dictionaries; small ones are scanned. Held by pointer: most dictionaries never need
    // one, and every Value is as large as its largest kind.
    mutable std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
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

// A readable one-line rendering for logs and test failures (data as a byte count, dates as seconds).
std::string describe(const Value& v);

// Shortest text of a double that reads back to the same value.
std::string formatDouble(double d);

}  // namespace quiven
