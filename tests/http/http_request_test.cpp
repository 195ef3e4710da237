// Requests against real servers on 127.0.0.1: methods, headers, bodies, redirects, cookies, gzip, timeouts,
// cancellation and the threads callbacks arrive on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "HttpTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "http/CookieStorage.h"
#include "http/HttpRequest.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// Compresses text with zlib in gzip format: a windowBits of 31 is 15 plus 16, which selects a gzip
// header and trailer instead of a zlib wrapper.
std::string gzipOf(const std::string& text) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // compressBound plus 64 bytes leaves room for the gzip header and trailer, so one deflate call
    // with Z_FINISH can complete; the string is then cut to total_out.
    std::string out(compressBound(text.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// What a request looked like when it reached the server.
struct Seen {
    std::string method, path, body, cookie, authorization, custom, userAgent, acceptEncoding;
    // Tells a missing Content-Length apart from an empty one, which get_header_value alone cannot
    // do.
    bool hadContentLength = false;
};

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cookie store is shared by all tests, so it is emptied first; otherwise cookies from
        // an earlier test would show up in the Cookie header checks.
        CookieStorage::sharedHTTPCookieStorage().deleteAllCookies();
        // Logs each request under the lock and echoes "METHOD body" back; tests read that through
        // bodyOf to see which method and body arrived.
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            Seen s{req.method,
                   req.path,
                   req.body,
                   req.get_header_value("Cookie"),
                   req.get_header_value("Authorization"),
                   req.get_header_value("X-Custom"),
                   req.get_header_value("User-Agent"),
                   req.get_header_value("Accept-Encoding"),
                   req.has_header("Content-Length")};
            seen.push_back(s);
            // The charset in this content type is what makes responseEncoding report UTF-8 in the
            // first test.
            res.set_content(req.method + " " + req.body, "application/x-echo; charset=utf-8");
        };
        server.server.Get("/echo", record);
        server.server.Post("/echo", record);
        server.server.Put("/echo", record);
        // /redirect/N answers with status N and Location /echo, so each case picks its status by
        // path. The POST route lets a request with a body reach the redirect before the method
        // rules apply.
        server.server.Get(R"(/redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", "/echo");
            res.set_content("moved", "text/plain");
        });
        server.server.Post(R"(/redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", "/echo");
            res.set_content("moved", "text/plain");
        });
        // /chain/N redirects to /chain/N-1, and /chain/0 redirects to /echo. So /chain/4 takes
        // five hops (4, 3, 2, 1, 0, then /echo) and /chain/5 needs six.
        server.server.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int n = std::stoi(req.matches[1]);
            res.status = 302;
            res.set_header("Location", n == 0 ? "/echo" : "/chain/" + std::to_string(n - 1));
        });
        server.start();
    }

    std::vector<Seen> seenRequests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    std::mutex mutex;
    std::vector<Seen> seen;
    LoopbackServer server;
};

TEST_F(HttpRequestTest, SynchronousGetSendsHeadersAndReadsTheReply) {
    auto r = HttpRequest::requestWithURL(server.url("/echo"));
    r->addRequestHeader("X-Custom", "first");
    r->addRequestHeader("x-custom", "second");  // same header, other case: replaces
    r->startSynchronous();

    ASSERT_FALSE(r->error()) << r->error()->description;
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseStatusMessage(), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(*r), "GET ");
    EXPECT_EQ(r->responseEncoding(), UTF8StringEncoding);
    EXPECT_EQ(r->responseHeaders().at("content-type"), "application/x-echo; charset=utf-8");
    // "GET " is four bytes: the method plus a space, with an empty body.
    EXPECT_EQ(r->contentLength(), 4u);
    EXPECT_FALSE(r->inProgress());
    EXPECT_TRUE(r->complete());
    auto s = seenRequests();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].custom, "second");
    // Requests ask for gzip by default, and a GET without a body sends no Content-Length.
    EXPECT_EQ(s[0].acceptEncoding, "gzip");
    EXPECT_EQ(s[0].userAgent.rfind("Quiven 1.0 (", 0), 0u) << s[0].userAgent;
    EXPECT_FALSE(s[0].hadContentLength);
}

// A GET given a body is sent as POST, PUT keeps its method, and a POST with an empty body stays
// POST with a length of 0.
TEST_F(HttpRequestTest, ABodyDecidesTheMethodAndLength) {
    struct Case {
        std::string method, body, expectedMethod;
    } cases[] = {{"GET", "a=1", "POST"}, {"PUT", "data", "PUT"}, {"POST", "", "POST"}};
    for (const auto& c : cases) {
        auto r = HttpRequest::requestWithURL(server.url("/echo"));
        r->setRequestMethod(c.method);
        r->appendPostData(c.body);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << c.method;
        EXPECT_EQ(r->requestMethod(), c.expectedMethod);
        EXPECT_EQ(bodyOf(*r), c.expectedMethod + " " + c.body);
        EXPECT_EQ(r->postLength(), c.body.size());
    }
}

