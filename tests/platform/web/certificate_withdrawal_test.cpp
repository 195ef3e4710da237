// What a withdrawn certificate does to what is already open, on the real engine: the pages that reached the host end
// (their secure sockets with them) and load again, the others keep their state, and a rule list that cannot be made
// is reported. Its own program: a withdrawal stops page processes of the context's views.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "ShownWebView.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/web/WebContext.h"

namespace certificate_withdrawal_test {
using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = quiven::test::kWait;

struct Recorder : WebViewDelegate {
    int finished = 0;
    std::vector<Error> failures;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error& e) override { failures.push_back(e); }
    // The site and certificate the browser trusts, as its list would.
    std::string trustedAddress, trustedFingerprint;
    bool trustsCertificateForSite(WebView&, const std::string& address, const std::string& fingerprint) override {
        return address == trustedAddress && fingerprint == trustedFingerprint;
    }
};

// A shown view whose loads are recorded.
struct Shown {
    explicit Shown(WebContext& context) : shown(context, 640, 480), view(&shown.view()) {
        view->setDelegate(&recorder);
    }
    ~Shown() { view->setDelegate(nullptr); }
    void load(const std::string& url) {
        loadWith([&] { view->loadRequest(URLRequest{url, {}}); }, url);
    }
    void loadString(const std::string& html) {
        loadWith([&] { view->loadHTMLString(html, ""); }, html);
    }
    void loadWith(const std::function<void()>& start, const std::string& what) {
        const int finished = recorder.finished;
        const std::size_t failed = recorder.failures.size();
        start();
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return recorder.finished > finished || recorder.failures.size() > failed; }, kTimeout))
            << what;
    }
    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        view->evaluateJavaScript(script, [&](const std::string& r, const std::optional<Error>&) { result = r; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, kTimeout)) << script;
        return result.value_or("");
    }
    // Loads a page of the secure server until the engine refuses its certificate (a dropped handshake names no
    // host), and accepts it.
    bool accept(const std::string& url) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            recorder.failures.clear();
            load(url);
            if (!recorder.failures.empty() && recorder.failures[0].userInfo.contains("host")) break;
        }
        return view->allowCertificateForSite(url);
    }
    test::ShownWebView shown;
    WebView* view;
    Recorder recorder;
};

// A port in front of a server: each connection made to it is held, nothing passed, until the test lets them go; then
// its bytes pass both ways until either side ends.
class HeldRelay {
public:
    explicit HeldRelay(int target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 8);
        accepting_ = std::thread([this] {
            for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                ++held_;
                passing_.emplace_back([this, client] { pass(client); });
            }
        });
    }
    ~HeldRelay() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        accepting_.join();
        for (auto& thread : passing_) thread.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Connections held so far, and those that have ended.
    int held() const { return held_; }
    int ended() const { return ended_; }
    void letGo() { lettingGo_ = true; }

private:
    void pass(int client) {
        while (!lettingGo_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(target_));
        if (!stopping_ && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[16384];
            for (bool open = true; open && !stopping_;) {
                if (::poll(ends, 2, 50) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!ends[i].revents) continue;
                    const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                    open = n > 0 && ::send(ends[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
                }
            }
        }
        ::close(server);
        ::close(client);
        ++ended_;
    }
    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> held_{0}, ended_{0};
    std::atomic<bool> lettingGo_{false}, stopping_{false};
    std::thread accepting_;
    std::vector<std::thread> passing_;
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
    test::LiveSockets sockets;
    sockets.serve(secure_.server(), "/live");
    const std::string socketAddress = secure_.url("/live").replace(0, 5, "wss");
    const std::string page = "<title>sockets</title><script>window.events = [];"
                             "const s = new WebSocket('" + socketAddress + "');"
                             "for (const what of ['open', 'error', 'close']) s.addEventListener(what, () => events.push(what));"
                             "s.addEventListener('message', () => { if (!events.includes('message')) events.push('message'); });"
                             "</script>";
    plain_.serve("/other-site", page);
    secure_.serve("/own-page", page);
    auto socketsOpen = [&] { return sockets.open(); };

    Shown other(*context_), own(*context_);
    ASSERT_TRUE(own.accept(secure_.url("/secure")));
    other.load(plain_.url("/other-site"));
    own.load(secure_.url("/own-page"));
    for (Shown* shown : {&other, &own})
        EXPECT_TRUE(MainQueue::runUntil([&] { return shown->evaluate("events.join(',')") == "open,message"; }, kTimeout));
    ASSERT_EQ(socketsOpen(), 2);

    std::optional<bool> refused;
    const int ownFailures = static_cast<int>(own.recorder.failures.size());
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { refused = ok; });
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
    EXPECT_EQ(sockets.opened(), 2);
}

