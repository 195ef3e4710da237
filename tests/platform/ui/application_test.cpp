// The application object: launch order, life-cycle transitions, and the hand-over of URLs from a second start
// (a real second process) to the running instance.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace quiven {
namespace {

using ApplicationTest = test::UiTest;

struct Recorder : ApplicationDelegate {
    std::vector<std::string> calls;
    void applicationDidFinishLaunching(Application&) override { calls.push_back("launched"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
    void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning(Application&) override { calls.push_back("memory"); }
    bool applicationOpenURL(Application&, const std::string& url, const std::string&) override {
        calls.push_back("open " + url);
        return true;
    }
    void applicationOpenAddress(Application&, const std::string& address) override {
        calls.push_back("address " + address);
    }
};

struct ChildRun {
    bool done = false;
    int status = -1;
    std::string output;
};

// Starts the second instance with the arguments and collects its exit status and output.
void startSecondInstance(const std::vector<std::string>& arguments, ChildRun& run) {
    std::vector<const char*> argv{SECOND_INSTANCE};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    ASSERT_TRUE(process) << (error ? error->message : "");
    g_subprocess_communicate_utf8_async(process, nullptr, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<ChildRun*>(data);
        char* out = nullptr;
        auto* p = G_SUBPROCESS(source);
        if (g_subprocess_communicate_utf8_finish(p, result, &out, nullptr, nullptr)) {
            r->output = out ? out : "";
            g_free(out);
        }
        g_subprocess_wait(p, nullptr, nullptr);
        r->status = g_subprocess_get_exit_status(p);
        r->done = true;
        g_object_unref(p);
    }, &run);
}

TEST_F(ApplicationTest, SecondStartHandsItsURLsToTheRunningInstance) {
    Application& app = Application::sharedApplication();
    app.setURLSchemes({"quiven", "fb418605937214quiven"});
    Recorder recorder;
    app.setDelegate(&recorder);

    // A socket file left behind by an instance that crashed does not stop a new one.
    test::writeFile(app.socketPath(), "stale");
    ASSERT_EQ(app.claimSingleInstance({}), Application::Instance::First);
    EXPECT_EQ(std::filesystem::status(app.socketPath()).type(), std::filesystem::file_type::socket);
    EXPECT_EQ(std::filesystem::status(app.socketPath()).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);

    // The launch itself delivers the application URLs among its arguments, then the application is active.
    if (!app.isLaunched()) {
        app.launch({"--verbose", "quiven://http//example.org/a"});
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"launched", "open quiven://http//example.org/a", "active"}));
    }
    recorder.calls.clear();

    ChildRun second;
    startSecondInstance({"QUIVEN://example.org/page", "fb418605937214quiven://authorize#access_token=x",
                         "http://not-a-scheme-url.example/"},
                        second);
    ASSERT_TRUE(waitFor([&] { return second.done; }, 20));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");  // it did not launch a second browser
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open QUIVEN://example.org/page",
                                                        "open fb418605937214quiven://authorize#access_token=x",
                                                        "address http://not-a-scheme-url.example/"}));

    // Without a URL the second start only asks the running one to come forward.
    recorder.calls.clear();
    ChildRun plain;
    startSecondInstance({}, plain);
    ASSERT_TRUE(waitFor([&] { return plain.done; }, 20));
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(recorder.calls.empty());
    app.setDelegate(nullptr);
}

