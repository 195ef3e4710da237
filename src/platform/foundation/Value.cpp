#include "Value.h"

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <new>
#include <stdexcept>

namespace quiven {

static_assert(sizeof(Value) == 16 && alignof(Value) == 8);
static_assert(sizeof(Dictionary) == sizeof(void*));

namespace {
constexpr std::size_t kIndexThreshold = 12;

// Numbers in text are read with a '.' whatever the process's locale (the toolkit takes the user's at start-up).
double parseDouble(const char* text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text, nullptr, c);
}

// A well-formed number is read by from_chars, which needs neither a locale nor a zero-terminated copy. Anything else,
// and a number out of range (which strtod makes infinite or zero), is left to strtod.
double decimalToDouble(std::string_view text) {
    double d = 0;
    const char* end = text.data() + text.size();
    if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        auto [ptr, ec] = std::from_chars(text.data(), end, d);
        if (ec == std::errc() && ptr == end) return d;
    }
    return parseDouble(std::string(text).c_str());
}

// The characters of a short decimal, four bits each: a digit is its value; E, +, e, - and . are 10 to 14, which is
// their low four bits, or for the letters 10 and 12 by their case bit, so that eight characters pack with a few word
// operations. Then a table from characters (any other gets a bit of its own that no packed character has), and one
// from packed bytes back to their two characters.
constexpr char kDecimalDigits[] = "0123456789E+e-.";
constexpr unsigned char kNotDecimal = 0x10;
constexpr std::array<unsigned char, 256> kDecimalNibble = [] {
    std::array<unsigned char, 256> t{};
    t.fill(kNotDecimal);
    for (unsigned char i = 0; i < 15; ++i) t[static_cast<unsigned char>(kDecimalDigits[i])] = i;
    return t;
}();
constexpr std::array<std::array<char, 2>, 256> kDecimalPair = [] {
    std::array<std::array<char, 2>, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = {kDecimalDigits[std::min(b & 15, 14)], kDecimalDigits[std::min(b >> 4, 14)]};
    return t;
}();

// Eight characters of a number (the first in the lowest byte) packed into four bytes, two characters a byte.
constexpr std::uint32_t packEightDecimalCharacters(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t letters = ((x >> 6) & ones) * 0x0F;
    const std::uint64_t letterNibbles = (ones * 0x0A) + ((x >> 4) & (ones * 0x02));
    const std::uint64_t nibbles = (x & (ones * 0x0F) & ~letters) | (letterNibbles & letters);
    std::uint64_t y = (nibbles | (nibbles >> 4)) & 0x00FF00FF00FF00FFULL;
    y = (y | (y >> 8)) & 0x0000FFFF0000FFFFULL;
    y = (y | (y >> 16)) & 0x00000000FFFFFFFFULL;
    return static_cast<std::uint32_t>(y);
}
static_assert(packEightDecimalCharacters(0x3132333435363738ULL) == 0x12345678 &&  // "87654321"
              packEightDecimalCharacters(0x2E2D2B6545303930ULL) == 0xEDBCA090);  // "090Ee+-."
}  // namespace

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

double Decimal::toDouble() const { return decimalToDouble(text); }

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// ---- Arena

// Lives at the start of the first chunk: the count of references (the values that own one, and the builder's own hold
// while it exists), whether a borrowed container was given out for change, and what goes with the chunks: the keys,
// the strings made for asString() and the indexes of large dictionaries.
struct detail::ArenaShare {
    struct Chunk {
        Chunk* next;
    };
    struct Key {
        Key* next;
        std::string text;
    };
    struct MadeString {
        std::string text;
        MadeString* next;
    };
    struct MadeIndex {
        std::unordered_map<std::string, std::size_t> index;
        MadeIndex* next;
    };

    std::atomic<std::size_t> references;
    std::atomic<bool> touched{false};
    Chunk* chunks = nullptr;
    Key* keys = nullptr;
    std::atomic<MadeString*> madeStrings{nullptr};
    std::atomic<MadeIndex*> madeIndexes{nullptr};

    // Counted instead of the references not yet handed out, so that handing one out needs no atomic operation.
    static constexpr std::size_t kBuilderHold = std::numeric_limits<std::size_t>::max() / 2;

    explicit ArenaShare(std::size_t n) : references(n) {}

