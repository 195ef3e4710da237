/*
 * Builds sample binary-protocol messages for any record type by walking its field table and
 * writing fixed values into a memory buffer, and prints bytes as hex. sampleBytes owns the buffer
 * and protocol. writeSample goes through the fields in declared order, skipping those the filter
 * rejects. It hands each plain value, list element or map entry to writeValue, which calls back
 * into writeSample for nested records. Values are derived from the field id and element index, so
 * every field and element shows up distinctly in the bytes.
 */
#include "WireBytes.h"

#include <thrift/transport/TBufferTransports.h>

#include "notesvc/schema/Protocol.h"

namespace quiven::test {

using namespace apache::thrift::protocol;
using notesvc::FieldInfo;
using notesvc::RecordType;

// Each byte becomes two lowercase digits followed by a space, so {0x0A, 0xFF} gives "0a ff " and
// empty input gives "".
std::string hex(const Data& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out += digits[b >> 4];
        out += digits[b & 0xf];
        out += ' ';
    }
    return out;
}

namespace {

// Declared ahead because writeValue and writeSample call each other for nested records.
void writeSample(TProtocol& p, const RecordType& type, bool (*include)(const FieldInfo&));

// n is the element index: 0 or 1 inside lists and maps, 0 for a plain field. For example, an i32
// field with id 3 writes 100004 at index 1.
void writeValue(TProtocol& p, TType type, const FieldInfo& f, int n) {
    switch (type) {
    case T_BOOL: p.writeBool(true); break;
    case T_I16: p.writeI16(static_cast<std::int16_t>(f.id + n)); break;
    case T_I32: p.writeI32(100000 + f.id + n); break;
    case T_I64: p.writeI64(5000000000LL + f.id + n); break;
    case T_DOUBLE: p.writeDouble(0.5 + f.id + n); break;
    case T_STRING: p.writeString(std::string(f.name) + "-" + std::to_string(n)); break;
    // A nested record is written with a null filter, so it gets every field whatever filter the
    // outer call used.
    case T_STRUCT: writeSample(p, *f.recordType, nullptr); break;
    default: break;
    }
}

void writeSample(TProtocol& p, const RecordType& type, bool (*include)(const FieldInfo&)) {
    p.writeStructBegin(type.wireName);
    for (const auto& f : type.fields) {
        // A null include keeps every field.
        if (include && !include(f)) continue;
        p.writeFieldBegin(f.name, f.wireType, f.id);
        if (f.wireType == T_LIST) {
            // The count of 2 must match the two writeValue calls below. Both elements share f, so
            // they differ only by index.
            p.writeListBegin(f.elementType, 2);
            for (int i = 0; i < 2; ++i) writeValue(p, f.elementType, f, i);
            p.writeListEnd();
        } else if (f.wireType == T_MAP) {
            p.writeMapBegin(f.keyType, f.valueType, 2);
            for (int i = 0; i < 2; ++i) {
                writeValue(p, f.keyType, f, i);
                writeValue(p, f.valueType, f, i);
            }
            p.writeMapEnd();
        } else {
            writeValue(p, f.wireType, f, 0);
        }
        p.writeFieldEnd();
    }
    p.writeFieldStop();
    p.writeStructEnd();
}

}  // namespace

Data sampleBytes(const RecordType& type, bool (*include)(const FieldInfo&)) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    notesvc::NoteSvcBinaryProtocol p(buffer);
    writeSample(p, type, include);
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    // getBuffer exposes the buffer's own storage, so the bytes are copied into Data before buffer
    // is released.
    buffer->getBuffer(&bytes, &size);
    return Data(bytes, bytes + size);
}

}  // namespace quiven::test
