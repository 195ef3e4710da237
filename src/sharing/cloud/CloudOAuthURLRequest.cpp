#include "CloudOAuthURLRequest.h"

#include <algorithm>

#include "CloudOAuthException.h"
#include "CloudURLAdditions.h"
#include "sharing/core/Digest.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

CloudOAuthURLRequest::CloudOAuthURLRequest(std::string url, std::optional<std::vector<CloudURLRequestParameter>> parameters)
    : url_(std::move(url)) {
    if (parameters) parameters_ = std::move(*parameters);
    else parameters_.reserve(10);
}

CloudOAuthURLRequest::CloudOAuthURLRequest(const MutableURLRequest& request)
    : url_(urlByRemovingQuery(request.URL())),
      method_(request.HTTPMethod()),
      parameters_(CloudURLRequestParameter::parametersFromString(URLParts::parse(request.URL()).query)) {}

void CloudOAuthURLRequest::addParameters(const std::vector<CloudURLRequestParameter>& p) {
    parameters_.insert(parameters_.end(), p.begin(), p.end());
}

const MutableURLRequest& CloudOAuthURLRequest::urlRequestSignedWithSecret(const std::string& secret,
                                                                          const std::string& method) {
    std::stable_sort(parameters_.begin(), parameters_.end());
    std::string text = CloudURLRequestParameter::parameterStringForParameters(parameters_);
    const CloudOAuthSignatureParameter signature(text, secret, *this, method);
    text += "&" + signature.URLEncodedParameterString();

    MutableURLRequest request;
    request.setHTTPMethod(method_);
    if (method_ == "GET" && !parameters_.empty()) {
        request.setURL(url_ + "?" + text);
    } else if (method_ == "POST") {
        request.setURL(url_);
        request.setValue(std::to_string(text.size()), "Content-Length");
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(std::move(text));
    } else {
        throw CloudOAuthException("UnhandledHTTPMethodException",
                                  "The requested HTTP method, " + method_ + ", is not supported");
    }
    urlRequest_ = std::move(request);
    return *urlRequest_;
}

CloudOAuthSignatureParameter::CloudOAuthSignatureParameter(const std::string& parameterText,
                                                           const std::string& secret,
                                                           const CloudOAuthURLRequest& request,
                                                           const std::string& method)
    : CloudURLRequestParameter("oauth_signature", std::nullopt) {
    if (method == "HMAC-SHA1") {
        value_ = HMAC_SHA1SignatureForText(signatureBaseStringUsingParameterString(parameterText, request), secret);
    } else if (method == "PLAINTEXT") {
        value_ = secret;
    } else {
        throw CloudOAuthException("Unsupported Signature Method", "The signature method \"" + method +
                                                                      "\" is not currently support by CloudOAuthConnection");
    }
}

std::string CloudOAuthSignatureParameter::signatureBaseStringUsingParameterString(const std::string& parameterText,
                                                                                  const CloudOAuthURLRequest& request) {
    return request.HTTPMethod() + "&" + stringByAddingURIPercentEscapes(absoluteNormalizedString(request.url())) +
           "&" + stringByAddingURIPercentEscapes(parameterText);
}

std::string CloudOAuthSignatureParameter::HMAC_SHA1SignatureForText(const std::string& text,
                                                                    const std::string& secret) {
    const auto mac = hmacSha1(secret, text);
    return base64Encode(mac.data(), mac.size());
}

}  // namespace quiven