    void acquire() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
    void drop(std::size_t n = 1) noexcept {
        if (references.fetch_sub(n, std::memory_order_acq_rel) != n) return;
        for (Key* k = keys; k; k = k->next) k->text.~basic_string();
        for (MadeString* m = madeStrings.load(std::memory_order_acquire); m;) delete std::exchange(m, m->next);
        for (MadeIndex* m = madeIndexes.load(std::memory_order_acquire); m;) delete std::exchange(m, m->next);
        // This share lives in the last chunk of the list, the first one made.
        for (Chunk* c = chunks; c;) ::operator delete(std::exchange(c, c->next));
    }
    bool isTouched() const noexcept { return touched.load(std::memory_order_relaxed); }

    template <typename Node>
    static void push(std::atomic<Node*>& head, Node* node) noexcept {
        node->next = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
};

namespace {

using detail::ArenaShare;

constexpr std::size_t kLargestChunk = std::size_t{1} << 16;
// Larger blocks get a chunk of their own.
constexpr std::size_t kLargestSharedBlock = std::size_t{1} << 13;
constexpr std::size_t kChunkHeader = 16;
static_assert(sizeof(ArenaShare::Chunk) <= kChunkHeader && sizeof(ArenaShare) % alignof(Value) == 0);

// While the values of an arena container are released: whether its arena is untouched, so that a borrowed value
// there (which can only be of the same arena) has nothing to give back and is passed over without being read.
enum class Releasing : unsigned char { Unknown, Untouched, Touched };
thread_local Releasing tReleasing;

struct ReleasingScope {
    explicit ReleasingScope(const ArenaShare* share) noexcept
        : previous_(std::exchange(tReleasing, share->isTouched() ? Releasing::Touched : Releasing::Untouched)) {}
    ~ReleasingScope() { tReleasing = previous_; }
    ReleasingScope(const ReleasingScope&) = delete;
    ReleasingScope& operator=(const ReleasingScope&) = delete;

private:
    Releasing previous_;
};

// Set while ValueArena::array() reserves an array's storage, so that the storage comes from that arena.
thread_local ValueArena* tArrayArena;

struct ArrayArenaScope {
    explicit ArrayArenaScope(ValueArena* arena) noexcept { tArrayArena = arena; }
    ~ArrayArenaScope() { tArrayArena = nullptr; }
    ArrayArenaScope(const ArrayArenaScope&) = delete;
    ArrayArenaScope& operator=(const ArrayArenaScope&) = delete;
};

// An array storage block starts with its arena (nullptr for the heap).
ArenaShare*& shareBefore(void* p) { return *(static_cast<ArenaShare**>(p) - 1); }

}  // namespace

// Laid out in the arena as the arena, the std::string made for asString() once asked for, and the bytes.
struct Value::ArenaText {
    ArenaShare* share;
    std::atomic<std::string*> made;
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
};

// Laid out in the arena before the std::vector. Once the array has been given out for change its storage may be
// anywhere, so it is released as a vector's is, and arena storage it holds then owns a reference.
struct Value::ArenaArray {
    ArenaShare* share;
    bool exposed;
    static ArenaArray* of(const quiven::Array* a) {
        return reinterpret_cast<ArenaArray*>(reinterpret_cast<char*>(const_cast<quiven::Array*>(a)) - sizeof(ArenaArray));
    }
    quiven::Array* array() { return reinterpret_cast<quiven::Array*>(this + 1); }
};

void* detail::allocateArrayBlock(std::size_t bytes) {
    constexpr std::size_t header = sizeof(ArenaShare*);
    if (ValueArena* arena = tArrayArena) {
        void* data = static_cast<char*>(arena->allocate(header + bytes, false)) + header;
        shareBefore(data) = arena->share_;
        return data;
    }
    void* data = static_cast<char*>(::operator new(header + bytes)) + header;
    shareBefore(data) = nullptr;
    return data;
}

// Only storage of an array given out for change reaches here with an arena, and it owns a reference then.
void detail::releaseArrayBlock(void* p) noexcept {
    if (ArenaShare* share = shareBefore(p)) share->drop();
    else ::operator delete(&shareBefore(p));
}

void* ValueArena::allocateInNewChunk(std::size_t bytes, bool counted) {
    const bool first = share_ == nullptr;
    const std::size_t header = kChunkHeader + (first ? sizeof(ArenaShare) : 0);
    const bool own = bytes > kLargestSharedBlock;
    const std::size_t size = own ? header + bytes : std::max(nextChunk_, header + bytes);
    char* chunk = static_cast<char*>(::operator new(size));
    if (first) share_ = new (chunk + kChunkHeader) ArenaShare(ArenaShare::kBuilderHold);
    auto* link = reinterpret_cast<ArenaShare::Chunk*>(chunk);
    link->next = share_->chunks;
    share_->chunks = link;
    handedOut_ += counted;
    if (own && !first) return chunk + header;  // the current chunk keeps its free room for what comes next
    nextChunk_ = std::min(kLargestChunk, nextChunk_ * 2);
    next_ = chunk + header + bytes;
    end_ = chunk + size;
    return chunk + header;
}

ValueArena::~ValueArena() {
    if (share_) share_->drop(ArenaShare::kBuilderHold - handedOut_);
}

// The values given to array() and dictionary() are made by this arena and untouched (as a reader leaves them), or
// plain null, flags, numbers, dates and short decimals; that is trusted, not checked, so that placing a value does not
// read it again. A heap value placed there keeps owning itself, and the arena is marked touched so that releasing its
// containers visits their values.
inline void ValueArena::place(Value& v) {
    constexpr unsigned kHeapKinds = 1u << static_cast<unsigned>(Value::Kind::Decimal) |
                                    1u << static_cast<unsigned>(Value::Kind::String) |
                                    1u << static_cast<unsigned>(Value::Kind::Data) |
                                    1u << static_cast<unsigned>(Value::Kind::Array);
    const Value::Kind kind = v.kind();
    if (kind > Value::Kind::Date) {
        // An empty dictionary from the heap would get a heap block when changed.
        if ((kHeapKinds >> static_cast<unsigned>(kind) & 1) ||
            (kind == Value::Kind::Dictionary && !v.p_.dictionary.block_)) {
            share_->touched.store(true, std::memory_order_relaxed);
            return;
        }
        --handedOut_;
    }
    v.meta_ |= Value::kBorrowed;
}

// Most texts of a document are short: they are copied without a call.
inline void copyText(char* to, const char* from, std::size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

Value ValueArena::text(std::string_view text, bool decimal) {
    auto* t = new (allocate(sizeof(Value::ArenaText) + text.size(), true)) Value::ArenaText{share_, {nullptr}};
    copyText(const_cast<char*>(t->bytes()), text.data(), text.size());
    Value v(decimal ? Value::Kind::ArenaDecimal : Value::Kind::ArenaString, Value::raw(t));
    v.meta_ |= text.size() & Value::kLow48;
    return v;
}

Value ValueArena::string(std::string_view text) { return this->text(text, false); }

Value ValueArena::decimal(std::string_view text) {
    if (text.size() > Value::kShortDecimalLength) return this->text(text, true);
    Value v;
    v.setShortDecimal(text);
    return v;
}

const std::string* ValueArena::key(std::string_view text) {
    auto* k = new (allocate(sizeof(ArenaShare::Key), false)) ArenaShare::Key{nullptr, std::string(text)};
    k->next = share_->keys;
    share_->keys = k;
    return &k->text;
}

Value ValueArena::array(Value* values, std::size_t n) {
    static_assert(sizeof(Value::ArenaArray) % alignof(Array) == 0);
    auto* record = new (allocate(sizeof(Value::ArenaArray) + sizeof(Array), true)) Value::ArenaArray{share_, false};
    Array* array = new (record->array()) Array();
    Value v(Value::Kind::ArenaArray, Value::raw(array));
    if (n == 0) return v;
    {
        ArrayArenaScope scope(this);
        array->assign(std::make_move_iterator(values), std::make_move_iterator(values + n));
    }
    for (Value& e : *array) place(e);
    return v;
}

// Even an empty dictionary gets a block, which ties it to the arena in case it is given out for change.
Value ValueArena::dictionary(const std::string* const* keys, Value* values, std::size_t n) {
    if (n >= (std::size_t{1} << 31)) throw std::length_error("Dictionary");
    Dictionary d;
    d.block_ = new (allocate(sizeof(Dictionary::Block) + n * (sizeof(Value) + sizeof(std::string*)), true))
        Dictionary::Block{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), 0, nullptr, share_};
    const std::string** to = d.keyPointers();
    for (std::size_t i = 0; i < n; ++i) to[i] = keys[i];
    std::uninitialized_move_n(values, n, d.valueData());
    for (Value& e : std::span<Value>(d.valueData(), n)) place(e);
    return Value(std::move(d));
}

// ---- Dictionary

const std::string& Dictionary::KeyList::at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("Dictionary::KeyList::at");
    return *data_[i];
}

