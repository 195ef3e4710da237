#include "http/HttpAuthentication.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/TextUtil.h"
#include "http/HttpRequest.h"
#include "http/HttpURL.h"

namespace quiven {

namespace {

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void skipSpace(const std::string& s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

std::string readToken(const std::string& s, std::size_t& i) {
    std::size_t b = i;
    while (i < s.size() && isTokenChar(s[i])) ++i;
    return s.substr(b, i - b);
}

std::string readValue(const std::string& s, std::size_t& i) {
    if (i < s.size() && s[i] == '"') {
        std::string out;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            out += s[i];
        }
        if (i < s.size()) ++i;
        return out;
    }
    return readToken(s, i);
}

std::string hexDigest(const char* algorithm, const std::string& text) {
    const EVP_MD* md = EVP_get_digestbyname(algorithm);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || !EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr)) return {};
    return hexString(digest, length);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

int strength(const std::string& scheme) {
    std::string s = lower(scheme);
    if (s == "ntlm") return 3;
    if (s == "digest") return 2;
    if (s == "basic") return 1;
    return 0;
}

bool digestSupported(const HttpAuthentication::Challenge& c) {
    auto it = c.params.find("algorithm");
    std::string algorithm = it == c.params.end() ? "md5" : lower(it->second);
    if (algorithm != "md5" && algorithm != "md5-sess" && algorithm != "sha-256" && algorithm != "sha-256-sess")
        return false;
    if (!c.params.count("nonce")) return false;
    auto qop = c.params.find("qop");
    if (qop == c.params.end()) return true;
    // Only "auth" is answered; "auth-int" would need the body's digest.
    std::string q = lower(qop->second);
    std::size_t pos = 0;
    while (pos <= q.size()) {
        std::size_t comma = q.find(',', pos);
        std::string item = q.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (item == "auth") return true;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return false;
}

}  // namespace

std::vector<HttpAuthentication::Challenge> HttpAuthentication::parseChallenges(const std::string& value) {
    // Elements are separated by commas outside quotes. An element is a scheme (alone, or followed by a token68 or
    // its first parameter) or a parameter of the challenge before it.
    std::vector<std::string> elements;
    std::string current;
    bool inQuotes = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (inQuotes && c == '\\' && i + 1 < value.size()) {
            current += c;
            current += value[++i];
            continue;
        }
        if (c == '"') inQuotes = !inQuotes;
        if (c == ',' && !inQuotes) {
            elements.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    elements.push_back(current);

    std::vector<Challenge> out;
    auto addParam = [&](const std::string& text, std::size_t i) {
        std::string name = readToken(text, i);
        skipSpace(text, i);
        if (name.empty() || i >= text.size() || text[i] != '=' || out.empty()) return;
        ++i;
        skipSpace(text, i);
        out.back().params[lower(name)] = readValue(text, i);
    };
    for (const std::string& element : elements) {
        std::size_t i = 0;
        skipSpace(element, i);
        std::size_t start = i;
        std::string first = readToken(element, i);
        if (first.empty()) continue;
        std::size_t afterFirst = i;
        skipSpace(element, i);
        if (i < element.size() && element[i] == '=') {
            addParam(element, start);
            continue;
        }
        Challenge c;
        c.scheme = first;
        out.push_back(std::move(c));
        if (i >= element.size() || i == afterFirst) continue;
        std::string rest = element.substr(i);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
        std::size_t j = 0;
        while (j < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[j])) ||
                                   std::string_view("-._~+/").find(rest[j]) != std::string_view::npos))
            ++j;
        std::size_t k = j;
        while (k < rest.size() && rest[k] == '=') ++k;
        if (j > 0 && k == rest.size()) out.back().token = rest;
        else addParam(rest, 0);
    }
    return out;
}

std::shared_ptr<HttpAuthentication> HttpAuthentication::fromChallengeHeader(const std::string& headerValue) {
    std::shared_ptr<HttpAuthentication> best;
    for (auto& c : parseChallenges(headerValue)) {
        int s = strength(c.scheme);
        if (s == 0) continue;
        if (s == 2 && !digestSupported(c)) continue;
        if (best && strength(best->scheme_) >= s) continue;
        best = std::make_shared<HttpAuthentication>();
        best->scheme_ = s == 3 ? HttpAuthenticationSchemeNTLM
                               : (s == 2 ? HttpAuthenticationSchemeDigest : HttpAuthenticationSchemeBasic);
        best->challenge_ = std::move(c);
    }
    return best;
}

