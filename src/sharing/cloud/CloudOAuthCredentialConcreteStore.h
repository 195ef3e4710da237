#pragma once
// Holds consumer and token credentials, makes the "oauth_" parameters and keeps credentials in the keychain.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "CloudOAuthCredentialStore.h"

namespace quiven {

class CloudOAuthCredentialConcreteStore : public CloudOAuthCredentialStore, public CloudOAuthParameterFactory {
public:
    using Credentials = std::map<std::string, std::string>;

    explicit CloudOAuthCredentialConcreteStore(Credentials credentials);
    // The authentication URL is the base URL.
    CloudOAuthCredentialConcreteStore(Credentials credentials, std::string baseURL);
    CloudOAuthCredentialConcreteStore(Credentials credentials, std::optional<std::string> baseURL,
                                      std::optional<std::string> authenticationURL);

    const std::optional<std::string>& baseURL() const { return baseURL_; }
    const std::optional<std::string>& authenticationURL() const { return authenticationURL_; }

    // CloudOAuthCredentialStore
    std::optional<std::string> consumerKey() const override { return entry(kCloudOAuthCredentialConsumerKey); }
    std::optional<std::string> consumerSecret() const override { return entry(kCloudOAuthCredentialConsumerSecret); }
    std::optional<std::string> username() const override { return entry(kCloudOAuthCredentialUsername); }
    std::optional<std::string> password() const override { return entry(kCloudOAuthCredentialPassword); }
    std::optional<std::string> requestToken() const override { return entry(kCloudOAuthCredentialRequestToken); }
    std::optional<std::string> requestTokenSecret() const override {
        return entry(kCloudOAuthCredentialRequestTokenSecret);
    }
    std::optional<std::string> accessToken() const override { return entry(kCloudOAuthCredentialAccessToken); }
    std::optional<std::string> accessTokenSecret() const override {
        return entry(kCloudOAuthCredentialAccessTokenSecret);
    }
    std::optional<std::string> sessionHandle() const { return entry(kCloudOAuthCredentialSessionHandle); }
    // Sets request token, request token secret, access token, access token secret and session handle to none.
    void discardOAuthCredentials() override;
    std::optional<std::string> credentialNamed(const std::string& name) const override { return entry(name); }

    // A value goes into the store only; none removes the entry and the keychain item of that name.
    void setRequestToken(const std::optional<std::string>& v) { setEntry(kCloudOAuthCredentialRequestToken, v); }
    void setRequestTokenSecret(const std::optional<std::string>& v) {
        setEntry(kCloudOAuthCredentialRequestTokenSecret, v);
    }
    void setAccessToken(const std::optional<std::string>& v) { setEntry(kCloudOAuthCredentialAccessToken, v); }
    void setAccessTokenSecret(const std::optional<std::string>& v) {
        setEntry(kCloudOAuthCredentialAccessTokenSecret, v);
    }
    void setSessionHandle(const std::optional<std::string>& v) { setEntry(kCloudOAuthCredentialSessionHandle, v); }
    // Puts the entry and adds or updates its keychain item.
    void setCredential(const std::string& value, const std::string& name);
    // Removes the entry and its keychain item.
    void removeCredentialNamed(const std::string& name);

    // The access token secret with an access token, else the request token secret with a request token, else "".
    std::string tokenSecret() const;

    // CloudOAuthParameterFactory
    void setSignatureMethod(const std::optional<std::string>& method) override;
    std::optional<std::string> signatureMethod() const override { return entry(kCloudOAuthSignatureMethod); }
    // Escaped consumer secret, "&", escaped token secret.
    std::string signingKey() const override;
    // Whole seconds since 1970.
    std::string timestamp() const override;
    CloudURLRequestParameter oauthVersionParameter() const override;
    CloudURLRequestParameter oauthNonceParameter() const override;
    CloudURLRequestParameter oauthTimestampParameter() const override;
    CloudURLRequestParameter oauthSignatureMethodParameter() const override;
    // The access token, else the request token; none without either.
    std::optional<CloudURLRequestParameter> oauthTokenParameter() const override;
    CloudURLRequestParameter oauthConsumerKeyParameter() const override;
    // Consumer key, token (when there is one), signature method, timestamp, nonce, version.
    std::vector<CloudURLRequestParameter> oauthParameters() const override;

    // A ready parameter used instead of oauth_version="1.0".
    void setVersionParameter(std::optional<CloudURLRequestParameter> p) { versionParameter_ = std::move(p); }
    // The clock behind timestamp() (tests).
    void setClock(std::function<std::int64_t()> secondsSince1970) { clock_ = std::move(secondsSince1970); }

    // Keychain items of this store: service "CloudOAuth <authentication host> <base host>", account = the name.
    // Failures of the keychain raise CloudOAuthException ("Keychain Not Available").
    void addToKeychainUsingName(const std::string& name, const std::string& value) const;
    std::optional<std::string> findValueFromKeychainUsingName(const std::string& name) const;
    void removeValueFromKeychainUsingName(const std::string& name) const;
    std::string keychainService() const;

private:
    std::optional<std::string> entry(const std::string& name) const;
    void setEntry(const std::string& name, const std::optional<std::string>& value);

    Credentials store_;
    std::optional<std::string> baseURL_;
    std::optional<std::string> authenticationURL_;
    std::optional<CloudURLRequestParameter> versionParameter_;
    std::function<std::int64_t()> clock_;
};

}  // namespace quiven
