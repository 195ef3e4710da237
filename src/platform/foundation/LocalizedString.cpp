#include "LocalizedString.h"

namespace quiven {

std::string LocalizedString(const std::string& englishText) { return englishText; }

}  // namespace quiven
