#include "CloudSession.h"

#include "CloudOAuthException.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

namespace {

std::shared_ptr<CloudSession>& shared() {
    static std::shared_ptr<CloudSession> session;
    return session;
}

// The keychain may be out of reach (no secret service): the link then lasts for this run only.
template <typename F>
void keychain(const char* what, F&& f) {
    try {
        f();
    } catch (const CloudOAuthException& e) {
        Logf("Cloud storage: the keychain could not %s the account's token (%s)", what, e.reason().c_str());
    }
}

std::optional<std::string> stringEntry(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

}  // namespace

CloudSession::CloudSession(const std::string& consumerKey, const std::string& consumerSecret) {
    CloudOAuthCredentialConcreteStore::Credentials credentials{
        {kCloudOAuthCredentialConsumerKey, consumerKey},
        {kCloudOAuthCredentialConsumerSecret, consumerSecret},
        {kCloudOAuthSignatureMethod, "HMAC-SHA1"},
    };
    store_ = std::make_shared<CloudOAuthCredentialConcreteStore>(std::move(credentials));
    if (auto saved = savedCredentials()) {
        if (stringEntry(*saved, kCloudOAuthCredentialConsumerKey) == consumerKey) {
            auto token = stringEntry(*saved, kCloudOAuthCredentialAccessToken);
            auto secret = stringEntry(*saved, kCloudOAuthCredentialAccessTokenSecret);
            if (token && secret) {
                store_->setAccessToken(token);
                store_->setAccessTokenSecret(secret);
            }
        } else {
            clearSavedCredentials();
        }
    }
}

std::shared_ptr<CloudSession> CloudSession::sharedSession() { return shared(); }

void CloudSession::setSharedSession(std::shared_ptr<CloudSession> session) {
    if (session != shared()) shared() = std::move(session);
}

void CloudSession::updateAccessToken(const std::string& token, const std::string& secret) {
    store_->setAccessToken(token);
    store_->setAccessTokenSecret(secret);
    saveCredentials(Dictionary{{kCloudOAuthCredentialConsumerKey, store_->consumerKey().value_or("")},
                               {kCloudOAuthCredentialAccessToken, token},
                               {kCloudOAuthCredentialAccessTokenSecret, secret}});
}

void CloudSession::unlink() {
    // Each setter also deletes the keychain item of its name.
    keychain("delete", [&] { store_->setAccessToken(std::nullopt); });
    keychain("delete", [&] { store_->setAccessTokenSecret(std::nullopt); });
    userDefaults().removeObjectForKey(kSavedCredentialsKey);
}

std::optional<Dictionary> CloudSession::savedCredentials() {
    auto saved = userDefaults().dictionaryForKey(kSavedCredentialsKey);
    if (!saved) return std::nullopt;
    Dictionary out;
    if (auto key = stringEntry(*saved, kCloudOAuthCredentialConsumerKey)) out.set(kCloudOAuthCredentialConsumerKey, *key);
    auto token = stringEntry(*saved, kCloudOAuthCredentialAccessToken);
    auto secret = stringEntry(*saved, kCloudOAuthCredentialAccessTokenSecret);
    if (token || secret) {
        // An older version kept the pair in clear in user defaults: it moves to the keychain once.
        saveCredentials(Dictionary{{kCloudOAuthCredentialConsumerKey, out[kCloudOAuthCredentialConsumerKey]},
                                         {kCloudOAuthCredentialAccessToken, token.value_or("")},
                                         {kCloudOAuthCredentialAccessTokenSecret, secret.value_or("")}});
    } else {
        token = store_->findValueFromKeychainUsingName(kCloudOAuthCredentialAccessToken);
        secret = store_->findValueFromKeychainUsingName(kCloudOAuthCredentialAccessTokenSecret);
    }
    if (token) out.set(kCloudOAuthCredentialAccessToken, *token);
    if (secret) out.set(kCloudOAuthCredentialAccessTokenSecret, *secret);
    return out;
}

void CloudSession::saveCredentials(const std::optional<Dictionary>& credentials) {
    if (!credentials) return;
    for (const char* name : {kCloudOAuthCredentialAccessToken, kCloudOAuthCredentialAccessTokenSecret}) {
        if (auto value = stringEntry(*credentials, name))
            keychain("store", [&] { store_->addToKeychainUsingName(name, *value); });
    }
    Dictionary entry;
    entry.set(kCloudOAuthCredentialConsumerKey, (*credentials)[kCloudOAuthCredentialConsumerKey]);
    userDefaults().setObject(kSavedCredentialsKey, Value(std::move(entry)));
}

void CloudSession::clearSavedCredentials() {
    keychain("delete", [&] { store_->removeValueFromKeychainUsingName(kCloudOAuthCredentialAccessToken); });
    keychain("delete", [&] { store_->removeValueFromKeychainUsingName(kCloudOAuthCredentialAccessTokenSecret); });
    userDefaults().removeObjectForKey(kSavedCredentialsKey);
}

}  // namespace quiven
