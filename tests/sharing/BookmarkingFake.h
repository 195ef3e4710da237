#pragma once
// The bookmarking services on 127.0.0.1, as their replies go: the basic-auth service's login check and add, and
// the OAuth service's token exchanges (PLAINTEXT), sign-in page and signed add. The fake checks every credential
// and signature with its own code, records each request, and plays the replies a test scripts for a path (its own
// answer otherwise).

#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "ServiceFakeSupport.h"

namespace quiven::test {

struct BookmarkingRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;  // query or form
    std::string basicUser, basicPassword;            // from an "Authorization: Basic" header
    std::multimap<std::string, std::string> oauth;   // from an "Authorization: OAuth" header
    bool credentialsAccepted = false;                 // the login, or the OAuth signature, checked out
};

class BookmarkingFake : public ScriptedService<BookmarkingRequest> {
public:
    using Request = BookmarkingRequest;

    // The basic-auth service's account.
    std::string username = "ada@home";
    std::string password = "p:w+1@x";
    // The OAuth service: the application and the tokens it hands out.
    std::string consumerKey = "ck-bookmarks";
    std::string consumerSecret = "cs+bookmarks/1";
    std::string callback;  // the callback the request token must name

    BookmarkingFake() {
        auto& s = server_.server();
        s.Get("/header-probe", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Probe"), "text/plain");
        });
        // Basic-auth service.
        s.Get("/v1/posts/get", [this](const httplib::Request& req, httplib::Response& res) {
            Request r = record(req);
            r.credentialsAccepted = r.basicUser == username && r.basicPassword == password;
            keep(r);
            if (!r.credentialsAccepted) return play(res, {401, "401 Forbidden", {}});
            play(res, scripted(req.path, {200, "<posts user=\"ada\"></posts>", {}}));
        });
        s.Get("/v1/posts/add", [this](const httplib::Request& req, httplib::Response& res) {
            Request r = record(req);
            r.credentialsAccepted = r.basicUser == username && r.basicPassword == password;
            keep(r);
            if (!r.credentialsAccepted) return play(res, {401, "401 Forbidden", {}});
            play(res, scripted(req.path, {200, "<result code=\"done\" />", {}}));
        });
        // OAuth service: request token, sign-in page, access token (new or renewed), add.
        s.Post("/oauth/v2/get_request_token", [this](const httplib::Request& req, httplib::Response& res) {
            Request r = record(req);
            r.credentialsAccepted = plaintextSigned(r.oauth, "") && valueOf(r.oauth, "oauth_callback") == callback;
            keep(r);
            if (!r.credentialsAccepted) return play(res, {401, "oauth_problem=signature_invalid", {}});
            play(res, {200, "oauth_token=rt1&oauth_token_secret=rts%2B1&oauth_callback_confirmed=true", {}});
        });
        s.Get("/oauth/v2/request_auth", [this](const httplib::Request& req, httplib::Response& res) {
            keep(record(req));
            if (req.get_param_value("oauth_token") != "rt1") return play(res, {400, "unknown request token", {}});
            res.set_redirect(callback + "?oauth_token=rt1&oauth_verifier=v%2B1");
        });
        s.Post("/oauth/v2/get_token", [this](const httplib::Request& req, httplib::Response& res) {
            Request r = record(req);
            const std::string token = valueOf(r.oauth, "oauth_token");
            std::string reply;
            if (token == "rt1") {
                r.credentialsAccepted = plaintextSigned(r.oauth, "rts+1") && valueOf(r.oauth, "oauth_verifier") == "v+1";
                reply = "oauth_token=at1&oauth_token_secret=ats1&oauth_session_handle=sh1&oauth_expires_in=3600";
            } else {
                // A renewal: the access token with its session handle.
                r.credentialsAccepted = plaintextSigned(r.oauth, secretOf(token)) &&
                                        valueOf(r.oauth, "oauth_session_handle") == "sh1";
                reply = "oauth_token=at2&oauth_token_secret=ats2&oauth_session_handle=sh1&oauth_expires_in=3600";
            }
            keep(r);
            if (!r.credentialsAccepted) return play(res, {401, "oauth_problem=signature_invalid", {}});
            play(res, {200, reply, {}});
        });
        s.Get("/v2/posts/add", [this](const httplib::Request& req, httplib::Response& res) {
            Request r = record(req);
            const std::string token = valueOf(r.oauth, "oauth_token");
            r.credentialsAccepted = valueOf(r.oauth, "oauth_signature_method") == "HMAC-SHA1" &&
                                    valueOf(r.oauth, "oauth_consumer_key") == consumerKey && !secretOf(token).empty() &&
                                    expectedSignature(req.method, url(req.path), r.oauth, r.params, consumerSecret,
                                                      secretOf(token)) == valueOf(r.oauth, "oauth_signature");
            keep(r);
            if (!r.credentialsAccepted) return play(res, {401, "", {{"WWW-Authenticate", "OAuth oauth_problem=\"signature_invalid\""}}});
            play(res, scripted(req.path, {200, "<result code=\"done\" />", {}}));
        });
        serverDecodesHeaders();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string url(const std::string& path) const { return server_.url(path); }