Dictionary::Block* Dictionary::allocate(std::size_t capacity) {
    if (capacity >= (std::size_t{1} << 31)) throw std::length_error("Dictionary");
    void* p = ::operator new(sizeof(Block) + capacity * (sizeof(Value) + sizeof(std::string*) + sizeof(std::string)));
    return new (p) Block{0, static_cast<std::uint32_t>(capacity), 0, nullptr, nullptr};
}

// A borrowed block of an untouched arena, and its values, live and go with the arena; a block given out for change, or
// any block once its arena is touched, has its values visited for what they own.
void Dictionary::release(Block* block, bool borrowed) noexcept {
    if (!block) return;
    auto* values = reinterpret_cast<Value*>(block + 1);
    if (ArenaShare* arena = block->arena) {
        if (block->touched || arena->isTouched()) {
            ReleasingScope scope(arena);
            std::destroy_n(values, block->size);
        }
        if (!borrowed) arena->drop();
        return;
    }
    std::destroy_n(values, block->size);
    auto* keys = reinterpret_cast<std::string*>(reinterpret_cast<const std::string**>(values + block->capacity) +
                                                block->capacity);
    std::destroy_n(keys, block->size);
    delete block->index;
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
    for (std::size_t i = 0; i < o.size(); ++i) append(*o.keyPointers()[i], o.valueData()[i]);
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

// Moves the entries into a heap block of the given capacity (never below the size).
void Dictionary::grow(std::size_t capacity) {
    Block* fresh = allocate(capacity);
    auto* freshValues = reinterpret_cast<Value*>(fresh + 1);
    auto* freshPointers = reinterpret_cast<const std::string**>(freshValues + capacity);
    auto* freshKeys = reinterpret_cast<std::string*>(freshPointers + capacity);
    if (block_) {
        const std::size_t n = block_->size;
        if (block_->arena) {
            // The arena's keys are copied; a copy may throw, and then nothing has changed.
            std::size_t i = 0;
            try {
                for (; i < n; ++i) new (freshKeys + i) std::string(*keyPointers()[i]);
            } catch (...) {
                std::destroy_n(freshKeys, i);
                fresh->~Block();
                ::operator delete(fresh);
                throw;
            }
        } else {
            std::uninitialized_move_n(ownKeys(), n, freshKeys);
        }
        for (std::size_t i = 0; i < n; ++i) freshPointers[i] = freshKeys + i;
        std::uninitialized_move_n(valueData(), n, freshValues);
        fresh->size = static_cast<std::uint32_t>(n);
        // An arena's index stays with the arena; the new block builds its own when asked.
        if (!block_->arena) fresh->index = std::exchange(block_->index, nullptr);
    }
    release(std::exchange(block_, fresh));
}

void Dictionary::rebuildIndex() const {
    Index* index = nullptr;
    if (ArenaShare* arena = block_->arena) {
        auto* made = new ArenaShare::MadeIndex{};
        ArenaShare::push(arena->madeIndexes, made);
        index = &made->index;
    } else {
        delete block_->index;
        block_->index = nullptr;
        index = new Index();
    }
    block_->index = index;
    index->reserve(size());
    const std::string* const* keys = keyPointers();
    for (std::size_t i = 0; i < size(); ++i) index->emplace(*keys[i], i);
}

std::optional<std::size_t> Dictionary::indexOf(std::string_view key) const {
    const std::size_t n = size();
    if (n < kIndexThreshold) {
        const std::string* const* keys = keyPointers();
        for (std::size_t i = 0; i < n; ++i)
            if (*keys[i] == key) return i;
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
    markChanged();
    auto i = indexOf(key);
    return i ? valueData() + *i : nullptr;
}
const Value& Dictionary::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

void Dictionary::set(std::string key, Value value) {
    markChanged();
    if (auto i = indexOf(key)) {
        valueData()[*i] = std::move(value);
        return;
    }
    append(std::move(key), std::move(value));
}

// An arena block has no room for keys of its own, so a new key moves its entries to a heap block.
void Dictionary::append(std::string key, Value value) {
    const std::size_t n = size();
    if (!block_ || n == block_->capacity || block_->arena) grow(std::max<std::size_t>(4, n * 2));
    if (block_->index) block_->index->emplace(key, n);
    std::string* k = new (ownKeys() + n) std::string(std::move(key));
    keyPointers()[n] = k;
    new (valueData() + n) Value(std::move(value));
    block_->size = static_cast<std::uint32_t>(n + 1);
}

bool Dictionary::remove(std::string_view key) {
    markChanged();
    auto i = indexOf(key);
    if (!i) return false;
    const std::size_t n = size();
    std::move(valueData() + *i + 1, valueData() + n, valueData() + *i);
    valueData()[n - 1].~Value();
    if (block_->arena) {
        std::copy(keyPointers() + *i + 1, keyPointers() + n, keyPointers() + *i);
    } else {
        // The pointers keep pointing at the i-th key; the keys themselves move down.
        std::move(ownKeys() + *i + 1, ownKeys() + n, ownKeys() + *i);
        ownKeys()[n - 1].~basic_string();
    }
    block_->size = static_cast<std::uint32_t>(n - 1);
    if (!block_->arena) delete block_->index;
    block_->index = nullptr;
    return true;
}

void Dictionary::clear() { release(std::exchange(block_, nullptr)); }

void Dictionary::reserve(std::size_t n) {
    if (n > (block_ ? block_->capacity : 0)) grow(n);
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        const Value* v = other.find(*keyPointers()[i]);
        if (!v || !(*v == valueData()[i])) return false;
    }
    return true;
}

// ---- Value

Value::Value(std::string s) : Value(Kind::String, raw(new std::string(std::move(s)))) {}
Value::Value(quiven::Data d) : Value(Kind::Data, raw(new quiven::Data(std::move(d)))) {}
Value::Value(quiven::Array a) : Value(Kind::Array, raw(new quiven::Array(std::move(a)))) {}

// A copy is an owner on the heap, whatever its source was.
Value::Value(const Value& o) : meta_(o.meta_ & ~kBorrowed) {
    switch (o.kind()) {
        case Kind::Decimal: p_.raw = raw(new quiven::Decimal(*o.pointer<quiven::Decimal>())); break;
        case Kind::ArenaDecimal:
            p_.raw = raw(new quiven::Decimal{std::string(o.pointer<ArenaText>()->bytes(), o.arenaTextLength())});
            meta_ = word(Kind::Decimal);
            break;
        case Kind::String: p_.raw = raw(new std::string(*o.pointer<std::string>())); break;
        case Kind::ArenaString:
            p_.raw = raw(new std::string(o.asStringView()));
            meta_ = word(Kind::String);
            break;
        case Kind::Data: p_.raw = raw(new quiven::Data(*o.pointer<quiven::Data>())); break;
        case Kind::Array:
        case Kind::ArenaArray:
            p_.raw = raw(new quiven::Array(*o.pointer<quiven::Array>()));
            meta_ = word(Kind::Array);
            break;
        case Kind::Dictionary: new (&p_.dictionary) quiven::Dictionary(o.p_.dictionary); break;
        default: p_.raw = o.p_.raw; break;
    }
}

// The source is taken before this value's old contents go, which may hold it.
Value& Value::operator=(const Value& o) {
    if (this != &o) *this = Value(o);
    return *this;
}

Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        Value taken(std::move(o));
        this->~Value();
        new (this) Value(std::move(taken));
    }
    return *this;
}

