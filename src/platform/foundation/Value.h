#pragma once
// One dynamic value type for notification payloads, user defaults, property lists and JSON.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quiven {

class Value;
class ValueArena;

namespace detail {
struct ArenaShare;
// Blocks of array storage start with the arena they came from, or nullptr for the heap, so that any array can give
// back any block however it was made.
void* allocateArrayBlock(std::size_t bytes);
void releaseArrayBlock(void* p) noexcept;
}  // namespace detail

// The allocator of arrays of values: their storage comes from the heap, or from a document's arena while its
// reader makes the array (see ValueArena).
template <typename T>
struct ValueAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t) / 2);
    using value_type = T;
    using is_always_equal = std::true_type;

    ValueAllocator() = default;
    template <typename U>
    ValueAllocator(const ValueAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(detail::allocateArrayBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { detail::releaseArrayBlock(p); }

    template <typename U>
    bool operator==(const ValueAllocator<U>&) const noexcept {
        return true;
    }
};

using Array = std::vector<Value, ValueAllocator<Value>>;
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
// Its entries live in one block (values, then pointers to the keys, then for a heap block the keys themselves),
// so a dictionary costs one allocation and is one pointer. A document's dictionaries take their blocks from the
// document's arena and share its keys (see ValueArena).
class Dictionary {
public:
    // The keys in their order: a view into the dictionary, valid until it next changes.
    class KeyList {
    public:
        class iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = std::string;
            using difference_type = std::ptrdiff_t;
            using pointer = const std::string*;
            using reference = const std::string&;

            iterator() = default;
            explicit iterator(const std::string* const* p) : p_(p) {}
            reference operator*() const { return **p_; }
            pointer operator->() const { return *p_; }
            reference operator[](difference_type n) const { return *p_[n]; }
            iterator& operator++() { return ++p_, *this; }
            iterator operator++(int) { return iterator(p_++); }
            iterator& operator--() { return --p_, *this; }
            iterator operator--(int) { return iterator(p_--); }
            iterator& operator+=(difference_type n) { return p_ += n, *this; }
            iterator& operator-=(difference_type n) { return p_ -= n, *this; }
            friend iterator operator+(iterator i, difference_type n) { return i += n; }
            friend iterator operator+(difference_type n, iterator i) { return i += n; }
            friend iterator operator-(iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(iterator a, iterator b) { return a.p_ - b.p_; }
            friend bool operator==(iterator a, iterator b) { return a.p_ == b.p_; }
            friend auto operator<=>(iterator a, iterator b) { return a.p_ <=> b.p_; }

        private:
            const std::string* const* p_ = nullptr;
        };
        using value_type = std::string;
        using const_iterator = iterator;

        KeyList(const std::string* const* data, std::size_t size) : data_(data), size_(size) {}
        iterator begin() const { return iterator(data_); }
        iterator end() const { return iterator(data_ + size_); }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const std::string& operator[](std::size_t i) const { return *data_[i]; }
        const std::string& at(std::size_t i) const;

        bool operator==(const KeyList& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
        bool operator==(const std::vector<std::string>& other) const {
            return std::equal(begin(), end(), other.begin(), other.end());
        }

    private:
        const std::string* const* data_;
        std::size_t size_;
    };

    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<std::string, Value>> items);
    Dictionary(const Dictionary&);
    Dictionary(Dictionary&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();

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

    KeyList keys() const { return {keyPointers(), size()}; }
    std::span<const Value> values() const;
    std::span<Value> values();

    bool operator==(const Dictionary& other) const;

private:
    friend class ValueArena;
    friend class Value;
    using Index = std::unordered_map<std::string, std::size_t>;
    // Followed by capacity values, capacity pointers to the keys and, in a heap block, the capacity keys the
    // pointers point at (the i-th to the i-th). An arena block's keys are the arena's.
    struct Block {
        std::uint32_t size = 0;
        // At most 2^31 entries.
        std::uint32_t capacity : 31 = 0;
        // Given out for change, so the block's values may hold things of their own.
        std::uint32_t touched : 1 = 0;
        // Built lazily for larger dictionaries; small ones are scanned. An arena block's belongs to the arena.
        Index* index = nullptr;
        // The arena the block was carved from; nullptr for a heap block.
        detail::ArenaShare* arena = nullptr;
    };

    static Block* allocate(std::size_t capacity);
    // borrowed: the block is one a document lends to its value, which holds no reference (see ValueArena).
    static void release(Block* block, bool borrowed = false) noexcept;
    // An arena block given out for change has its values visited when released (see ValueArena). Only a value holds
    // a borrowed block: asDictionary() makes it an owner before handing it out.
    void markChanged() {
        if (block_ && block_->arena) block_->touched = 1;
    }
    Value* valueData() const;
    const std::string** keyPointers() const;
    std::string* ownKeys() const;
    void grow(std::size_t capacity);
    std::optional<std::size_t> indexOf(std::string_view key) const;
    void rebuildIndex() const;

    Block* block_ = nullptr;
};

// A value is 16 bytes. Numbers, flags, dates, dictionaries and decimals of up to 28 characters are held in it;
// strings, data and arrays in an object of their own, from the heap or from a document's arena.
class Value {
public:
    enum class Type { Null, Bool, Integer, Double, Decimal, String, Data, Date, Array, Dictionary };

    Value() : Value(Kind::Null, 0) {}
    Value(std::nullptr_t) : Value() {}
    Value(bool b) : Value(Kind::Bool, b) {}
    Value(int i) : Value(std::int64_t{i}) {}
    Value(long i) : Value(Kind::Integer, static_cast<std::uint64_t>(i)) {}
    Value(long long i) : Value(Kind::Integer, static_cast<std::uint64_t>(i)) {}
    Value(unsigned u) : Value(std::int64_t{u}) {}
    Value(double d) : Value(Kind::Double, std::bit_cast<std::uint64_t>(d)) {}
    Value(float f) : Value(double{f}) {}
    Value(const quiven::Decimal& d) : Value() { setDecimal(d.text); }
    Value(const char* s) : Value(std::string(s)) {}
    Value(std::string s);
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(quiven::Data d);
    Value(quiven::Date d) : Value(Kind::Date, std::bit_cast<std::uint64_t>(d.secondsSince1970)) {}
    Value(quiven::Array a);
    Value(quiven::Dictionary d) : meta_(word(Kind::Dictionary)) { new (&p_.dictionary) quiven::Dictionary(std::move(d)); }
    // A decimal made from its text.
    static Value decimal(std::string_view text) {
        Value v;
        v.setDecimal(text);
        return v;
    }

    // A copy shares nothing with its source; a moved-from value is null.
    Value(const Value& o);
    Value(Value&& o) noexcept : meta_(o.meta_) {
        if (kind() == Kind::Dictionary) {
            new (&p_.dictionary) quiven::Dictionary();
            p_.dictionary.block_ = std::exchange(o.p_.dictionary.block_, nullptr);
            o.p_.dictionary.~Dictionary();
            o.p_.raw = 0;
        } else {
            p_.raw = o.p_.raw;
        }
        if (meta_ & kBorrowed) adopt();
        o.meta_ = 0;  // null
    }
    Value& operator=(const Value& o);
    Value& operator=(Value&& o) noexcept;
    ~Value() {
        if (kind() > Kind::Date) destroy();
    }

    Type type() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isDecimal() const {
        return kind() == Kind::ShortDecimal || kind() == Kind::Decimal || kind() == Kind::ArenaDecimal;
    }
    bool isNumber() const { return isBool() || isInteger() || isDouble() || isDecimal(); }
    bool isString() const { return kind() == Kind::String || kind() == Kind::ArenaString; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array || kind() == Kind::ArenaArray; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }

    // Strict accessors: they require the exact type (std::bad_variant_access otherwise).
    bool asBool() const { return require(isBool()), p_.raw != 0; }
    std::int64_t asInteger() const { return require(isInteger()), static_cast<std::int64_t>(p_.raw); }
    double asDouble() const { return require(isDouble()), std::bit_cast<double>(p_.raw); }
    // A decimal's text lives in the value itself up to 28 characters: asDecimal() makes a Decimal of it,
    // decimalText() only reads it (into buffer if it has to be unpacked).
    static constexpr std::size_t kShortDecimalLength = 28;
    quiven::Decimal asDecimal() const { return {decimalText()}; }
    std::string_view decimalText(char (&buffer)[kShortDecimalLength]) const;
    // A string of a document keeps its bytes in the document's arena: asString() makes the std::string the first
    // time it is asked for (thread-safe), asStringView() reads the bytes.
    const std::string& asString() const;
    std::string_view asStringView() const;
    const quiven::Data& asData() const { return require(isData()), *pointer<quiven::Data>(); }
    quiven::Date asDate() const { return require(isDate()), quiven::Date{std::bit_cast<double>(p_.raw)}; }
    const quiven::Array& asArray() const { return require(isArray()), *pointer<quiven::Array>(); }
    quiven::Array& asArray() {
        require(isArray());
        if (kind() == Kind::ArenaArray) exposeArray();
        return *pointer<quiven::Array>();
    }
    const quiven::Dictionary& asDictionary() const { return require(isDictionary()), p_.dictionary; }
    quiven::Dictionary& asDictionary() {
        require(isDictionary());
        if (meta_ & kBorrowed) ownInPlace();
        return p_.dictionary;
    }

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
    friend class ValueArena;
    friend class Dictionary;
    struct ArenaText;
    struct ArenaArray;

    // Kinds after Date own something that destroy() gives back.
    enum class Kind : unsigned char {
        Null,
        Bool,
        Integer,
        Double,
        ShortDecimal,
        Date,
        Decimal,
        ArenaDecimal,
        String,
        ArenaString,
        Data,
        Array,
        ArenaArray,
        Dictionary,
    };
    // The second word of a value: the kind in the top byte; below it the flag kBorrowed (the value was placed in
    // a container of its document by the arena, and holds no reference of its own, see ValueArena), a short
    // decimal's length, and in the low 48 bits an arena text's length or the last packed characters of a short
    // decimal. It is copied as one word, so that a value moves in two stores.
    static constexpr std::uint64_t kBorrowed = std::uint64_t{1} << 55;
    static constexpr std::uint64_t kLow48 = (std::uint64_t{1} << 48) - 1;
    static constexpr std::uint64_t word(Kind kind) { return std::uint64_t{static_cast<unsigned char>(kind)} << 56; }
    Kind kind() const { return static_cast<Kind>(meta_ >> 56); }
    // raw holds a flag, an integer, a double's bits, a pointer or packed decimal characters; a dictionary is an
    // object of its own kind.
    union Payload {
        Payload() {}
        ~Payload() {}
        std::uint64_t raw;
        quiven::Dictionary dictionary;
    };
    static_assert(sizeof(Payload) == sizeof(std::uint64_t) && sizeof(void*) <= sizeof(std::uint64_t));
    // A short decimal's text, four bits a character, fills the payload and the low 48 bits of meta_.
    static_assert(kShortDecimalLength == 2 * (sizeof(Payload) + 6));

    Value(Kind kind, std::uint64_t raw) : meta_(word(kind)) { p_.raw = raw; }
    template <typename T>
    T* pointer() const {
        return reinterpret_cast<T*>(static_cast<std::uintptr_t>(p_.raw));
    }
    template <typename T>
    static std::uint64_t raw(T* p) {
        return reinterpret_cast<std::uintptr_t>(p);
    }
    static void require(bool ok) {
        if (!ok) throw std::bad_variant_access();
    }
    void destroy() noexcept;
    // A borrowed value moved out of its place takes a reference of its own.
    void adopt() noexcept;
    void exposeArray();
    // A borrowed dictionary given out for change becomes an owner where it is.
    void ownInPlace();
    void setDecimal(std::string_view text);
    void setShortDecimal(std::string_view text);
    std::string decimalText() const;
    std::size_t arenaTextLength() const;

    Payload p_;
    std::uint64_t meta_ = 0;
};

// Builds the values of one document, as a reader makes them, in an arena: a few large chunks instead of a heap block
// per string, array and dictionary, and one std::string per distinct key shared by all the document's dictionaries.
//
// A value made here owns a reference to the chunks, and so does the builder until it is destroyed; the last one gone
// gives the chunks back. A value the builder places in one of its arrays or dictionaries gives its reference back and
// is borrowed from then on: it lives as long as the chunks. So a document's root is its one owner, and releasing an
// untouched document gives its chunks back without visiting its values. Values stay like any other for callers:
// - a borrowed value moved out of its place (a Value, or a Dictionary's or an Array's contents) takes a reference of
//   its own, so it may outlive the rest of its document; a copy is on the heap and shares nothing;
// - a container given out for change (non-const asArray() or asDictionary()) is remembered as touched, and when it is
//   borrowed the whole document is (it may now hold values of its own anywhere), so that releasing visits what it
//   must;
// - any value may be moved, copied, changed and destroyed on any thread, before or after the builder.
// Only the thread that made the builder may use it.
class ValueArena {
public:
    // firstChunk: the size of the first chunk in bytes; later ones grow from it.
    explicit ValueArena(std::size_t firstChunk = 4096) : nextChunk_(firstChunk) {}
    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;
    ~ValueArena();

    // A string whose text is copied into the arena, and a decimal made from a JSON number's text.
    Value string(std::string_view text);
    Value decimal(std::string_view text);
    // A key for dictionary(): a std::string in the arena, which lives as long as the arena. The caller makes one per
    // distinct key.
    const std::string* key(std::string_view text);
    // An array or a dictionary of the n values at values, which are moved out (moved-from values are null, and need
    // no destruction). A dictionary's keys come from key() and are distinct.
    Value array(Value* values, std::size_t n);
    Value dictionary(const std::string* const* keys, Value* values, std::size_t n);

private:
    friend void* detail::allocateArrayBlock(std::size_t bytes);
    // 8-aligned bytes from the current chunk, or from a chunk of their own when large. Counted blocks are owned
    // (hold a reference) until placed.
    void* allocate(std::size_t bytes, bool counted) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(end_ - next_) < bytes) return allocateInNewChunk(bytes, counted);
        void* p = next_;
        next_ += bytes;
        handedOut_ += counted;
        return p;
    }
    void* allocateInNewChunk(std::size_t bytes, bool counted);
    Value text(std::string_view text, bool decimal);
    // Makes the value borrowed, giving its reference back when it had one from this arena.
    void place(Value& v);

    detail::ArenaShare* share_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t nextChunk_;
    // References owned by the values made here, added to the count once, when the builder goes.
    std::size_t handedOut_ = 0;
};

inline Value* Dictionary::valueData() const { return block_ ? reinterpret_cast<Value*>(block_ + 1) : nullptr; }
inline const std::string** Dictionary::keyPointers() const {
    return block_ ? reinterpret_cast<const std::string**>(valueData() + block_->capacity) : nullptr;
}
inline std::string* Dictionary::ownKeys() const {
    return reinterpret_cast<std::string*>(keyPointers() + block_->capacity);
}
inline std::span<const Value> Dictionary::values() const { return {valueData(), size()}; }
inline std::span<Value> Dictionary::values() {
    markChanged();
    return {valueData(), size()};
}

// A readable one-line rendering for logs and test failures (data as a byte count, dates as seconds).
std::string describe(const Value& v);

// Shortest text of a double that reads back to the same value.
std::string formatDouble(double d);

}  // namespace quiven