// Runs once with the body held in memory and once streamed from disk. The 100000 copies of one
// character compress well, so in both runs postLength is below the input size.
TEST_F(HttpRequestTest, ACompressedBodyArrivesWhole) {
    std::string content(100000, 'c');
    for (bool fromDisk : {false, true}) {
        auto r = HttpRequest::requestWithURL(server.url("/echo"));
        r->setShouldStreamPostDataFromDisk(fromDisk);
        r->setShouldCompressRequestBody(true);
        r->appendPostData(content);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << fromDisk;
        EXPECT_LT(r->postLength(), content.size());
        EXPECT_EQ(seenRequests().back().body, content);  // the server inflates it
    }
}

// Without RFC 2616 behaviour, 301, 302 and 303 become a GET with no body and no custom header,
// while 307 resends the POST with its body and header. With it, 302 keeps the POST and 303 still
// becomes GET. The User-Agent survives in every case.
TEST_F(HttpRequestTest, RedirectsFollowTheMethodAndBodyRules) {
    struct Case {
        int status;
        bool rfc2616;
        std::string expectedMethod, expectedBody, expectedCustom;
    } cases[] = {
        {301, false, "GET", "", ""},           {302, false, "GET", "", ""},
        {303, false, "GET", "", ""},           {307, false, "POST", "payload", "kept"},
        {302, true, "POST", "payload", "kept"}, {303, true, "GET", "", ""},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        auto r = HttpRequest::requestWithURL(server.url("/redirect/" + std::to_string(c.status)));
        r->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
        r->addRequestHeader("X-Custom", "kept");
        r->addRequestHeader("User-Agent", "agent/1");
        r->appendPostData("payload");
        r->startSynchronous();
        SCOPED_TRACE(c.status);
        ASSERT_FALSE(r->error());
        EXPECT_EQ(r->redirectCount(), 1);
        // url reports /echo after the hop, while originalURL keeps the first address.
        EXPECT_EQ(r->url(), server.url("/echo"));
        EXPECT_EQ(r->originalURL(), server.url("/redirect/" + std::to_string(c.status)));
        auto s = seenRequests();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].method, c.expectedMethod);
        EXPECT_EQ(s[0].body, c.expectedBody);
        EXPECT_EQ(s[0].custom, c.expectedCustom);
        EXPECT_EQ(s[0].userAgent, "agent/1");
        EXPECT_EQ(bodyOf(*r), c.expectedMethod + " " + c.expectedBody);
    }
}

TEST_F(HttpRequestTest, FiveRedirectsAreFollowedAndTheSixthFails) {
    auto five = HttpRequest::requestWithURL(server.url("/chain/4"));
    five->startSynchronous();
    EXPECT_FALSE(five->error());
    // Five hops are allowed; one more turns the request into an error.
    EXPECT_EQ(five->redirectCount(), 5);

    auto six = HttpRequest::requestWithURL(server.url("/chain/5"));
    six->startSynchronous();
    ASSERT_TRUE(six->error());
    EXPECT_EQ(six->error()->domain, "HttpRequestErrorDomain");
    EXPECT_EQ(six->error()->code, 9);
    EXPECT_EQ(six->error()->description, "The request failed because it redirected too many times");
}

TEST_F(HttpRequestTest, ARedirectWithShouldRedirectOffEndsAtTheRedirect) {
    auto r = HttpRequest::requestWithURL(server.url("/redirect/302"));
    // With redirects off, the 302 response itself is the result, "moved" body included, and it is
    // not an error.
    r->setShouldRedirect(false);
    r->startSynchronous();
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->responseStatusCode(), 302);
    EXPECT_EQ(bodyOf(*r), "moved");
}

