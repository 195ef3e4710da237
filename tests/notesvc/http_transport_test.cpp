// The service transport against real HTTP and HTTPS servers on 127.0.0.1: what a call posts, which replies count
// as failures, the time-out, the reply size limit, certificate and host-name checks, and the address policy.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <thrift/transport/TTransportException.h>
#include <thrift/protocol/TProtocolException.h>

#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "http/HttpRequest.h"
#include "notesvc/client/CurlServicePoster.h"
#include "notesvc/client/NoteSvcHttpTransport.h"
#include "notesvc/client/NoteSvcNoteStoreClient.h"
#include "notesvc/client/NoteSvcServiceSettings.h"
#include "notesvc/client/NoteSvcUserStoreClient.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven::notesvc::test {
namespace {

using apache::thrift::transport::TTransportException;
using namespace std::chrono_literals;

// A started httplib server (plain or TLS) on a free loopback port.
template <class Server>
class Running {
public:
    // Forwards constructor arguments, so the same template serves httplib::Server and
    // httplib::SSLServer with certificate and key paths.
    template <class... A>
    explicit Running(A&&... args) : server(std::forward<A>(args)...) {}
    void start() {
        // Binding to any port picks a free one, so concurrent tests do not collide. If binding
        // fails, ASSERT_GT only returns from start() and the test's later requests fail.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // The wait keeps a test from posting before the listener is running.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~Running() {
        // stop() must come before join(), or listen_after_bind never returns and the join blocks
        // forever.
        server.stop();
        if (thread.joinable()) thread.join();
    }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    Server server;
    int port = 0;
    std::thread thread;
};

// Posts `body` through a fresh transport and returns the whole reply read back.
Data postAndRead(NoteSvcHttpTransport& transport, const std::string& body) {
    transport.write(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<std::uint32_t>(body.size()));
    transport.flush();
    Data reply;
    std::uint8_t buf[256];
    while (std::uint32_t n = transport.read(buf, sizeof buf)) reply.insert(reply.end(), buf, buf + n);
    return reply;
}

std::shared_ptr<CurlServicePoster> poster(ServicePostLimits limits = {}) {
    // Default limits unless a test sets a time-out or a reply size cap.
    return std::make_shared<CurlServicePoster>(limits);
}

TEST(NoteSvcHttpTransport, PostsTheWrittenBytesAsThriftAndReadsTheWholeReply) {
    Running<httplib::Server> http;
    std::string method, contentType, accept, agent, received;
    // The handler runs on the server thread, so the captured request fields are guarded by m.
    std::mutex m;
    http.server.Post("/s", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        method = req.method;
        contentType = req.get_header_value("Content-Type");
        accept = req.get_header_value("Accept");
        agent = req.get_header_value("User-Agent");
        received = req.body;
        // 100000 bytes, far more than one 256-byte read, so the test covers reading a reply in
        // many pieces.
        res.set_content(std::string(100000, 'r'), "application/x-thrift");
    });
    http.start();
    // The agent chosen in the settings, as the browser's other requests carry it.
    HttpRequest::setDefaultUserAgentProvider([] { return std::string("Chosen Agent/2.0"); });
    NoteSvcHttpTransport transport(http.url("http", "/s"), poster());
    Data reply = postAndRead(transport, std::string("\0call\xFF", 6));
    HttpRequest::setDefaultUserAgentProvider(nullptr);
    // The lock makes the server thread's writes to the captured strings visible before they are
    // checked.
    std::unique_lock lock(m);
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(contentType, "application/x-thrift");
    EXPECT_EQ(accept, "application/x-thrift");
    EXPECT_EQ(agent, "Chosen Agent/2.0");
    EXPECT_EQ(received, std::string("\0call\xFF", 6));
    EXPECT_EQ(reply, Data(100000, 'r'));

    // A flush with nothing written posts an empty body.
    lock.unlock();
    postAndRead(transport, "");
    lock.lock();
    EXPECT_EQ(received, "");
}