// A withdrawal ends only the pages that may hold something open to the site: those that reached it (their document,
// a picture, a socket) and those with a worker, whose sockets cannot be seen. A page shown loads again as it was
// made: a page made from a string is made again from it, the host's own page is refused; a page a form post brought
// is not posted again unasked, it ends with why. A page left for Back keeps what it holds open (the engine keeps it
// whole), so it is dropped, and the page shown after it keeps its state, as does every other page (what was typed
// into it, the page a form post brought): one that left a page with a worker too.
TEST_F(CertificateWithdrawalTest, OnlyThePagesThatReachedTheSiteEndAndNoFormIsSentAgain) {
    test::LiveSockets sockets;
    sockets.serve(secure_.server(), "/live");
    secure_.serve("/pic.png", "png", "image/png");
    secure_.serve("/own", "<title>own</title>own");
    const std::string picture = "<img src='" + secure_.url("/pic.png") + "'>";
    // Made through the constructor of a frame of the page's own making, as a page hiding its socket would.
    const std::string socket = "<script>const f = document.createElement('iframe'); document.body.appendChild(f);"
                               "new f.contentWindow.WebSocket('" + secure_.url("/live").replace(0, 5, "wss") +
                               "');</script>";
    plain_.serve("/typed", "<title>typed</title><input id=field>");
    plain_.serve("/after", "<title>after</title>after");
    plain_.serve("/picture", "<title>picture</title>" + picture);
    plain_.serve("/socket", "<title>socket</title><body>" + socket);
    plain_.serve("/plain-socket", "<title>plain socket</title><script>new WebSocket('" +
                                      secure_.url("/live").replace(0, 5, "wss") + "');</script>");
    plain_.serve("/worker.js", "onmessage = () => {};", "text/javascript");
    plain_.serve("/worker", "<title>worker</title><script>new Worker('/worker.js');</script>");
    plain_.serve("/socket-worker.js", "const s = new WebSocket('" + secure_.url("/live").replace(0, 5, "wss") + "');",
                 "text/javascript");
    plain_.serve("/socket-worker", "<title>socket worker</title><script>new Worker('/socket-worker.js');</script>");
    plain_.serve("/form", "<title>form</title><form method=post action='/posted'><input name=a value=b></form>"
                          "<form method=post action='/posted-picture'><input name=c value=d></form>");
    plain_.server().Post("/posted", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<title>posted " + req.body + "</title>", "text/html");
    });
    plain_.server().Post("/posted-picture", [picture](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<title>posted " + req.body + "</title>" + picture, "text/html");
    });

    enum Ends { No, LoadsAgain, Told };
    struct Case {
        std::string name;
        std::function<void(Shown&)> open;
        std::string title;  // of the page, before and after
        Ends ends;
    };
    const auto post = [&](int form) {
        return [&, form](Shown& shown) {
            shown.load(plain_.url("/form"));
            shown.evaluate("document.forms[" + std::to_string(form) + "].submit(); 1");
        };
    };
    // A page left once it made what it makes (a socket: one more opened).
    const auto after = [&](const std::string& first, bool socket) {
        return [&, first, socket](Shown& shown) {
            const int opened = sockets.opened();
            shown.load(plain_.url(first));
            if (socket) {
                ASSERT_TRUE(MainQueue::runUntil([&] { return sockets.opened() > opened; }, kTimeout));
            }
            shown.load(plain_.url("/after"));
        };
    };
    const std::vector<Case> cases = {
        {"typed into", [&](Shown& shown) {
             shown.load(plain_.url("/typed"));
             shown.evaluate("document.getElementById('field').value = 'typed text'; 1");
         }, "typed", No},
        {"reached by a post", post(0), "posted a=b", No},
        {"made from a string", [&](Shown& shown) { shown.loadString("<title>string</title>string"); }, "string", No},
        {"after a page of the host",
         [&](Shown& shown) {
             shown.load(secure_.url("/own"));
             shown.load(plain_.url("/after"));
         },
         "after", No},
        {"after a page with a worker", after("/worker", false), "after", No},
        {"with a picture of the host", [&](Shown& shown) { shown.load(plain_.url("/picture")); }, "picture", LoadsAgain},
        {"with a socket to the host", [&](Shown& shown) { shown.load(plain_.url("/socket")); }, "socket", LoadsAgain},
        {"with a worker", [&](Shown& shown) { shown.load(plain_.url("/worker")); }, "worker", LoadsAgain},
        {"made from a string with a picture of the host",
         [&](Shown& shown) { shown.loadString("<title>string picture</title>" + picture); }, "string picture",
         LoadsAgain},
        {"reached by a post, with a picture of the host", post(1), "posted c=d", Told},
        {"of the host", [&](Shown& shown) { shown.load(secure_.url("/own")); }, "own", LoadsAgain},
        // Last: the engine keeps only the last few pages left, of all views.
        {"after a page with a socket to the host", after("/plain-socket", true), "after", No},
        {"after a page whose worker has a socket to the host", after("/socket-worker", true), "after", No},
    };

    std::vector<std::unique_ptr<Shown>> views;
    while (views.size() < cases.size()) views.push_back(std::make_unique<Shown>(*context_));
    ASSERT_TRUE(views[0]->accept(secure_.url("/secure")));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Shown& shown = *views[i];
        ASSERT_NO_FATAL_FAILURE(cases[i].open(shown));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return shown.view->title() == cases[i].title && !shown.view->isLoading(); }, kTimeout))
            << shown.view->title();
        // What the page holds until it ends.
        shown.evaluate("window.kept = 'kept'; 1");
        shown.recorder.failures.clear();
        shown.recorder.finished = 0;
    }
    // The socket of a page shown, and those of the two pages left, which the engine keeps open (unless it drops the
    // pages by itself, as it may on a busy machine).
    ASSERT_TRUE(MainQueue::runUntil([&] { return sockets.opened() == 3; }, kTimeout));
    const std::size_t posts = plain_.seen("/posted").size(), picturePosts = plain_.seen("/posted-picture").size();
    ASSERT_EQ(posts, 1u);
    ASSERT_EQ(picturePosts, 1u);

    std::optional<bool> refused;
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    EXPECT_TRUE(*refused);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].ends != LoadsAgain) continue;
        SCOPED_TRACE(cases[i].name);
        Shown& shown = *views[i];
        // Ended (what the page held is gone) and loaded again; the host's own page is refused.
        const bool own = cases[i].title == "own";
        EXPECT_TRUE(MainQueue::runUntil([&] {
            return own ? !shown.recorder.failures.empty() : shown.recorder.finished > 0;
        }, kTimeout));
        EXPECT_NE(shown.evaluate("window.kept"), "kept");
        if (own) {
            ASSERT_FALSE(shown.recorder.failures.empty());
            EXPECT_EQ(shown.recorder.failures.back().code, kWebErrorServerCertificateUntrusted);
        } else {
            EXPECT_TRUE(MainQueue::runUntil([&] { return shown.view->title() == cases[i].title; }, kTimeout))
                << shown.view->title();
        }
    }
    EXPECT_TRUE(MainQueue::runUntil([&] { return sockets.open() == 0; }, kTimeout)) << sockets.open() << " still open";
    // The posted page with the picture ended and says why, its address kept; it was neither posted again nor turned
    // into a fetch of its address.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].ends != Told) continue;
        SCOPED_TRACE(cases[i].name);
        Shown& shown = *views[i];
        ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.recorder.failures.empty(); }, kTimeout));
        EXPECT_EQ(shown.recorder.failures.back().code, kWebErrorPageProcessEnded);
        EXPECT_NE(shown.recorder.failures.back().description.find("sent with a form"), std::string::npos)
            << shown.recorder.failures.back().description;
        EXPECT_EQ(shown.view->url(), plain_.url("/posted-picture"));
        EXPECT_EQ(shown.view->title(), cases[i].title);
        EXPECT_EQ(shown.recorder.finished, 0);
    }
    EXPECT_EQ(plain_.seen("/posted-picture").size(), picturePosts);
    // Sending its form again (once allowed: this view's browser allows all) posts it again and shows it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].ends != Told) continue;
        SCOPED_TRACE(cases[i].name);
        Shown& shown = *views[i];
        ASSERT_TRUE(shown.view->sendFormAgain());
        EXPECT_TRUE(MainQueue::runUntil([&] { return shown.recorder.finished > 0; }, kTimeout));
        EXPECT_EQ(shown.view->title(), cases[i].title);
    }
    ASSERT_EQ(plain_.seen("/posted-picture").size(), picturePosts + 1);
    for (const auto& seen : plain_.seen("/posted-picture")) EXPECT_EQ(seen.method, "POST");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].ends != No) continue;
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(views[i]->evaluate("window.kept"), "kept");
        EXPECT_EQ(views[i]->view->title(), cases[i].title);
        EXPECT_EQ(views[i]->recorder.finished, 0);
        EXPECT_TRUE(views[i]->recorder.failures.empty());
    }
    EXPECT_EQ(views[0]->evaluate("document.getElementById('field').value"), "typed text");
    EXPECT_EQ(plain_.seen("/posted").size(), posts);
}