// The caller's check is asked of each hop before it is requested, on the caller's thread and the network thread
// alike: a hop it refuses reaches no server and the request ends as a failure, not as the redirect's empty answer.
TEST(HttpRedirectCheckTest, EveryHopIsAskedAndARefusedOneIsNeverRequested) {
    LoopbackHttpServer server;
    // /a redirects to /b, /b redirects to /c, and /c serves "end".
    for (const char* from : {"/a", "/b"})
        server.server().Get(from, [from](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", std::string(from) == "/a" ? "/b" : "/c");
        });
    server.serve("/c", "end", "text/plain");
    // Each case lists the refused hop (empty for none), the addresses put to the check, and the
    // paths the server receives. The first address, /a, is never asked about, and a refused hop is
    // asked about but never requested; refusing /c, for example, gives asked /b, /c and requested
    // /a, /b.
    const struct {
        std::string refused;
        std::vector<std::string> asked, requested;
    } cases[] = {
        {"", {"/b", "/c"}, {"/a", "/b", "/c"}},
        {"/b", {"/b"}, {"/a"}},
        {"/c", {"/b", "/c"}, {"/a", "/b"}},
    };
    // Every case runs once with startSynchronous and once with startAsynchronous; waitForEnd
    // serves both.
    for (bool onNetworkThread : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.refused + (onNetworkThread ? " asynchronous" : " synchronous"));
            server.forget();
            std::mutex mutex;
            std::vector<std::string> asked;
            auto r = HttpRequest::requestWithURL(server.url("/a"));
            r->setRedirectCheck([&](const std::string& address) {
                std::lock_guard lock(mutex);
                // The check receives the full address, and stripping the server's base URL leaves
                // the path, such as "/b". The lock is needed because the check may run on the
                // network thread while the test thread later reads asked.
                asked.push_back(address.substr(server.url("").size()));
                return asked.back() != c.refused;
            });
            RecordingDelegate d;
            r->setDelegate(&d);
            onNetworkThread ? r->startAsynchronous() : r->startSynchronous();
            ASSERT_TRUE(d.waitForEnd());
            std::vector<std::string> requested;
            for (const auto& seen : server.seen()) requested.push_back(seen.path);
            EXPECT_EQ(requested, c.requested);
            std::lock_guard lock(mutex);
            EXPECT_EQ(asked, c.asked);
            if (c.refused.empty()) {
                EXPECT_EQ(d.finished, 1);
                EXPECT_EQ(bodyOf(*r), "end");
            } else {
                EXPECT_EQ(d.failed, 1);
                EXPECT_EQ(d.finished, 0);
                ASSERT_TRUE(r->error());
                EXPECT_EQ(r->error()->code, RedirectRefusedErrorType);
            }
        }
}

TEST_F(HttpRequestTest, CookiesAreStoredAndSentBack) {
    server.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.headers.emplace("Set-Cookie", "theme=dark");
        res.headers.emplace("Set-Cookie", "other=1; Domain=example.com");  // not this host's: refused
        res.set_content("ok", "text/plain");
    });
    auto login = HttpRequest::requestWithURL(server.url("/login"));
    login->startSynchronous();
    ASSERT_FALSE(login->error());
    // Only two of the three Set-Cookie headers are kept.
    EXPECT_EQ(login->responseCookies().size(), 2u);

    auto next = HttpRequest::requestWithURL(server.url("/echo"));
    next->startSynchronous();
    auto s = seenRequests();
    ASSERT_EQ(s.size(), 1u);
    // Both stored cookies return in one header, joined by "; ".
    EXPECT_EQ(s[0].cookie, "session=abc; theme=dark");

    auto without = HttpRequest::requestWithURL(server.url("/echo"));
    // With cookie persistence off, no Cookie header is sent even though the store still holds both
    // cookies.
    without->setUseCookiePersistence(false);
    without->startSynchronous();
    EXPECT_EQ(seenRequests().back().cookie, "");

    HttpRequest::clearSession();  // session cookies leave the shared store
    EXPECT_TRUE(CookieStorage::sharedHTTPCookieStorage().cookiesForURL(server.url("/")).empty());
}

TEST_F(HttpRequestTest, ARedirectToAnotherOriginDropsCookiesAndCredentials) {
    LoopbackServer other;
    // The "unset" starting values tell a handler that never ran apart from one that saw empty
    // headers.
    std::string otherCookie = "unset", otherAuth = "unset", otherMethod;
    other.server.Post("/in", [&](const httplib::Request& req, httplib::Response& res) {
        otherCookie = req.get_header_value("Cookie");
        otherAuth = req.get_header_value("Authorization");
        otherMethod = req.method;
        res.set_content("there", "text/plain");
    });
    other.start();
    // The 307 keeps the POST and its body but points at another server on a different port, which
    // is a different origin.
    server.server.Post("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", other.url("/in"));
    });
    HttpCookie c;
    c.name = "secret";
    c.value = "s1";
    c.domain = "127.0.0.1";
    c.path = "/away";  // only for the old address
    CookieStorage::sharedHTTPCookieStorage().setCookie(c);

    auto r = HttpRequest::requestWithURL(server.url("/away"));
    r->appendPostData("x=1");
    r->setUsername("user");
    r->setPassword("pw");
    // Authorization is also set directly as a header, besides username and password; none of these
    // may reach the other origin.
    r->addRequestHeader("Authorization", "Basic dXNlcjpwdw==");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(bodyOf(*r), "there");
    EXPECT_EQ(otherMethod, "POST");
    // The header built for the old address is not carried over, and the credentials go with it.
    EXPECT_EQ(otherCookie, "");
    EXPECT_EQ(otherAuth, "");
    // Crossing origins also clears the credentials held on the request itself.
    EXPECT_EQ(r->username(), "");
    EXPECT_EQ(r->password(), "");
}

