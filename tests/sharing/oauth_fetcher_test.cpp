// The OAuth fetcher against a server on 127.0.0.1 that checks every signature with its own code.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceFakeSupport.h"
#include "platform/foundation/MainQueue.h"
#include "sharing/oauth/OAAsynchronousDataFetcher.h"

namespace oauth_fetcher_test {
using namespace quiven;

namespace {

// A service that knows one consumer and its tokens, and answers 401 to any request whose signature it cannot
// reproduce.
class OAuthServer {
public:
    OAuthServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server_.Get(R"(/.*)", handler);
        server_.Post(R"(/.*)", handler);
        server_.set_keep_alive_timeout(1);  // idle pooled connections must not hold up the stop
        // bind_to_any_port returns the chosen port, and url() builds every address from it. The
        // signature check uses that same URL, so the host and port it signs are the ones the
        // client signed.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // release runs before stop so that a handler blocked on "/slow" wakes up. Without it, stop and
    // join could wait on a handler that never returns.
    ~OAuthServer() {
        release();
        server_.stop();
        thread_.join();
    }
    // handle also passes this URL to the signature check. The server's base string therefore
    // starts from the same absolute address the client used.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Requests to "/slow" wait until released.
    void release() {
        // released_ is set under the mutex, so a waiter cannot test the predicate between the set
        // and the notify and miss the wakeup.
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // verified_ counts requests that passed every check, and slowArrived_ counts "/slow" arrivals
    // before they wait. Both are atomics because handlers run on server threads while the test
    // reads them.
    int verified() const { return verified_; }
    int slowArrived() const { return slowArrived_; }

    // The empty entry lets a request without oauth_token be looked up like any other, with an
    // empty token secret. A token missing from this map is refused.
    std::map<std::string, std::string> tokenSecrets{{"", ""}, {"nnpp935s01sl7vtp", "pfsferu6ol9j7j98"}};
    // These must equal the client's kConsumer, or every request fails as an unknown consumer.
    std::string consumerKey = "dpf43f3p2l4k3l03";
    std::string consumerSecret = "kd24iq12o263ja94";

private:
    // handle parses the Authorization header, checks the consumer, the method and the token, and
    // then has test::signatureHolds recompute the signature. Any failure goes through
    // test::refuse, which the second test sees as a 401 whose body is the reason.
    void handle(const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/slow") {
            // The arrival is counted before the wait, so the test can tell the request is at the
            // server and cancel while the reply is held.
            ++slowArrived_;
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return released_; });
        }
        std::map<std::string, std::string> oauth;
        std::string header = req.get_header_value("Authorization");
        // rfind from position 0 tests only the prefix.
        if (header.rfind("OAuth ", 0) != 0) return test::refuse(res, "no OAuth header");
        header = header.substr(6);
        // Items are split on ", ". pos jumps past the separator each time, and the last item runs
        // to the end of the header.
        for (std::size_t pos = 0; pos < header.size();) {
            std::size_t end = header.find(", ", pos);
            if (end == std::string::npos) end = header.size();
            const std::string item = header.substr(pos, end - pos);
            const std::size_t eq = item.find('=');
            // Each item must be name="value". The smallest item is size eq + 3: for a="" eq is 1
            // and the size is 4.
            if (eq == std::string::npos || item.size() < eq + 3 || item[eq + 1] != '"' || item.back() != '"')
                return test::refuse(res, "bad header item " + item);
            // The value between the quotes is decoded, so the map holds raw values. A repeated
            // name keeps its last value.
            oauth[item.substr(0, eq)] = test::oauthDecode(item.substr(eq + 2, item.size() - eq - 3));
            pos = end + 2;
        }
        // operator[] inserts an empty value for a missing name, and that empty value then fails
        // the comparison.
        if (oauth["oauth_consumer_key"] != consumerKey || oauth["oauth_signature_method"] != "HMAC-SHA1")
            return test::refuse(res, "unknown consumer");
        // A request with no oauth_token looks up "" and matches the empty-secret entry.
        auto token = tokenSecrets.find(oauth.contains("oauth_token") ? oauth.at("oauth_token") : "");
        if (token == tokenSecrets.end()) return test::refuse(res, "unknown token");
        // The parsed header pairs go to the check along with the request, the URL rebuilt from its
        // path and both secrets.
        if (!test::signatureHolds(req, url(req.path), {oauth.begin(), oauth.end()}, consumerSecret, token->second))
            return test::refuse(res, "bad signature");
        // Only requests that reach this line count as verified.
        ++verified_;
        // The reply has the token-reply layout with an escaped "/" in the key, so the test can
        // check that the client decodes it. "n=" carries the number of parameters httplib parsed
        // from the request.
        res.set_content("oauth_token=ab%2Fc&oauth_token_secret=s3cr3t&n=" + std::to_string(req.params.size()),
                        "application/x-www-form-urlencoded");
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // mutex_, cv_ and released_ form the gate for "/slow". released_ never resets, so after one
    // release every later slow request passes at once.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<int> verified_{0};
    std::atomic<int> slowArrived_{0};
};

// A port on 127.0.0.1 that nothing listens on.
int freePort() {
    // freePort binds a socket to port 0 on loopback, reads back the port the system assigned and
    // closes the socket. Nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // ntohs turns the port from network byte order into a host integer.
    return ntohs(a.sin_port);
}

// Outcome records what either handler of one fetch reported. finished and failed are counters, so
// a test can see that one handler ran once and the other never ran.
struct Outcome {
    int finished = 0, failed = 0;
    bool didSucceed = false;
    int status = 0;
    std::string body;
    std::optional<Error> error;
};

// Both handlers write into out by reference, so out must outlive the fetch. The handlers run from
// the main queue, which the tests drive with runUntil.
std::shared_ptr<OAAsynchronousDataFetcher> fetch(std::shared_ptr<OAMutableURLRequest> request, Outcome& out) {
    return OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
        std::move(request),
        [&out](const OAServiceTicket& t, const Data& data) {
            ++out.finished;
            out.didSucceed = t.didSucceed;
            // A ticket without a response records status 0.
            out.status = t.response ? t.response->statusCode() : 0;
            out.body.assign(data.begin(), data.end());
        },
        [&out](const OAServiceTicket& t, const std::optional<Error>& error) {
            ++out.failed;
            out.didSucceed = t.didSucceed;
            out.error = error;
        });
}

