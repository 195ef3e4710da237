#include "platform/foundation/AsciiText.h"

#include <algorithm>
#include <cctype>

namespace quiven {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace quiven