TEST_F(HttpRequestTest, GzipBodiesAreInflated) {
    std::string text(5000, 'z');
    text += "end";
    std::string packed = gzipOf(text);
    // The handlers capture packed by reference; it lives long enough because each request here
    // runs synchronously inside the test.
    server.server.Get("/gz", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed, "application/x-packed");
    });
    server.server.Get("/badgz", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content("not gzip at all", "application/x-packed");
    });
    auto r = HttpRequest::requestWithURL(server.url("/gz"));
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_TRUE(r->isResponseCompressed());
    // rawResponseData keeps the compressed bytes as received, while bodyOf sees the inflated text.
    EXPECT_EQ(r->rawResponseData().size(), packed.size());
    EXPECT_EQ(bodyOf(*r), text);

    auto bad = HttpRequest::requestWithURL(server.url("/badgz"));
    bad->startSynchronous();
    EXPECT_FALSE(bad->error());  // the request itself succeeded
    // A body that fails to inflate yields neither responseData nor responseString, rather than the
    // raw bytes.
    EXPECT_FALSE(bad->responseData());
    EXPECT_FALSE(bad->responseString());
}

// A small gzip body that inflates to far more than a request will hold in memory (a "gzip bomb"): the request
// fails at the limit instead of inflating it all; to a file it inflates as a stream, whatever its size.
TEST_F(HttpRequestTest, GzipBodiesInMemoryStopAtTheInflationLimit) {
    // 16 << 20 is 16777216 zero bytes, which compress to a small gzip body; the assertion keeps
    // that body under 64 KiB.
    const std::string zeros(16u << 20, '\0');
    const std::string bomb = gzipOf(zeros);  // about 16 KB
    ASSERT_LT(bomb.size(), 64u << 10);
    server.server.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/octet-stream");
    });

    auto limited = HttpRequest::requestWithURL(server.url("/bomb"));
    // 1 << 20 is 1048576, the figure the error description quotes, and far below the 16 MiB the
    // body inflates to.
    limited->setMaxInflatedResponseSize(1u << 20);
    RecordingDelegate d;
    limited->setDelegate(&d);
    limited->startSynchronous();
    ASSERT_TRUE(limited->error());
    EXPECT_EQ(limited->error()->domain, NetworkRequestErrorDomain);
    // The overflow is reported as a file-management error in the network domain, and the delegate
    // hears one failure and no finish.
    EXPECT_EQ(limited->error()->code, FileManagementError);
    EXPECT_NE(limited->error()->description.find("more than 1048576 bytes"), std::string::npos);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(d.finished, 0);

    // Exactly at the limit is allowed.
    auto exact = HttpRequest::requestWithURL(server.url("/bomb"));
    exact->setMaxInflatedResponseSize(zeros.size());
    exact->startSynchronous();
    ASSERT_FALSE(exact->error());
    EXPECT_EQ(exact->responseData()->size(), zeros.size());
    // A limit equal to the inflated size succeeds, while one byte less makes uncompressZippedData
    // return nothing, so the limit includes its own value.
    EXPECT_FALSE(HttpRequest::uncompressZippedData(Data(bomb.begin(), bomb.end()), zeros.size() - 1));

    quiven::test::TempDir dir;
    auto toFile = HttpRequest::requestWithURL(server.url("/bomb"));
    // With a download file the body inflates as a stream, so the same 1 MiB limit does not stop it
    // and all 16 MiB land on disk.
    toFile->setMaxInflatedResponseSize(1u << 20);
    toFile->setDownloadDestinationPath((dir.path() / "zeros").string());
    toFile->startSynchronous();
    ASSERT_FALSE(toFile->error());
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "zeros"), zeros.size());
}

TEST_F(HttpRequestTest, BadAddressesFailWithCode5) {
    // An empty string, text without a scheme, and an ftp address all fail before anything is sent:
    // started stays 0, failed is 1, and the request counts as complete.
    for (std::string url : {"", "not a url", "ftp://127.0.0.1/x"}) {
        auto r = HttpRequest::requestWithURL(url);
        RecordingDelegate d;
        r->setDelegate(&d);
        r->startSynchronous();
        ASSERT_TRUE(r->error()) << url;
        EXPECT_EQ(r->error()->code, 5);
        EXPECT_EQ(r->error()->description, "Unable to create request (bad url?)");
        EXPECT_EQ(d.failed, 1);
        EXPECT_EQ(d.started, 0);
        EXPECT_TRUE(r->complete());
    }
}

TEST_F(HttpRequestTest, AConnectionRefusedFailsWithCode1) {
    int port;
    {
        LoopbackServer gone;
        gone.start();
        port = gone.port;
    }
    // Nothing listens on the freed port, so the connection fails with code 1.
    auto r = HttpRequest::requestWithURL("http://127.0.0.1:" + std::to_string(port) + "/");
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 1);
    EXPECT_EQ(r->error()->description, "A connection failure occurred");
}

