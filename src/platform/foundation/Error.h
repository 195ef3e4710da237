#pragma once

#include <cstdint>
#include <string>

#include "Value.h"

namespace quiven {

// A failure reported as a value: a domain, a code within it and a text for people.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    Dictionary userInfo;

    bool operator==(const Error& o) const { return domain == o.domain && code == o.code; }
};

}  // namespace quiven
