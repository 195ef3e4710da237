#pragma once
// What the loopback fakes of the services share: an OAuth verifier of our own (percent-encoding, HMAC-SHA1 and the
// base string written here, apart from the code under test), and a record of the requests a fake saw with the
// replies a test scripts for a path.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quiven::test {

inline std::string oauthEncode(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

inline std::string oauthDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::string hmacSha1Base64(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &len);
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, mac, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

// The signature of a request whose OAuth values (oauth) and own parameters (params) are given, over the address
// without query, keyed by the two secrets.
inline std::string expectedSignature(const std::string& method, const std::string& url,
                                     const std::multimap<std::string, std::string>& oauth,
                                     const std::multimap<std::string, std::string>& params,
                                     const std::string& consumerSecret, const std::string& tokenSecret) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [k, v] : oauth)
        if (k != "realm" && k != "oauth_signature") pairs.emplace_back(oauthEncode(k), oauthEncode(v));
    for (const auto& [k, v] : params)
        if (k != "oauth_signature") pairs.emplace_back(oauthEncode(k), oauthEncode(v));
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (const auto& [k, v] : pairs) joined += (joined.empty() ? "" : "&") + k + "=" + v;
    const std::string base = method + "&" + oauthEncode(url) + "&" + oauthEncode(joined);
    return hmacSha1Base64(oauthEncode(consumerSecret) + "&" + oauthEncode(tokenSecret), base);
}

// The values of an "Authorization: OAuth ..." header; empty when there is none.
inline std::multimap<std::string, std::string> oauthHeaderValues(const httplib::Request& req) {
    std::multimap<std::string, std::string> out;
    std::string header = req.get_header_value("Authorization");
    if (header.rfind("OAuth ", 0) != 0) return out;
    header = header.substr(6);
    for (std::size_t pos = 0; pos < header.size();) {
        std::size_t end = header.find(", ", pos);
        if (end == std::string::npos) end = header.size();
        const std::string item = header.substr(pos, end - pos);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos && item.size() >= eq + 3)
            out.emplace(item.substr(0, eq), oauthDecode(item.substr(eq + 2, item.size() - eq - 3)));
        pos = end + 2;
    }
    return out;
}

inline std::string valueOf(const std::multimap<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// Why a request's OAuth values fail our check of the consumer, of HMAC-SHA1 1.0 and of a timestamp within five
// minutes; "" when they pass.
inline std::string oauthHeaderRefusal(const std::multimap<std::string, std::string>& oauth, const std::string& consumerKey) {
    if (valueOf(oauth, "oauth_consumer_key") != consumerKey) return "unknown consumer";
    if (valueOf(oauth, "oauth_signature_method") != "HMAC-SHA1" || valueOf(oauth, "oauth_version") != "1.0")
        return "bad method";
    if (std::abs(std::stol(valueOf(oauth, "oauth_timestamp")) - static_cast<long>(std::time(nullptr))) > 300)
        return "stale";
    return "";
}

// Whether the request carries the signature we compute for it at that address with the two secrets.
inline bool signatureHolds(const httplib::Request& req, const std::string& url,
                           const std::multimap<std::string, std::string>& oauth, const std::string& consumerSecret,
                           const std::string& tokenSecret) {
    const std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
    return expectedSignature(req.method, url, oauth, params, consumerSecret, tokenSecret) == valueOf(oauth, "oauth_signature");
}

// A 401 whose body says why.
inline void refuse(httplib::Response& res, const std::string& why) {
    res.status = 401;
    res.set_content(why, "text/plain");
}

// How often each thing reached a fake, by name.
class Tally {
public:
    void add(const std::string& what) {
        std::lock_guard lock(mutex_);
        ++counts_[what];
    }
    int of(const std::string& what) {
        std::lock_guard lock(mutex_);
        return counts_[what];
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// The requests a fake saw, and the replies a test scripts for a path: they are played in turn before the fake's own
// answers.
template <class Request>
class ScriptedService {
public:
    struct Reply {
        int status = 200;
        std::string body;
        httplib::Headers headers;
    };

    // The replies to play, in turn, for a path.
    void script(const std::string& path, std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        script_[path] = std::deque<Reply>(replies.begin(), replies.end());
    }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Request> requests(const std::string& path) {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        requests_.clear();
        script_.clear();
    }

protected:
    void keep(const Request& r) {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
    }
    // The next scripted reply for the path, or the fake's own.
    Reply scripted(const std::string& path, Reply otherwise) {
        std::lock_guard lock(mutex_);
        auto it = script_.find(path);
        if (it == script_.end() || it->second.empty()) return otherwise;
        Reply next = it->second.front();
        it->second.pop_front();
        return next;
    }
    static void play(httplib::Response& res, const Reply& reply) {
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(reply.body, "text/plain");
    }

private:
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::map<std::string, std::deque<Reply>> script_;
};

}  // namespace quiven::test