TEST_F(HttpRequestTest, AResponseOverTheSizeLimitFailsAndOneWithinItArrives) {
    server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3 * 1024 * 1024, 'b'), "application/octet-stream");
    });
    auto big = HttpRequest::requestWithURL(server.url("/big"));
    // A 3 MiB body meets a 64 KiB cap. totalBytesRead below 3 MiB shows the transfer was stopped
    // at the limit, not read in full and then rejected.
    big->setMaxResponseBytes(64 * 1024);
    big->startSynchronous();
    ASSERT_TRUE(big->error());
    EXPECT_EQ(big->error()->code, ConnectionFailureErrorType);
    EXPECT_EQ(big->error()->description, "The response is larger than the request allows");
    EXPECT_LT(big->totalBytesRead(), 3u * 1024 * 1024) << "the transfer stops at the limit";

    auto small = HttpRequest::requestWithURL(server.url("/echo"));
    // A limit of 4 equals the size of the "GET " body, so a response exactly at the limit arrives.
    small->setMaxResponseBytes(4);
    small->startSynchronous();
    ASSERT_FALSE(small->error()) << small->error()->description;
    EXPECT_EQ(bodyOf(*small), "GET ");
}

TEST_F(HttpRequestTest, AsynchronousCallbacksArriveOnTheMainThreadInOrder) {
    auto r = HttpRequest::requestWithURL(server.url("/echo"));
    RecordingDelegate d;
    r->setDelegate(&d);
    r->startAsynchronous();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_TRUE(d.allOnMainThread);
    EXPECT_EQ(d.events, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_EQ(bodyOf(*r), "GET ");
    // The operation flags are polled through the main loop after the finished callback, not read
    // once.
    EXPECT_TRUE(MainQueue::runUntil([&] { return r->isFinished() && !r->isExecuting(); }, 5));
}

// Even when started synchronously on a worker thread, the request delivers its callbacks on the
// main thread. So the main loop must turn, and both done and d.ended are awaited.
TEST_F(HttpRequestTest, ASynchronousRequestOnAWorkerPostsItsCallbacksToTheMainThread) {
    auto r = HttpRequest::requestWithURL(server.url("/echo"));
    RecordingDelegate d;
    r->setDelegate(&d);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        r->startSynchronous();
        done = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done && d.ended(); }, 15));
    worker.join();
    EXPECT_TRUE(d.allOnMainThread);
    EXPECT_EQ(d.finished, 1);
}

// The request ends on the network thread while the main loop is idle, so its callbacks wait in the
// main queue. Clearing the delegate before turning the loop means none of them reach d.
TEST_F(HttpRequestTest, ADelegateClearedBeforeDeliveryHearsNothing) {
    auto r = HttpRequest::requestWithURL(server.url("/echo"));
    RecordingDelegate d;
    r->setDelegate(&d);
    r->startAsynchronous();
    // The request ends on the network thread while the main loop is not turning.
    for (int i = 0; i < 1000 && !r->isFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(r->isFinished());
    r->setDelegate(nullptr);
    MainQueue::runFor(0.2);
    EXPECT_TRUE(d.events.empty());
}

TEST_F(HttpRequestTest, TheSharedQueueRunsFourAtOnce) {
    // Each /slow handler blocks until release. inside counts the handlers running now, and most
    // keeps the highest count seen, so most ends at 4 only if no more than four ran at once.
    std::atomic<int> inside{0}, most{0};
    std::atomic<bool> release{false};
    server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        int now = ++inside;
        int prev = most.load();
        // compare_exchange_weak reloads prev on failure, so the loop repeats until most is at
        // least now.
        while (now > prev && !most.compare_exchange_weak(prev, now)) {
        }
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inside;
        res.set_content("slow", "text/plain");
    });
    std::vector<std::shared_ptr<HttpRequest>> requests;
    std::vector<RecordingDelegate> delegates(6);
    for (int i = 0; i < 6; ++i) {
        auto r = HttpRequest::requestWithURL(server.url("/slow"));
        r->setDelegate(&delegates[i]);
        r->setTimeOutSeconds(30);
        requests.push_back(r);
        r->startAsynchronous();
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return inside == 4; }, 10));
    // Waiting another 0.3 s shows no fifth request gets in, while all six still count as
    // operations in the shared queue.
    MainQueue::runFor(0.3);
    EXPECT_EQ(inside.load(), 4);
    EXPECT_EQ(HttpRequest::sharedQueue()->operationCount(), 6u);
    release = true;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d.finished == 1; });
        },
        15));
    EXPECT_EQ(most.load(), 4);
    EXPECT_TRUE(MainQueue::runUntil([] { return HttpRequest::sharedQueue()->operationCount() == 0; }, 5));
}

// "/hang": one byte of a body, then nothing more until stop is set.
void serveHang(LoopbackServer& server, std::shared_ptr<std::atomic<bool>> stop) {
    server.server.Get("/hang", [stop](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-plain", [stop](size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return false;
        });
    });
}