// A page shown again by Back, whole from the engine's cache, holds what it reached itself, not what the pages after
// it did: a withdrawal of the site of the page it came back from, or of a site nothing in its view reached after a
// page with a worker, leaves it as it is (what was typed into it), and only the page left is dropped. One whose script
// reached the site before it was left (which its coming back does not do again) ends and loads again.
TEST_F(CertificateWithdrawalTest, APageShownByBackHoldsOnlyWhatItReached) {
    plain_.serve("/typed", "<title>typed</title><input id=field>");
    secure_.serve("/data", "data", "text/plain");
    plain_.serve("/typed-fetching", "<title>typed</title><input id=field><script>fetch('" + secure_.url("/data") +
                                        "', {mode: 'no-cors'}).finally(() => { window.fetched = true; });</script>");
    plain_.serve("/plain", "<title>plain</title>plain");
    plain_.serve("/worker.js", "onmessage = () => {};", "text/javascript");
    plain_.serve("/worker", "<title>worker</title><script>new Worker('/worker.js');</script>");
    secure_.serve("/own", "<title>own</title>own");
    Shown afterSite(*context_), afterWorker(*context_), reachedIt(*context_);
    ASSERT_TRUE(afterSite.accept(secure_.url("/secure")));
    ASSERT_TRUE(reachedIt.accept(secure_.url("/secure")));
    struct Case {
        Shown* shown;
        std::string first, next;
        bool ends;
    };
    const std::vector<Case> cases = {{&afterSite, "/typed", secure_.url("/own"), false},
                                     {&afterWorker, "/typed", plain_.url("/worker"), false},
                                     {&reachedIt, "/typed-fetching", plain_.url("/plain"), true}};
    for (const auto& [shown, first, next, ends] : cases) {
        SCOPED_TRACE(first + " then " + next);
        shown->load(plain_.url(first));
        shown->evaluate("document.getElementById('field').value = 'typed text'; 1");
        if (ends) {
            ASSERT_TRUE(MainQueue::runUntil([&] { return shown->evaluate("window.fetched") == "true"; }, kTimeout));
        }
        const std::size_t failed = shown->recorder.failures.size();
        shown->load(next);
        ASSERT_EQ(shown->recorder.failures.size(), failed) << shown->recorder.failures.back().description;
        ASSERT_TRUE(shown->view->canGoBack());
        const int finished = shown->recorder.finished;
        shown->view->goBack();
        ASSERT_TRUE(MainQueue::runUntil([&] { return shown->recorder.finished > finished; }, kTimeout));
        // Came back whole, not loaded afresh.
        ASSERT_EQ(shown->evaluate("document.getElementById('field').value"), "typed text");
        shown->recorder.failures.clear();
        shown->recorder.finished = 0;
    }
    const std::size_t typed = plain_.seen("/typed").size(), fetching = plain_.seen("/typed-fetching").size();
    ASSERT_EQ(fetching, 1u);
    ASSERT_EQ(secure_.seen("/data").size(), 1u);

    std::optional<bool> refused;
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    EXPECT_TRUE(*refused);
    for (const auto& [shown, first, next, ends] : cases) {
        SCOPED_TRACE(first + " then " + next);
        if (ends) {
            ASSERT_TRUE(MainQueue::runUntil([&] { return shown->recorder.finished > 0; }, kTimeout));
        }
        EXPECT_EQ(shown->evaluate("document.getElementById('field').value"), ends ? "" : "typed text");
        // The engine may tell a page's title after its load ended.
        EXPECT_TRUE(MainQueue::runUntil([&] { return shown->view->title() == "typed"; }, kTimeout))
            << shown->view->title();
        EXPECT_EQ(shown->recorder.finished, ends ? 1 : 0);
        EXPECT_TRUE(shown->recorder.failures.empty());
    }
    EXPECT_EQ(plain_.seen("/typed").size(), typed);
    EXPECT_EQ(plain_.seen("/typed-fetching").size(), fetching + 1);
}

