// Server and proxy authentication against servers on 127.0.0.1: Basic and Digest logins from each credential
// source, wrong passwords, the NTLM attempt limit, the session and keychain stores, redirects, a proxy, and logs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <map>
#include <mutex>
#include <regex>

#include "HttpTestSupport.h"
#include "http/HttpAuthentication.h"
#include "http/HttpRequest.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"

namespace http_auth_test {
using namespace quiven;
using namespace quiven::test;

namespace {

// These fixed credentials are shared by the server handlers and the tests. The password is
// distinctive enough that the log test can search for it.
constexpr const char* kUser = "ada";
constexpr const char* kPassword = "s3cret-Pa55";
constexpr const char* kBasicRealm = "Basic Area";
constexpr const char* kDigestRealm = "Digest Area";
// The challenge always carries this one nonce, and digestAccepts recomputes with the same
// constant, so the server keeps no nonce state between requests.
constexpr const char* kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

// Hashes the text with MD5 through EVP_Digest, which sets n to 16 bytes. Each byte is then written
// as two lowercase hex digits, giving 32 characters.
std::string md5Hex(const std::string& text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", d[i]);
        out += hex;
    }
    return out;
}

// Collects name=value pairs. A quoted value lands in group 2 and may contain commas; a bare value
// lands in group 3 and runs up to a comma or space. The scheme word has no '=', so it is skipped.
// Example: `nc=00000001, uri="/digest"` maps nc to 00000001 and uri to /digest. When a name
// repeats, the later value wins.
std::map<std::string, std::string> digestParams(const std::string& header) {
    std::map<std::string, std::string> out;
    static const std::regex param(R"re((\w+)=(?:"([^"]*)"|([^,\s]*)))re");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), param); it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
    return out;
}

// Checks a Digest answer the way a server does, independently of the library.
bool digestAccepts(const std::string& header, const std::string& method) {
    // An rfind at position 0 is a prefix test.
    if (header.rfind("Digest ", 0) != 0) return false;
    auto p = digestParams(header);
    // A parameter the client left out reads as an empty string through the map's operator[], so
    // the expected response cannot match it.
    std::string ha1 = md5Hex(std::string(kUser) + ":" + kDigestRealm + ":" + kPassword);
    // ha2 uses the uri the client reported, not the path the server saw.
    std::string ha2 = md5Hex(method + ":" + p["uri"]);
    std::string expected = md5Hex(ha1 + ":" + kNonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    // Besides the response hash, the username, nonce and opaque must come back exactly as
    // challenged.
    return p["username"] == kUser && p["nonce"] == kNonce && p["opaque"] == "0paque" && p["response"] == expected;
}

// Holds one record per received request. A missing header is kept as an empty string, as httplib's
// get_header_value returns by default.
struct Seen {
    std::string path, authorization, proxyAuthorization;
};

// A server with Basic, Digest and NTLM areas that records what each request carried.
class AuthServer {
public:
    AuthServer() {
        auto& s = server.server;
        s.Get("/basic", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (req.get_header_value("Authorization") ==
                HttpAuthentication::basicAuthorization(kUser, kPassword)) {
                res.set_content("basic ok", "text/plain");
            } else {
                res.status = 401;
                res.set_header("WWW-Authenticate", std::string("Basic realm=\"") + kBasicRealm + "\"");
                res.set_content("denied", "text/plain");
            }
        });
        // The challenge offers qop "auth" with the fixed nonce and opaque, which matches what
        // digestAccepts checks.
        s.Get("/digest", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (digestAccepts(req.get_header_value("Authorization"), req.method)) {
                res.set_content("digest ok", "text/plain");
            } else {
                res.status = 401;
                res.set_header("WWW-Authenticate", std::string("Digest realm=\"") + kDigestRealm +
                                                       "\", qop=\"auth\", nonce=\"" + kNonce +
                                                       "\", opaque=\"0paque\"");
                res.set_content("denied", "text/plain");
            }
        });
        // Never accepts anything, so a client retrying NTLM here reaches its retry limit.
        s.Get("/ntlm", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 401;
            res.set_header("WWW-Authenticate", "NTLM");
        });
        // The 401 has no WWW-Authenticate header, so there is no usable challenge. X-Reason and
        // the JSON body let tests check that the reply is kept.
        s.Get("/none", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 401;
            res.set_header("X-Reason", "token revoked");
            res.set_content("{\"error\": \"token revoked\"}", "application/json");
        });
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("echo", "text/plain");
        });
        s.Get(R"(/away/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", "http://127.0.0.1:" + req.matches[2].str() + "/echo");
        });
        server.start();
    }
    // Handlers run on server threads while tests read the records, so the mutex guards every
    // access to seen.
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        seen.push_back({req.path, req.get_header_value("Authorization"), req.get_header_value("Proxy-Authorization")});
    }
    // Returns a copy taken under the lock, so callers can inspect it while the server keeps
    // recording.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::string url(const std::string& path) const { return server.url(path); }
    int port() const { return server.port; }

    std::mutex mutex;
    std::vector<Seen> seen;
    LoopbackServer server;  // stops first: its handlers use the members above
};

