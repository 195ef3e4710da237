#pragma once
// The one record framework of the note-service schema.
//
// Each record is a class whose fields are listed once, as an X-macro of (id, name, Name, Kind). The list expands to
// the field slots, the four accessors per field, the all-fields constructor and a static field table; everything
// else (wire writing and reading, description, keyed archiving) is generic code in Record.cpp driven by that table.
//
// A field is a value plus an is-set flag. Object kinds (strings, binaries, records, lists, maps) hold an optional
// value, so a field can be unset, set, or set but nil; scalar kinds keep their value when unset.

#include <algorithm>
#include <exception>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <thrift/protocol/TProtocol.h>

#include "platform/foundation/Value.h"

namespace quiven {

class NoteSvcException;

namespace notesvc {

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;

class RecordBase;
class KeyedArchiver;
class KeyedUnarchiver;

// What a record is, which decides how it is written and described.
enum class RecordRole {
    Plain,      // a schema record
    Exception,  // a service exception (also a C++ exception)
    Arguments,  // the parameters of one call
    Result,     // the reply of one call: only the first set field is written
};

// One entry of a record's field table. The operations are type-erased views of the typed slot.
struct FieldInfo {
    std::int16_t id;
    const char* name;
    TType wireType;
    bool isObject;
    bool (*isSet)(const RecordBase&);
    bool (*isNil)(const RecordBase&);
    void (*reset)(RecordBase&);
    void (*write)(const RecordBase&, TProtocol&);
    void (*read)(RecordBase&, TProtocol&);
    void (*describe)(const RecordBase&, std::string&);
    void (*archive)(const RecordBase&, KeyedArchiver&, const char* key);
    void (*unarchive)(RecordBase&, const KeyedUnarchiver&, const char* key);
    // Containers: the element type of a list, the key and value types of a map (T_STOP otherwise).
    TType elementType;
    TType keyType;
    TType valueType;
    // Record fields and lists of records: the nested record's table. Record fields also store a copy of a record
    // of that type, and (for exception records) throw the stored value when it is set and not nil.
    const struct RecordType* recordType;
    void (*assign)(RecordBase&, const RecordBase&);
    void (*raise)(const RecordBase&);
};

struct RecordType {
    const char* className;  // "NoteSvcNote"
    const char* wireName;   // "Note": struct name and head of the description
    RecordRole role;
    std::span<const FieldInfo> fields;
    std::unique_ptr<RecordBase> (*create)();

    const FieldInfo* field(std::int16_t id) const;
};

// Base of every record. Records are values: copying one copies its fields.
class RecordBase {
public:
    virtual ~RecordBase() = default;
    virtual const RecordType& recordType() const = 0;

    // "Wire(field:value,...)". Passwords, tokens and other secrets are never printed.
    std::string description() const;
    // Set fields in id order (objects only when not nil); a result record writes only its first set field.
    void write(TProtocol& out) const;
    // Takes the fields whose id and wire type match the table and skips all others. Fields that do not arrive
    // keep their state. Protocol and transport errors pass through; fields read before the error stay.
    void read(TProtocol& in);
    // Keyed archiving of the set fields under their names (a set nil object is archived as nil).
    void encodeWithCoder(KeyedArchiver& coder) const;
    // Makes the record as fresh, then restores exactly the archived fields.
    void initWithCoder(const KeyedUnarchiver& coder);

    // Generic access for the call machinery.
    bool isSet(std::int16_t id) const;
    // Clears every field: values zero or nil, no flag set.
    void clear();

protected:
    RecordBase() = default;
    RecordBase(const RecordBase&) = default;
    RecordBase& operator=(const RecordBase&) = default;
    RecordBase(RecordBase&&) = default;
    RecordBase& operator=(RecordBase&&) = default;