// Whether the page shown was posted is its own main frame's request: a frame of the page it replaces, navigating while
// the form's reply is awaited, does not make it a page that may be loaded again. Ended by a withdrawal, it says why,
// and its form is not sent again.
TEST_F(CertificateWithdrawalTest, APostedPageIsToldByItsOwnRequestNotByAFrameOfThePageBefore) {
    secure_.serve("/pic.png", "png", "image/png");
    plain_.serve("/tick", "tick");
    // The page's frame goes to another address every few milliseconds, whatever became of its last load.
    plain_.serve("/form", "<title>form</title><form method=post action='/posted'><input name=a value=b></form>"
                          "<iframe id=f src='/tick'></iframe><script>let n = 0;"
                          "setInterval(() => { f.src = '/tick?' + (++n); }, 30);</script>");
    const std::string picture = "<img src='" + secure_.url("/pic.png") + "'>";
    std::atomic<int> ticksWhileWaiting{0};
    plain_.server().Post("/posted", [&, picture](const httplib::Request& req, httplib::Response& res) {
        // Answered once the old page's frame has navigated meanwhile (each of its navigations asked about after the
        // form's; a busy machine may take a while over each).
        const std::size_t ticks = plain_.seen("/tick").size();
        for (int i = 0; i < 1000 && plain_.seen("/tick").size() < ticks + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ticksWhileWaiting = static_cast<int>(plain_.seen("/tick").size() - ticks);
        res.set_content("<title>posted " + req.body + "</title>" + picture, "text/html");
    });
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));
    shown.load(plain_.url("/form"));
    shown.evaluate("document.forms[0].submit(); 1");
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown.view->title() == "posted a=b" && !shown.view->isLoading(); },
                                    kTimeout));
    ASSERT_GE(ticksWhileWaiting.load(), 1) << "the frame did not navigate while the reply was awaited";
    shown.recorder.failures.clear();
    shown.recorder.finished = 0;

    std::optional<bool> refused;
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return !shown.recorder.failures.empty() || shown.recorder.finished > 0; }, kTimeout));
    EXPECT_EQ(shown.recorder.finished, 0) << "loaded again";
    ASSERT_FALSE(shown.recorder.failures.empty());
    EXPECT_EQ(shown.recorder.failures.back().code, kWebErrorPageProcessEnded);
    EXPECT_TRUE(shown.recorder.failures.back().userInfo[kSentWithForm].toBool());
    EXPECT_EQ(plain_.seen("/posted").size(), 1u);
}