// A delegate that answers challenges with the given pairs in turn, then gives up.
struct AnsweringDelegate : RecordingDelegate {
    // The pairs are used in order, one per challenge of the chosen kind.
    std::vector<std::pair<std::string, std::string>> answers;
    // Both counters are incremented before answer runs, so a counter equals the number of
    // challenges of that kind so far.
    int asked = 0, proxyAsked = 0;
    bool proxy = false;
    // With proxy set, the delegate claims only proxy challenges. A server challenge then has
    // nobody to ask.
    bool respondsToAuthenticationNeeded() const override { return !proxy; }
    bool respondsToProxyAuthenticationNeeded() const override { return proxy; }
    void answer(HttpRequest& r, bool forProxy) {
        // The first challenge uses answers[0]. With one answer, the second challenge gives turn 1,
        // which is not below the size, so the request cancels.
        int turn = (forProxy ? proxyAsked : asked) - 1;
        if (turn >= static_cast<int>(answers.size())) {
            // Giving up ends the request with AuthenticationErrorType, as the tests expect.
            r.cancelAuthentication();
            return;
        }
        if (forProxy) {
            r.setProxyUsername(answers[turn].first);
            r.setProxyPassword(answers[turn].second);
        } else {
            r.setUsername(answers[turn].first);
            r.setPassword(answers[turn].second);
        }
        r.retryUsingSuppliedCredentials();
    }
    void authenticationNeededForRequest(HttpRequest& r) override {
        ++asked;
        answer(r, false);
    }
    void proxyAuthenticationNeededForRequest(HttpRequest& r) override {
        ++proxyAsked;
        answer(r, true);
    }
};

// gtest builds the fixture anew for each test, so each test gets its own AuthServer on a fresh
// port.
class HttpAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing both the session and the memory keychain keeps credentials from one test from
        // answering challenges in the next.
        HttpRequest::clearSession();
        Keychain::useMemoryKeychain().clear();
    }
    void TearDown() override { HttpRequest::clearSession(); }

    // Runs the request asynchronously with the delegate and waits for its end.
    static void run(const std::shared_ptr<HttpRequest>& r, RecordingDelegate& d) {
        r->setDelegate(&d);
        r->startAsynchronous();
        ASSERT_TRUE(d.waitForEnd());
    }

    AuthServer server;
};

// Lists the Authorization headers in the order the server received them, with empty entries for
// requests that carried none.
std::vector<std::string> authorizations(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (auto& s : seen) out.push_back(s.authorization);
    return out;
}