std::optional<std::string> HttpAuthentication::realm() const {
    auto it = challenge_.params.find("realm");
    if (it == challenge_.params.end()) return std::nullopt;
    return it->second;
}

void HttpAuthentication::updateWithRejection(const std::string& newChallengeHeader) {
    if (isNTLM()) return;
    if (scheme_ == HttpAuthenticationSchemeDigest) {
        for (auto& c : parseChallenges(newChallengeHeader)) {
            auto stale = c.params.find("stale");
            // A server that calls every nonce stale is refusing: two refreshes at most.
            if (lower(c.scheme) == "digest" && stale != c.params.end() && lower(stale->second) == "true" &&
                digestSupported(c) && ++staleRefreshes_ <= 2) {
                challenge_ = std::move(c);
                nonceCount_ = 0;
                return;
            }
        }
    }
    validity_ = Validity::BadCredentials;
}

std::string HttpAuthentication::basicAuthorization(const std::string& username, const std::string& password) {
    std::string pair = username + ":" + password;
    return "Basic " + HttpRequest::base64forData(Data(pair.begin(), pair.end()));
}

std::optional<std::string> HttpAuthentication::digestAuthorization(const HttpCredentials& credentials,
                                                                   const std::string& method, const std::string& uri,
                                                                   const std::string& cnonce,
                                                                   unsigned nonceCount) const {
    auto param = [&](const char* name) {
        auto it = challenge_.params.find(name);
        return it == challenge_.params.end() ? std::string() : it->second;
    };
    std::string algorithm = param("algorithm");
    std::string alg = lower(algorithm.empty() ? "MD5" : algorithm);
    bool sess = alg.size() > 5 && alg.compare(alg.size() - 5, 5, "-sess") == 0;
    const char* hash = alg.rfind("sha-256", 0) == 0 ? "SHA256" : "MD5";
    std::string realm = param("realm"), nonce = param("nonce"), opaque = param("opaque");
    bool qopAuth = challenge_.params.count("qop") != 0;
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08x", nonceCount);

    std::string ha1 = hexDigest(hash, credentials.username + ":" + realm + ":" + credentials.password);
    if (sess) ha1 = hexDigest(hash, ha1 + ":" + nonce + ":" + cnonce);
    std::string ha2 = hexDigest(hash, method + ":" + uri);
    if (ha1.empty() || ha2.empty()) return std::nullopt;
    std::string response = qopAuth ? hexDigest(hash, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                   : hexDigest(hash, ha1 + ":" + nonce + ":" + ha2);
    std::string out = "Digest username=" + quoted(credentials.username) + ", realm=" + quoted(realm) +
                      ", nonce=" + quoted(nonce) + ", uri=" + quoted(uri);
    if (!algorithm.empty()) out += ", algorithm=" + algorithm;
    out += ", response=" + quoted(response);
    if (!opaque.empty()) out += ", opaque=" + quoted(opaque);
    if (qopAuth) out += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + quoted(cnonce);
    // The challenge's values come back in the answer: a line break or zero byte among them would end the header
    // early and let the server write the rest of the request.
    if (out.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    return out;
}

std::optional<HttpMessageAuthorization> HttpAuthentication::apply(const HttpCredentials& credentials,
                                                                  const std::string& method, const std::string& url) {
    if (!isValid()) return std::nullopt;
    HttpMessageAuthorization m;
    if (scheme_ == HttpAuthenticationSchemeBasic) {
        m.header = basicAuthorization(credentials.username, credentials.password);
        return m;
    }
    if (scheme_ == HttpAuthenticationSchemeNTLM) {
        m.ntlm = true;
        m.username = credentials.domain && !credentials.domain->empty()
                         ? *credentials.domain + "\\" + credentials.username
                         : credentials.username;
        m.password = credentials.password;
        return m;
    }
    auto u = HttpURL::parse(url);
    if (!u) return std::nullopt;
    std::string uri = u->path + (u->query.empty() ? "" : "?" + u->query);
    auto header = digestAuthorization(credentials, method, uri, randomHex(8), ++nonceCount_);
    if (!header) return std::nullopt;
    m.header = *header;
    return m;
}

}  // namespace quiven
