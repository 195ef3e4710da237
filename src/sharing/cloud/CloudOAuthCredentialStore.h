#pragma once
// The two roles of an OAuth credential holder: it keeps credentials, and it makes the standard "oauth_" parameters.

#include <optional>
#include <string>
#include <vector>

#include "CloudURLRequestParameter.h"

namespace quiven {

// Credential key names; each constant's text equals its name.
inline constexpr const char* kCloudOAuthCredentialConsumerKey = "kCloudOAuthCredentialConsumerKey";
inline constexpr const char* kCloudOAuthCredentialConsumerSecret = "kCloudOAuthCredentialConsumerSecret";
inline constexpr const char* kCloudOAuthCredentialUsername = "kCloudOAuthCredentialUsername";
inline constexpr const char* kCloudOAuthCredentialPassword = "kCloudOAuthCredentialPassword";
inline constexpr const char* kCloudOAuthCredentialRequestToken = "kCloudOAuthCredentialRequestToken";
inline constexpr const char* kCloudOAuthCredentialRequestTokenSecret = "kCloudOAuthCredentialRequestTokenSecret";
inline constexpr const char* kCloudOAuthCredentialAccessToken = "kCloudOAuthCredentialAccessToken";
inline constexpr const char* kCloudOAuthCredentialAccessTokenSecret = "kCloudOAuthCredentialAccessTokenSecret";
inline constexpr const char* kCloudOAuthCredentialSessionHandle = "kCloudOAuthCredentialSessionHandle";
inline constexpr const char* kCloudOAuthSignatureMethod = "kCloudOAuthSignatureMethod";

class CloudOAuthCredentialStore {
public:
    virtual ~CloudOAuthCredentialStore() = default;
    virtual std::optional<std::string> consumerKey() const = 0;
    virtual std::optional<std::string> consumerSecret() const = 0;
    virtual std::optional<std::string> username() const = 0;
    virtual std::optional<std::string> password() const = 0;
    virtual std::optional<std::string> requestToken() const = 0;
    virtual std::optional<std::string> requestTokenSecret() const = 0;
    virtual std::optional<std::string> accessToken() const = 0;
    virtual std::optional<std::string> accessTokenSecret() const = 0;
    virtual void discardOAuthCredentials() = 0;
    virtual std::optional<std::string> credentialNamed(const std::string& name) const = 0;
};

class CloudOAuthParameterFactory {
public:
    virtual ~CloudOAuthParameterFactory() = default;
    virtual void setSignatureMethod(const std::optional<std::string>& method) = 0;
    virtual std::optional<std::string> signatureMethod() const = 0;
    virtual std::string signingKey() const = 0;
    virtual std::string timestamp() const = 0;
    virtual CloudURLRequestParameter oauthVersionParameter() const = 0;
    virtual CloudURLRequestParameter oauthNonceParameter() const = 0;
    virtual CloudURLRequestParameter oauthTimestampParameter() const = 0;
    virtual CloudURLRequestParameter oauthSignatureMethodParameter() const = 0;
    virtual std::optional<CloudURLRequestParameter> oauthTokenParameter() const = 0;
    virtual CloudURLRequestParameter oauthConsumerKeyParameter() const = 0;
    virtual std::vector<CloudURLRequestParameter> oauthParameters() const = 0;
};

}  // namespace quiven