TEST(NoteSvcHttpTransport, OnlyStatus200IsAReply) {
    Running<httplib::Server> http;
    // The path's number becomes the status. The 302 points at the 200 route, so following the
    // redirect would have produced a reply.
    http.server.Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        if (res.status == 302) res.set_header("Location", "/status/200");
        res.set_content("body that must not be read", "application/x-thrift");
    });
    http.start();
    for (int status : {201, 204, 302, 404, 500}) {
        SCOPED_TRACE(status);
        NoteSvcHttpTransport transport(http.url("http", "/status/" + std::to_string(status)), poster());
        // A transport failure that tells the answer's status (a reply came, unlike a failed exchange).
        try {
            postAndRead(transport, "x");
            ADD_FAILURE() << "no failure";
        } catch (const NoteSvcHttpStatusException& e) {
            // The status is carried on the exception, so callers can tell that the server answered
            // rather than the exchange failing.
            EXPECT_EQ(e.status(), status);
        }
        std::uint8_t b;
        // After a failed status the transport holds no reply bytes.
        EXPECT_EQ(transport.read(&b, 1), 0u) << "nothing of a failed reply is readable";
    }
    NoteSvcHttpTransport transport(http.url("http", "/status/200"), poster());
    // With status 200 the same body is returned whole; its text only shows the other statuses did
    // not read it.
    EXPECT_EQ(postAndRead(transport, "x"), bytesOf("body that must not be read"));
}

TEST(NoteSvcHttpTransport, WrittenBytesAreDroppedWhenThePostFails) {
    Running<httplib::Server> http;
    std::vector<std::string> bodies;
    std::mutex m;
    http.server.Post("/s", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        bodies.push_back(req.body);
        // Only the first post gets 503. The second must arrive as exactly "second", which proves
        // the failed write was not resent with it.
        res.status = bodies.size() == 1 ? 503 : 200;
    });
    http.start();
    NoteSvcHttpTransport transport(http.url("http", "/s"), poster());
    EXPECT_THROW(postAndRead(transport, "first"), TTransportException);
    postAndRead(transport, "second");
    std::lock_guard lock(m);
    EXPECT_EQ(bodies, (std::vector<std::string>{"first", "second"}));
}

TEST(NoteSvcHttpTransport, ACallThatGetsNoAnswerTimesOut) {
    Running<httplib::Server> http;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    http.server.Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        // The handler blocks until released, so the client sees no answer at all.
        cv.wait(lock, [&] { return released; });
        res.set_content("late", "application/x-thrift");
    });
    http.start();
    ServicePostLimits limits;
    // The 1 s idle limit is expected to fire before the 2 s total limit, and both surface as
    // TIMED_OUT.
    limits.idleTimeout = 1s;
    limits.totalTimeout = 2s;
    NoteSvcHttpTransport transport(http.url("http", "/silent"), poster(limits));
    try {
        postAndRead(transport, "x");
        ADD_FAILURE() << "no time-out";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::TIMED_OUT);
    }
    {
        std::lock_guard lock(m);
        // Releasing the waiting handler lets the server thread finish so the server can stop and
        // join.
        released = true;
    }
    cv.notify_all();
}

