/*
 * Serves a microblog's OAuth PIN flow, its status, timeline and profile-image calls, an image host
 * that checks a delegated credential, a URL shortener and a Basic-auth poster, all on one loopback
 * server. The signed endpoints pass through check. check tallies the path, accepts only oauth_
 * header names, a known consumer and a fresh nonce, and then verifies the signature with the
 * secret for that step: empty for the request token, "rts/1" for the access token, "ats1" after
 * that. Accepted statuses, uploads, shortened URLs and Basic posts are kept in vectors under one
 * mutex. Public atomics let a test make a token step fail or make the shortener slow or fail.
 */
#pragma once
// A loopback microblog for the tests: its main and API host, its URL shortener and an image host on one server,
// checking every signature with our own code (ServiceFakeSupport.h) and recording what reached it.

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SharingTestSupport.h"

namespace quiven::test {

// The consumer key and secret the client must sign with, and the PIN shown on the authorize page
// and expected back as the verifier.
inline const char* kMicroblogKey = "mb-key";
inline const char* kMicroblogSecret = "mb+secret/1";
inline const char* kMicroblogPIN = "4711";

// Builds the expected Basic header; EVP_EncodeBlock returns the length without the terminating
// zero it writes.
inline std::string base64(const std::string& s) {
    unsigned char out[256];
    const int n = EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// The microblog (main and API host in one), its shortener and an image host, on one loopback server.
class MicroblogFake {
public:
    MicroblogFake() {
        auto& s = server_.server();
        s.Get("/oauth/request_token", [this](const httplib::Request& req, httplib::Response& res) {
            // (Before the nonce check: the client sends a request again once when its line was dropped.)
            if (failRequestToken) return fail(failRequestToken, req, res);
            // The request token is signed with the consumer secret alone, so the token secret is
            // empty.
            if (!check(req, res, "")) return;
            // The callback must be "oob", which selects the PIN flow.
            if (valueOf(oauthHeaderValues(req), "oauth_callback") != "oob") return refuse(res, "no oob");
            // The reply is a 400 whose body still holds a token pair.
            if (refuseRequestToken) {
                res.status = 400;
                res.set_content("oauth_token=not&oauth_token_secret=this", "application/x-www-form-urlencoded");
                return;
            }
            // Names the client must not take: they would change its consumer secret or its state.
            res.set_content("oauth_token=rt1&oauth_token_secret=rts%2F1&oauth_callback_confirmed=true&"
                            "oauth_consumer_secret=evil&oauth_token_authorized=1&oauth_signature_method=PLAINTEXT",
                            "application/x-www-form-urlencoded");
        });
        s.Get("/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
            // This step is not signed; it only counts which request token was shown to the user.
            tally_.add("authorize " + req.get_param_value("oauth_token"));
            res.set_content(std::string("<html><head><title>Authorize</title></head><body>Your PIN: "
                                        "<span id=\"oauth_pin\">") + kMicroblogPIN + "</span></body></html>",
                            "text/html");
        });
        s.Get("/oauth/access_token", [this](const httplib::Request& req, httplib::Response& res) {
            if (failAccessToken) return fail(failAccessToken, req, res);
            const auto oauth = oauthHeaderValues(req);
            // The token is tested before check, so an unknown token is refused without its nonce
            // being recorded or its path tallied.
            if (valueOf(oauth, "oauth_token") != "rt1") return refuse(res, "unknown request token");
            // "rts/1" is the decoded form of "rts%2F1" from the request-token reply, so this
            // passes only if the client decoded the secret before signing.
            if (!check(req, res, "rts/1")) return;
            if (valueOf(oauth, "oauth_verifier") != kMicroblogPIN) return refuse(res, "wrong PIN");
            res.set_content("oauth_token=at1&oauth_token_secret=ats1&user_id=42&screen_name=quivenuser",
                            "application/x-www-form-urlencoded");
        });
        s.Get("/account/verify_credentials.json", [this](const httplib::Request& req, httplib::Response& res) {
            if (!checkAccess(req, res)) return;
            res.set_content("{\"screen_name\":\"quivenuser\"}", "application/json");
        });
        s.Post("/1/statuses/update.json", [this](const httplib::Request& req, httplib::Response& res) {
            if (!checkAccess(req, res)) return;
            const std::string status = req.get_param_value("status");
            // A status containing "refuse me" gets a 403 and is not recorded, although its nonce
            // is already used.
            if (status.find("refuse me") != std::string::npos) {
                res.status = 403;
                res.set_content("{\"error\":\"Status is a duplicate.\"}", "application/json");
                return;
            }
            std::lock_guard lock(mutex_);
            // A status sent with a position is stored as "text @lat,long", for example "hi
            // @52.5,13.4".
            statuses_.push_back(status + (req.has_param("lat") ? " @" + req.get_param_value("lat") + "," +
                                                                   req.get_param_value("long")
                                                             : ""));
            res.set_content("{\"id\":1}", "application/json");
        });
        s.Get("/1/statuses/user_timeline.json", [this](const httplib::Request& req, httplib::Response& res) {
            if (!checkAccess(req, res)) return;
            // Any count other than 5 is refused with 401.
            if (req.get_param_value("count") != "5") return refuse(res, "count");
            res.set_content("[{\"text\":\"first\"},{\"text\":\"second\"}]", "application/json");
        });
        s.Post("/1/account/update_profile_image.json", [this](const httplib::Request& req, httplib::Response& res) {
            if (!checkAccess(req, res)) return;
            if (!req.has_file("image")) return refuse(res, "no image");
            const auto file = req.get_file_value("image");
            std::lock_guard lock(mutex_);
            // Recorded as "profile <filename> <content type> jpeg" or "not jpeg".
            uploads_.push_back("profile " + file.filename + " " + file.content_type + " " +
                               (isJpeg(file.content) ? "jpeg" : "not jpeg"));
            res.set_content("{}", "application/json");
        });
        // The image host checks the delegated credential: the signed header of the credential check.
        s.Post("/2/upload.json", [this](const httplib::Request& req, httplib::Response& res) {
            tally_.add("/2/upload.json");
            httplib::Request echo;
            // The delegated header is copied into a scratch request's Authorization header, so
            // oauthHeaderValues can parse it.
            echo.headers.emplace("Authorization", req.get_header_value("X-Verify-Credentials-Authorization"));
            const auto oauth = oauthHeaderValues(echo);
            const std::string provider = req.get_header_value("X-Auth-Service-Provider");
            // The provider must be this server's own credential-check URL.
            if (provider != url("/1/account/verify_credentials.json")) return refuse(res, "provider " + provider);
            // The signature is recomputed as a GET over the provider URL, using the header's
            // values, no parameters and the access-token secret. No nonce is recorded here.
            if (valueOf(oauth, "oauth_token") != "at1" ||
                expectedSignature("GET", provider, oauth, {}, kMicroblogSecret, "ats1") != valueOf(oauth, "oauth_signature"))
                return refuse(res, "echo signature");
            if (!req.has_file("media") || !isJpeg(req.get_file_value("media").content)) return refuse(res, "no media");
            std::string key;
            // If several parts are named "key", the last one wins.
            for (const auto& [name, file] : req.files)
                if (name == "key") key = file.content;
            std::lock_guard lock(mutex_);
            uploads_.push_back("image key=" + key);
            res.set_content("{\"url\":\"https://img.example/x1\"}", "application/json");
        });
        s.Get("/api-create.php", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                // The URL is recorded before the delay and whatever the reply status, so a test
                // sees it while the reply is still pending.
                shortened_.push_back(req.get_param_value("url"));
            }
            if (shortenerDelay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(shortenerDelay.load()));
            res.status = shortenerStatus;
            res.set_content(shortenerReply, "text/plain");
        });
        // The basic-auth poster's address: the first request is challenged.
        s.Post("/statuses/update.xml", [this](const httplib::Request& req, httplib::Response& res) {
            tally_.add("update.xml");
            // Basic splits at the first colon, so this expects user "quivenuser" with password
            // "pa:ss word".
            if (req.get_header_value("Authorization") != "Basic " + base64("quivenuser:pa:ss word")) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"microblog\"");
                return;
            }
            std::lock_guard lock(mutex_);
            // Recorded as "source|status|Content-Length header|body size", so a test can compare
            // the declared length with what arrived.
            basicPosts_.push_back(req.get_param_value("source") + "|" + req.get_param_value("status") + "|" +
                                  req.get_header_value("Content-Length") + "|" + std::to_string(req.body.size()));
            res.set_content("<status/>", "text/xml");
        });
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string url(const std::string& path) const { return server_.url(path); }
    // How often a path, "verified <path>", "authorize <token>" or another tallied mark has been
    // seen.
    int seen(const std::string& what) { return tally_.of(what); }
    std::vector<std::string> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> shortened() {
        std::lock_guard lock(mutex_);
        return shortened_;
    }
    std::vector<std::string> uploads() {
        std::lock_guard lock(mutex_);
        return uploads_;
    }
    std::vector<std::string> basicPosts() {
        std::lock_guard lock(mutex_);
        return basicPosts_;
    }

    // Public knobs that the handlers read at each request, so a test can change them between
    // requests.
    std::atomic<bool> refuseRequestToken{false};
    // A token exchange that fails: answered with this status, or with kHangUp closed without a reply.
    static constexpr int kHangUp = -1;
    std::atomic<int> failRequestToken{0}, failAccessToken{0};
    std::atomic<int> shortenerDelay{0};
    std::atomic<int> shortenerStatus{200};
    std::string shortenerReply = "https://s.example/abc\n";

