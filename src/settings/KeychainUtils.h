#pragma once
// Reads, stores and deletes one password in the keychain, addressed by a user name and a service name.

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace quiven {

class KeychainUtils {
public:
    static constexpr const char* kErrorDomain = "KeychainUtilsErrorDomain";
    static constexpr int kMissingArgument = -2000;
    static constexpr int kItemNotFound = -25300;

    // The stored password; nullopt when there is none (no error) or on failure (error set).
    static std::optional<std::string> getPasswordForUsername(const std::optional<std::string>& username,
                                                             const std::optional<std::string>& serviceName,
                                                             Error* error = nullptr);
    // True when the keychain holds a password afterwards. An existing, different password is replaced only with
    // updateExisting; without it the old one stays and the answer is still true.
    static bool storeUsername(const std::optional<std::string>& username, const std::optional<std::string>& password,
                              const std::optional<std::string>& serviceName, bool updateExisting,
                              Error* error = nullptr);
    // True when an item was deleted; a missing item is an error with code kItemNotFound.
    static bool deleteItemForUsername(const std::optional<std::string>& username,
                                      const std::optional<std::string>& serviceName, Error* error = nullptr);
};

}  // namespace quiven