// With the client nonce and count fixed, the answer is deterministic, so the response can be
// compared as a constant. The count is written as eight hex digits, so 1 becomes 00000001.
TEST(HttpAuthenticationUnits, DigestAnswerMatchesTheWorkedExample) {
    auto a = HttpAuthentication::fromChallengeHeader(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->scheme(), "Digest");
    EXPECT_EQ(a->realm(), "testrealm@host.com");
    auto header = a->digestAuthorization({"Mufasa", "Circle Of Life", std::nullopt}, "GET", "/dir/index.html",
                                         "0a4f113b", 1);
    ASSERT_TRUE(header);
    EXPECT_NE(header->find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << *header;
    EXPECT_NE(header->find("nc=00000001"), std::string::npos);

    // A challenge value with a line break would end the answer's header early: no answer is made from it.
    for (const char* challenge :
         {"Digest realm=\"a\rInjected: 1\", nonce=\"n\"", "Digest realm=\"r\", opaque=\"o\nX\", nonce=\"n\""}) {
        auto hostile = HttpAuthentication::fromChallengeHeader(challenge);
        ASSERT_TRUE(hostile) << challenge;
        EXPECT_FALSE(hostile->apply({"u", "p", std::nullopt}, "GET", "http://127.0.0.1/")) << challenge;
    }
}

TEST(HttpAuthenticationUnits, ChallengesAreParsedAndTheStrongestSupportedSchemeChosen) {
    struct Case {
        const char* header;
        const char* scheme;  // nullptr: nothing usable
        std::optional<std::string> realm;
    };
    // The table covers these points. A quoted realm keeps its comma. Digest is preferred to Basic,
    // and an SHA-256 Digest is still taken. A Digest offering only auth-int loses to Basic. NTLM
    // is chosen over Negotiate and Basic and has no realm. Negotiate alone, or an empty header,
    // gives nothing.
    const Case cases[] = {
        {"Basic realm=\"a, b\"", "Basic", "a, b"},
        {"Basic realm=\"x\", Digest realm=\"y\", nonce=\"n\", qop=\"auth\"", "Digest", "y"},
        {"Digest realm=\"y\", nonce=\"n\", algorithm=SHA-256", "Digest", "y"},
        {"Digest realm=\"y\", nonce=\"n\", qop=\"auth-int\", Basic realm=\"z\"", "Basic", "z"},  // auth-int: no
        {"Negotiate, NTLM, Basic realm=\"r\"", "NTLM", std::nullopt},
        {"NTLM TlRMTVNTUAACAAAAAAAAACgAAAABggAAU3J2Tm9uY2UAAAAAAAAAAA==", "NTLM", std::nullopt},
        {"Negotiate", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        auto a = HttpAuthentication::fromChallengeHeader(c.header);
        if (!c.scheme) {
            EXPECT_FALSE(a) << c.header;
            continue;
        }
        ASSERT_TRUE(a) << c.header;
        EXPECT_EQ(a->scheme(), c.scheme) << c.header;
        EXPECT_EQ(a->realm(), c.realm) << c.header;
    }
    // A scheme followed by a bare token keeps that token, while Basic's unquoted realm becomes a
    // param.
    auto token = HttpAuthentication::parseChallenges("NTLM TlRMTVNTUAAC==, Basic realm=r");
    ASSERT_EQ(token.size(), 2u);
    EXPECT_EQ(token[0].token, "TlRMTVNTUAAC==");
    EXPECT_EQ(token[1].params["realm"], "r");
}

// Each credential source, for Basic and for Digest.
TEST_F(HttpAuthTest, LoginsSucceedFromEachCredentialSource) {
    // Pairs a source name with a factory that builds the request for a path and may prime the
    // delegate.
    struct Source {
        const char* name;
        std::function<std::shared_ptr<HttpRequest>(const std::string& path, AnsweringDelegate& d)> make;
    };
    // This places the pair in the URL's userinfo.
    const std::string withUser = "http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                                 std::to_string(server.port());
    const Source sources[] = {
        {"url", [&](const std::string& path, AnsweringDelegate&) { return HttpRequest::requestWithURL(withUser + path); }},
        {"own",
         [&](const std::string& path, AnsweringDelegate&) {
             auto r = HttpRequest::requestWithURL(server.url(path));
             r->setUsername(kUser);
             r->setPassword(kPassword);
             return r;
         }},
        {"keychain",
         [&](const std::string& path, AnsweringDelegate&) {
             // The realm saved must equal the one the route challenges with, or the keychain entry
             // would not be found.
             HttpRequest::saveCredentials({kUser, kPassword, std::nullopt}, "127.0.0.1", server.port(), "http",
                                          path == "/basic" ? kBasicRealm : kDigestRealm);
             auto r = HttpRequest::requestWithURL(server.url(path));
             r->setUseKeychainPersistence(true);
             return r;
         }},
        {"delegate",
         [&](const std::string& path, AnsweringDelegate& d) {
             // The delegate is asked only after a challenge, so this source always takes one round
             // trip.
             d.answers = {{kUser, kPassword}};
             return HttpRequest::requestWithURL(server.url(path));
         }},
    };
    for (const char* path : {"/basic", "/digest"}) {
        for (const auto& source : sources) {
            SCOPED_TRACE(std::string(path) + " from " + source.name);
            // Each source must succeed alone, without the session entry left by the previous
            // iteration.
            HttpRequest::clearSession();
            Keychain::useMemoryKeychain().clear();
            AnsweringDelegate d;
            auto r = source.make(path, d);
            run(r, d);
            EXPECT_FALSE(r->error()) << r->error()->description;
            EXPECT_EQ(r->responseStatusCode(), 200);
            // path + 1 skips the leading slash, so "/basic" expects "basic ok".
            EXPECT_EQ(bodyOf(*r), std::string(path + 1) + " ok");
            // (Basic with the request's own pair needs no challenge: it goes in advance.)
            if (std::string(path) != "/basic" || std::string(source.name) != "own") {
                EXPECT_EQ(r->authenticationRealm(), path == std::string("/basic") ? kBasicRealm : kDigestRealm);
            }

            // What worked is remembered for the session: the next request needs no credentials.
            AnsweringDelegate next;
            // The request carries no credentials, so success with next.asked at 0 can only come
            // from the session store.
            auto again = HttpRequest::requestWithURL(server.url(path));
            run(again, next);
            EXPECT_EQ(again->responseStatusCode(), 200);
            EXPECT_EQ(next.asked, 0);
        }
    }
}

TEST_F(HttpAuthTest, SourcesAreTriedInOrder) {
    // Own pair sent in advance and refused, then the URL's pair before the own one after the challenge.
    auto r = HttpRequest::requestWithURL("http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                                         std::to_string(server.port()) + "/basic");
    // The own pair "wrong" goes out in advance and is refused. After the challenge the URL's pair
    // is used, so the server sees two headers: first the refused one, then the accepted one.
    r->setUsername(kUser);
    r->setPassword("wrong");
    AnsweringDelegate d;
    run(r, d);
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(authorizations(server.requests()),
              (std::vector<std::string>{HttpAuthentication::basicAuthorization(kUser, "wrong"),
                                        HttpAuthentication::basicAuthorization(kUser, kPassword)}));

    // A HEAD twin uses its main request's pair before its own.
    auto main = HttpRequest::requestWithURL(server.url("/digest"));
    main->setUsername(kUser);
    main->setPassword(kPassword);
    // The twin's own pair is refused by the server and is not sent before the challenge. A 200
    // therefore shows that the main request's pair was tried first.
    auto head = main->HEADRequest();
    head->setUsername("other");
    head->setPassword("wrong");
    head->setShouldPresentCredentialsBeforeChallenge(false);
    // Runs synchronously, with no delegate, and the result is ready on return.
    head->startSynchronous();
    EXPECT_FALSE(head->error());
    EXPECT_EQ(head->responseStatusCode(), 200);
}

TEST_F(HttpAuthTest, BasicPairIsSentInAdvanceAndRememberedForTheSession) {
    auto r = HttpRequest::requestWithURL(server.url("/basic"));
    r->setUsername(kUser);
    r->setPassword(kPassword);
    AnsweringDelegate d;
    run(r, d);
    // A single request means the pair went with the first request.
    ASSERT_EQ(server.requests().size(), 1u);  // no challenge needed
    // The stored entry records the scheme and the exact URL it worked for.
    auto store = HttpRequest::sessionCredentialsStore();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].authenticationScheme, "Basic");
    EXPECT_EQ(store[0].url, server.url("/basic"));

    auto again = HttpRequest::requestWithURL(server.url("/basic"));
    AnsweringDelegate d2;
    run(again, d2);
    EXPECT_EQ(again->responseStatusCode(), 200);
    EXPECT_EQ(server.requests().size(), 2u);
    // The second request carried the pair at once, with no challenge in between.
    EXPECT_EQ(server.requests()[1].authorization, HttpAuthentication::basicAuthorization(kUser, kPassword));
}

TEST_F(HttpAuthTest, WrongPasswordAsksAgainThenFailsWithCode3) {
    for (const char* path : {"/basic", "/digest"}) {
        SCOPED_TRACE(path);
        HttpRequest::clearSession();
        AnsweringDelegate d;
        // asked reaches 2: the first challenge gets the refused pair, and the second finds no
        // answer left and cancels.
        d.answers = {{kUser, "wrong"}};  // then it gives up
        auto r = HttpRequest::requestWithURL(server.url(path));
        run(r, d);
        EXPECT_EQ(d.asked, 2);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, AuthenticationErrorType);
        EXPECT_EQ(r->error()->description, "Authentication needed");
        // A pair that was refused is not stored.
        EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());

        // Nobody to ask: the request fails at once, and a second answer that works succeeds.
        AnsweringDelegate none;
        // With proxy set, server challenges have nobody to ask, so the refused own pair ends the
        // request.
        none.proxy = true;  // answers only proxies
        auto alone = HttpRequest::requestWithURL(server.url(path));
        alone->setUsername(kUser);
        alone->setPassword("wrong");
        run(alone, none);
        ASSERT_TRUE(alone->error());
        EXPECT_EQ(alone->error()->code, AuthenticationErrorType);
        EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());

        AnsweringDelegate retry;
        // The second answer works, so two asks end in a 200.
        retry.answers = {{kUser, "wrong"}, {kUser, kPassword}};
        auto second = HttpRequest::requestWithURL(server.url(path));
        run(second, retry);
        EXPECT_EQ(retry.asked, 2);
        EXPECT_EQ(second->responseStatusCode(), 200);
    }
}

