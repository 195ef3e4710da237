#include "http/HttpURL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/TextUtil.h"

namespace quiven {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
}

}  // namespace

std::optional<HttpURL> HttpURL::parse(const std::string& url) {
    if (url.empty()) return std::nullopt;
    UrlPtr u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    HttpURL r;
    r.scheme = lower(part(u.get(), CURLUPART_SCHEME));
    r.host = lower(part(u.get(), CURLUPART_HOST));
    if (r.scheme.empty() || r.host.empty()) return std::nullopt;
    std::string port = part(u.get(), CURLUPART_PORT);
    r.port = port.empty() ? 0 : std::atoi(port.c_str());
    r.path = part(u.get(), CURLUPART_PATH);
    if (r.path.empty()) r.path.push_back('/');
    r.query = part(u.get(), CURLUPART_QUERY);
    char* raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_USER, &raw, CURLU_URLDECODE) == CURLUE_OK && raw) {
        r.user = raw;
        r.hasUser = true;
        curl_free(raw);
    }
    raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_PASSWORD, &raw, CURLU_URLDECODE) == CURLUE_OK && raw) {
        r.password = raw;
        r.hasPassword = true;
        curl_free(raw);
    }
    return r;
}

std::string HttpURL::withoutUserInfo(const std::string& url) {
    UrlPtr u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return url;
    char* raw = nullptr;
    bool has = curl_url_get(u.get(), CURLUPART_USER, &raw, 0) == CURLUE_OK;
    curl_free(raw);
    if (!has) return url;
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    std::string out = part(u.get(), CURLUPART_URL);
    return out.empty() ? url : out;
}

std::string HttpURL::resolve(const std::string& base, const std::string& reference) {
    UrlPtr u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
    if (curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) !=
        CURLUE_OK)
        return {};
    return part(u.get(), CURLUPART_URL);
}

int HttpURL::effectivePort() const {
    if (port) return port;
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return 0;
}

bool HttpURL::sameOrigin(const HttpURL& o) const {
    return scheme == o.scheme && host == o.host && effectivePort() == o.effectivePort();
}

}  // namespace quiven