void Value::adopt() noexcept {
    meta_ &= ~kBorrowed;
    switch (kind()) {
        case Kind::ArenaDecimal:
        case Kind::ArenaString: pointer<ArenaText>()->share->acquire(); break;
        case Kind::ArenaArray: ArenaArray::of(pointer<quiven::Array>())->share->acquire(); break;
        case Kind::Dictionary:
            if (Dictionary::Block* block = p_.dictionary.block_) block->arena->acquire();
            break;
        default: break;
    }
}

// It now holds a reference and may come to hold values of its own inside a borrowed container, so the arena is
// touched.
void Value::ownInPlace() {
    adopt();
    if (Dictionary::Block* block = p_.dictionary.block_) block->arena->touched.store(true, std::memory_order_relaxed);
}

// From now on the array may be changed anywhere and its storage given away: storage of the arena takes a reference of
// its own, and the array is released as any vector is. Changing a borrowed one touches the whole arena.
void Value::exposeArray() {
    ArenaArray* record = ArenaArray::of(pointer<quiven::Array>());
    if (record->exposed) return;
    record->exposed = true;
    quiven::Array* array = record->array();
    if (array->data() && shareBefore(array->data())) record->share->acquire();
    if (meta_ & kBorrowed) record->share->touched.store(true, std::memory_order_relaxed);
}

