#pragma once
// The program's shared cookie store: cookies received by HTTP requests, matched to URLs by domain, path, expiry
// and security. Thread-safe; one instance for the whole program.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace quiven {

struct HttpCookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    std::string path = "/";
    std::optional<Date> expiresDate;  // none: a session cookie
    bool hostOnly = true;             // no Domain attribute: only the exact host
    bool secure = false;
    bool httpOnly = false;

    bool isSessionOnly() const { return !expiresDate.has_value(); }

    // The cookies of the "Set-Cookie" header values of a response from `url`. Cookies whose Domain does not cover
    // the URL's host are refused.
    static std::vector<HttpCookie> cookiesWithResponseHeaderFields(const std::vector<std::string>& setCookieValues,
                                                                   const std::string& url);
    // One "Set-Cookie" value; none when it is malformed or not allowed for the URL.
    static std::optional<HttpCookie> parse(const std::string& setCookie, const std::string& url);

    // Whether the cookie goes with a request for the URL.
    bool matchesURL(const std::string& url) const;
    bool sameIdentity(const HttpCookie& o) const { return name == o.name && domain == o.domain && path == o.path; }
};

class CookieStorage {
public:
    static CookieStorage& sharedHTTPCookieStorage();

    // Stores the cookies (replacing any of the same name, domain and path); an expired cookie deletes its namesake.
    void setCookies(const std::vector<HttpCookie>& cookies);
    void setCookie(const HttpCookie& cookie);
    void deleteCookie(const HttpCookie& cookie);
    void deleteAllCookies();
    std::vector<HttpCookie> cookies() const;
    // Unexpired cookies for the URL, longer paths first.
    std::vector<HttpCookie> cookiesForURL(const std::string& url) const;

private:
    mutable std::mutex mutex_;
    std::vector<HttpCookie> cookies_;
};

}  // namespace quiven
