#pragma once
// Absolute http(s) URLs taken apart and relative references resolved, on libcurl's URL parser.

#include <optional>
#include <string>

namespace quiven {

struct HttpURL {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = 0;        // as written; 0 when the URL names none
    std::string path;    // "/" at least
    std::string query;   // without "?"
    std::string user;      // decoded user part; empty when the URL names none
    std::string password;  // decoded password part
    bool hasUser = false;
    bool hasPassword = false;

    // None when the text is not an absolute URL with a scheme and a host.
    static std::optional<HttpURL> parse(const std::string& url);
    // `reference` resolved against the absolute `base`; empty when either cannot be parsed.
    static std::string resolve(const std::string& base, const std::string& reference);

    // The URL without its user and password parts (the text given when it has none or cannot be parsed).
    static std::string withoutUserInfo(const std::string& url);

    int effectivePort() const;
    // Same scheme, host and effective port.
    bool sameOrigin(const HttpURL& o) const;
};

}  // namespace quiven
