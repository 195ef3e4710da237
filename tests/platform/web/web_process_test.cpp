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

TEST(WebProcessTest, APageWhoseProcessIsKilledStartsAgainOnceThenFails) {
    Engine e;
    LoopbackHttpServer server_;
    Recorder& recorder_ = e.recorder;
    WebView* view_ = e.view.get();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto answered = std::make_shared<std::atomic<int>>(0);
    server_.server().Get("/held", [release, answered](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 4000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++*answered;
        res.set_content("<title>held</title>back", "text/html");
    });
    auto requests = [&] { return server_.seen("/held").size(); };

    // Killed while its first load waits for the server: the view asks again, in a new process.
    view_->loadRequest(URLRequest{server_.url("/held"), {}});
    ASSERT_TRUE(MainQueue::runUntil([&] { return requests() == 1; }, kTimeout));
    ASSERT_GT(killPageProcesses(), 0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return requests() == 2; }, kTimeout));
    *release = true;
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished == 1; }, kTimeout));
    EXPECT_TRUE(recorder_.failures.empty());
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "held"; }, kTimeout)) << view_->title();

    // A shown page is reloaded; killed again before that reload ends, the browser hears of it instead of a blank view.
    *release = false;
    ASSERT_GT(killPageProcesses(), 0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return requests() == 3; }, kTimeout));
    ASSERT_GT(killPageProcesses(), 0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder_.failures.empty(); }, kTimeout));
    EXPECT_EQ(recorder_.failures[0].code, kWebErrorPageProcessEnded);
    EXPECT_EQ(requests(), 3u);
    *release = true;
    // The browser's next load works in a new process.
    server_.serve("/after", "<title>after</title>");
    const int finished = recorder_.finished;
    view_->loadRequest(URLRequest{server_.url("/after"), {}});
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
    EXPECT_EQ(recorder_.failures.size(), 1u);
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "after"; }, kTimeout)) << view_->title();
}

}  // namespace

}  // namespace web_process_test