TEST_F(HttpAuthTest, ChallengeFailuresGiveTheirCodes) {
    // A 401 without a usable challenge.
    auto none = HttpRequest::requestWithURL(server.url("/none"));
    AnsweringDelegate d1;
    run(none, d1);
    ASSERT_TRUE(none->error());
    // A 401 with no usable challenge fails with a code different from a refusal.
    EXPECT_EQ(none->error()->code, InternalErrorWhileApplyingCredentialsType);
    EXPECT_EQ(none->error()->description, "Failed to get authentication object from response headers");

    // An NTLM server that keeps refusing: the credentials are applied twice, then code 3.
    auto ntlm = HttpRequest::requestWithURL(server.url("/ntlm"));
    // These are the request's own credentials. The test expects NTLM to retry with them without
    // ever asking the delegate.
    ntlm->setUsername(kUser);
    ntlm->setPassword(kPassword);
    ntlm->setDomain("CORP");
    AnsweringDelegate d2;
    run(ntlm, d2);
    ASSERT_TRUE(ntlm->error());
    EXPECT_EQ(ntlm->error()->code, AuthenticationErrorType);
    EXPECT_EQ(ntlm->authenticationRetryCount(), 2);
    EXPECT_EQ(ntlm->authenticationScheme(), "NTLM");
    // Counts the /ntlm requests that carried an NTLM header. At least two are expected, because
    // each of the two applications shows up at least once.
    int withNTLM = 0;
    for (auto& s : server.requests())
        if (s.path == "/ntlm" && s.authorization.rfind("NTLM ", 0) == 0) ++withNTLM;
    EXPECT_GE(withNTLM, 2);
    EXPECT_EQ(d2.asked, 0);
}

