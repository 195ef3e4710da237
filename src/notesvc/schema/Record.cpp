#include "notesvc/schema/Record.h"

#include <thrift/protocol/TProtocolException.h>

#include <cstdio>

#include "common/TextUtil.h"
#include "notesvc/schema/Protocol.h"
#include "platform/foundation/PropertyList.h"

namespace quiven {
namespace notesvc {

using apache::thrift::protocol::T_STOP;
using apache::thrift::protocol::TInputRecursionTracker;
using apache::thrift::protocol::TOutputRecursionTracker;

const FieldInfo* RecordType::field(std::int16_t id) const {
    for (const auto& f : fields)
        if (f.id == id) return &f;
    return nullptr;
}

std::string RecordBase::description() const {
    const RecordType& type = recordType();
    std::string out = type.wireName;
    out += '(';
    bool first = true;
    for (const auto& f : type.fields) {
        if (!first) out += ',';
        first = false;
        out += f.name;
        out += ':';
        f.describe(*this, out);
    }
    out += ')';
    return out;
}

namespace {

void writeField(const RecordBase& r, const FieldInfo& f, TProtocol& out) {
    out.writeFieldBegin(f.name, f.wireType, f.id);
    f.write(r, out);
    out.writeFieldEnd();
}

}  // namespace

void RecordBase::write(TProtocol& out) const {
    TOutputRecursionTracker depth(out);
    const RecordType& type = recordType();
    out.writeStructBegin(type.wireName);
    if (type.role == RecordRole::Result) {
        // Only the first set field counts; when it is a nil object nothing at all is written.
        for (const auto& f : type.fields) {
            if (!f.isSet(*this)) continue;
            if (!f.isNil(*this)) writeField(*this, f, out);
            break;
        }
    } else {
        for (const auto& f : type.fields)
            if (f.isSet(*this) && !f.isNil(*this)) writeField(*this, f, out);
    }
    out.writeFieldStop();
    out.writeStructEnd();
}

void RecordBase::read(TProtocol& in) {
    TInputRecursionTracker depth(in);
    const RecordType& type = recordType();
    std::string name;
    TType wireType;
    std::int16_t id;
    in.readStructBegin(name);
    for (;;) {
        in.readFieldBegin(name, wireType, id);
        if (wireType == T_STOP) break;
        const FieldInfo* f = type.field(id);
        if (f && f->wireType == wireType) f->read(*this, in);
        else in.skip(wireType);
        in.readFieldEnd();
    }
    in.readStructEnd();
}

void RecordBase::encodeWithCoder(KeyedArchiver& coder) const {
    encodeBase(coder);
    for (const auto& f : recordType().fields)
        if (f.isSet(*this)) f.archive(*this, coder, f.name);
}

void RecordBase::initWithCoder(const KeyedUnarchiver& coder) {
    clear();
    decodeBase(coder);
    for (const auto& f : recordType().fields) f.unarchive(*this, coder, f.name);
}

bool RecordBase::isSet(std::int16_t id) const {
    const FieldInfo* f = recordType().field(id);
    return f && f->isSet(*this);
}

void RecordBase::clear() {
    for (const auto& f : recordType().fields) f.reset(*this);
}

// ---- Kinds ------------------------------------------------------------------------------------------------------

void describeQuoted(std::string& out, const std::string& s) {
    out += '"';
    out += s;
    out += '"';
}

// As the platform prints a byte buffer: hex digits in angle brackets, a space after every four bytes.
void describeBytes(std::string& out, const Data& d) {
    out += '<';
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += kHexDigits[d[i] >> 4];
        out += kHexDigits[d[i] & 0xf];
    }
    out += '>';
}

std::string formatFloat(double d) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", d);
    return buf;
}

bool Bool::unarchive(const Value& v, bool& out) {
    if (!v.isNumber()) return false;
    out = v.toBool();
    return true;
}

bool Double::unarchive(const Value& v, double& out) {
    if (!v.isNumber()) return false;
    out = v.toDouble();
    return true;
}

bool String::unarchive(const Value& v, std::string& out) {
    if (!v.isString()) return false;
    out = v.asString();
    return true;
}

// Byte buffers skip the detour through a string on our own protocol; other protocols get the runtime's calls.
void Binary::write(TProtocol& p, const Data& v) {
    if (auto* binary = dynamic_cast<NoteSvcBinaryProtocol*>(&p)) binary->writeBytes(v);
    else p.writeBinary(std::string(v.begin(), v.end()));
}

void Binary::read(TProtocol& p, Data& v) {
    if (auto* binary = dynamic_cast<NoteSvcBinaryProtocol*>(&p)) {
        binary->readBytes(v);
        return;
    }
    std::string s;
    p.readBinary(s);
    v.assign(s.begin(), s.end());
}

bool Binary::unarchive(const Value& v, Data& out) {
    if (!v.isData()) return false;
    out = v.asData();
    return true;
}

// ---- Keyed archiving --------------------------------------------------------------------------------------------

namespace {

const char kClassKey[] = "$class";
const char kNullKey[] = "$null";

}  // namespace

Value archiveRecord(const RecordBase& r) {
    KeyedArchiver coder;
    coder.encodeValue(kClassKey, Value(r.recordType().wireName));
    r.encodeWithCoder(coder);
    return Value(coder.takeDictionary());
}

bool unarchiveRecord(const Value& v, RecordBase& r) {
    if (!v.isDictionary()) return false;
    const Value& cls = v[kClassKey];
    if (!cls.isString() || cls.asString() != r.recordType().wireName) return false;
    r.initWithCoder(KeyedUnarchiver(v.asDictionary()));
    return true;
}

void KeyedArchiver::encodeObject(const char* key, const Value* object) {
    if (object) dict_.set(key, *object);
    else dict_.set(key, Value(Dictionary{{kNullKey, Value(true)}}));
}

Data KeyedArchiver::archivedData(const RecordBase& root) {
    return PropertyList::write(archiveRecord(root), PropertyList::Format::Binary);
}

const Value* KeyedUnarchiver::decodeObject(const char* key) const {
    const Value* v = dict_.find(key);
    if (!v) return nullptr;
    if (v->isDictionary() && v->asDictionary().size() == 1 && v->asDictionary().contains(kNullKey)) return nullptr;
    return v;
}

bool KeyedUnarchiver::unarchive(const Data& bytes, RecordBase& root) {
    std::optional<Value> v = PropertyList::read(bytes);
    return v && unarchiveRecord(*v, root);
}

}  // namespace notesvc

// ---- Exceptions -------------------------------------------------------------------------------------------------

const char* NoteSvcException::what() const noexcept {
    try {
        what_ = description();
    } catch (...) {
        return name_.c_str();
    }
    return what_.c_str();
}

void NoteSvcException::encodeBase(notesvc::KeyedArchiver& coder) const {
    coder.encodeValue("$name", Value(name_));
    coder.encodeValue("$reason", Value(reason_));
}

void NoteSvcException::decodeBase(const notesvc::KeyedUnarchiver& coder) {
    if (const Value* v = coder.decodeObject("$name"); v && v->isString()) name_ = v->asString();
    if (const Value* v = coder.decodeObject("$reason"); v && v->isString()) reason_ = v->asString();
}

}  // namespace quiven
