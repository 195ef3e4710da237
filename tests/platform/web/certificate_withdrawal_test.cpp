// What a withdrawn certificate does to what is already open, on the real engine: the secure sockets opened while the
// host was trusted end, and a rule list that cannot be made is reported. Its own program: a withdrawal stops the page
// processes of every view of the context.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "ShownWebView.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/web/WebContext.h"

using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = 20;

struct Recorder : WebViewDelegate {
    int finished = 0;
    std::vector<Error> failures;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error& e) override { failures.push_back(e); }
};

// A shown view whose loads are recorded.
struct Shown {
    explicit Shown(WebContext& context) : shown(context, 640, 480), view(&shown.view()) {
        view->setDelegate(&recorder);
    }
    ~Shown() { view->setDelegate(nullptr); }
    void load(const std::string& url) {
        const int finished = recorder.finished;
        const std::size_t failed = recorder.failures.size();
        view->loadRequest(URLRequest{url, {}});
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return recorder.finished > finished || recorder.failures.size() > failed; }, kTimeout))
            << url;
    }
    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        view->evaluateJavaScript(script, [&](const std::string& r, const std::optional<Error>&) { result = r; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, kTimeout)) << script;
        return result.value_or("");
    }
    // Loads a page of the secure server until the engine refuses its certificate (a dropped handshake names no
    // host), and accepts it.
    bool accept(const std::string& url, const std::string& host) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            recorder.failures.clear();
            load(url);
            if (!recorder.failures.empty() && recorder.failures[0].userInfo.contains("host")) break;
        }
        return view->allowCertificateForHost(host);
    }
    test::ShownWebView shown;
    WebView* view;
    Recorder recorder;
};

class CertificateWithdrawalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a socket's peer that went away
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = std::make_unique<WebContext>(configuration);
    }
    void TearDown() override { context_.reset(); }

    test::TempDir dir_;
    test::SelfSignedCertificate certificate_{dir_.path()};
    LoopbackHttpServer secure_{certificate_.certificate.string(), certificate_.key.string()};
    LoopbackHttpServer plain_;
    std::unique_ptr<WebContext> context_;
};

// Sockets that were open when the host's certificate was withdrawn: one of a page of another site, one of a page of
// the host itself. Both end; the other site's page comes again, and the socket it opens again is refused; the host's
// own page is refused.
TEST_F(CertificateWithdrawalTest, SocketsOpenWhenTheCertificateIsWithdrawnEnd) {
    // The server keeps each socket open, sending a message every 50 ms, until a message can no longer be sent.
    struct Sockets {
        std::mutex mutex;
        std::condition_variable changed;
        int open = 0, opened = 0;
        bool stopping = false;
    };
    auto sockets = std::make_shared<Sockets>();
    secure_.server().Get("/live", [sockets](const httplib::Request& req, httplib::Response& res) {
        test::acceptWebSocket(req, res);
        res.set_content_provider(std::size_t{1} << 30, "application/octet-stream",
                                 [sockets](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     {
                                         std::lock_guard lock(sockets->mutex);
                                         ++sockets->open;
                                         ++sockets->opened;
                                     }
                                     const char message[] = {'\x81', 4, 't', 'i', 'c', 'k'};
                                     std::unique_lock lock(sockets->mutex);
                                     while (!sockets->stopping) {
                                         lock.unlock();
                                         const bool sent = sink.write(message, sizeof message);
                                         lock.lock();
                                         if (!sent) break;
                                         sockets->changed.wait_for(lock, std::chrono::milliseconds(50));
                                     }
                                     --sockets->open;
                                     sockets->changed.notify_all();
                                     return false;
                                 });
    });
    const std::string socketAddress = secure_.url("/live").replace(0, 5, "wss");
    const std::string page = "<title>sockets</title><script>window.events = [];"
                             "const s = new WebSocket('" + socketAddress + "');"
                             "for (const what of ['open', 'error', 'close']) s.addEventListener(what, () => events.push(what));"
                             "s.addEventListener('message', () => { if (!events.includes('message')) events.push('message'); });"
                             "</script>";
    plain_.serve("/other-site", page);
    secure_.serve("/own-page", page);
    auto socketsOpen = [&] {
        std::lock_guard lock(sockets->mutex);
        return sockets->open;
    };

    Shown other(*context_), own(*context_);
    ASSERT_TRUE(own.accept(secure_.url("/secure"), "127.0.0.1"));
    other.load(plain_.url("/other-site"));
    own.load(secure_.url("/own-page"));
    for (Shown* shown : {&other, &own})
        EXPECT_TRUE(MainQueue::runUntil([&] { return shown->evaluate("events.join(',')") == "open,message"; }, kTimeout));
    ASSERT_EQ(socketsOpen(), 2);

    std::optional<bool> refused;
    const int ownFailures = static_cast<int>(own.recorder.failures.size());
    context_->withdrawCertificate("127.0.0.1", [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    EXPECT_TRUE(*refused);
    EXPECT_TRUE(MainQueue::runUntil([&] { return socketsOpen() == 0; }, kTimeout)) << socketsOpen() << " still open";

    // The other site's page again: its new socket is refused, without reaching the server.
    EXPECT_TRUE(MainQueue::runUntil([&] { return other.evaluate("events.join(',')") == "error"; }, kTimeout))
        << other.evaluate("events.join(',')");
    // The host's own page: refused as any load of it now is.
    EXPECT_TRUE(MainQueue::runUntil([&] { return static_cast<int>(own.recorder.failures.size()) > ownFailures; },
                                    kTimeout));
    if (static_cast<int>(own.recorder.failures.size()) > ownFailures) {
        EXPECT_EQ(own.recorder.failures.back().code, kWebErrorServerCertificateUntrusted);
    }
    {
        std::lock_guard lock(sockets->mutex);
        EXPECT_EQ(sockets->opened, 2);
        sockets->stopping = true;
        sockets->changed.notify_all();
    }
}

// A rule list that cannot be made (its folder refuses the compiled list) is made again at the withdrawal that needs
// it; failing again, the withdrawal is told, and the log says so.
TEST_F(CertificateWithdrawalTest, ARuleListThatCannotBeMadeIsReported) {
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure"), "127.0.0.1"));
    // The rule lists' folder, made with the first list: from now on nothing can be written in it, even by root.
    std::filesystem::path folder;
    for (const auto& entry : std::filesystem::directory_iterator(Paths::tmp()))
        if (entry.path().filename().string().starts_with("socket-rules-")) folder = entry.path();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !std::filesystem::is_empty(folder); }, kTimeout));
    test::UnwritableFolder unwritable(folder);
    if (!unwritable.ok()) GTEST_SKIP() << "no folder can be made unwritable here";

    // Another host's certificate, accepted now: its list, made at once, fails before the withdrawal.
    test::LogCapture log;
    ASSERT_TRUE(shown.accept(secure_.url("/secure").replace(8, 9, "localhost"), "localhost"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return log.contains("the socket rules for localhost do not compile"); },
                                    kTimeout));
    std::optional<bool> refused;
    context_->withdrawCertificate("localhost", [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout)) << "never told";
    EXPECT_FALSE(*refused);
    EXPECT_TRUE(log.contains("secure sockets to localhost are not refused"));
    // The host accepted before is untouched: withdrawn, its sockets are refused.
    refused.reset();
    context_->withdrawCertificate("127.0.0.1", [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    EXPECT_TRUE(*refused);
}

}  // namespace