// However a refusal ends the request, its reply is the response: status, headers and body, as for any other status.
TEST_F(HttpAuthTest, TheFinalRefusalKeepsItsReply) {
    struct Case {
        const char* name;
        const char* path;
        std::vector<std::pair<std::string, std::string>> answers;  // the delegate's, in turn, then it cancels
        bool askable;                                              // the delegate answers server challenges
        std::optional<std::pair<std::string, std::string>> given;  // set on the request before it starts
        // code is the expected error code. body is the expected response body. header and value
        // name one response header that must survive the failure.
        int code;
        std::string body, header, value;
    };
    const Case cases[] = {
        {"nobody to ask", "/basic", {}, false, std::nullopt, AuthenticationErrorType, "denied", "WWW-Authenticate",
         std::string("Basic realm=\"") + kBasicRealm + "\""},
        {"a wrong pair and nobody to ask", "/digest", {}, false, std::pair<std::string, std::string>{kUser, "wrong"},
         AuthenticationErrorType, "denied", "Content-Type", "text/plain"},
        {"the asked one gives up", "/basic", {{kUser, "wrong"}}, true, std::nullopt, AuthenticationErrorType, "denied",
         "Content-Type", "text/plain"},
        {"no usable challenge", "/none", {}, true, std::nullopt, InternalErrorWhileApplyingCredentialsType,
         "{\"error\": \"token revoked\"}", "X-Reason", "token revoked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest::clearSession();
        AnsweringDelegate d;
        d.answers = c.answers;
        // When a case is not askable, the delegate answers proxy challenges only, so server
        // challenges find nobody.
        d.proxy = !c.askable;
        auto r = HttpRequest::requestWithURL(server.url(c.path));
        if (c.given) {
            r->setUsername(c.given->first);
            r->setPassword(c.given->second);
        }
        run(r, d);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, c.code);
        // The error is set, yet the 401 status, headers and body stay readable as the response.
        EXPECT_EQ(r->responseStatusCode(), 401);
        EXPECT_EQ(r->responseString(), c.body);
        const auto headers = r->responseHeaders();
        auto it = headers.find(c.header);
        ASSERT_NE(it, headers.end()) << c.header;
        EXPECT_EQ(it->second, c.value);
    }
}

