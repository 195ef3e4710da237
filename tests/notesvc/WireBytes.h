#pragma once
// Hand-written wire bytes for the schema tests, and sample messages for any record type.

#include <cstdint>
#include <string>
#include <string_view>

#include <thrift/protocol/TProtocol.h>

#include "notesvc/schema/Record.h"
#include "platform/foundation/Value.h"

namespace quiven::test {

using apache::thrift::protocol::TType;

// Builds binary-protocol bytes by hand, field by field (big-endian).
class Wire {
public:
    Wire& i8(int v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Wire& i16(int v) { return be(static_cast<std::uint16_t>(v), 2); }
    Wire& i32(std::int64_t v) { return be(static_cast<std::uint32_t>(v), 4); }
    Wire& i64(std::int64_t v) { return be(static_cast<std::uint64_t>(v), 8); }
    Wire& str(std::string_view s) {
        i32(static_cast<std::int64_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Wire& field(TType type, int id) { return i8(type).i16(id); }
    Wire& stop() { return i8(0); }
    Wire& list(TType elem, std::int64_t n) { return i8(elem).i32(n); }
    Wire& map(TType key, TType value, std::int64_t n) { return i8(key).i8(value).i32(n); }
    Wire& raw(const Data& d) {
        bytes_.insert(bytes_.end(), d.begin(), d.end());
        return *this;
    }
    const Data& bytes() const { return bytes_; }
    operator const Data&() const { return bytes_; }

private:
    Wire& be(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Data bytes_;
};

std::string hex(const Data& d);

// The wire form of a record of this type with the fields that `include` selects set to sample values (every
// field of nested records set, lists and maps of two elements).
Data sampleBytes(const notesvc::RecordType& type, bool (*include)(const notesvc::FieldInfo&) = nullptr);

}  // namespace quiven::test