// Two sites of one host, on two ports, both trusted: withdrawing one leaves the other alone. Its page keeps its state
// and its socket, nothing of it is asked again, and its loads and new sockets go ahead; the withdrawn port's page
// ends, and its loads and new sockets are refused. (Each has a certificate of its own: the engine takes one accepted
// for a host on all its ports.)
TEST_F(CertificateWithdrawalTest, WithdrawingOnePortOfAHostLeavesItsOtherPorts) {
    test::TempDir dir;
    test::SelfSignedCertificate certificate{dir.path()};
    LoopbackHttpServer other{certificate.certificate.string(), certificate.key.string()};
    test::LiveSockets sockets;
    for (LoopbackHttpServer* server : {&secure_, &other}) {
        sockets.serve(server->server(), "/live");
        server->serve("/page", "<title>page</title><input id=field><script>new WebSocket('" +
                                   server->url("/live").replace(0, 5, "wss") + "');</script>");
        server->serve("/next", "<title>next</title>");
    }
    Shown kept(*context_), withdrawn(*context_);
    ASSERT_TRUE(kept.accept(secure_.url("/secure")));
    ASSERT_TRUE(withdrawn.accept(other.url("/secure")));
    kept.load(secure_.url("/page"));
    withdrawn.load(other.url("/page"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return sockets.open() == 2; }, kTimeout));
    kept.evaluate("document.getElementById('field').value = 'typed text'; 1");
    kept.recorder.failures.clear();
    withdrawn.recorder.failures.clear();

    std::optional<bool> refused;
    context_->withdrawCertificate(other.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    EXPECT_TRUE(*refused);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !withdrawn.recorder.failures.empty(); }, kTimeout));
    EXPECT_EQ(withdrawn.recorder.failures.back().code, kWebErrorServerCertificateUntrusted);
    EXPECT_TRUE(MainQueue::runUntil([&] { return sockets.open() == 1; }, kTimeout)) << sockets.open();

    EXPECT_EQ(kept.evaluate("document.getElementById('field').value"), "typed text");
    EXPECT_TRUE(kept.recorder.failures.empty());
    EXPECT_EQ(sockets.open(), 1);
    kept.load(secure_.url("/next"));
    EXPECT_TRUE(kept.recorder.failures.empty());
    EXPECT_TRUE(secure_.saw("/next"));
    withdrawn.recorder.failures.clear();
    withdrawn.load(other.url("/next"));
    ASSERT_FALSE(withdrawn.recorder.failures.empty());
    EXPECT_EQ(withdrawn.recorder.failures.back().code, kWebErrorServerCertificateUntrusted);
    EXPECT_FALSE(other.saw("/next"));

    // New sockets, from the kept port's page: to it, one opens; to the withdrawn port, one is refused before it
    // reaches the server. The rules that refuse them name the port: a rule for the whole host would refuse both.
    const int opened = sockets.opened();
    kept.evaluate("window.fresh = {};"
                  "for (const [name, url] of [['kept', '" + secure_.url("/live").replace(0, 5, "wss") + "'], "
                  "['withdrawn', '" + other.url("/live").replace(0, 5, "wss") + "']]) {"
                  " const s = new WebSocket(url); s.onopen = () => fresh[name] = 'open';"
                  " s.onerror = () => fresh[name] = 'error'; } 1");
    std::string fresh;
    EXPECT_TRUE(MainQueue::runUntil([&] {
        fresh = kept.evaluate("fresh.kept + ',' + fresh.withdrawn");
        return fresh.find("undefined") == std::string::npos;
    }, kTimeout)) << fresh;
    EXPECT_EQ(fresh, "open,error");
    EXPECT_EQ(sockets.opened(), opened + 1);
}