TEST_F(HttpRequestTest, CancelReportsCode4ExactlyOnce) {
    auto stop = std::make_shared<std::atomic<bool>>(false);  // outlives the test body: the server stops later
    serveHang(server, stop);
    auto r = HttpRequest::requestWithURL(server.url("/hang"));
    RecordingDelegate d;
    r->setDelegate(&d);
    r->startAsynchronous();
    // Waiting for the headers makes sure the request is mid-transfer when it is cancelled.
    ASSERT_TRUE(MainQueue::runUntil([&] { return d.headers == 1; }, 10));
    r->cancel();
    EXPECT_EQ(d.failed, 1);  // on the main thread the callback runs at once
    // A second cancel must not report again; failed is still 1 after the loop has run.
    r->cancel();
    MainQueue::runFor(0.3);
    *stop = true;
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(d.finished, 0);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 4);
    EXPECT_EQ(r->error()->description, "The request was cancelled");
    EXPECT_TRUE(r->isFinished());
}

TEST_F(HttpRequestTest, AnotherThreadCanCancelASynchronousRequest) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    serveHang(server, stop);
    auto r = HttpRequest::requestWithURL(server.url("/hang"));
    r->setTimeOutSeconds(30);
    RecordingDelegate d;
    r->setDelegate(&d);
    // The lambda holds its own copy of the shared_ptr, so r stays alive there. It waits for the
    // first body byte, then cancels from this other thread.
    std::thread canceller([r] {
        while (r->totalBytesRead() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r->cancel();
    });
    r->startSynchronous();  // returns once the other thread has cancelled it
    canceller.join();
    *stop = true;
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 4);
    EXPECT_FALSE(r->inProgress());
    ASSERT_TRUE(MainQueue::runUntil([&] { return d.failed == 1; }, 5));  // posted to the main thread
    EXPECT_TRUE(d.allOnMainThread);
}

TEST_F(HttpRequestTest, AnIdleRequestTimesOutAndRetries) {
    std::atomic<int> calls{0};
    auto stop = std::make_shared<std::atomic<bool>>(false);
    server.server.Get("/stall", [&calls, stop](const httplib::Request&, httplib::Response& res) {
        int n = ++calls;
        // Each stalled attempt sleeps up to 400 × 5 ms = 2 s, far beyond the 0.4 s timeout. The
        // third call answers at once, so two retries yield "late 3" after three starts.
        if (n <= 2) {  // the first two attempts stall
            for (int i = 0; i < 400 && !*stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        res.set_content("late " + std::to_string(n), "text/plain");
    });

    auto retried = HttpRequest::requestWithURL(server.url("/stall"));
    retried->setTimeOutSeconds(0.4);
    retried->setNumberOfTimesToRetryOnTimeout(2);
    RecordingDelegate d;
    retried->setDelegate(&d);
    retried->startSynchronous();
    ASSERT_FALSE(retried->error()) << retried->error()->description;
    EXPECT_EQ(bodyOf(*retried), "late 3");
    EXPECT_EQ(retried->retryCount(), 2);
    EXPECT_EQ(d.started, 3);  // every restart is announced

    // Resetting calls means the second request meets the same two stalls; one retry is too few, so
    // it fails with code 2.
    calls = 0;
    auto given = HttpRequest::requestWithURL(server.url("/stall"));
    given->setTimeOutSeconds(0.4);
    given->setNumberOfTimesToRetryOnTimeout(1);
    given->startSynchronous();
    *stop = true;
    ASSERT_TRUE(given->error());
    EXPECT_EQ(given->error()->code, 2);
    EXPECT_EQ(given->error()->description, "The request timed out");
}

TEST_F(HttpRequestTest, KeepAliveHeadersDecideConnectionReuse) {
    struct Case {
        std::string version, headers;
        bool reusable;
        double timeout;
    } cases[] = {
        {"1.1", "Keep-Alive: timeout=15, max=5\r\n", false, 60},
        {"1.1", "Keep-Alive: timeout=15, max=6\r\n", true, 15},
        {"1.1", "Connection: close\r\n", false, 60},
        {"1.1", "", true, 60},
        {"1.0", "", false, 60},
        {"1.0", "Connection: Keep-Alive\r\n", true, 60},
    };
    for (const auto& c : cases) {
        // Each case builds its own status line and headers with a one-byte body "k".
        RawServer raw({"HTTP/" + c.version + " 200 OK\r\n" + c.headers + "Content-Length: 1\r\n\r\nk"});
        auto r = HttpRequest::requestWithURL(raw.url("/ka"));
        r->startSynchronous();
        SCOPED_TRACE(c.version + " " + c.headers);
        ASSERT_FALSE(r->error());
        EXPECT_EQ(bodyOf(*r), "k");
        EXPECT_EQ(r->connectionCanBeReused(), c.reusable);
        EXPECT_EQ(r->persistentConnectionTimeoutSeconds(), c.timeout);
    }
}

TEST_F(HttpRequestTest, LengthsBeyondFourGigabytesAreKept) {
    // 5000000000 is above 2^32 = 4294967296, so it would not fit in 32 bits. Only 3 bytes follow,
    // so the request fails with code 1 yet keeps the full length, and the progress delegate sees
    // the same figure.
    RawServer raw({"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nabc"});  // then the line drops
    auto r = HttpRequest::requestWithURL(raw.url("/huge"));
    RecordingDelegate d;
    r->setDownloadProgressDelegate(&d);
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 1);
    EXPECT_EQ(r->contentLength(), 5000000000ull);
    EXPECT_EQ(d.expectedDownload, 5000000000ll);
}

TEST_F(HttpRequestTest, RequestsToOneServerShareAPoolEntry) {
    auto a = HttpRequest::requestWithURL(server.url("/echo"));
    a->startSynchronous();
    auto b = HttpRequest::requestWithURL(server.url("/echo"));
    b->startSynchronous();
    EXPECT_NE(a->connectionID(), 0u);
    // Two requests to one server share a connectionID but have different requestIDs; a request to
    // another server gets a different connectionID.
    EXPECT_EQ(a->connectionID(), b->connectionID());
    EXPECT_NE(a->requestID(), b->requestID());

    LoopbackServer other;
    other.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("o", "text/plain"); });
    other.start();
    auto c = HttpRequest::requestWithURL(other.url("/"));
    c->startSynchronous();
    EXPECT_NE(c->connectionID(), a->connectionID());
}

