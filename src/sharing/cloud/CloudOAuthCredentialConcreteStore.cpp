#include "CloudOAuthCredentialConcreteStore.h"

#include <chrono>

#include "CloudOAuthException.h"
#include "platform/foundation/Keychain.h"
#include "sharing/core/Digest.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

namespace {
std::string hostOf(const std::optional<std::string>& url) { return url ? URLParts::parse(*url).host : std::string(); }

[[noreturn]] void keychainNotAvailable() {
    throw CloudOAuthException("Keychain Not Available", "Keychain Access Not Currently Available");
}
}  // namespace

CloudOAuthCredentialConcreteStore::CloudOAuthCredentialConcreteStore(Credentials credentials)
    : CloudOAuthCredentialConcreteStore(std::move(credentials), std::nullopt, std::nullopt) {}

CloudOAuthCredentialConcreteStore::CloudOAuthCredentialConcreteStore(Credentials credentials, std::string baseURL)
    : CloudOAuthCredentialConcreteStore(std::move(credentials), baseURL, baseURL) {}

CloudOAuthCredentialConcreteStore::CloudOAuthCredentialConcreteStore(Credentials credentials,
                                                                     std::optional<std::string> baseURL,
                                                                     std::optional<std::string> authenticationURL)
    : store_(std::move(credentials)), baseURL_(std::move(baseURL)), authenticationURL_(std::move(authenticationURL)) {}

std::optional<std::string> CloudOAuthCredentialConcreteStore::entry(const std::string& name) const {
    auto it = store_.find(name);
    if (it == store_.end()) return std::nullopt;
    return it->second;
}

void CloudOAuthCredentialConcreteStore::setEntry(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        store_[name] = *value;
        return;
    }
    store_.erase(name);
    removeValueFromKeychainUsingName(name);
}

void CloudOAuthCredentialConcreteStore::discardOAuthCredentials() {
    setRequestToken(std::nullopt);
    setRequestTokenSecret(std::nullopt);
    setAccessToken(std::nullopt);
    setAccessTokenSecret(std::nullopt);
    setSessionHandle(std::nullopt);
}

void CloudOAuthCredentialConcreteStore::setCredential(const std::string& value, const std::string& name) {
    store_[name] = value;
    addToKeychainUsingName(name, value);
}

void CloudOAuthCredentialConcreteStore::removeCredentialNamed(const std::string& name) {
    store_.erase(name);
    removeValueFromKeychainUsingName(name);
}

std::string CloudOAuthCredentialConcreteStore::tokenSecret() const {
    if (accessToken()) return accessTokenSecret().value_or("");
    if (requestToken()) return requestTokenSecret().value_or("");
    return "";
}

void CloudOAuthCredentialConcreteStore::setSignatureMethod(const std::optional<std::string>& method) {
    if (method) store_[kCloudOAuthSignatureMethod] = *method;
    else store_.erase(kCloudOAuthSignatureMethod);
}

std::string CloudOAuthCredentialConcreteStore::signingKey() const {
    return URLEncodedString(consumerSecret().value_or("")) + "&" + URLEncodedString(tokenSecret());
}

std::string CloudOAuthCredentialConcreteStore::timestamp() const {
    if (clock_) return std::to_string(clock_());
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

CloudURLRequestParameter CloudOAuthCredentialConcreteStore::oauthVersionParameter() const {
    if (versionParameter_) return *versionParameter_;
    return {"oauth_version", "1.0"};
}

CloudURLRequestParameter CloudOAuthCredentialConcreteStore::oauthNonceParameter() const {
    return {"oauth_nonce", newUUIDString()};
}

CloudURLRequestParameter CloudOAuthCredentialConcreteStore::oauthTimestampParameter() const {
    return {"oauth_timestamp", timestamp()};
}

CloudURLRequestParameter CloudOAuthCredentialConcreteStore::oauthSignatureMethodParameter() const {
    return {"oauth_signature_method", signatureMethod()};
}

std::optional<CloudURLRequestParameter> CloudOAuthCredentialConcreteStore::oauthTokenParameter() const {
    if (auto token = accessToken()) return CloudURLRequestParameter("oauth_token", token);
    if (auto token = requestToken()) return CloudURLRequestParameter("oauth_token", token);
    return std::nullopt;
}

CloudURLRequestParameter CloudOAuthCredentialConcreteStore::oauthConsumerKeyParameter() const {
    return {"oauth_consumer_key", consumerKey()};
}

std::vector<CloudURLRequestParameter> CloudOAuthCredentialConcreteStore::oauthParameters() const {
    std::vector<CloudURLRequestParameter> out;
    out.push_back(oauthConsumerKeyParameter());
    if (auto token = oauthTokenParameter()) out.push_back(*token);
    out.push_back(oauthSignatureMethodParameter());
    out.push_back(oauthTimestampParameter());
    out.push_back(oauthNonceParameter());
    out.push_back(oauthVersionParameter());
    return out;
}

std::string CloudOAuthCredentialConcreteStore::keychainService() const {
    // The same store (same hosts) finds its items again; no other part of the program uses this prefix.
    return "CloudOAuth " + hostOf(authenticationURL_) + " " + hostOf(baseURL_);
}

void CloudOAuthCredentialConcreteStore::addToKeychainUsingName(const std::string& name,
                                                               const std::string& value) const {
    Error error;
    if (!Keychain::shared().set(keychainService(), name, value, &error)) keychainNotAvailable();
}

std::optional<std::string> CloudOAuthCredentialConcreteStore::findValueFromKeychainUsingName(
    const std::string& name) const {
    return Keychain::shared().get(keychainService(), name);
}

void CloudOAuthCredentialConcreteStore::removeValueFromKeychainUsingName(const std::string& name) const {
    Error error;
    // Nothing to delete is no failure; a store that cannot be reached is.
    if (!Keychain::shared().remove(keychainService(), name, &error) && !error.domain.empty()) keychainNotAvailable();
}

}  // namespace quiven
