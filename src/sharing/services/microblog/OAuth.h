#pragma once
// The microblog's own OAuth 1.0a client: the program's consumer pair and the user's token, the "Authorization"
// header for any signed request, and the three blocking exchanges of the PIN sign-in (request token, access token
// with the PIN as verifier, credential check). Every screen makes its own object and loads the stored state.
//
// Stored state: the token and its secret in the keychain (service "SHARE_AUTH_ShareTwitter"), the authorized flag,
// "user_id" and "screen_name" in the user defaults. Token and secret an earlier version left in the defaults move
// to the keychain on the first load.
//
// Signing writes the timestamp and nonce, so one object signs one request at a time; the exchanges run on a
// worker and call the delegate on that thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class OAuth;

class OAuthTwitterCallbacks {
public:
    virtual ~OAuthTwitterCallbacks() = default;
    virtual void requestTwitterTokenDidSucceed(OAuth&) {}
    virtual void requestTwitterTokenDidFail(OAuth&) {}
    virtual void authorizeTwitterTokenDidSucceed(OAuth&) {}
    virtual void authorizeTwitterTokenDidFail(OAuth&) {}
};

class OAuth {
public:
    // A request's own parameters, by name (values as written, not encoded).
    using Params = std::map<std::string, std::string>;

    OAuth(std::string consumerKey, std::string consumerSecret);
    // With the consumer pair of the settings.
    OAuth();

    // The header value for a request: signed with the token's secret once authorized, else with an empty one.
    // Only the "oauth_" parameters stand in the header; the others are signed and travel in the request itself.
    std::string oAuthHeaderForMethod(const std::string& method, const std::string& url,
                                     const std::optional<Params>& params);
    std::string oAuthHeaderForMethod(const std::string& method, const std::string& url,
                                     const std::optional<Params>& params, const std::string& tokenSecret);
    // The signature base string of already encoded parameters; sets a fresh timestamp and nonce.
    std::string oauth_signature_base(const std::string& method, const std::string& url, const Params& encodedParams);
    std::string oauth_authorization_header(const std::string& signature, const Params& encodedParams) const;
    // "oauth_timestamp", "oauth_nonce", "oauth_signature_method", "oauth_consumer_key", "oauth_version", and
    // "oauth_token" last while authorized.
    std::vector<std::string> oauth_base_components() const;
    // SHA-1 of the text's bytes as 40 lower-case hexadecimal digits.
    static std::string sha1(const std::string& text);

    // How the last exchange failed: no reply at all, a server error (5xx), or a reply that gave no token (a refusal).
    enum class ExchangeFailure { None, NoReply, ServerError, Refused };
    ExchangeFailure lastFailure() const;

    // The exchanges; each blocks and reports through the delegate.
    void synchronousRequestTwitterToken();
    void synchronousAuthorizeTwitterTokenWithVerifier(const std::string& pin);
    bool synchronousVerifyTwitterCredentials();

    // Not authorized, no token, no account. Memory only: the caller saves.
    void forget();
    // Names the token; never write it to the log.
    std::string description() const;

    // Stored state (see above). The plain forms leave the account names alone.
    void saveOAuthContextToUserDefaults();
    void saveOAuthTwitterContextToUserDefaults();
    void loadOAuthContextFromUserDefaults();
    void loadOAuthTwitterContextFromUserDefaults();

    const std::string& oauth_consumer_key() const { return consumerKey_; }
    std::string oauth_timestamp() const;
    std::string oauth_nonce() const;
    std::string oauth_token() const;
    void setOauth_token(const std::string& token);
    std::string oauth_token_secret() const;
    void setOauth_token_secret(const std::string& secret);
    std::string user_id() const;
    void setUser_id(const std::string& id);
    std::string screen_name() const;
    void setScreen_name(const std::string& name);
    bool oauth_token_authorized() const;
    void setOauth_token_authorized(bool authorized);
    OAuthTwitterCallbacks* delegate() const { return delegate_; }
    void setDelegate(OAuthTwitterCallbacks* delegate) { delegate_ = delegate; }

    // The parts of a token reply: the names this client keeps (others are logged by name and dropped); none when
    // the reply is not a token reply.
    static std::optional<Params> parseTokenReply(const std::string& body);

private:
    // GET of a signed address; the reply body when the service answered 2xx. Notes how it failed otherwise.
    std::optional<std::string> signedGet(const std::string& url, const std::string& header);
    // A token exchange ended without a token.
    void noToken();

    const std::string consumerKey_;
    const std::string consumerSecret_;
    const std::string signatureMethod_ = "HMAC-SHA1";
    const std::string version_ = "1.0";
    mutable std::mutex mutex_;
    std::string timestamp_;
    std::string nonce_;
    std::string token_;
    std::string tokenSecret_;
    std::string userId_;
    std::string screenName_;
    bool authorized_ = false;
    ExchangeFailure lastFailure_ = ExchangeFailure::None;
    OAuthTwitterCallbacks* delegate_ = nullptr;
};

}  // namespace quiven
