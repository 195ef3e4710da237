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

    // None when the text is not an absolute URL with a scheme and a host.
    static std::optional<HttpURL> parse(const std::string& url);
    // `reference` resolved against the absolute `base`; empty when either cannot be parsed.
    static std::string resolve(const std::string& base, const std::string& reference);

    int effectivePort() const;
    // Same scheme, host and effective port.
    bool sameOrigin(const HttpURL& o) const;
};

}  // namespace quiven