TEST_F(HttpAuthTest, KeychainKeepsOnlyCredentialsThatWorked) {
    AnsweringDelegate d;
    // The refused pair comes first and the accepted one second. Only the accepted pair should
    // reach the keychain.
    d.answers = {{kUser, "wrong"}, {kUser, kPassword}};
    auto r = HttpRequest::requestWithURL(server.url("/digest"));
    r->setUseKeychainPersistence(true);
    run(r, d);
    ASSERT_EQ(r->responseStatusCode(), 200);
    auto saved = HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", kDigestRealm);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->username, kUser);
    EXPECT_EQ(saved->password, kPassword);
    // The scheme is part of the key, so an https lookup does not find the http entry.
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "https", kDigestRealm));

    // A later run of the program (empty session) finds them.
    HttpRequest::clearSession();
    // The keychain survives clearSession, which stands for a later run of the program.
    AnsweringDelegate later;
    auto again = HttpRequest::requestWithURL(server.url("/digest"));
    again->setUseKeychainPersistence(true);
    run(again, later);
    EXPECT_EQ(again->responseStatusCode(), 200);
    EXPECT_EQ(later.asked, 0);

    HttpRequest::removeCredentialsForHost("127.0.0.1", server.port(), "http", kDigestRealm);
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", kDigestRealm));
}