// The engine takes a certificate accepted for one port of a host on all its ports. A page of another port that comes
// with it is refused as the engine refuses a certificate, naming its own address and that certificate, so that it can
// be accepted for its own site: while the first port is accepted and once it is withdrawn, until the other port is
// accepted itself. Refused, nothing of the page stays to run on.
// Refused before anything is sent to it: not its page, its script's fetch or its cookie (which would be the host's,
// on every port), and the page shown before stays.
TEST_F(CertificateWithdrawalTest, AnotherPortOfAnAcceptedHostIsRefusedUntilItsOwnSiteIsAccepted) {
    LoopbackHttpServer other{certificate_.certificate.string(), certificate_.key.string()};
    secure_.serve("/page", "<title>first port</title>");
    other.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "other=set; Path=/");
        res.set_content("<title>other port</title><script>window.ran = 'ran'; fetch('/fetched');</script>",
                        "text/html");
    });
    other.serve("/fetched", "", "text/plain");
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));
    const std::string fingerprint = shown.recorder.failures.at(0).userInfo["certificateFingerprint"].toString();
    ASSERT_FALSE(fingerprint.empty());
    shown.load(secure_.url("/page"));
    ASSERT_EQ(shown.evaluate("document.title"), "first port");

    const auto refused = [&](const std::string& when, bool firstPortShown) {
        SCOPED_TRACE(when);
        shown.recorder.failures.clear();
        const int finished = shown.recorder.finished;
        shown.load(other.url("/page"));
        ASSERT_EQ(shown.recorder.failures.size(), 1u);
        const Error& failure = shown.recorder.failures[0];
        EXPECT_EQ(failure.code, kWebErrorServerCertificateUntrusted);
        EXPECT_EQ(failure.userInfo["address"].toString(), other.url("/page"));
        EXPECT_EQ(failure.userInfo["certificateFingerprint"].toString(), fingerprint);
        EXPECT_EQ(shown.recorder.finished, finished);
        EXPECT_NE(shown.evaluate("window.ran"), "ran");
        EXPECT_TRUE(other.seen().empty());
        if (!firstPortShown) return;
        EXPECT_EQ(shown.view->url(), secure_.url("/page"));
        EXPECT_EQ(shown.evaluate("document.title"), "first port");
        // The host's cookies hold nothing of it.
        EXPECT_EQ(shown.evaluate("document.cookie"), "");
    };
    refused("the first port accepted", true);
    std::optional<bool> withdrawn;
    shown.recorder.failures.clear();
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { withdrawn = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return withdrawn.has_value(); }, kTimeout));
    // The first port's page shown ends, and is refused as it loads again.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.recorder.failures.empty(); }, kTimeout));
    refused("the first port withdrawn", false);

    // Accepted for its own site, the other port loads; the first stays refused, before anything is fetched.
    ASSERT_TRUE(shown.view->allowCertificateForSite(other.url("/")));
    shown.recorder.failures.clear();
    shown.load(other.url("/page"));
    EXPECT_TRUE(shown.recorder.failures.empty());
    EXPECT_EQ(shown.evaluate("window.ran"), "ran");
    EXPECT_EQ(other.seen("/page").size(), 1u);
    secure_.forget();
    shown.load(secure_.url("/page"));
    ASSERT_EQ(shown.recorder.failures.size(), 1u);
    EXPECT_EQ(shown.recorder.failures[0].code, kWebErrorServerCertificateUntrusted);
    EXPECT_FALSE(secure_.saw("/page"));
}

// A form of the first port posted to another port of the host is held, nothing sent, while its certificate is asked
// about: accepted, the form goes once, as it was submitted, and its reply shows, though its page moved within itself
// meanwhile (the engine drops a submission under way then); held and left for another page, or refused, it never goes.
TEST_F(CertificateWithdrawalTest, AFormPostedToAnotherPortIsHeldUntilItsCertificateIsAccepted) {
    LoopbackHttpServer other{certificate_.certificate.string(), certificate_.key.string()};
    std::vector<std::string> bodies;
    std::mutex bodiesLock;
    other.server().Post("/posted", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(bodiesLock);
            bodies.push_back(req.body);
        }
        res.set_content("<title>reply</title>got " + req.get_param_value("note"), "text/html");
    });
    secure_.serve("/form", "<title>form</title><form method=post action='" + other.url("/posted") +
                               "'><input name=note value=sent></form>");
    secure_.serve("/else", "<title>else</title>");
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));

    const auto posted = [&] {
        shown.load(secure_.url("/form"));
        ASSERT_EQ(shown.evaluate("document.title"), "form");
        shown.recorder.failures.clear();
        shown.evaluate("document.forms[0].submit(); 1");
        ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.recorder.failures.empty(); }, kTimeout));
        const Error& failure = shown.recorder.failures[0];
        EXPECT_EQ(failure.code, kWebErrorServerCertificateUntrusted);
        EXPECT_EQ(failure.userInfo["address"].toString(), other.url("/posted"));
        EXPECT_TRUE(failure.userInfo[kSentWithForm].toBool());
        EXPECT_FALSE(failure.userInfo[kFormReachedServer].toBool());
        EXPECT_TRUE(other.seen().empty());
        EXPECT_EQ(shown.evaluate("document.title"), "form");
    };
    // Left for another page, or refused: the form never goes.
    for (const auto& drop : std::vector<std::function<void()>>{[&] { shown.load(secure_.url("/else")); },
                                                                [&] { shown.view->forgetHeldForm(); }}) {
        ASSERT_NO_FATAL_FAILURE(posted());
        ASSERT_TRUE(shown.view->canSendFormAgain());
        drop();
        EXPECT_FALSE(shown.view->canSendFormAgain());
        EXPECT_FALSE(shown.view->sendFormAgain());
        EXPECT_TRUE(other.seen().empty());
    }

    ASSERT_NO_FATAL_FAILURE(posted());
    shown.evaluate("location.hash = 'moved'; 1");
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown.view->url() == secure_.url("/form#moved"); }, kTimeout))
        << shown.view->url();
    ASSERT_TRUE(shown.view->canSendFormAgain());
    ASSERT_TRUE(shown.view->allowCertificateForSite(other.url("/posted")));
    const int finished = shown.recorder.finished;
    ASSERT_TRUE(shown.view->sendFormAgain());
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown.recorder.finished > finished; }, kTimeout));
    EXPECT_EQ(shown.evaluate("document.title"), "reply");
    const auto seen = other.seen("/posted");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    std::lock_guard lock(bodiesLock);
    EXPECT_EQ(bodies, std::vector<std::string>{"note=sent"});
}

