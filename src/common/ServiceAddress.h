#pragma once
// Addresses of outside services named by settings. Their defaults are placeholders under ".invalid", so nothing is
// contacted until someone gives real ones; what would use one says which setting is missing instead, under one title.

#include <string>

namespace quiven {

inline constexpr const char* kUnsetAddressTitle = "Address Not Set";

// Whether a host or address names no real place: empty, or a host under ".invalid".
bool isUnsetAddress(const std::string& hostOrURL);
// What is said while the setting naming `service`'s address is not given: the setting and the file it lives in.
std::string unsetAddressMessage(const std::string& service, const std::string& setting);

}  // namespace quiven