    // Extra archive keys of a subclass (the exception records' name and reason).
    virtual void encodeBase(KeyedArchiver&) const {}
    virtual void decodeBase(const KeyedUnarchiver&) {}
};

}  // namespace notesvc

// Base of the three service exceptions: a record that is also a C++ exception. Its name is the class name and its
// reason is always "unknown"; what() gives the description (which never shows a secret).
class NoteSvcException : public std::exception, public notesvc::RecordBase {
public:
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override;

protected:
    explicit NoteSvcException(const char* name) : name_(name), reason_("unknown") {}
    void encodeBase(notesvc::KeyedArchiver& coder) const override;
    void decodeBase(const notesvc::KeyedUnarchiver& coder) override;

private:
    std::string name_;
    std::string reason_;
    mutable std::string what_;
};

namespace notesvc {

// Tag of the all-fields constructors: every argument stored, every flag set.
struct WithAllFields {
    explicit WithAllFields() = default;
};
inline constexpr WithAllFields withAllFields{};

// ---- Field kinds -------------------------------------------------------------------------------------------------
// A kind names the element type, its wire type, how it is written, read, described and archived.

enum class ArchiveOp { Bool, Int, Int32, Int64, Double, Object };

void describeQuoted(std::string& out, const std::string& s);
void describeBytes(std::string& out, const Data& d);
std::string formatFloat(double d);

// The most elements a list or map reserves room for before they have actually been read: the size in a header is
// what the peer claims, not what it sent.
inline constexpr std::uint32_t kMaxPreallocatedElements = 1024;

struct Bool {
    using Element = bool;
    static constexpr TType wire = apache::thrift::protocol::T_BOOL;
    static constexpr bool isObject = false;
    static constexpr bool quoted = false;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Bool;
    static void write(TProtocol& p, bool v) { p.writeBool(v); }
    static void read(TProtocol& p, bool& v) { p.readBool(v); }
    static void describe(std::string& out, bool v) { out += v ? "1" : "0"; }
    static Value archive(bool v) { return Value(v); }
    static bool unarchive(const Value& v, bool& out);
};

template <class T, TType W, ArchiveOp Op>
struct IntegerKind {
    using Element = T;
    static constexpr TType wire = W;
    static constexpr bool isObject = false;
    static constexpr bool quoted = false;
    static constexpr ArchiveOp archiveOp = Op;
    static void write(TProtocol& p, T v) {
        if constexpr (W == apache::thrift::protocol::T_I16) p.writeI16(v);
        else if constexpr (W == apache::thrift::protocol::T_I32) p.writeI32(v);
        else p.writeI64(v);
    }
    static void read(TProtocol& p, T& v) {
        if constexpr (W == apache::thrift::protocol::T_I16) p.readI16(v);
        else if constexpr (W == apache::thrift::protocol::T_I32) p.readI32(v);
        else p.readI64(v);
    }
    static void describe(std::string& out, T v) { out += std::to_string(v); }
    static Value archive(T v) { return Value(static_cast<long long>(v)); }
    static bool unarchive(const Value& v, T& out) {
        if (!v.isInteger() && !v.isBool() && !v.isDouble()) return false;
        out = static_cast<T>(v.toInteger());
        return true;
    }
};

using I16 = IntegerKind<std::int16_t, apache::thrift::protocol::T_I16, ArchiveOp::Int>;
using I32 = IntegerKind<std::int32_t, apache::thrift::protocol::T_I32, ArchiveOp::Int32>;
// An i32 holding one of the service's enumerated codes: archived as a plain int.
using Enum = IntegerKind<std::int32_t, apache::thrift::protocol::T_I32, ArchiveOp::Int>;
using I64 = IntegerKind<std::int64_t, apache::thrift::protocol::T_I64, ArchiveOp::Int64>;

struct Double {
    using Element = double;
    static constexpr TType wire = apache::thrift::protocol::T_DOUBLE;
    static constexpr bool isObject = false;
    static constexpr bool quoted = false;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Double;
    static void write(TProtocol& p, double v) { p.writeDouble(v); }
    static void read(TProtocol& p, double& v) { p.readDouble(v); }
    static void describe(std::string& out, double v) { out += formatFloat(v); }
    static Value archive(double v) { return Value(v); }
    static bool unarchive(const Value& v, double& out);
};

struct String {
    using Element = std::string;
    static constexpr TType wire = apache::thrift::protocol::T_STRING;
    static constexpr bool isObject = true;
    static constexpr bool quoted = true;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Object;
    static void write(TProtocol& p, const std::string& v) { p.writeString(v); }
    static void read(TProtocol& p, std::string& v) { p.readString(v); }
    static void describe(std::string& out, const std::string& v) { out += v; }
    static Value archive(const std::string& v) { return Value(v); }
    static bool unarchive(const Value& v, std::string& out);
};

// A string that must never appear in a description or a log: passwords, tokens, secrets and share keys.
struct Secret : String {
    static void describe(std::string& out, const std::string&) { out += "***"; }
};

struct Binary {
    using Element = Data;
    static constexpr TType wire = apache::thrift::protocol::T_STRING;
    static constexpr bool isObject = true;
    static constexpr bool quoted = true;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Object;
    static void write(TProtocol& p, const Data& v);
    static void read(TProtocol& p, Data& v);
    static void describe(std::string& out, const Data& v) { describeBytes(out, v); }
    static Value archive(const Data& v) { return Value(v); }
    static bool unarchive(const Value& v, Data& out);
};

// The archive form of records, defined in Record.cpp (record -> dictionary with its class, and back).
Value archiveRecord(const RecordBase& r);
bool unarchiveRecord(const Value& v, RecordBase& r);

template <class R>
struct Struct {
    using Element = R;
    static constexpr TType wire = apache::thrift::protocol::T_STRUCT;
    static constexpr bool isObject = true;
    static constexpr bool quoted = false;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Object;
    static void write(TProtocol& p, const R& v) { v.write(p); }
    static void read(TProtocol& p, R& v) { v.read(p); }
    static void describe(std::string& out, const R& v) { out += v.description(); }
    static Value archive(const R& v) { return archiveRecord(v); }
    static bool unarchive(const Value& v, R& out) { return unarchiveRecord(v, out); }
};

template <class E>
struct List {
    using Element = std::vector<typename E::Element>;
    static constexpr TType wire = apache::thrift::protocol::T_LIST;
    static constexpr bool isObject = true;
    static constexpr bool quoted = false;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Object;
    static void write(TProtocol& p, const Element& v) {
        p.writeListBegin(E::wire, static_cast<std::uint32_t>(v.size()));
        for (const auto& e : v) E::write(p, e);
        p.writeListEnd();
    }
    // The element type in the header is not looked at: elements are read as the declared kind.
    static void read(TProtocol& p, Element& v) {
        TType announced;
        std::uint32_t size = 0;
        p.readListBegin(announced, size);
        v.clear();
        v.reserve(std::min(size, kMaxPreallocatedElements));
        for (std::uint32_t i = 0; i < size; ++i) {
            typename E::Element e{};
            E::read(p, e);
            v.push_back(std::move(e));
        }
        p.readListEnd();
    }
    static void describe(std::string& out, const Element& v) {
        out += "(";
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            E::describe(out, v[i]);
        }
        out += ")";
    }
    static Value archive(const Element& v) {
        Array a;
        a.reserve(v.size());
        for (const auto& e : v) a.push_back(E::archive(e));
        return Value(std::move(a));
    }
    static bool unarchive(const Value& v, Element& out) {
        if (!v.isArray()) return false;
        out.clear();
        for (const auto& item : v.asArray()) {
            typename E::Element e{};
            if (!E::unarchive(item, e)) return false;
            out.push_back(std::move(e));
        }
        return true;
    }
};

// Maps keep their pairs ordered by key; that order is the one they are written in. A key that arrives twice keeps
// its second value.
template <class K, class V>
struct Map {
    using Element = std::map<typename K::Element, typename V::Element>;
    static constexpr TType wire = apache::thrift::protocol::T_MAP;
    static constexpr bool isObject = true;
    static constexpr bool quoted = false;
    static constexpr ArchiveOp archiveOp = ArchiveOp::Object;
    static void write(TProtocol& p, const Element& v) {
        p.writeMapBegin(K::wire, V::wire, static_cast<std::uint32_t>(v.size()));
        for (const auto& [key, value] : v) {
            K::write(p, key);
            V::write(p, value);
        }
        p.writeMapEnd();
    }
    static void read(TProtocol& p, Element& v) {
        TType keyType, valueType;
        std::uint32_t size = 0;
        p.readMapBegin(keyType, valueType, size);
        v.clear();
        for (std::uint32_t i = 0; i < size; ++i) {
            typename K::Element key{};
            typename V::Element value{};
            K::read(p, key);
            V::read(p, value);
            v.insert_or_assign(std::move(key), std::move(value));
        }
        p.readMapEnd();
    }
    static void describe(std::string& out, const Element& v) {
        out += "{";
        for (const auto& [key, value] : v) {
            K::describe(out, key);
            out += " = ";
            V::describe(out, value);
            out += "; ";
        }
        out += "}";
    }
    static Value archive(const Element& v);
    static bool unarchive(const Value& v, Element& out);
};

// The value a field holds: the element itself for scalars, an optional element (nullopt is nil) for objects.
template <class K>
using FieldValue = std::conditional_t<K::isObject, std::optional<typename K::Element>, typename K::Element>;

template <class K>
struct Slot {
    FieldValue<K> value{};
    bool isSet = false;
};

// ---- Keyed archiving ---------------------------------------------------------------------------------------------

// The keyed coder: a dictionary from field names to values. A nil object is kept as a marker, so that "set but nil"
// survives a property-list file.
class KeyedArchiver {
public:
    void encodeObject(const char* key, const Value* object);  // nullptr: nil
    void encodeBool(const char* key, bool v) { dict_.set(key, Value(v)); }
    void encodeInt(const char* key, int v) { dict_.set(key, Value(v)); }
    void encodeInt32(const char* key, std::int32_t v) { dict_.set(key, Value(static_cast<long long>(v))); }
    void encodeInt64(const char* key, std::int64_t v) { dict_.set(key, Value(static_cast<long long>(v))); }
    void encodeDouble(const char* key, double v) { dict_.set(key, Value(v)); }
    void encodeValue(const char* key, Value v) { dict_.set(key, std::move(v)); }

