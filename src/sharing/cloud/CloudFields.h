#pragma once
// A cloud reply's fields by key, as the models read them: a missing field reads as empty, zero or false.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace quiven::cloud_fields {

inline std::string text(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    return v ? v->toString() : std::string();
}

inline std::int64_t number(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    return v ? v->toInteger() : 0;
}

inline bool flag(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    return v && v->toBool();
}

}  // namespace quiven::cloud_fields
