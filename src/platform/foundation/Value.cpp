#include "Value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>
#include <stdexcept>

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

static_assert(sizeof(Dictionary) == sizeof(void*));
static_assert(alignof(Value) <= alignof(std::max_align_t) && alignof(std::string) <= alignof(Value));

const std::string& Dictionary::KeyList::at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("Dictionary::KeyList::at");
    return data_[i];
}

Dictionary::Block* Dictionary::allocate(std::size_t capacity) {
    void* p = ::operator new(sizeof(Block) + capacity * (sizeof(Value) + sizeof(std::string)));
    return new (p) Block{0, capacity, nullptr};
}

void Dictionary::release(Block* block) {
    if (!block) return;
    auto* values = reinterpret_cast<Value*>(block + 1);
    auto* keys = reinterpret_cast<std::string*>(values + block->capacity);
    std::destroy_n(values, block->size);
    std::destroy_n(keys, block->size);
    block->~Block();
    ::operator delete(block);
}

// Both delegate, so that the destructor frees the block if an entry's copy throws.
Dictionary::Dictionary(std::initializer_list<std::pair<std::string, Value>> items) : Dictionary() {
    reserve(items.size());
    for (const auto& [k, v] : items) set(k, v);
}

Dictionary::Dictionary(const Dictionary& o) : Dictionary() {
    reserve(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) append(o.keyData()[i], o.valueData()[i]);
}

Dictionary& Dictionary::operator=(const Dictionary& o) {
    if (this != &o) *this = Dictionary(o);
    return *this;
}

Dictionary& Dictionary::operator=(Dictionary&& o) noexcept {
    if (this != &o) release(std::exchange(block_, std::exchange(o.block_, nullptr)));
    return *this;
}

Dictionary::~Dictionary() { release(block_); }

Dictionary Dictionary::adopting(std::string* keys, Value* values, std::size_t n) {
    Dictionary d;
    if (n == 0) return d;
    d.block_ = allocate(n);
    std::uninitialized_move_n(values, n, d.valueData());
    std::uninitialized_move_n(keys, n, d.keyData());
    d.block_->size = n;
    return d;
}

// Moves the entries into a block of the given capacity (never below the size).
void Dictionary::grow(std::size_t capacity) {
    Block* fresh = allocate(capacity);
    if (block_) {
        const std::size_t n = block_->size;
        auto* values = reinterpret_cast<Value*>(fresh + 1);
        std::uninitialized_move_n(valueData(), n, values);
        std::uninitialized_move_n(keyData(), n, reinterpret_cast<std::string*>(values + capacity));
        fresh->size = n;
        fresh->index = std::move(block_->index);
    }
    release(std::exchange(block_, fresh));
}

void Dictionary::rebuildIndex() const {
    block_->index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    block_->index->reserve(size());
    const std::string* keys = keyData();
    for (std::size_t i = 0; i < size(); ++i) block_->index->emplace(keys[i], i);
}

std::optional<std::size_t> Dictionary::indexOf(std::string_view key) const {
    const std::size_t n = size();
    if (n < kIndexThreshold) {
        const std::string* keys = keyData();
        for (std::size_t i = 0; i < n; ++i)
            if (keys[i] == key) return i;
        return std::nullopt;
    }
    if (!block_->index) rebuildIndex();
    auto it = block_->index->find(std::string(key));
    if (it == block_->index->end()) return std::nullopt;
    return it->second;
}

const Value* Dictionary::find(std::string_view key) const {
    auto i = indexOf(key);
    return i ? valueData() + *i : nullptr;
}
Value* Dictionary::find(std::string_view key) {
    auto i = indexOf(key);
    return i ? valueData() + *i : nullptr;
}
const Value& Dictionary::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

void Dictionary::set(std::string key, Value value) {
    if (auto i = indexOf(key)) {
        valueData()[*i] = std::move(value);
        return;
    }
    append(std::move(key), std::move(value));
}

void Dictionary::append(std::string key, Value value) {
    const std::size_t n = size();
    if (!block_ || n == block_->capacity) grow(std::max<std::size_t>(4, n * 2));
    if (block_->index) block_->index->emplace(key, n);
    new (valueData() + n) Value(std::move(value));
    new (keyData() + n) std::string(std::move(key));
    block_->size = n + 1;
}

bool Dictionary::remove(std::string_view key) {
    auto i = indexOf(key);
    if (!i) return false;
    const std::size_t n = size();
    std::move(valueData() + *i + 1, valueData() + n, valueData() + *i);
    std::move(keyData() + *i + 1, keyData() + n, keyData() + *i);
    valueData()[n - 1].~Value();
    keyData()[n - 1].~basic_string();
    block_->size = n - 1;
    block_->index.reset();
    return true;
}

void Dictionary::clear() { release(std::exchange(block_, nullptr)); }

void Dictionary::reserve(std::size_t n) {
    if (n > (block_ ? block_->capacity : 0)) grow(n);
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        const Value* v = other.find(keyData()[i]);
        if (!v || !(*v == valueData()[i])) return false;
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
