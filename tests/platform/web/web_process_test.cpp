// A page process that dies under the web view, on the real engine: its own program, since it kills processes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebContext.h"

namespace web_process_test {
using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = quiven::test::kWait;

struct Recorder : WebViewDelegate {
    int finished = 0;
    std::vector<Error> failures;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error& e) override { failures.push_back(e); }
};

struct Engine {
    Engine() {
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context = std::make_unique<WebContext>(configuration);
        view = context->createWebView();
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 800, 600);
        gtk_window_set_child(window, view->nativeWidget());
        gtk_window_present(window);
        view->setDelegate(&recorder);
    }
    ~Engine() {
        view->setDelegate(nullptr);
        view.reset();
        gtk_window_destroy(window);
    }
    std::unique_ptr<WebContext> context;
    std::unique_ptr<WebView> view;
    GtkWindow* window;
    Recorder recorder;
};

// Kills this program's page processes the way the system's memory killer does.
int killPageProcesses() {
    auto parentOf = [](pid_t pid) -> std::pair<pid_t, std::string> {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return {0, {}};
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        return {ppid, line.substr(open + 1, close - open - 1)};
    };
    int killed = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        auto [ppid, comm] = parentOf(pid);
        if (!comm.starts_with("WebKitWebProces")) continue;
        while (ppid > 1 && ppid != getpid()) ppid = parentOf(ppid).first;
        if (ppid == getpid() && ::kill(pid, SIGKILL) == 0) ++killed;
    }
    return killed;
}

// A page whose process is killed starts again in a new process once; killed again, before or after it shows, it is
// not started a third time: the browser hears of it, and the view keeps the page's address and title over the dead
// page, until the browser asks for a load, after which the page may start again once more.
TEST(WebProcessTest, APageWhoseProcessIsKilledStartsAgainOnceUntilTheBrowserLoads) {
    Engine e;
    LoopbackHttpServer server_;
    Recorder& recorder_ = e.recorder;
    WebView* view_ = e.view.get();
    auto release = std::make_shared<std::atomic<bool>>(false);
    server_.server().Get("/held", [release](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 4000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("<title>held</title>back", "text/html");
    });
    auto requests = [&] { return server_.seen("/held").size(); };
    const auto shown = [&](std::size_t asked) {
        const int finished = recorder_.finished;
        ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
        EXPECT_EQ(requests(), asked);
        EXPECT_FALSE(view_->pageEnded());
        EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "held"; }, kTimeout)) << view_->title();
    };
    const auto endedForGood = [&](std::size_t asked) {
        recorder_.failures.clear();
        ASSERT_GT(killPageProcesses(), 0);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder_.failures.empty(); }, kTimeout))
            << "started again: " << requests() << " requests";
        EXPECT_EQ(recorder_.failures[0].code, kWebErrorPageProcessEnded);
        EXPECT_EQ(requests(), asked);
        EXPECT_TRUE(view_->pageEnded());
        EXPECT_EQ(view_->url(), server_.url("/held"));
        EXPECT_EQ(view_->title(), "held");
    };

    // Killed while its first load waits for the server: the view asks again, in a new process; the page shows.
    view_->loadRequest(URLRequest{server_.url("/held"), {}});
    ASSERT_TRUE(MainQueue::runUntil([&] { return requests() == 1; }, kTimeout));
    ASSERT_GT(killPageProcesses(), 0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return requests() == 2; }, kTimeout));
    *release = true;
    ASSERT_NO_FATAL_FAILURE(shown(2));
    EXPECT_TRUE(recorder_.failures.empty());
    // Killed again once it shows: it is not started a third time.
    ASSERT_NO_FATAL_FAILURE(endedForGood(2));

    // The browser's reload starts it in a new process; killed then, it starts again once, and no more.
    view_->reload();
    ASSERT_NO_FATAL_FAILURE(shown(3));
    ASSERT_GT(killPageProcesses(), 0);
    ASSERT_NO_FATAL_FAILURE(shown(4));
    ASSERT_NO_FATAL_FAILURE(endedForGood(4));
    EXPECT_EQ(recorder_.failures.size(), 1u);
}

}  // namespace

}  // namespace web_process_test