    const Dictionary& dictionary() const { return dict_; }
    Dictionary takeDictionary() { return std::move(dict_); }

    // The archive of one record as bytes (a binary property list).
    static Data archivedData(const RecordBase& root);

private:
    Dictionary dict_;
};

class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(Dictionary dict) : dict_(std::move(dict)) {}

    bool containsValueForKey(const char* key) const { return dict_.contains(key); }
    // nullptr for nil or absent.
    const Value* decodeObject(const char* key) const;
    bool decodeBool(const char* key) const { return dict_[key].toBool(); }
    int decodeInt(const char* key) const { return static_cast<int>(dict_[key].toInteger()); }
    std::int32_t decodeInt32(const char* key) const { return static_cast<std::int32_t>(dict_[key].toInteger()); }
    std::int64_t decodeInt64(const char* key) const { return dict_[key].toInteger(); }
    double decodeDouble(const char* key) const { return dict_[key].toDouble(); }
    const Dictionary& dictionary() const { return dict_; }

    // Restores a record from archivedData's bytes; false when they hold no archive of a record of that type.
    static bool unarchive(const Data& bytes, RecordBase& root);

private:
    Dictionary dict_;
};

template <class K, class V>
Value Map<K, V>::archive(const Element& v) {
    Array keys, objects;
    for (const auto& [key, value] : v) {
        keys.push_back(K::archive(key));
        objects.push_back(V::archive(value));
    }
    return Value(Dictionary{{"$class", Value("NSDictionary")}, {"NS.keys", Value(std::move(keys))},
                            {"NS.objects", Value(std::move(objects))}});
}

