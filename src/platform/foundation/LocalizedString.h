#pragma once
// User-visible texts go through one string table keyed by the English text. English is the only language for now,
// so a missing entry gives the key itself.

#include <string>

namespace quiven {

std::string LocalizedString(const std::string& englishText);

}  // namespace quiven