// A browser that holds the lock but cannot be reached (stuck before it listens, or its socket gone): a second start
// says so and fails instead of ending as if it had handed its address over.
TEST_F(ApplicationTest, ASecondStartThatCannotReachTheRunningOneSaysWhy) {
    test::TempDir home;
    const std::string lock = (home.path() / (Application::sharedApplication().appId() + ".lock")).string();
    int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
    g_subprocess_launcher_setenv(launcher, "QUIVEN_HOME", home.path().c_str(), TRUE);
    const char* argv[] = {SECOND_INSTANCE, "http://127.0.0.1:9/page.html", nullptr};
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &error);
    g_object_unref(launcher);
    ASSERT_TRUE(process) << (error ? error->message : "");
    char* out = nullptr;
    ASSERT_TRUE(g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, nullptr, nullptr));
    const std::string said = out ? out : "";
    g_free(out);
    g_subprocess_wait(process, nullptr, nullptr);
    EXPECT_NE(g_subprocess_get_exit_status(process), 0) << said;
    g_object_unref(process);
    EXPECT_NE(said.find("cannot be reached"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was handed over"), std::string::npos) << said;
    EXPECT_EQ(said.find("launched"), std::string::npos) << "no second browser runs beside the first";
    ::close(held);
}

TEST_F(ApplicationTest, ForeignWritersAreLimitedAndMalformedLinesIgnored) {
    Application& app = Application::sharedApplication();
    app.setURLSchemes({"quiven"});
    Recorder recorder;
    app.setDelegate(&recorder);
    ASSERT_EQ(app.claimSingleInstance({}), Application::Instance::First);
    if (!app.isLaunched()) app.launch();
    recorder.calls.clear();

    // A peer writing by hand: only "open" lines with an application URL count; an oversized message is dropped.
    auto send = [&](const std::string& message) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, app.socketPath().c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
        ::shutdown(fd, SHUT_WR);
        std::string reply;
        bool done = false;
        waitFor([&] {
            char buffer[8];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
            done = n == 0;
            return done;
        });
        ::close(fd);
        return reply;
    };
    EXPECT_EQ(send("open javascript:alert(1)\nrun rm -rf /\naddress -x\naddress quiven://a.example/\n"
                   "open quiven://ok.example/\n"),
              "ok\n");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open quiven://ok.example/"}));
    EXPECT_EQ(send("open quiven://" + std::string(70 * 1024, 'a') + "\n"), "");
    EXPECT_EQ(recorder.calls.size(), 1u);
    app.setDelegate(nullptr);
}

TEST_F(ApplicationTest, LifeCycleEventsFollowTheStateTheApplicationIsIn) {
    Application& app = Application::sharedApplication();
    Recorder recorder;
    app.setDelegate(&recorder);
    if (!app.isLaunched()) app.launch();
    recorder.calls.clear();
    ASSERT_EQ(app.applicationState(), Application::State::Active);

    struct Step {
        void (Application::*event)();
        std::vector<std::string> calls;
        Application::State state;
    };
    const Step steps[] = {
        {&Application::resignActive, {"resign"}, Application::State::Inactive},
        {&Application::resignActive, {}, Application::State::Inactive},
        {&Application::becomeActive, {"active"}, Application::State::Active},
        {&Application::enterBackground, {"resign", "background"}, Application::State::Background},
        {&Application::enterBackground, {}, Application::State::Background},
        {&Application::receiveMemoryWarning, {"memory"}, Application::State::Background},
        {&Application::becomeActive, {"foreground", "active"}, Application::State::Active},
    };
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(i++);
        recorder.calls.clear();
        (app.*step.event)();
        EXPECT_EQ(recorder.calls, step.calls);
        EXPECT_EQ(app.applicationState(), step.state);
    }

    // Closing the last window ends the application; nothing happens after that.
    recorder.calls.clear();
    {
        Window first({0, 0, 200, 100}), second({0, 0, 200, 100});
        first.makeKeyAndVisible();
        second.makeKeyAndVisible();
        first.close();
        EXPECT_TRUE(recorder.calls.empty());
        second.close();
    }
    // The end is the desktop's only way into the background: what the background does runs before terminating.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"resign", "background", "terminate"}));
    EXPECT_TRUE(app.isTerminated());
    app.becomeActive();
    EXPECT_EQ(recorder.calls.size(), 3u);
    app.setDelegate(nullptr);
}

}  // namespace
}  // namespace quiven