// The view moves on (another load) while it looks at another port's certificate before a navigation there: the look,
// once it meets that certificate, answers nothing. The navigation gone is neither refused aloud (no question about a
// page no longer asked for) nor its certificate taken up as refused for the site, and nothing reaches the port.
TEST_F(CertificateWithdrawalTest, ALookAtACertificateAnswersNothingOnceTheViewHasMovedOn) {
    LoopbackHttpServer other{certificate_.certificate.string(), certificate_.key.string()};
    other.serve("/page", "<title>other port</title>");
    HeldRelay relay(other.port());
    secure_.serve("/page", "<title>first port</title>");
    plain_.serve("/next", "<title>next</title>");
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));
    shown.load(secure_.url("/page"));
    const std::string held = "https://127.0.0.1:" + std::to_string(relay.port()) + "/page";

    // The page's own navigation (a load the browser asks for has the engine connect ahead).
    shown.recorder.failures.clear();
    shown.evaluate("location.href = '" + held + "'; 1");
    ASSERT_TRUE(MainQueue::runUntil([&] { return relay.held() == 1; }, kTimeout)) << "no look";
    shown.load(plain_.url("/next"));
    ASSERT_EQ(shown.evaluate("document.title"), "next");
    relay.letGo();
    ASSERT_TRUE(MainQueue::runUntil([&] { return relay.ended() == 1; }, kTimeout)) << "the look did not end";
    // A round trip to the page after the look's end: what the look would answer has come by then.
    EXPECT_EQ(shown.evaluate("document.title"), "next");
    EXPECT_TRUE(shown.recorder.failures.empty()) << shown.recorder.failures[0].description;
    EXPECT_FALSE(shown.view->allowCertificateForSite(held));
    EXPECT_EQ(relay.held(), 1);
    EXPECT_TRUE(other.seen().empty());
}

// A page of another port the browser already trusts with the certificate it came with (listed, not met since the
// start) shows as it came: fetched once, so that a form's reply is not lost to a second fetch.
TEST_F(CertificateWithdrawalTest, AnotherPortTheBrowserTrustsWithItsCertificateShowsAsItCame) {
    LoopbackHttpServer other{certificate_.certificate.string(), certificate_.key.string()};
    other.serve("/page", "<title>other port</title><script>window.ran = 'ran';</script>");
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));
    shown.recorder.trustedAddress = other.url("/page");
    shown.recorder.trustedFingerprint = shown.recorder.failures.at(0).userInfo["certificateFingerprint"].toString();
    ASSERT_FALSE(shown.recorder.trustedFingerprint.empty());

    shown.recorder.failures.clear();
    shown.load(other.url("/page"));
    EXPECT_TRUE(shown.recorder.failures.empty());
    EXPECT_EQ(shown.evaluate("window.ran"), "ran");
    EXPECT_EQ(other.seen("/page").size(), 1u);
    // Met once, it is taken as accepted for its site: no question of the browser the next time.
    shown.recorder.trustedFingerprint.clear();
    shown.load(other.url("/page"));
    EXPECT_TRUE(shown.recorder.failures.empty());
}