TEST_F(HttpAuthTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
    // A second server on its own port is a different origin.
    AuthServer other;
    // Both a 302 and a 307 redirect are checked.
    for (int status : {302, 307}) {
        SCOPED_TRACE(status);
        HttpRequest::clearSession();
        auto r = HttpRequest::requestWithURL(server.url("/away/" + std::to_string(status) + "/" +
                                                        std::to_string(other.port())));
        r->setUsername(kUser);
        r->setPassword(kPassword);
        AnsweringDelegate d;
        run(r, d);
        EXPECT_EQ(bodyOf(*r), "echo");
        auto there = other.requests();
        ASSERT_FALSE(there.empty());
        EXPECT_EQ(there.back().authorization, "");
        // After the cross-origin redirect, the request's username is empty.
        EXPECT_TRUE(r->username().empty());
    }
    // What the first host accepted is not offered to the second either.
    auto r = HttpRequest::requestWithURL(server.url("/basic"));
    r->setUsername(kUser);
    r->setPassword(kPassword);
    AnsweringDelegate d;
    run(r, d);
    // The other server gets no Authorization header, even though the session holds what the first
    // server accepted.
    auto elsewhere = HttpRequest::requestWithURL(other.url("/echo"));
    AnsweringDelegate d2;
    run(elsewhere, d2);
    EXPECT_EQ(other.requests().back().authorization, "");
}

// A forward proxy on 127.0.0.1 that wants its own Basic login and then relays the request.
class AuthProxy {
public:
    AuthProxy(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {
        // The catch-all route sees the absolute URL a proxied request puts in its target.
        server.server.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                // The lock is scoped so that it is released before the upstream call. An absent
                // header is recorded as an empty string.
                seen.push_back(req.get_header_value("Proxy-Authorization"));
            }
            // Without the exact pair, the proxy answers 407 with its own challenge and relays
            // nothing.
            if (req.get_header_value("Proxy-Authorization") != HttpAuthentication::basicAuthorization(user_, password_)) {
                res.status = 407;
                res.set_header("Proxy-Authenticate", "Basic realm=\"Proxy Area\"");
                res.set_content("proxy login", "text/plain");
                return;
            }
            std::smatch m;
            std::string target = req.target;
            static const std::regex absolute(R"(http://([^/:]+):(\d+)(/.*))");
            if (!std::regex_match(target, m, absolute)) {
                res.status = 400;
                return;
            }
            // Forwards only the Authorization header, so the proxy's own credentials never reach
            // the server.
            httplib::Client upstream(m[1].str(), std::stoi(m[2].str()));
            httplib::Headers headers;
            if (req.has_header("Authorization")) headers.emplace("Authorization", req.get_header_value("Authorization"));
            auto answer = upstream.Get(m[3].str(), headers);
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            // Only WWW-Authenticate is copied back, which is enough for server challenges to reach
            // the client through the proxy.
            for (auto& [k, v] : answer->headers)
                if (k == "WWW-Authenticate") res.set_header(k, v);
            res.set_content(answer->body, "text/plain");
        });
        server.start();
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::string user_, password_;
    std::mutex mutex;
    std::vector<std::string> seen;
    LoopbackServer server;  // stops first: its handlers use the members above
};

