#include "OAToken.h"

#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

namespace {
std::string storeName(const std::string& provider, const std::string& prefix, const char* what) {
    return "OAUTH_" + prefix + "_" + provider + "_" + what;
}
}  // namespace

OAToken OAToken::fromHTTPResponseBody(std::string_view body) {
    OAToken token;
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        std::string_view piece = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = piece.substr(0, eq);
        const std::string value = URLDecodedString(piece.substr(eq + 1));
        if (name == "oauth_token") token.key_ = value;
        else if (name == "oauth_token_secret") token.secret_ = value;
        else if (name == "oauth_session_handle") token.sessionHandle_ = value;
    }
    return token;
}

int OAToken::storeInKeychainWithServiceProviderName(const std::string& provider, const std::string& prefix) const {
    Keychain& keychain = Keychain::shared();
    Error error;
    if (!keychain.set(kKeychainService, storeName(provider, prefix, "KEY"), key_, &error) ||
        !keychain.set(kKeychainService, storeName(provider, prefix, "SECRET"), secret_, &error)) {
        Logf("Storing the %s token failed: %s", provider.c_str(), error.description.c_str());
        return -1;
    }
    return 0;
}

std::optional<OAToken> OAToken::fromKeychainWithServiceProviderName(const std::string& provider,
                                                                     const std::string& prefix) {
    const std::string keyName = storeName(provider, prefix, "KEY");
    const std::string secretName = storeName(provider, prefix, "SECRET");
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    auto oldKey = defaults.stringForKey(keyName);
    auto oldSecret = defaults.stringForKey(secretName);
    if (oldKey && oldSecret) {
        OAToken moved(*oldKey, *oldSecret);
        if (moved.storeInKeychainWithServiceProviderName(provider, prefix) == 0) {
            defaults.removeObjectForKey(keyName);
            defaults.removeObjectForKey(secretName);
        }
    }
    Keychain& keychain = Keychain::shared();
    auto key = keychain.get(kKeychainService, keyName);
    auto secret = keychain.get(kKeychainService, secretName);
    if (!key || !secret) return std::nullopt;
    return OAToken(*key, *secret);
}

}  // namespace quiven