// A borrowed value has nothing to give back while its arena is untouched; the container being released says so
// without this value's own block being read.
void Value::destroy() noexcept {
    const bool borrowed = meta_ & kBorrowed;
    if (borrowed && tReleasing == Releasing::Untouched) return;
    switch (kind()) {
        case Kind::Decimal: delete pointer<quiven::Decimal>(); break;
        case Kind::String: delete pointer<std::string>(); break;
        case Kind::ArenaDecimal:
        case Kind::ArenaString:
            if (!borrowed) pointer<ArenaText>()->share->drop();
            break;
        case Kind::Data: delete pointer<quiven::Data>(); break;
        case Kind::Array: delete pointer<quiven::Array>(); break;
        case Kind::ArenaArray: {
            ArenaArray* record = ArenaArray::of(pointer<quiven::Array>());
            ArenaShare* share = record->share;
            if (record->exposed) {
                ReleasingScope scope(share);
                record->array()->~Array();
            } else if (share->isTouched()) {
                ReleasingScope scope(share);
                std::destroy_n(record->array()->data(), record->array()->size());
            }
            if (!borrowed) share->drop();
            break;
        }
        case Kind::Dictionary: Dictionary::release(std::exchange(p_.dictionary.block_, nullptr), borrowed); break;
        default: break;
    }
}

