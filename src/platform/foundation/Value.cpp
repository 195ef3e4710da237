#include "Value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace quiven {

namespace {
constexpr std::size_t kIndexThreshold = 12;

// Numbers in text are read with a '.' whatever the process's locale (the toolkit takes the user's at start-up).
double parseDouble(const char* text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text, nullptr, c);
}
}  // namespace

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

double Decimal::toDouble() const { return parseDouble(text.c_str()); }

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// ---- Dictionary

Dictionary::Dictionary(std::initializer_list<std::pair<std::string, Value>> items) {
    for (const auto& [k, v] : items) set(k, v);
}
Dictionary::Dictionary(const Dictionary& o) : keys_(o.keys_), values_(o.values_) {}
Dictionary::Dictionary(Dictionary&& o) noexcept
    : keys_(std::move(o.keys_)), values_(std::move(o.values_)), index_(std::move(o.index_)) {}
Dictionary& Dictionary::operator=(const Dictionary& o) {
    if (this != &o) {
        keys_ = o.keys_;
        values_ = o.values_;
        index_.reset();
    }
    return *this;
}
Dictionary& Dictionary::operator=(Dictionary&& o) noexcept {
    if (this != &o) {
        keys_ = std::move(o.keys_);
        values_ = std::move(o.values_);
        index_ = std::move(o.index_);
    }
    return *this;
}
Dictionary::~Dictionary() = default;

Dictionary Dictionary::adopting(std::vector<std::string> keys, std::vector<Value> values) {
    Dictionary d;
    d.keys_ = std::move(keys);
    d.values_ = std::move(values);
    return d;
}

void Dictionary::rebuildIndex() const {
    index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    index_->reserve(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) index_->emplace(keys_[i], i);
}

std::optional<std::size_t> Dictionary::indexOf(std::string_view key) const {
    if (keys_.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == key) return i;
        return std::nullopt;
    }
    if (!index_) rebuildIndex();
    auto it = index_->find(std::string(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
}

const Value* Dictionary::find(std::string_view key) const {
    auto i = indexOf(key);
    return i ? &values_[*i] : nullptr;
}
Value* Dictionary::find(std::string_view key) {
    auto i = indexOf(key);
    return i ? &values_[*i] : nullptr;
}
const Value& Dictionary::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

void Dictionary::set(std::string key, Value value) {
    if (auto i = indexOf(key)) {
        values_[*i] = std::move(value);
        return;
    }
    append(std::move(key), std::move(value));
}

void Dictionary::append(std::string key, Value value) {
    if (index_) index_->emplace(key, keys_.size());
    keys_.push_back(std::move(key));
    values_.push_back(std::move(value));
}

bool Dictionary::remove(std::string_view key) {
    auto i = indexOf(key);
    if (!i) return false;
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*i));
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*i));
    index_.reset();
    return true;
}

void Dictionary::clear() {
    keys_.clear();
    values_.clear();
    index_.reset();
}

void Dictionary::reserve(std::size_t n) {
    keys_.reserve(n);
    values_.reserve(n);
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const Value* v = other.find(keys_[i]);
        if (!v || !(*v == values_[i])) return false;
    }
    return true;
}

// ---- Value

const Value& Value::null() {
    static const Value n;
    return n;
}

bool Value::toBool() const {
    switch (type()) {
        case Type::Bool: return asBool();
        case Type::Integer: return asInteger() != 0;
        case Type::Double: return asDouble() != 0;
        case Type::Decimal: return asDecimal().toDouble() != 0;
        case Type::String: {
            const std::string& s = asString();
            std::size_t i = 0;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            if (i == s.size()) return false;
            char c = s[i];
            if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
            return parseDouble(s.c_str() + i) != 0;
        }
        default: return false;
    }
}

std::int64_t Value::toInteger() const {
    switch (type()) {
        case Type::Bool: return asBool() ? 1 : 0;
        case Type::Integer: return asInteger();
        case Type::Double: {
            double d = asDouble();
            if (std::isnan(d)) return 0;
            if (d >= 9.2233720368547758e18) return INT64_MAX;
            if (d <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Type::Decimal: return Value(asDecimal().toDouble()).toInteger();
        case Type::String: {
            const std::string& s = asString();
            return std::strtoll(s.c_str(), nullptr, 10);
        }
        default: return 0;
    }
}

double Value::toDouble() const {
    switch (type()) {
        case Type::Bool: return asBool() ? 1 : 0;
        case Type::Integer: return static_cast<double>(asInteger());
        case Type::Double: return asDouble();
        case Type::Decimal: return asDecimal().toDouble();
        case Type::String: return parseDouble(asString().c_str());
        case Type::Date: return asDate().secondsSince1970;
        default: return 0;
    }
}

std::string Value::toString() const {
    switch (type()) {
        case Type::String: return asString();
        case Type::Bool: return asBool() ? "1" : "0";
        case Type::Integer: return std::to_string(asInteger());
        case Type::Double: return formatDouble(asDouble());
        case Type::Decimal: return asDecimal().text;
        default: return {};
    }
}

const Value& Value::operator[](std::string_view key) const {
    if (!isDictionary()) return null();
    return asDictionary()[key];
}

const Value& Value::at(std::size_t index) const {
    if (!isArray() || index >= asArray().size()) return null();
    return asArray()[index];
}

bool Value::operator==(const Value& other) const { return v_ == other.v_; }

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return v.asBool() ? "true" : "false";
        case Value::Type::Integer: return std::to_string(v.asInteger());
        case Value::Type::Double: return formatDouble(v.asDouble());
        case Value::Type::Decimal: return v.asDecimal().text + "(decimal)";
        case Value::Type::String: return "\"" + v.asString() + "\"";
        case Value::Type::Data: return "<" + std::to_string(v.asData().size()) + " bytes>";
        case Value::Type::Date: return "@" + formatDouble(v.asDate().secondsSince1970);
        case Value::Type::Array: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.asArray().size(); ++i) out += (i ? ", " : "") + describe(v.asArray()[i]);
            return out + "]";
        }
        case Value::Type::Dictionary: {
            const Dictionary& d = v.asDictionary();
            std::string out = "{";
            for (std::size_t i = 0; i < d.size(); ++i)
                out += (i ? ", " : "") + d.keys()[i] + ": " + describe(d.values()[i]);
            return out + "}";
        }
    }
    return {};
}

}  // namespace quiven