TEST_F(HttpRequestTest, ADataReceivingDelegateGetsTheBodyOnTheMainThread) {
    // With requestDidReceiveData overridden, the body goes to got in pieces on the main thread,
    // and the request itself keeps no raw data.
    struct Receiver : RecordingDelegate, HttpDataReceiver {
        std::string got;
        void requestDidReceiveData(HttpRequest&, const Data& data) override {
            note("data");
            got.append(data.begin(), data.end());
        }
    } d;
    std::string big(300000, 'q');
    server.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/octet-stream"); });
    auto r = HttpRequest::requestWithURL(server.url("/big"));
    r->setDelegate(&d);
    r->startAsynchronous();
    ASSERT_TRUE(d.waitForEnd());
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(d.got, big);
    EXPECT_TRUE(d.allOnMainThread);
    EXPECT_TRUE(r->rawResponseData().empty());
}

TEST_F(HttpRequestTest, UploadAndDownloadProgressAddUp) {
    std::string big(600000, 'd');
    server.server.Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler answers with half the uploaded length: 400000 bytes up give 200000 down.
        res.set_content(big.substr(0, req.body.size() / 2), "application/octet-stream");
    });
    auto r = HttpRequest::requestWithURL(server.url("/up"));
    RecordingDelegate up, down;
    r->setUploadProgressDelegate(&up);
    r->setDownloadProgressDelegate(&down);
    r->appendPostData(std::string(400000, 'u'));
    r->startAsynchronous();
    ASSERT_TRUE(MainQueue::runUntil([&] { return r->isFinished(); }, 15));
    MainQueue::runFor(0.1);
    ASSERT_FALSE(r->error());
    EXPECT_EQ(down.receivedBytes, 200000);
    EXPECT_EQ(down.expectedDownload, 200000);
    ASSERT_FALSE(down.progress.empty());
    EXPECT_FLOAT_EQ(down.progress.back(), 1.0f);
    // The expected and sent upload counts each fall short of 400000 by exactly uploadBufferSize.
    EXPECT_EQ(up.expectedUpload + static_cast<std::int64_t>(r->uploadBufferSize()), 400000);
    EXPECT_EQ(up.sentBytes + static_cast<std::int64_t>(r->uploadBufferSize()), 400000);
    EXPECT_TRUE(up.allOnMainThread && down.allOnMainThread);
}

TEST_F(HttpRequestTest, ACopyKeepsTheSettingsButNotTheOutcome) {
    auto r = HttpRequest::requestWithURL(server.url("/echo"));
    r->setRequestMethod("PUT");
    r->addRequestHeader("X-Custom", "copied");
    r->appendPostData("body");
    r->setTimeOutSeconds(7);
    r->setUserInfo(Dictionary{{"k", "v"}});
    r->startSynchronous();
    // The copy keeps url, method, header, body, timeout and userInfo, but not the status or
    // completion. Run again, it sends "PUT body" with the copied header.
    auto c = r->copy();
    EXPECT_EQ(c->url(), r->url());
    EXPECT_EQ(c->requestMethod(), "PUT");
    EXPECT_EQ(c->timeOutSeconds(), 7);
    EXPECT_EQ(c->userInfo()["k"].asString(), "v");
    EXPECT_EQ(c->responseStatusCode(), 0);
    EXPECT_FALSE(c->complete());
    c->startSynchronous();
    EXPECT_EQ(bodyOf(*c), "PUT body");
    EXPECT_EQ(seenRequests().back().custom, "copied");
}

}  // namespace

