#pragma once
// Collects the parameters of a cloud-storage request and turns them into a signed GET or POST request.

#include <optional>
#include <string>
#include <vector>

#include "CloudURLRequestParameter.h"
#include "sharing/core/URLRequest.h"

namespace quiven {

class CloudOAuthURLRequest {
public:
    // The address as given (without query), the parameters, method "GET".
    explicit CloudOAuthURLRequest(std::string url,
                                  std::optional<std::vector<CloudURLRequestParameter>> parameters = std::nullopt);
    // The request's address without its query, the query's parameters, the request's method.
    explicit CloudOAuthURLRequest(const MutableURLRequest& request);

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    const std::vector<CloudURLRequestParameter>& parameters() const { return parameters_; }
    void setParameters(std::vector<CloudURLRequestParameter> p) { parameters_ = std::move(p); }
    void addParameters(const std::vector<CloudURLRequestParameter>& p);
    // The last signed request.
    const std::optional<MutableURLRequest>& urlRequest() const { return urlRequest_; }

    // Sorts the parameters, signs them with the key and method ("HMAC-SHA1" or "PLAINTEXT") and builds the
    // request: a GET carries them in its query, a POST in a form body, "oauth_signature" last. Throws
    // CloudOAuthException for another method or signature method, and for a GET without parameters.
    const MutableURLRequest& urlRequestSignedWithSecret(const std::string& secret, const std::string& method);

private:
    std::string url_;
    std::string method_ = "GET";
    std::vector<CloudURLRequestParameter> parameters_;
    std::optional<MutableURLRequest> urlRequest_;
};

// The parameter "oauth_signature".
class CloudOAuthSignatureParameter : public CloudURLRequestParameter {
public:
    // Signs the base string of the parameter text and the request with the key; throws CloudOAuthException
    // ("Unsupported Signature Method") for a method other than "HMAC-SHA1" and "PLAINTEXT".
    CloudOAuthSignatureParameter(const std::string& parameterText, const std::string& secret,
                                 const CloudOAuthURLRequest& request, const std::string& method);

    // "METHOD&escaped normalised address&escaped parameter text".
    static std::string signatureBaseStringUsingParameterString(const std::string& parameterText,
                                                               const CloudOAuthURLRequest& request);
    // Base64 of HMAC-SHA1 (28 characters).
    static std::string HMAC_SHA1SignatureForText(const std::string& text, const std::string& secret);
};

}  // namespace quiven