Value::Type Value::type() const {
    static constexpr Type kTypes[] = {Type::Null,   Type::Bool,    Type::Integer, Type::Double, Type::Decimal,
                                      Type::Date,   Type::Decimal, Type::Decimal, Type::String, Type::String,
                                      Type::Data,   Type::Array,   Type::Array,   Type::Dictionary};
    static_assert(std::size(kTypes) == static_cast<std::size_t>(Kind::Dictionary) + 1);
    return kTypes[static_cast<std::size_t>(kind())];
}

std::size_t Value::arenaTextLength() const { return static_cast<std::size_t>(meta_ & kLow48); }

std::string_view Value::asStringView() const {
    if (kind() == Kind::String) return *pointer<std::string>();
    require(kind() == Kind::ArenaString);
    return {pointer<ArenaText>()->bytes(), arenaTextLength()};
}

const std::string& Value::asString() const {
    if (kind() == Kind::String) return *pointer<std::string>();
    require(kind() == Kind::ArenaString);
    ArenaText* s = pointer<ArenaText>();
    if (std::string* made = s->made.load(std::memory_order_acquire)) return *made;
    // Made once and kept with the arena, so the reference stays valid as long as this value does; a thread that
    // loses the race to make it keeps the winner's.
    auto* fresh = new ArenaShare::MadeString{std::string(asStringView()), nullptr};
    std::string* expected = nullptr;
    if (!s->made.compare_exchange_strong(expected, &fresh->text, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        delete fresh;
        return *expected;
    }
    ArenaShare::push(s->share->madeStrings, fresh);
    return fresh->text;
}

// A JSON number's text of at most kShortDecimalLength characters, packed eight characters at a time. The words are
// read from the text itself, the last one ending at the text's end, so nothing beyond the text is read.
void Value::setShortDecimal(std::string_view text) {
    static_assert(std::endian::native == std::endian::little);
    const std::size_t n = text.size();
    auto word = [&](std::size_t i) -> std::uint64_t {  // characters 8i to 8i+7, packed
        if (8 * i >= n) return 0;
        const std::size_t at = std::min(8 * i, n - 8);
        std::uint64_t x;
        std::memcpy(&x, text.data() + at, 8);
        return packEightDecimalCharacters(x) >> (4 * (8 * i - at));
    };
    std::uint64_t low, high;
    if (n >= 8) {
        low = word(0) | word(1) << 32;
        high = word(2) | word(3) << 32;
    } else {
        std::uint64_t x = 0;
        if (n >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, text.data(), 4);
            std::memcpy(&last, text.data() + n - 4, 4);
            x = first | std::uint64_t{last} << (8 * (n - 4));
        } else {
            for (std::size_t i = 0; i < n; ++i) x |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
        low = packEightDecimalCharacters(x);
        high = 0;
    }
    p_.raw = low;
    meta_ = Value::word(Kind::ShortDecimal) | std::uint64_t{n} << 48 | (high & kLow48);
}

void Value::setDecimal(std::string_view text) {
    if (text.size() <= kShortDecimalLength &&
        std::all_of(text.begin(), text.end(),
                    [](char c) { return !(kDecimalNibble[static_cast<unsigned char>(c)] & kNotDecimal); })) {
        setShortDecimal(text);
    } else {
        p_.raw = raw(new quiven::Decimal{std::string(text)});
        meta_ = word(Kind::Decimal);
    }
}

std::string_view Value::decimalText(char (&buffer)[kShortDecimalLength]) const {
    if (kind() == Kind::Decimal) return pointer<quiven::Decimal>()->text;
    if (kind() == Kind::ArenaDecimal) return {pointer<ArenaText>()->bytes(), arenaTextLength()};
    require(kind() == Kind::ShortDecimal);
    unsigned char packed[16];
    const std::uint64_t rest = meta_ & kLow48;
    std::memcpy(packed, &p_.raw, 8);
    std::memcpy(packed + 8, &rest, 8);
    const std::size_t n = (meta_ >> 48) & 0x7F;
    for (std::size_t i = 0; 2 * i < n; ++i) std::memcpy(buffer + 2 * i, kDecimalPair[packed[i]].data(), 2);
    return {buffer, n};
}

std::string Value::decimalText() const {
    char buffer[kShortDecimalLength];
    return std::string(decimalText(buffer));
}

bool Value::toBool() const {
    switch (type()) {
        case Type::Bool: return asBool();
        case Type::Integer: return asInteger() != 0;
        case Type::Double: return asDouble() != 0;
        case Type::Decimal: return toDouble() != 0;
        case Type::String: {
            const std::string_view s = asStringView();
            std::size_t i = 0;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            if (i == s.size()) return false;
            char c = s[i];
            if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
            return parseDouble(std::string(s.substr(i)).c_str()) != 0;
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
        case Type::Decimal: return Value(toDouble()).toInteger();
        case Type::String: return std::strtoll(std::string(asStringView()).c_str(), nullptr, 10);
        default: return 0;
    }
}

double Value::toDouble() const {
    switch (type()) {
        case Type::Bool: return asBool() ? 1 : 0;
        case Type::Integer: return static_cast<double>(asInteger());
        case Type::Double: return asDouble();
        case Type::Decimal: {
            char buffer[kShortDecimalLength];
            return decimalToDouble(decimalText(buffer));
        }
        case Type::String: return parseDouble(std::string(asStringView()).c_str());
        case Type::Date: return asDate().secondsSince1970;
        default: return 0;
    }
}

std::string Value::toString() const {
    switch (type()) {
        case Type::String: return std::string(asStringView());
        case Type::Bool: return asBool() ? "1" : "0";
        case Type::Integer: return std::to_string(asInteger());
        case Type::Double: return formatDouble(asDouble());
        case Type::Decimal: return decimalText();
        default: return {};
    }
}

const Value& Value::null() {
    static const Value n;
    return n;
}

const Value& Value::operator[](std::string_view key) const {
    if (!isDictionary()) return null();
    return asDictionary()[key];
}

const Value& Value::at(std::size_t index) const {
    if (!isArray() || index >= asArray().size()) return null();
    return asArray()[index];
}

bool Value::operator==(const Value& other) const {
    const Type t = type();
    if (t != other.type()) return false;
    switch (t) {
        case Type::Null: return true;
        case Type::Bool: return asBool() == other.asBool();
        case Type::Integer: return asInteger() == other.asInteger();
        case Type::Double: return asDouble() == other.asDouble();
        case Type::Date: return asDate() == other.asDate();
        case Type::Decimal: {
            char a[kShortDecimalLength], b[kShortDecimalLength];
            return decimalText(a) == other.decimalText(b);
        }
        case Type::String: return asStringView() == other.asStringView();
        case Type::Data: return asData() == other.asData();
        case Type::Array: return asArray() == other.asArray();
        case Type::Dictionary: return asDictionary() == other.asDictionary();
    }
    return false;
}

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return v.asBool() ? "true" : "false";
        case Value::Type::Integer: return std::to_string(v.asInteger());
        case Value::Type::Double: return formatDouble(v.asDouble());
        case Value::Type::Decimal: return v.toString() + "(decimal)";
        case Value::Type::String: return "\"" + std::string(v.asStringView()) + "\"";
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
