#pragma once
// A request or access token. An empty key means "no token".

#include <optional>
#include <string>
#include <utility>

namespace quiven {

class OAToken {
public:
    OAToken() = default;
    OAToken(std::string key, std::string secret) : key_(std::move(key)), secret_(std::move(secret)) {}
    // Reads "oauth_token", "oauth_token_secret" and "oauth_session_handle" from a form-encoded reply; other pairs,
    // and pieces without "=", are ignored.
    static OAToken fromHTTPResponseBody(std::string_view body);

    const std::string& key() const { return key_; }
    const std::string& secret() const { return secret_; }
    const std::string& sessionHandle() const { return sessionHandle_; }
    void setKey(std::string v) { key_ = std::move(v); }
    void setSecret(std::string v) { secret_ = std::move(v); }
    void setSessionHandle(std::string v) { sessionHandle_ = std::move(v); }

    // Keeps key and secret in the keychain under "OAUTH_<prefix>_<provider>_KEY" and "..._SECRET"; 0 on success.
    int storeInKeychainWithServiceProviderName(const std::string& provider, const std::string& prefix) const;
    // The stored token, or nullopt unless both values exist. Values an older version left in the user defaults
    // under the same names move to the keychain on the way.
    static std::optional<OAToken> fromKeychainWithServiceProviderName(const std::string& provider,
                                                                       const std::string& prefix);

    static constexpr const char* kKeychainService = "OAToken";

private:
    std::string key_;
    std::string secret_;
    std::string sessionHandle_;
};

}  // namespace quiven