private:
    void fail(int how, const httplib::Request& req, httplib::Response& res) {
        // Any other value becomes the reply status, with a plain-text body.
        if (how == kHangUp) return server_.hangUp(req);
        res.status = how;
        res.set_content("server error", "text/plain");
    }
    static bool isJpeg(const std::string& bytes) {
        // Requires more than 4 bytes that begin with 0xFF 0xD8.
        return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
               static_cast<unsigned char>(bytes[1]) == 0xD8;
    }
    // Our own check: the consumer, method, version and timestamp, only "oauth_" names in the header, then
    // HMAC-SHA1 over our own base string of the header's values and the request's parameters.
    bool check(const httplib::Request& req, httplib::Response& res, const std::string& tokenSecret) {
        // Tallied before any test, so refused attempts count too; "verified <path>" is added only
        // on success.
        tally_.add(req.path);
        const auto oauth = oauthHeaderValues(req);
        for (const auto& [name, value] : oauth)
            if (name != "realm" && name.rfind("oauth_", 0) != 0) return refuse(res, "not an oauth name: " + name), false;
        if (const std::string why = oauthHeaderRefusal(oauth, kMicroblogKey); !why.empty()) return refuse(res, why), false;
        {
            std::lock_guard lock(mutex_);
            // The nonce is recorded before the signature is checked, so a request refused for its
            // signature has still used it.
            if (!nonces_.insert(valueOf(oauth, "oauth_nonce")).second) return refuse(res, "nonce used"), false;
        }
        // The signature is checked against this server's own URL for the path.
        if (!signatureHolds(req, url(req.path), oauth, kMicroblogSecret, tokenSecret)) return refuse(res, "bad signature"), false;
        tally_.add("verified " + req.path);
        return true;
    }
    bool checkAccess(const httplib::Request& req, httplib::Response& res) {
        // The access token is tested before check, so a wrong token leaves no nonce recorded and
        // no path tallied.
        if (valueOf(oauthHeaderValues(req), "oauth_token") != "at1") return refuse(res, "unknown access token"), false;
        return check(req, res, "ats1");
    }
    LoopbackHttpServer server_;
    std::mutex mutex_;
    Tally tally_;
    std::set<std::string> nonces_;
    std::vector<std::string> statuses_, shortened_, uploads_, basicPosts_;
};

}  // namespace quiven::test