TEST(NoteSvcHttpTransport, RepliesOverTheSizeLimitFail) {
    Running<httplib::Server> http;
    http.server.Post("/sized", [](const httplib::Request&, httplib::Response& res) {
        // 5000 bytes sent with a known length, over the 4096-byte limit used below.
        res.set_content(std::string(5000, 'a'), "application/x-thrift");
    });
    // Without a length up front the limit must hold while the body streams in.
    http.server.Post("/streamed", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-thrift", [](std::size_t offset, httplib::DataSink& sink) {
            // Each call writes 1000 bytes, so the stream ends after 50 chunks (50000 bytes) unless
            // the client stops reading earlier.
            if (offset >= 50000) {
                sink.done();
                return true;
            }
            std::string chunk(1000, 'b');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    http.start();
    ServicePostLimits limits;
    limits.maxReplyBytes = 4096;
    for (const char* path : {"/sized", "/streamed"}) {
        SCOPED_TRACE(path);
        NoteSvcHttpTransport transport(http.url("http", path), poster(limits));
        try {
            postAndRead(transport, "x");
            ADD_FAILURE() << "the limit did not hold";
        } catch (const TTransportException& e) {
            // The error text names the configured limit.
            EXPECT_NE(std::string(e.what()).find("4096"), std::string::npos) << e.what();
        }
    }
    // A limit equal to the reply size passes, so the limit is inclusive: 5000 bytes under a 5000
    // cap succeed.
    limits.maxReplyBytes = 5000;
    NoteSvcHttpTransport transport(http.url("http", "/sized"), poster(limits));
    EXPECT_EQ(postAndRead(transport, "x").size(), 5000u);
}

// A count in a list header is checked against what the reply holds before any element is read.
TEST(NoteSvcHttpTransport, AListLongerThanTheReplyFailsAtOnce) {
    Running<httplib::Server> http;
    http.server.Post("/note/s1", [](const httplib::Request&, httplib::Response& res) {
        // A list of 1,048,576 strings (at least 4 MiB) in a reply of a few dozen bytes.
        Data reply =
            hex("00 00 00 0F") + bytesOf("getNoteTagNames") + hex("02 00 00 00 00  0F 00 00 0B 00 10 00 00  00");
        res.set_content(std::string(reply.begin(), reply.end()), "application/x-thrift");
    });
    http.start();
    NoteSvcNoteStoreClient client(makeServiceProtocol(http.url("http", "/note/s1")));
    try {
        client.getNoteTagNames("t", "g");
        ADD_FAILURE() << "nothing was thrown";
    } catch (const TTransportException& e) {
        // The failure comes from the message-size check, before any element is allocated or read.
        EXPECT_STREQ(e.what(), "MaxMessageSize reached");
    }
}

// A reply that is not Thrift at all: the first four bytes of "<html>" claim a message name of about 1 GB, and a
// versioned header can claim 2 GB. Neither is allocated; the call fails with a clear protocol error.
TEST(NoteSvcHttpTransport, AnHtmlPageForAReplyIsRefusedWithoutAllocatingItsClaim) {
    Running<httplib::Server> http;
    http.server.Post("/html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Service unavailable</body></html>", "text/html");
    });
    http.server.Post("/versioned", [](const httplib::Request&, httplib::Response& res) {
        // The versioned header is followed by a name length of 7F FF FF FF, far beyond the few
        // bytes that follow.
        Data reply = hex("80 01 00 02  7F FF FF FF") + bytesOf("name");
        res.set_content(std::string(reply.begin(), reply.end()), "application/x-thrift");
    });
    http.start();
    for (const char* path : {"/html", "/versioned"}) {
        SCOPED_TRACE(path);
        NoteSvcUserStoreClient client(makeServiceProtocol(http.url("http", path)));
        try {
            client.checkVersion("client", 1, 25);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const apache::thrift::protocol::TProtocolException& e) {
            // Both replies are rejected as INVALID_DATA with a message naming the cause, not as an
            // allocation failure.
            EXPECT_EQ(e.getType(), apache::thrift::protocol::TProtocolException::INVALID_DATA);
            EXPECT_NE(std::string(e.what()).find("not a note-service message"), std::string::npos) << e.what();
        }
    }
}

TEST(NoteSvcHttpTransport, ServiceAddressPolicy) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://notesvc.example/notesvc/user", true},
        {"HTTPS://notesvc.example:8443/x", true},
        {"http://127.0.0.1:8080/user", true},
        {"http://localhost/user", true},
        {"http://[::1]:99/user", true},
        {"http://notesvc.example/user", false},
        {"http://127.0.0.1.attacker.example/user", false},
        {"http://127.0.0.1@attacker.example/user", false},
        {"ftp://127.0.0.1/user", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"", false},
    };
    // Runs the policy check directly on each address, with no connection made.
    for (const auto& c : cases) EXPECT_EQ(NoteSvcHttpTransport::isAllowedServiceURL(c.url), c.allowed) << c.url;

    // A refused address fails at the flush, before anything is sent.
    NoteSvcUserStoreClient client(makeServiceProtocol("http://192.0.2.1/user"));
    try {
        client.checkVersion("c", 1, 16);
        ADD_FAILURE() << "a password could have gone out in the clear";
    } catch (const TTransportException& e) {
        // NOT_OPEN shows the refusal happened before any connection, not as a network failure.
        EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    }
}

