#include "KeychainUtils.h"

#include "platform/foundation/Keychain.h"

namespace quiven {

namespace {

void setError(Error* error, std::int64_t code) {
    if (error) *error = Error{KeychainUtils::kErrorDomain, code, {}, {}};
}

// A failure of the keychain itself keeps its own code in our domain.
void passThrough(Error* error, const Error& keychainError) {
    setError(error, keychainError.code != 0 ? keychainError.code : -1);
}

}  // namespace

std::optional<std::string> KeychainUtils::getPasswordForUsername(const std::optional<std::string>& username,
                                                                 const std::optional<std::string>& serviceName,
                                                                 Error* error) {
    if (!username || !serviceName) {
        setError(error, kMissingArgument);
        return std::nullopt;
    }
    if (error) *error = Error{};
    Error keychainError;
    std::optional<std::string> password = Keychain::shared().get(*serviceName, *username, &keychainError);
    if (!password && !keychainError.domain.empty()) passThrough(error, keychainError);
    return password;
}

bool KeychainUtils::storeUsername(const std::optional<std::string>& username,
                                  const std::optional<std::string>& password,
                                  const std::optional<std::string>& serviceName, bool updateExisting, Error* error) {
    if (!username || !password || !serviceName) {
        setError(error, kMissingArgument);
        return false;
    }
    Error readError;
    std::optional<std::string> existing = getPasswordForUsername(username, serviceName, &readError);
    if (!readError.domain.empty()) {
        if (error) *error = readError;
        return false;
    }
    if (existing && (*existing == *password || !updateExisting)) return true;
    Error keychainError;
    if (!Keychain::shared().set(*serviceName, *username, *password, &keychainError)) {
        passThrough(error, keychainError);
        return false;
    }
    return true;
}

bool KeychainUtils::deleteItemForUsername(const std::optional<std::string>& username,
                                          const std::optional<std::string>& serviceName, Error* error) {
    if (!username || !serviceName) {
        setError(error, kMissingArgument);
        return false;
    }
    if (error) *error = Error{};
    Error keychainError;
    if (Keychain::shared().remove(*serviceName, *username, &keychainError)) return true;
    if (!keychainError.domain.empty()) {
        passThrough(error, keychainError);
    } else {
        setError(error, kItemNotFound);
    }
    return false;
}

}  // namespace quiven
