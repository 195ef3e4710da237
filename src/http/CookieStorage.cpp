#include "http/CookieStorage.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <cctype>

#include "common/TextUtil.h"
#include "http/HttpURL.h"

namespace quiven {

namespace {

bool isIPAddress(const std::string& host) {
    if (host.find(':') != std::string::npos || (!host.empty() && host.front() == '[')) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit((unsigned char)c) || c == '.'; });
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    if (isIPAddress(host)) return false;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// A suffix under which anyone may register names ("com", "co.uk", a hosting service's domain): a cookie for one
// would go to every site below it. The list installed with the system, else the one built into the library.
bool isPublicSuffix(const std::string& domain) {
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || (requestPath.size() > cookiePath.size() && requestPath[cookiePath.size()] == '/');
}

std::string defaultPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return "/";
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool expired(const HttpCookie& c, double now) { return c.expiresDate && c.expiresDate->secondsSince1970 <= now; }

}  // namespace

std::optional<HttpCookie> HttpCookie::parse(const std::string& setCookie, const std::string& url) {
    auto u = HttpURL::parse(url);
    if (!u) return std::nullopt;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        auto semi = setCookie.find(';', start);
        pieces.push_back(setCookie.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    auto eq = pieces[0].find('=');
    if (eq == std::string::npos) return std::nullopt;
    HttpCookie c;
    c.name = trim(pieces[0].substr(0, eq), " \t");
    c.value = trim(pieces[0].substr(eq + 1), " \t");
    if (c.name.empty()) return std::nullopt;
    c.domain = u->host;
    c.path = defaultPath(u->path);
    std::optional<double> maxAge;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto attr = trim(pieces[i], " \t");
        auto aeq = attr.find('=');
        std::string key = lower(trim(attr.substr(0, aeq), " \t"));
        std::string val = aeq == std::string::npos ? std::string() : trim(attr.substr(aeq + 1), " \t");
        if (key == "domain" && !val.empty()) {
            std::string d = lower(val);
            if (d.front() == '.') d.erase(0, 1);
            if (d.empty() || !domainMatches(u->host, d)) return std::nullopt;
            if (isPublicSuffix(d)) {
                // Only the host itself may name it, and the cookie then stays with that host.
                if (d != u->host) return std::nullopt;
                c.domain = d;
                c.hostOnly = true;
                continue;
            }
            c.domain = d;
            c.hostOnly = false;
        } else if (key == "path" && !val.empty() && val[0] == '/') {
            c.path = val;
        } else if (key == "expires" && !maxAge) {
            time_t t = curl_getdate(val.c_str(), nullptr);
            if (t != -1) c.expiresDate = Date{static_cast<double>(t)};
        } else if (key == "max-age") {
            char* end = nullptr;
            long long secs = std::strtoll(val.c_str(), &end, 10);
            if (end && *end == '\0' && !val.empty()) {
                maxAge = secs <= 0 ? 0.0 : static_cast<double>(secs);
                c.expiresDate = Date{secs <= 0 ? 0.0 : Date::now().secondsSince1970 + static_cast<double>(secs)};
            }
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    return c;
}

std::vector<HttpCookie> HttpCookie::cookiesWithResponseHeaderFields(const std::vector<std::string>& values,
                                                                    const std::string& url) {
    std::vector<HttpCookie> out;
    for (const auto& v : values)
        if (auto c = parse(v, url)) out.push_back(std::move(*c));
    return out;
}

bool HttpCookie::matchesURL(const std::string& url) const {
    auto u = HttpURL::parse(url);
    if (!u) return false;
    if (hostOnly ? u->host != domain : !domainMatches(u->host, domain)) return false;
    if (secure && u->scheme != "https") return false;
    return pathMatches(u->path, path);
}

CookieStorage& CookieStorage::sharedHTTPCookieStorage() {
    static CookieStorage* storage = new CookieStorage;  // lives as long as the program, used from any thread
    return *storage;
}

void CookieStorage::setCookie(const HttpCookie& cookie) {
    std::lock_guard lock(mutex_);
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), [&](auto& c) { return c.sameIdentity(cookie); }),
                   cookies_.end());
    if (!expired(cookie, Date::now().secondsSince1970)) cookies_.push_back(cookie);
}

void CookieStorage::setCookies(const std::vector<HttpCookie>& cookies) {
    for (const auto& c : cookies) setCookie(c);
}

void CookieStorage::deleteCookie(const HttpCookie& cookie) {
    std::lock_guard lock(mutex_);
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), [&](auto& c) { return c.sameIdentity(cookie); }),
                   cookies_.end());
}

void CookieStorage::deleteAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

std::vector<HttpCookie> CookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

std::vector<HttpCookie> CookieStorage::cookiesForURL(const std::string& url) const {
    double now = Date::now().secondsSince1970;
    std::vector<HttpCookie> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : cookies_)
            if (!expired(c, now) && c.matchesURL(url)) out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path.size() > b.path.size(); });
    return out;
}

}  // namespace quiven