    // The token secrets of the tokens handed out.
    static std::string secretOf(const std::string& token) {
        return token == "at1" ? "ats1" : token == "at2" ? "ats2" : "";
    }

private:
    Request record(const httplib::Request& req) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        r.params = std::multimap<std::string, std::string>(req.params.begin(), req.params.end());
        const std::string authorization = req.get_header_value("Authorization");
        if (authorization.rfind("Basic ", 0) == 0) {
            const std::string pair = base64Decode(authorization.substr(6));
            const std::size_t colon = pair.find(':');
            if (colon != std::string::npos) {
                r.basicUser = pair.substr(0, colon);
                r.basicPassword = pair.substr(colon + 1);
            }
        }
        r.oauth = oauthValues(authorization);
        return r;
    }
    // The values of an "OAuth ..." header, each percent-decoded once. Some versions of the server library decode
    // header values themselves: then they are taken as they come.
    std::multimap<std::string, std::string> oauthValues(const std::string& header) {
        std::multimap<std::string, std::string> out;
        if (header.rfind("OAuth ", 0) != 0) return out;
        const bool decode = !serverDecodesHeaders();
        for (std::size_t pos = 6; pos < header.size();) {
            std::size_t end = header.find("\", ", pos);
            end = end == std::string::npos ? header.size() : end + 1;
            const std::string item = header.substr(pos, end - pos);
            const std::size_t eq = item.find("=\"");
            if (eq != std::string::npos && item.size() >= eq + 3) {
                const std::string value = item.substr(eq + 2, item.size() - eq - 3);
                out.emplace(item.substr(0, eq), decode ? oauthDecode(value) : value);
            }
            pos = end + 2;
        }
        return out;
    }
    bool serverDecodesHeaders() {
        std::call_once(probed_, [this] {
            httplib::Client client("127.0.0.1", server_.port());
            auto reply = client.Get("/header-probe", httplib::Headers{{"X-Probe", "%41"}});
            decodesHeaders_ = reply && reply->body == "A";
        });
        return decodesHeaders_;
    }
    // PLAINTEXT: the signature is the two secrets, each encoded, joined by "&".
    bool plaintextSigned(const std::multimap<std::string, std::string>& oauth, const std::string& tokenSecret) const {
        return valueOf(oauth, "oauth_signature_method") == "PLAINTEXT" &&
               valueOf(oauth, "oauth_consumer_key") == consumerKey &&
               valueOf(oauth, "oauth_signature") == oauthEncode(consumerSecret) + "&" + oauthEncode(tokenSecret);
    }
    static std::string base64Decode(const std::string& text) {
        std::string out(text.size(), '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        if (n < 0) return {};
        std::size_t size = static_cast<std::size_t>(n);
        // The decoder counts the padding as bytes.
        for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
        out.resize(size);
        return out;
    }

    LoopbackHttpServer server_;
    std::once_flag probed_;
    bool decodesHeaders_ = false;
};

}  // namespace quiven::test
