#pragma once
// A request to be sent: address, method, headers and body. Signing code fills it; the HTTP library sends it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quiven {

class MutableURLRequest {
public:
    enum class CachePolicy { UseProtocolCachePolicy = 0, ReloadIgnoringLocalCacheData = 1 };

    MutableURLRequest() = default;
    explicit MutableURLRequest(std::string url) : url_(std::move(url)) {}
    virtual ~MutableURLRequest() = default;

    const std::string& URL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    const std::string& HTTPBody() const { return body_; }
    void setHTTPBody(std::string body) { body_ = std::move(body); }
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy p) { cachePolicy_ = p; }

    // Header names compare without regard to case; setting replaces, a missing value removes.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    void setValue(std::optional<std::string> value, std::string_view forHTTPHeaderField);
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return headers_; }

private:
    std::string url_;
    std::string method_ = "GET";
    std::string body_;
    double timeout_ = 60;
    CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
    std::vector<std::pair<std::string, std::string>> headers_;
};

// What came back for a request: status and headers.
class HTTPURLResponse {
public:
    HTTPURLResponse() = default;
    HTTPURLResponse(std::string url, int statusCode, std::vector<std::pair<std::string, std::string>> headers)
        : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {}

    const std::string& URL() const { return url_; }
    int statusCode() const { return statusCode_; }
    const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // The "charset" parameter of the Content-Type header, without quotes.
    std::optional<std::string> textEncodingName() const;

private:
    std::string url_;
    int statusCode_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace quiven
