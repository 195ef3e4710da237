#pragma once
// A request signed with OAuth 1.0: every OAuth value travels in the Authorization header; the request's own
// parameters stay in its query or form body and enter the signature.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OAConsumer.h"
#include "OARequestParameter.h"
#include "OASignatureProviding.h"
#include "OAToken.h"
#include "sharing/core/URLRequest.h"

namespace quiven {

class OAMutableURLRequest : public MutableURLRequest {
public:
    // A missing token, realm or provider means no token, "" and HMAC-SHA1. Time-out 10 s, local cache ignored,
    // timestamp and nonce generated.
    OAMutableURLRequest(std::string url, OAConsumer consumer, std::optional<OAToken> token = std::nullopt,
                        std::optional<std::string> realm = std::nullopt,
                        std::shared_ptr<const OASignatureProviding> signatureProvider = nullptr);
    // The same with a given nonce and timestamp (reproducible signatures).
    OAMutableURLRequest(std::string url, OAConsumer consumer, std::optional<OAToken> token,
                        std::optional<std::string> realm, std::shared_ptr<const OASignatureProviding> signatureProvider,
                        std::string nonce, std::string timestamp);

    const OAConsumer& consumer() const { return consumer_; }
    const OAToken& token() const { return token_; }
    const std::string& realm() const { return realm_; }
    const OASignatureProviding& signatureProvider() const { return *signatureProvider_; }
    const std::string& signature() const { return signature_; }
    const std::string& nonce() const { return nonce_; }
    const std::string& timestamp() const { return timestamp_; }
    void setTimestamp(std::string t) { timestamp_ = std::move(t); }
    bool didPrepare() const { return didPrepare_; }

    // Adds or replaces an OAuth value (a name beginning with "oauth_") for the header and the signature. An empty
    // name or a missing value leaves the request unchanged.
    void setOAuthParameterName(const std::string& name, const std::optional<std::string>& value);
    const std::map<std::string, std::string>& extraOAuthParameters() const { return extraOAuthParameters_; }

    // Computes the signature and sets the Authorization header, once.
    void prepare();

    // The request's own parameters: the query of a GET or DELETE, otherwise the form body; nullopt when there is
    // no such text. Pieces without "=" are names with an empty value.
    std::optional<std::vector<OARequestParameter>> parameters() const;
    // Writes them into the query (GET, DELETE) or a form-encoded body.
    void setParameters(const std::vector<OARequestParameter>& parameters);

    // The text that is signed: method, encoded address without query, encoded sorted parameter pairs.
    std::string signatureBaseString() const;

    static std::string generateTimestamp();
    static std::string generateNonce();

private:
    OAConsumer consumer_;
    OAToken token_;
    std::string realm_;
    std::shared_ptr<const OASignatureProviding> signatureProvider_;
    std::string signature_;
    std::string nonce_;
    std::string timestamp_;
    std::map<std::string, std::string> extraOAuthParameters_;
    bool didPrepare_ = false;
};

}  // namespace quiven