// A self-signed certificate for the given subjectAltName, made with the openssl tool.
struct Certificate {
    quiven::test::TempDir dir;
    std::string cert, key;
    explicit Certificate(const std::string& altName) {
        cert = (dir.path() / "cert.pem").string();
        key = (dir.path() / "key.pem").string();
        // Makes a throwaway P-256 key without a passphrase and a two-day certificate in the
        // temporary directory, with openssl's output silenced.
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=quiven-test -addext subjectAltName=" + altName +
                              " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
        // Throws rather than letting a test run without a certificate.
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    }
};

TEST(NoteSvcHttpTransport, HttpsChecksTheCertificateAndTheHostName) {
    struct Case {
        const char* what;
        const char* altName;
        bool trustIt;
        bool succeeds;
    } cases[] = {
        {"an untrusted certificate", "IP:127.0.0.1", false, false},
        {"a trusted certificate for another host", "DNS:other.example", true, false},
        {"a trusted certificate for this host", "IP:127.0.0.1", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own certificate and server, so trust set in one case cannot leak into
        // the next.
        Certificate certificate(c.altName);
        Running<httplib::SSLServer> https(certificate.cert.c_str(), certificate.key.c_str());
        https.server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secure", "application/x-thrift");
        });
        https.start();
        auto curl = poster();
        if (c.trustIt) curl->setCAFile(certificate.cert);
        NoteSvcHttpTransport transport(https.url("https", "/s"), curl);
        if (c.succeeds) EXPECT_EQ(postAndRead(transport, "x"), bytesOf("secure"));
        else EXPECT_THROW(postAndRead(transport, "x"), TTransportException);
    }
}

TEST(NoteSvcServiceSettings, AddressesComeFromSettingsWithDefaults) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Removing both keys makes the getters fall back to their built-in defaults, which must
    // themselves pass the address policy.
    defaults.removeObjectForKey(NoteSvcServiceSettings::kUserStoreURLKey);
    defaults.removeObjectForKey(NoteSvcServiceSettings::kNoteStoreURLBaseKey);
    EXPECT_EQ(NoteSvcServiceSettings::userStoreURL(), NoteSvcServiceSettings::kDefaultUserStoreURL);
    EXPECT_TRUE(NoteSvcHttpTransport::isAllowedServiceURL(NoteSvcServiceSettings::userStoreURL()));
    EXPECT_TRUE(NoteSvcHttpTransport::isAllowedServiceURL(NoteSvcServiceSettings::noteStoreURL("s1")));

    defaults.setString(NoteSvcServiceSettings::kUserStoreURLKey, "http://127.0.0.1:1/user");
    defaults.setString(NoteSvcServiceSettings::kNoteStoreURLBaseKey, "http://127.0.0.1:1/note/");
    EXPECT_EQ(NoteSvcServiceSettings::userStoreURL(), "http://127.0.0.1:1/user");
    // The shard id is appended directly to the base, so the base keeps its trailing slash.
    EXPECT_EQ(NoteSvcServiceSettings::noteStoreURL("s42"), "http://127.0.0.1:1/note/s42");
    // An emptied address stays empty, and every call to it fails.
    defaults.setString(NoteSvcServiceSettings::kUserStoreURLKey, "");
    // An empty string is kept as set, not replaced by the default.
    EXPECT_EQ(NoteSvcServiceSettings::userStoreURL(), "");
    NoteSvcUserStoreClient client(makeServiceProtocol(NoteSvcServiceSettings::userStoreURL()));
    // The empty address fails the policy, so the call throws before anything is sent.
    EXPECT_THROW(client.checkVersion("c", 1, 16), TTransportException);
}

}  // namespace
}  // namespace quiven::notesvc::test