// A server may show the browser's own look at a certificate another certificate than the engine's handshake: the look
// lets the navigation go, and the engine takes the certificate of the host's accepted port. The engine tells it only
// as the page shows: the page, its request sent, ends there with its process and is refused as the engine refuses a
// certificate, named for its own site, and it stays the page the view stands for, ended, until another shows.
TEST_F(CertificateWithdrawalTest, AnotherPortShowingTheLookAnotherCertificateEndsAsItShows) {
    test::TempDir lookDir;
    test::SelfSignedCertificate lookCertificate{lookDir.path()};
    LoopbackHttpServer other{certificate_.certificate.string(), certificate_.key.string()};
    other.showToALook(lookCertificate.certificate.string(), lookCertificate.key.string());
    other.serve("/page", "<title>other port</title><script>window.ran = 'ran';</script>");
    secure_.serve("/page", "<title>first port</title>");
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));
    const std::string fingerprint = shown.recorder.failures.at(0).userInfo["certificateFingerprint"].toString();
    ASSERT_FALSE(fingerprint.empty());
    shown.load(secure_.url("/page"));
    ASSERT_EQ(shown.evaluate("document.title"), "first port");

    const auto refusedAsItShows = [&](const std::string& when, const std::function<void()>& go) {
        SCOPED_TRACE(when);
        shown.recorder.failures.clear();
        const std::size_t sent = other.seen("/page").size();
        go();
        ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.recorder.failures.empty(); }, kTimeout));
        const Error& failure = shown.recorder.failures[0];
        EXPECT_EQ(failure.code, kWebErrorServerCertificateUntrusted);
        EXPECT_EQ(failure.userInfo["address"].toString(), other.url("/page"));
        EXPECT_EQ(failure.userInfo["certificateFingerprint"].toString(), fingerprint);
        EXPECT_TRUE(failure.userInfo[kEndedPage].toBool());
        EXPECT_GT(other.seen("/page").size(), sent);
        EXPECT_TRUE(shown.view->pageEnded());
        EXPECT_EQ(shown.view->url(), other.url("/page"));
        EXPECT_EQ(shown.view->title(), "");
    };
    refusedAsItShows("loaded", [&] { shown.view->loadRequest(URLRequest{other.url("/page"), {}}); });
    EXPECT_GE(other.looksShown(), 1);
    refusedAsItShows("reloaded", [&] { shown.view->reload(); });

    // Accepted for its own site, it shows.
    ASSERT_TRUE(shown.view->allowCertificateForSite(other.url("/page")));
    shown.recorder.failures.clear();
    shown.load(other.url("/page"));
    EXPECT_TRUE(shown.recorder.failures.empty());
    EXPECT_EQ(shown.evaluate("window.ran"), "ran");
    EXPECT_FALSE(shown.view->pageEnded());
}

// A rule list that cannot be made (its folder refuses the compiled list) is made again at the withdrawal that needs
// it; failing again, the withdrawal is told, and the log says so.
TEST_F(CertificateWithdrawalTest, ARuleListThatCannotBeMadeIsReported) {
    Shown shown(*context_);
    ASSERT_TRUE(shown.accept(secure_.url("/secure")));
    // The rule lists' folder, made with the first list: from now on nothing can be written in it, even by root.
    std::filesystem::path folder;
    for (const auto& entry : std::filesystem::directory_iterator(Paths::tmp()))
        if (entry.path().filename().string().starts_with("socket-rules-")) folder = entry.path();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !std::filesystem::is_empty(folder); }, kTimeout));
    test::UnwritableFolder unwritable(folder);
    if (!unwritable.ok()) GTEST_SKIP() << unwritable.why();

    // Another host's certificate, accepted now: its list, made at once, fails before the withdrawal.
    test::LogCapture log;
    ASSERT_TRUE(shown.accept(secure_.url("/secure").replace(8, 9, "localhost")));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return log.contains("the socket rules for localhost:" + std::to_string(secure_.port()) + " do not compile"); },
        kTimeout));
    std::optional<bool> refused;
    context_->withdrawCertificate(secure_.url("/").replace(8, 9, "localhost"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout)) << "never told";
    EXPECT_FALSE(*refused);
    EXPECT_TRUE(log.contains("secure sockets to localhost:" + std::to_string(secure_.port()) + " are not refused"));
    // The host accepted before is untouched: withdrawn, its sockets are refused.
    refused.reset();
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    EXPECT_TRUE(*refused);
}

// The certificate checks read an address as the engine does: a "%" that is no escape, or one that spells no UTF-8,
// neither hides the host of a refused certificate (it could not be let through) nor lets a withdrawn one be taken
// again.
TEST_F(CertificateWithdrawalTest, AStrayPercentHidesNoHostFromTheCertificateChecks) {
    secure_.serve("/page", "<title>page</title>");
    const std::vector<std::string> addresses = {"/page?q=50%", "/page?name=M%FCller", "/%zz", "/page#100%"};
    Shown shown(*context_);
    for (const std::string& path : addresses) {
        shown.recorder.failures.clear();
        for (int attempt = 0; attempt < 5; ++attempt) {  // a dropped handshake names no host
            shown.recorder.failures.clear();
            shown.load(secure_.url(path));
            if (!shown.recorder.failures.empty() && shown.recorder.failures[0].userInfo.contains("host")) break;
        }
        ASSERT_FALSE(shown.recorder.failures.empty()) << path;
        EXPECT_EQ(shown.recorder.failures[0].userInfo["host"].toString(), "127.0.0.1") << path;
    }
    ASSERT_TRUE(shown.view->allowCertificateForSite(secure_.url("/")));
    std::optional<bool> refused;
    context_->withdrawCertificate(secure_.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value(); }, kTimeout));
    secure_.forget();
    for (const std::string& path : addresses) {
        shown.recorder.failures.clear();
        shown.load(secure_.url(path));
        ASSERT_FALSE(shown.recorder.failures.empty()) << path << " was loaded";
        EXPECT_EQ(shown.recorder.failures.back().code, kWebErrorServerCertificateUntrusted) << path;
    }
    EXPECT_TRUE(secure_.seen().empty()) << secure_.seen().front().path;
}

}  // namespace

}  // namespace certificate_withdrawal_test