namespace {

// Keeps each connection open: the first request of all is answered, every later one is read whole and its
// connection closed without a reply, as a server that applied the request and then dropped the line.
class DroppingServer {
public:
    DroppingServer() {
        fd_ = test::listenOnLoopback(port_);
        thread_ = std::thread([this] {
            // Serves one connection at a time on this thread, until accept fails or stop_ is set.
            for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0 && !stop_;) serve(c);
        });
    }
    ~DroppingServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The first line and body of every request read so far.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Reads up to the blank line after the headers, then as many body bytes as Content-Length
    // gives, and records the request line, a space and the body.
    void serve(int c) {
        std::string got;
        char buf[4096];
        for (;;) {
            auto end = got.find("\r\n\r\n");
            if (end == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
                continue;
            }
            std::string head = lower(got.substr(0, end));
            size_t length = 0;
            if (auto at = head.find("content-length:"); at != std::string::npos)
                length = std::stoul(head.substr(at + 15));
            while (got.size() < end + 4 + length) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            bool first;
            {
                std::lock_guard lock(mutex_);
                // The record looks like "POST /share HTTP/1.1 share=1"; a request without a body
                // keeps the trailing space, as in "GET /warm HTTP/1.1 ".
                requests_.push_back(got.substr(0, got.find("\r\n")) + " " + got.substr(end + 4, length));
                first = requests_.size() == 1;
            }
            got.erase(0, std::min(got.size(), end + 4 + length));
            // Only the first request in the server's life gets the reply. Any later one is
            // recorded and its connection closed without an answer.
            if (!first) break;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(c);
    }
    static std::string lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return s;
    }

    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A request the server may have applied is sent again at most once, whatever its method: a share posted once must
// not be posted three times.
TEST(HttpConnectionRetryTest, ARequestDroppedOnAKeptConnectionIsRestartedOnce) {
    // For each method, a warm-up GET opens a connection that gets an answer. The /share request is
    // then dropped, sent again once, dropped again, and fails with code 1 and retryCount 1, so the
    // server sees it exactly twice.
    for (std::string method : {"GET", "POST", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        DroppingServer server;
        auto warm = HttpRequest::requestWithURL(server.url("/warm"));
        RecordingDelegate w;
        warm->setDelegate(&w);
        warm->startAsynchronous();
        ASSERT_TRUE(w.waitForEnd());
        ASSERT_EQ(w.finished, 1);

        auto r = HttpRequest::requestWithURL(server.url("/share"));
        r->setRequestMethod(method);
        if (method == "POST" || method == "PUT") r->appendPostData("share=1");
        RecordingDelegate d;
        r->setDelegate(&d);
        r->startAsynchronous();
        ASSERT_TRUE(d.waitForEnd());
        EXPECT_EQ(d.failed, 1);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, 1);
        EXPECT_EQ(r->retryCount(), 1);
        std::string body = method == "POST" || method == "PUT" ? "share=1" : "";
        std::string line = method + " /share HTTP/1.1 " + body;
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /warm HTTP/1.1 ", line, line}));
    }
}

}  // namespace

namespace {

TEST(HttpProxyTest, AGivenProxyCarriesTheRequest) {
    LoopbackServer proxy;
    std::string target, host;
    // ".*" matches any path. target keeps the request-line target, which the check expects to be
    // the full absolute URL as sent to a proxy.
    proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        target = req.target;
        host = req.get_header_value("Host");
        res.set_content("via proxy", "application/x-plain");
    });
    proxy.start();
    // The name is never looked up: the proxy on 127.0.0.1 is asked for it.
    auto r = HttpRequest::requestWithURL("http://unreachable.invalid/page?q=1");
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(proxy.port);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->description;
    EXPECT_EQ(bodyOf(*r), "via proxy");
    EXPECT_EQ(target, "http://unreachable.invalid/page?q=1");
    EXPECT_EQ(host, "unreachable.invalid");
    EXPECT_EQ(r->proxyType(), "HTTP");
}

TEST(HttpHeadRequestTest, AHeadRequestReportsThroughItsMainRequest) {
    LoopbackServer server;
    server.server.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1234, 'h'), "application/x-plain");
    });
    server.start();
    auto main = HttpRequest::requestWithURL(server.url("/doc"));
    main->addRequestHeader("X-Custom", "1");
    RecordingDelegate mainDelegate, headDelegate;
    main->setDelegate(&mainDelegate);
    // The HEAD twin is tied to main: running it gives main its contentLength of 1234, and neither
    // delegate hears any event.
    auto head = main->HEADRequest();
    head->setDelegate(&headDelegate);
    EXPECT_EQ(head->requestMethod(), "HEAD");
    EXPECT_EQ(head->mainRequest(), main);
    head->startSynchronous();
    EXPECT_FALSE(head->error());
    EXPECT_EQ(head->responseStatusCode(), 200);
    EXPECT_EQ(main->contentLength(), 1234u);  // the size goes to the main request
    EXPECT_TRUE(headDelegate.events.empty());
    EXPECT_TRUE(mainDelegate.events.empty());
}

}  // namespace
