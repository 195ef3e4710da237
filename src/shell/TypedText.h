#pragma once
// What a person was typing into the top bar: it belongs to the tab it was typed in.

#include <string>

namespace quiven {

struct TypedText {
    bool search = false;  // in the search field, else the address field
    std::string text;
};

}  // namespace quiven