template <class K, class V>
bool Map<K, V>::unarchive(const Value& v, Element& out) {
    const Value& keys = v["NS.keys"];
    const Value& objects = v["NS.objects"];
    if (!keys.isArray() || !objects.isArray() || keys.asArray().size() != objects.asArray().size()) return false;
    out.clear();
    for (std::size_t i = 0; i < keys.asArray().size(); ++i) {
        typename K::Element key{};
        typename V::Element value{};
        if (!K::unarchive(keys.asArray()[i], key) || !V::unarchive(objects.asArray()[i], value)) return false;
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
}

// ---- The typed slot behind each table entry ----------------------------------------------------------------------

template <class R, class K, Slot<K> R::*M>
struct FieldOps {
    static const Slot<K>& slot(const RecordBase& r) { return static_cast<const R&>(r).*M; }
    static Slot<K>& slot(RecordBase& r) { return static_cast<R&>(r).*M; }

    static bool isSet(const RecordBase& r) { return slot(r).isSet; }
    static bool isNil(const RecordBase& r) {
        if constexpr (K::isObject) return !slot(r).value.has_value();
        else return false;
    }
    static void reset(RecordBase& r) { slot(r) = Slot<K>{}; }
    static void write(const RecordBase& r, TProtocol& p) {
        if constexpr (K::isObject) K::write(p, *slot(r).value);
        else K::write(p, slot(r).value);
    }
    static void read(RecordBase& r, TProtocol& p) {
        typename K::Element e{};
        K::read(p, e);
        auto& s = slot(r);
        s.value = std::move(e);
        s.isSet = true;
    }
    static void describe(const RecordBase& r, std::string& out) {
        const auto& s = slot(r);
        if constexpr (K::isObject) {
            if (K::quoted) out += '"';
            if (s.value) K::describe(out, *s.value);
            else out += "(null)";
            if (K::quoted) out += '"';
        } else {
            K::describe(out, s.value);
        }
    }
    static void archive(const RecordBase& r, KeyedArchiver& coder, const char* key);
    static void unarchive(RecordBase& r, const KeyedUnarchiver& coder, const char* key);
    static void assign(RecordBase& r, const RecordBase& value);
    static void raise(const RecordBase& r);
};

template <class R, class K, Slot<K> R::*M>
void FieldOps<R, K, M>::archive(const RecordBase& r, KeyedArchiver& coder, const char* key) {
    const auto& s = slot(r);
    if constexpr (K::isObject) {
        if (s.value) {
            Value v = K::archive(*s.value);
            coder.encodeObject(key, &v);
        } else {
            coder.encodeObject(key, nullptr);
        }
    } else if constexpr (K::archiveOp == ArchiveOp::Bool) {
        coder.encodeBool(key, s.value);
    } else if constexpr (K::archiveOp == ArchiveOp::Int) {
        coder.encodeInt(key, static_cast<int>(s.value));
    } else if constexpr (K::archiveOp == ArchiveOp::Int32) {
        coder.encodeInt32(key, static_cast<std::int32_t>(s.value));
    } else if constexpr (K::archiveOp == ArchiveOp::Int64) {
        coder.encodeInt64(key, static_cast<std::int64_t>(s.value));
    } else {
        coder.encodeDouble(key, s.value);
    }
}

template <class R, class K, Slot<K> R::*M>
void FieldOps<R, K, M>::unarchive(RecordBase& r, const KeyedUnarchiver& coder, const char* key) {
    if (!coder.containsValueForKey(key)) return;
    auto& s = slot(r);
    if constexpr (K::isObject) {
        const Value* v = coder.decodeObject(key);
        if (!v) {
            s.value.reset();
            s.isSet = true;
            return;
        }
        typename K::Element e{};
        if (!K::unarchive(*v, e)) return;  // not what this field holds: left unset
        s.value = std::move(e);
    } else if constexpr (K::archiveOp == ArchiveOp::Bool) {
        s.value = coder.decodeBool(key);
    } else if constexpr (K::archiveOp == ArchiveOp::Int) {
        s.value = static_cast<typename K::Element>(coder.decodeInt(key));
    } else if constexpr (K::archiveOp == ArchiveOp::Int32) {
        s.value = coder.decodeInt32(key);
    } else if constexpr (K::archiveOp == ArchiveOp::Int64) {
        s.value = coder.decodeInt64(key);
    } else {
        s.value = coder.decodeDouble(key);
    }
    s.isSet = true;
}

template <class T>
struct IsStructKind : std::false_type {};
template <class R>
struct IsStructKind<Struct<R>> : std::true_type {
    using Record = R;
};

template <class R, class K, Slot<K> R::*M>
void FieldOps<R, K, M>::assign(RecordBase& r, const RecordBase& value) {
    if constexpr (IsStructKind<K>::value) {
        auto& s = slot(r);
        s.value = static_cast<const typename IsStructKind<K>::Record&>(value);
        s.isSet = true;
    }
}

template <class R, class K, Slot<K> R::*M>
void FieldOps<R, K, M>::raise(const RecordBase& r) {
    if constexpr (IsStructKind<K>::value) {
        using Nested = typename IsStructKind<K>::Record;
        if constexpr (std::is_base_of_v<NoteSvcException, Nested>) {
            const auto& s = slot(r);
            if (s.isSet && s.value) throw Nested(*s.value);
        }
    }
}

template <class T>
struct IsListKind : std::false_type {};
template <class E>
struct IsListKind<List<E>> : std::true_type {
    using Element = E;
};
template <class T>
struct IsMapKind : std::false_type {};
template <class K, class V>
struct IsMapKind<Map<K, V>> : std::true_type {
    using Key = K;
    using Value = V;
};

template <class K>
const RecordType* nestedType() {
    if constexpr (IsStructKind<K>::value) return &IsStructKind<K>::Record::staticType();
    else if constexpr (IsListKind<K>::value) return nestedType<typename IsListKind<K>::Element>();
    else return nullptr;
}

template <class K>
constexpr TType elementType() {
    if constexpr (IsListKind<K>::value) return IsListKind<K>::Element::wire;
    else return apache::thrift::protocol::T_STOP;
}
template <class K>
constexpr TType keyType() {
    if constexpr (IsMapKind<K>::value) return IsMapKind<K>::Key::wire;
    else return apache::thrift::protocol::T_STOP;
}
template <class K>
constexpr TType valueType() {
    if constexpr (IsMapKind<K>::value) return IsMapKind<K>::Value::wire;
    else return apache::thrift::protocol::T_STOP;
}

}  // namespace notesvc
}  // namespace quiven