// Same values as the server's defaults, so the server accepts these credentials.
const OAConsumer kConsumer("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
const OAToken kToken("nnpp935s01sl7vtp", "pfsferu6ol9j7j98");

}  // namespace

TEST(OAuthFetcher, SignedRequestsPassAnIndependentCheck) {
    OAuthServer server;

    // A GET with query parameters and an access token.
    auto get = std::make_shared<OAMutableURLRequest>(server.url("/photos"), kConsumer, kToken);
    // The note holds a space, a slash, a plus and a two-byte UTF-8 character. The client's
    // encoding must match the server's decoding for the signature to hold.
    get->setParameters({{"file", "vacation.jpg"}, {"size", "original"}, {"note", "a b/c+d\xc3\xa9"}});
    Outcome got;
    fetch(get, got)->start();
    // runUntil pumps the main queue until a handler has run, with a limit of 10. ASSERT stops the
    // test on timeout instead of going on to read an untouched Outcome.
    ASSERT_TRUE(MainQueue::runUntil([&] { return got.finished + got.failed > 0; }, 10));
    EXPECT_EQ(got.finished, 1);
    EXPECT_TRUE(got.didSucceed) << got.body;
    EXPECT_EQ(got.status, 200);
    // The reply body uses the token layout, so the parser must turn "ab%2Fc" into "ab/c".
    const OAToken token = OAToken::fromHTTPResponseBody(got.body);
    EXPECT_EQ(token.key(), "ab/c");
    EXPECT_EQ(token.secret(), "s3cr3t");
    // n=3 shows that all three parameters reached the server as query values.
    EXPECT_NE(got.body.find("n=3"), std::string::npos) << got.body;

    // A POST of the token step: no token, a form body and an extra OAuth value in the header.
    auto post = std::make_shared<OAMutableURLRequest>(server.url("/initiate"), kConsumer);
    // As a POST, the parameters set next travel in a form body instead of the query.
    post->setHTTPMethod("POST");
    post->setParameters({{"scope", "read write"}});
    // oauth_callback joins the header, so the server's parsing and signature check also cover an
    // extra OAuth value.
    post->setOAuthParameterName("oauth_callback", "oob");
    Outcome posted;
    fetch(post, posted)->start();
    ASSERT_TRUE(MainQueue::runUntil([&] { return posted.finished + posted.failed > 0; }, 10));
    EXPECT_TRUE(posted.didSucceed) << posted.body;
    // One verified request per fetch, two in all.
    EXPECT_EQ(server.verified(), 2);
}

TEST(OAuthFetcher, RefusalsFailuresAndCancel) {
    OAuthServer server;

    // A status of 400 or more comes to the finish handler, marked as not succeeded.
    auto wrong = std::make_shared<OAMutableURLRequest>(server.url("/photos"), OAConsumer(kConsumer.key(), "wrong"),
                                                       kToken);
    // The consumer secret is wrong, so the server's recomputed signature differs and the server
    // answers 401 with "bad signature".
    Outcome refused;
    fetch(wrong, refused)->start();
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.finished + refused.failed > 0; }, 10));
    EXPECT_EQ(refused.finished, 1);
    EXPECT_FALSE(refused.didSucceed);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "bad signature") << "a 401 the library cannot answer keeps its body";

    // No server at all: the fail handler with the connection's error.
    const int closedPort = freePort();
    auto nowhere = std::make_shared<OAMutableURLRequest>("http://127.0.0.1:" + std::to_string(closedPort) + "/x",
                                                         kConsumer, kToken);
    Outcome failed;
    fetch(nowhere, failed)->start();
    ASSERT_TRUE(MainQueue::runUntil([&] { return failed.finished + failed.failed > 0; }, 10));
    EXPECT_EQ(failed.failed, 1);
    EXPECT_FALSE(failed.didSucceed);
    ASSERT_TRUE(failed.error.has_value());

    // Cancelled while the server holds the reply: nothing is reported, even after the reply comes.
    auto slow = std::make_shared<OAMutableURLRequest>(server.url("/slow"), kConsumer, kToken);
    Outcome cancelled;
    // The fetcher is kept so that cancel can be called on it later.
    auto fetcher = fetch(slow, cancelled);
    fetcher->start();
    // Waiting for slowArrived ensures the request is at the server and blocked, so the cancel
    // happens mid-flight and not before sending.
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.slowArrived() == 1; }, 10));
    // cancel comes before release, so the reply is produced only after cancellation and must be
    // dropped.
    fetcher->cancel();
    server.release();
    MainQueue::runFor(0.3);  // time for a reply that must not be reported
    // Neither handler ran.
    EXPECT_EQ(cancelled.finished + cancelled.failed, 0);
}

}  // namespace oauth_fetcher_test