TEST_F(HttpAuthTest, ProxyLoginsThroughALocalProxy) {
    AuthProxy proxy("pat", "proxy-Pa55");
    // The URL names the origin server, while the proxy host and port point at AuthProxy.
    auto viaProxy = [&](const std::string& path) {
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.server.port);
        return r;
    };

    // The request's own proxy pair, and the server's login behind it.
    auto r = viaProxy("/basic");
    r->setProxyUsername("pat");
    r->setProxyPassword("proxy-Pa55");
    r->setUsername(kUser);
    r->setPassword(kPassword);
    AnsweringDelegate d;
    run(r, d);
    EXPECT_FALSE(r->error());
    EXPECT_EQ(bodyOf(*r), "basic ok");
    // The proxy's scheme and realm come from its 407 challenge.
    EXPECT_EQ(r->proxyAuthenticationScheme(), "Basic");
    EXPECT_EQ(r->proxyAuthenticationRealm(), "Proxy Area");

    // Remembered for the session: the next request through the proxy sends it at once.
    auto seenBefore = proxy.requests().size();
    auto again = viaProxy("/echo");
    AnsweringDelegate d2;
    run(again, d2);
    EXPECT_EQ(bodyOf(*again), "echo");
    // Exactly one more request reached the proxy, so the remembered pair went out at once.
    ASSERT_EQ(proxy.requests().size(), seenBefore + 1);
    EXPECT_EQ(proxy.requests().back(), HttpAuthentication::basicAuthorization("pat", "proxy-Pa55"));

    // From the delegate after a wrong pair; and from the keychain.
    HttpRequest::clearSession();
    AnsweringDelegate asker;
    asker.proxy = true;
    asker.answers = {{"pat", "wrong"}, {"pat", "proxy-Pa55"}};
    auto asked = viaProxy("/echo");
    run(asked, asker);
    EXPECT_EQ(bodyOf(*asked), "echo");
    // The first proxy answer is refused and the second is accepted, giving two asks.
    EXPECT_EQ(asker.proxyAsked, 2);

    HttpRequest::clearSession();
    // Proxy entries are keyed by host, port and realm, with no scheme.
    HttpRequest::saveCredentialsForProxy({"pat", "proxy-Pa55", std::nullopt}, "127.0.0.1", proxy.server.port,
                                         "Proxy Area");
    auto stored = viaProxy("/echo");
    AnsweringDelegate d3;
    run(stored, d3);
    EXPECT_EQ(bodyOf(*stored), "echo");

    // A wrong pair with nobody to ask.
    HttpRequest::clearSession();
    // Removing the entry keeps the keychain from supplying the accepted pair.
    HttpRequest::removeCredentialsForProxy("127.0.0.1", proxy.server.port, "Proxy Area");
    auto wrong = viaProxy("/echo");
    wrong->setProxyUsername("pat");
    wrong->setProxyPassword("wrong");
    AnsweringDelegate d4;
    // d4 does not claim proxy challenges, so the refused pair ends the request.
    run(wrong, d4);
    ASSERT_TRUE(wrong->error());
    EXPECT_EQ(wrong->error()->code, AuthenticationErrorType);
}

TEST_F(HttpAuthTest, PasswordsNeverReachTheLog) {
    std::vector<std::string> lines;
    std::mutex linesLock;
    // Log lines can arrive from request threads, hence the lock. The sink captures locals by
    // reference, so it must be removed before they go.
    setLogSink([&](const std::string& line) {
        std::lock_guard lock(linesLock);
        lines.push_back(line);
    });
    AuthProxy proxy("pat", "proxy-Pa55");
    {
        // This covers three credential paths in one run: a password in the URL, a proxy pair and a
        // Digest login.
        auto r = HttpRequest::requestWithURL("http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                                             std::to_string(server.port()) + "/digest");
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.server.port);
        r->setProxyUsername("pat");
        r->setProxyPassword("proxy-Pa55");
        AnsweringDelegate d;
        run(r, d);
        // The failing NTLM retries exercise the error paths of logging.
        auto wrong = HttpRequest::requestWithURL(server.url("/ntlm"));
        wrong->setUsername(kUser);
        wrong->setPassword(kPassword);
        AnsweringDelegate d2;
        run(wrong, d2);
    }
    // Clears the sink while lines and linesLock are still alive.
    setLogSink(nullptr);
    for (const auto& line : lines) {
        // Every captured line is checked for both passwords.
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("proxy-Pa55"), std::string::npos) << line;
    }
}

}  // namespace

}  // namespace http_auth_test