// ---- Record declaration macros -----------------------------------------------------------------------------------
// FIELDS(F) lists F(id, name, Name, Kind) per field in id order.

#define NOTESVC_SLOT_(id, name, Name, Kind) ::quiven::notesvc::Slot<Kind> name##_;

#define NOTESVC_ACCESSORS_(id, name, Name, Kind)                                                          \
    const ::quiven::notesvc::FieldValue<Kind>& name() const { return name##_.value; } \
    void set##Name(::quiven::notesvc::FieldValue<Kind> v) {                           \
        name##_.value = std::move(v);                                                                      \
        name##_.isSet = true;                                                                              \
    }                                                                                                      \
    bool name##IsSet() const { return name##_.isSet; }                                                     \
    void unset##Name() {                                                                                   \
        if constexpr (Kind::isObject) name##_.value = {};                               \
        name##_.isSet = false;                                                                             \
    }

#define NOTESVC_PARAM_(id, name, Name, Kind) , ::quiven::notesvc::FieldValue<Kind> name
#define NOTESVC_STORE_(id, name, Name, Kind) \
    name##_.value = std::move(name);         \
    name##_.isSet = true;

#define NOTESVC_FIELD_INFO_(id, name, Name, Kind)                                                             \
    ::quiven::notesvc::FieldInfo{                                                                             \
        id,                                                                                                   \
        #name,                                                                                                \
        Kind::wire,                                                                        \
        Kind::isObject,                                                                    \
        &Ops_<Kind, &Self_::name##_>::isSet,                                               \
        &Ops_<Kind, &Self_::name##_>::isNil,                                               \
        &Ops_<Kind, &Self_::name##_>::reset,                                               \
        &Ops_<Kind, &Self_::name##_>::write,                                               \
        &Ops_<Kind, &Self_::name##_>::read,                                                \
        &Ops_<Kind, &Self_::name##_>::describe,                                            \
        &Ops_<Kind, &Self_::name##_>::archive,                                             \
        &Ops_<Kind, &Self_::name##_>::unarchive,                                           \
        ::quiven::notesvc::elementType<Kind>(),                                            \
        ::quiven::notesvc::keyType<Kind>(),                                                \
        ::quiven::notesvc::valueType<Kind>(),                                              \
        ::quiven::notesvc::nestedType<Kind>(),                                             \
        &Ops_<Kind, &Self_::name##_>::assign,                                              \
        &Ops_<Kind, &Self_::name##_>::raise},

// The body shared by every record class: slots, accessors, the all-fields constructor and the field table.
#define NOTESVC_RECORD_BODY_(Class, FIELDS)                                                                    \
public:                                                                                                        \
    FIELDS(NOTESVC_ACCESSORS_)                                                                                 \
    const ::quiven::notesvc::RecordType& recordType() const override { return staticType(); }                 \
    static const ::quiven::notesvc::RecordType& staticType();                                                  \
                                                                                                               \
private:                                                                                                       \
    using Self_ = Class;                                                                                       \
    template <class K_, ::quiven::notesvc::Slot<K_> Class::*M_>                                                \
    using Ops_ = ::quiven::notesvc::FieldOps<Class, K_, M_>;                                                   \
    template <class R_, class K_, ::quiven::notesvc::Slot<K_> R_::*>                                          \
    friend struct ::quiven::notesvc::FieldOps;                                                                 \
    FIELDS(NOTESVC_SLOT_)

// A plain, argument or result record.
// Used inside namespace quiven: the class lives in quiven::notesvc, where the kinds are, and is named in quiven.
#define NOTESVC_RECORD(Class, FIELDS)                                              \
    namespace notesvc {                                                            \
    class Class final : public ::quiven::notesvc::RecordBase {                     \
    public:                                                                        \
        Class() = default;                                                         \
        explicit Class(::quiven::notesvc::WithAllFields FIELDS(NOTESVC_PARAM_)) {  \
            FIELDS(NOTESVC_STORE_)                                                 \
        }                                                                          \
        NOTESVC_RECORD_BODY_(Class, FIELDS)                                        \
    };                                                                             \
    }                                                                              \
    using notesvc::Class;

// The field table and type descriptor of a record, in its .cpp file inside namespace quiven::notesvc.
#define NOTESVC_DEFINE_RECORD(Class, Wire, Role, FIELDS)                                                           \
    const ::quiven::notesvc::RecordType& Class::staticType() {                                                    \
        static const ::quiven::notesvc::FieldInfo fields[] = {FIELDS(NOTESVC_FIELD_INFO_)};                      \
        static const ::quiven::notesvc::RecordType type{                                                          \
            #Class, Wire, ::quiven::notesvc::RecordRole::Role, std::span<const ::quiven::notesvc::FieldInfo>(fields), \
            []() -> std::unique_ptr<::quiven::notesvc::RecordBase> { return std::make_unique<Class>(); }};        \
        return type;                                                                                              \
    }

// A service exception record: named after its class, and its wire name is the class name too.
#define NOTESVC_EXCEPTION(Class, FIELDS)                                           \
    namespace notesvc {                                                            \
    class Class final : public ::quiven::NoteSvcException {                        \
    public:                                                                        \
        Class() : ::quiven::NoteSvcException(#Class) {}                            \
        explicit Class(::quiven::notesvc::WithAllFields FIELDS(NOTESVC_PARAM_))    \
            : Class() {                                                            \
            FIELDS(NOTESVC_STORE_)                                                 \
        }                                                                          \
        NOTESVC_RECORD_BODY_(Class, FIELDS)                                        \
    };                                                                             \
    }                                                                              \
    using notesvc::Class;
