// The application object: launch order, life-cycle transitions, and the hand-over of URLs from a second start
// (a real second process) to the running instance.
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "platform/foundation/MainQueue.h"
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

// A later start run under an environment changed as given; what it says goes to a file.
using Environment = std::vector<std::pair<std::string, std::string>>;
GSubprocess* spawnStart(const std::vector<std::string>& arguments, const Environment& environment,
                        const std::filesystem::path& output) {
    std::error_code ec;
    std::filesystem::remove(output, ec);  // the launcher writes over a file without shortening it
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    for (const auto& [name, value] : environment)
        g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    g_subprocess_launcher_set_stdout_file_path(launcher, output.c_str());
    std::vector<const char*> argv{SECOND_INSTANCE};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) ADD_FAILURE() << (error ? error->message : "not started");
    g_clear_error(&error);
    return process;
}

// Waits for a later start to end, at most the seconds given: its exit status (-1 when it had to be ended).
int endOf(GSubprocess* process, double seconds) {
    bool ended = false;
    g_subprocess_wait_async(process, nullptr, +[](GObject*, GAsyncResult*, gpointer done) {
        *static_cast<bool*>(done) = true;
    }, &ended);
    const bool inTime = MainQueue::runUntil([&] { return ended; }, seconds);
    if (!inTime) {
        g_subprocess_force_exit(process);
        MainQueue::runUntil([&] { return ended; }, 60);
    }
    return inTime && g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
}

// Runs a later start to its end: its exit status and all it said. A start that hangs fails the test instead of
// holding it.
std::pair<int, std::string> runStart(const std::vector<std::string>& arguments, const Environment& environment,
                                     const std::filesystem::path& folder) {
    const std::filesystem::path output = folder / "later-start.txt";
    GSubprocess* process = spawnStart(arguments, environment, output);
    if (!process) return {-1, ""};
    const int status = endOf(process, 60);
    g_object_unref(process);
    return {status, test::readFile(output)};
}

// Makes later starts all at once, each with the address "http://127.0.0.1:9/<folder>/<its number>", and runs them to
// their end: the exit status and all that each said. One that has not ended within the seconds given is ended, -1.
std::vector<std::pair<int, std::string>> runStartsAtOnce(int count, const std::string& folder, double within,
                                                         const Environment& environment,
                                                         const std::filesystem::path& outputs) {
    std::vector<GSubprocess*> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(spawnStart({"http://127.0.0.1:9/" + folder + "/" + std::to_string(i)}, environment,
                                    outputs / ("start-" + std::to_string(i) + ".txt")));
    std::vector<std::pair<int, std::string>> ends;
    for (int i = 0; i < count; ++i) {
        const int status = starts[i] ? endOf(starts[i], within) : -1;
        if (starts[i]) g_object_unref(starts[i]);
        ends.emplace_back(status, test::readFile(outputs / ("start-" + std::to_string(i) + ".txt")));
    }
    return ends;
}

// The running browser of a test, in a process of its own, until the object goes: it says "launched", then each
// URL and address handed to it. It refuses addresses with "unwanted" in them; "--busy=<seconds>" among the options
// keeps it from its loop that long while it launches.
class RunningStart {
public:
    RunningStart(const Environment& environment, const std::filesystem::path& folder,
                 const std::vector<std::string>& options = {})
        : output_(folder / "running.txt"), process_(spawnStart(withStay(options), environment, output_)) {}
    ~RunningStart() {
        if (!process_) return;
        g_subprocess_send_signal(process_, SIGTERM);
        resume();  // one that was stopped hears it
        g_subprocess_wait(process_, nullptr, nullptr);
        g_object_unref(process_);
    }
    // Stops it where it is (SIGSTOP), as a program stuck in a long task, and lets it go on (SIGCONT).
    void suspend() { g_subprocess_send_signal(process_, SIGSTOP); }
    void resume() { g_subprocess_send_signal(process_, SIGCONT); }
    std::string said() const {
        std::error_code ec;
        return std::filesystem::exists(output_, ec) ? test::readFile(output_) : std::string();
    }
    bool saidLine(const std::string& line) const { return ("\n" + said()).find("\n" + line + "\n") != std::string::npos; }

private:
    static std::vector<std::string> withStay(std::vector<std::string> options) {
        options.insert(options.begin(), "--stay");
        return options;
    }
    std::filesystem::path output_;
    GSubprocess* process_;
};

// Sets an environment variable of this process until the object goes.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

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

    // Line breaks count for nothing in an address, as tabs do: they are dropped, and the address is handed over.
    ChildRun second;
    startSecondInstance({"QUIVEN://example.org/page", "fb418605937214quiven://authorize#access_token=x",
                         "http://not-a-scheme-url.example/", "\n", "http://127.0.0.1:9/a\nb",
                         "\r\nhttp://127.0.0.1:9/c\r\n?d\te", "quiven://example.org/line\nbreak"},
                        second);
    ASSERT_TRUE(waitFor([&] { return second.done; }, 20));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");  // it did not launch a second browser
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open QUIVEN://example.org/page",
                                                        "open fb418605937214quiven://authorize#access_token=x",
                                                        "address http://not-a-scheme-url.example/",
                                                        "address http://127.0.0.1:9/ab",
                                                        "address http://127.0.0.1:9/c?d\te",
                                                        "open quiven://example.org/linebreak"}));

    // Without a URL the second start only asks the running one to come forward.
    recorder.calls.clear();
    ChildRun plain;
    startSecondInstance({}, plain);
    ASSERT_TRUE(waitFor([&] { return plain.done; }, 20));
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(recorder.calls.empty());
    app.setDelegate(nullptr);
}

// A browser that holds the lock but does not take a later start's address (stuck before it listens, its socket
// gone, closing the connection unanswered, saying nothing, refusing what it was given), or one listening with its
// queue full whose lock file is gone with its home: the later start says which, and fails instead of ending as if it
// had handed its address over, or of running as a second browser on the home.
TEST_F(ApplicationTest, ASecondStartThatCannotReachTheRunningOneSaysWhy) {
    test::TempDir home;
    ScopedVariable variable("QUIVEN_HOME", home.path().string());
    Application& app = Application::sharedApplication();
    int held = ::open(app.lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, app.socketPath().c_str(), sizeof address.sun_path - 1);

    enum class Socket { None, ClosesUnanswered, SaysNothing, Refuses, Full };
    const struct {
        Socket socket;
        bool locked;
        const char* said;
    } cases[] = {
        {Socket::None, true, "cannot be reached"},
        {Socket::ClosesUnanswered, true, "closed the connection without taking what was given"},
        {Socket::SaysNothing, true, "did not answer within 20 seconds; nothing was handed over to it; try again"},
        {Socket::Refuses, true, "did not take what was given (line 1 is not a request it takes?)"},
        {Socket::Full, false, "took no connection within 20 seconds); nothing was handed over to it; try again"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::flock(held, c.locked ? LOCK_EX | LOCK_NB : LOCK_UN), 0);
        int listening = -1;
        std::thread closer;
        std::vector<int> queued;
        if (c.socket != Socket::None) {
            ::unlink(address.sun_path);
            listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
                << std::strerror(errno);
            ASSERT_EQ(::listen(listening, c.socket == Socket::Full ? 0 : 8), 0);
        }
        // Connections nobody takes, until the queue has no room.
        while (c.socket == Socket::Full && queued.size() < 64) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
                ::close(fd);
                break;
            }
            queued.push_back(fd);
        }
        if (c.socket == Socket::ClosesUnanswered)
            closer = std::thread([listening] {
                int fd = ::accept(listening, nullptr, nullptr);
                if (fd >= 0) ::close(fd);
            });
        // A browser of another make answers in words of its own (a control among them, which is not shown).
        if (c.socket == Socket::Refuses)
            closer = std::thread([listening] {
                int fd = ::accept(listening, nullptr, nullptr);
                char buffer[4096];
                while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
                }
                const std::string answer = "refused: line 1 is not a request it takes\x1b\n";
                if (fd >= 0) ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                if (fd >= 0) ::close(fd);
            });
        auto [status, said] = runStart({"http://127.0.0.1:9/page.html"}, {{"QUIVEN_HOME", home.path().string()}},
                                       home.path());
        if (closer.joinable()) closer.join();
        for (int fd : queued) ::close(fd);
        if (listening >= 0) ::close(listening);
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("nothing was handed over"), std::string::npos) << said;
        EXPECT_EQ(said.find("launched"), std::string::npos) << "no second browser runs beside the first";
    }
    ::unlink(address.sun_path);
    ::close(held);
}

// A running browser that is stopped (as one stuck in a long task) answers no connection: later starts all end within
// their time all the same, fail, say why and to try again, and what they gave is not opened when it goes on.
TEST_F(ApplicationTest, LaterStartsToAStoppedBrowserEndInTimeAndSayWhy) {
    test::TempDir base;
    const Environment environment{{"QUIVEN_HOME", (base.path() / "home").string()}};
    RunningStart running(environment, base.path());
    ASSERT_TRUE(waitFor([&] { return running.saidLine("launched"); }, 60)) << running.said();
    running.suspend();

    // 20 s for the whole hand-over: far less than this.
    for (const auto& [status, said] : runStartsAtOnce(12, "stopped", 40, environment, base.path())) {
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("did not answer within 20 seconds; nothing was handed over to it; try again"),
                  std::string::npos)
            << said;
    }

    running.resume();
    auto [status, said] = runStart({"http://127.0.0.1:9/after"}, environment, base.path());
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(waitFor([&] { return running.saidLine("address http://127.0.0.1:9/after"); }, 20)) << running.said();
    EXPECT_EQ(running.said().find("/stopped/"), std::string::npos) << running.said();
}

// A browser busy launching (its loop not yet running, as on a loaded machine) is given every address of many later
// starts made at once: they wait for it, and it opens them all once it gets to them.
TEST_F(ApplicationTest, LaterStartsToABrowserBusyLaunchingAllHandOver) {
    test::TempDir base;
    const Environment environment{{"QUIVEN_HOME", (base.path() / "home").string()}};
    ScopedVariable home("QUIVEN_HOME", environment[0].second);
    const std::filesystem::path socket = Application::sharedApplication().socketPath();
    RunningStart running(environment, base.path(), {"--busy=6"});
    // It listens before it launches.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(socket); }, 60)) << running.said();

    constexpr int kStarts = 20;
    for (const auto& [status, said] : runStartsAtOnce(kStarts, "busy", 60, environment, base.path()))
        EXPECT_EQ(status, 0) << said;
    auto opened = [&](int i) { return running.saidLine("address http://127.0.0.1:9/busy/" + std::to_string(i)); };
    waitFor([&] { return std::ranges::all_of(std::views::iota(0, kStarts), opened); }, 20);
    for (int i = 0; i < kStarts; ++i) EXPECT_TRUE(opened(i)) << i << ": " << running.said();
}

// A browser whose queue of connections is full has not got to them yet (busy starting while many later starts queue):
// a later start waits for room past the time a socket nobody listens on is tried, and hands over once it comes.
TEST_F(ApplicationTest, ALaterStartWaitsForRoomInAFullQueueAndHandsOver) {
    test::TempDir home;
    ScopedVariable variable("QUIVEN_HOME", home.path().string());
    Application& app = Application::sharedApplication();
    int held = ::open(app.lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, app.socketPath().c_str(), sizeof address.sun_path - 1);
    int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listening, 0), 0);
    std::vector<int> queued;
    for (bool full = false; !full && queued.size() < 64;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        full = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        if (full) {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            ::close(fd);
        } else {
            queued.push_back(fd);
        }
    }

    // The browser gets to its connections 5 s after the later start is made (well past the 3 s a socket nobody
    // listens on is tried), or gives up once that start has ended.
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
    std::string message;
    const auto takesFrom = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::thread browser([&] {
        {
            std::unique_lock lock(mutex);
            if (wake.wait_until(lock, takesFrom, [&] { return ended; })) return;
        }
        // The connections that filled the queue hang up, and are taken and dropped; the later start's comes after.
        for (int fd : queued) ::close(fd);
        queued.clear();
        while (message.empty()) {
            pollfd ready{listening, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                std::lock_guard lock(mutex);
                if (ended) return;
                continue;
            }
            int fd = ::accept(listening, nullptr, nullptr);
            std::string got;
            char buffer[256];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                got.append(buffer, static_cast<std::size_t>(n));
            if (!got.empty() && ::send(fd, "ok\n", 3, MSG_NOSIGNAL) == 3) message = got;
            ::close(fd);
        }
    });
    auto [status, said] = runStart({"http://127.0.0.1:9/waited"}, {{"QUIVEN_HOME", home.path().string()}}, home.path());
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    wake.notify_all();
    browser.join();
    for (int fd : queued) ::close(fd);
    ::close(listening);
    ::unlink(address.sun_path);
    ::close(held);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(message, "address http://127.0.0.1:9/waited\n") << said;
}

// An address the running browser refuses ends the later start that gave it, non-zero and saying why, and nothing of
// that start's is opened, its other addresses included.
TEST_F(ApplicationTest, AnAddressTheBrowserRefusesFailsItsStartAndNothingOfItOpens) {
    test::TempDir base;
    const Environment environment{{"QUIVEN_HOME", (base.path() / "home").string()}};
    RunningStart running(environment, base.path());
    ASSERT_TRUE(waitFor([&] { return running.saidLine("launched"); }, 60)) << running.said();
    auto [status, said] =
        runStart({"http://127.0.0.1:9/wanted", "http://127.0.0.1:9/unwanted"}, environment, base.path());
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("did not take what was given (it is not wanted here); nothing was handed over"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("launched"), std::string::npos) << "no second browser runs beside the first";
    // A start after it is served: what the refused one gave was not held back, only dropped.
    auto [next, nextSaid] = runStart({"http://127.0.0.1:9/next"}, environment, base.path());
    EXPECT_EQ(next, 0) << nextSaid;
    ASSERT_TRUE(waitFor([&] { return running.saidLine("address http://127.0.0.1:9/next"); }, 20)) << running.said();
    for (const char* given : {"/wanted", "/unwanted"})
        EXPECT_EQ(running.said().find(given), std::string::npos) << running.said();
}

TEST_F(ApplicationTest, ForeignWritersAreLimitedAndMessagesWithALineNotTakenRefusedWhole) {
    Application& app = Application::sharedApplication();
    app.setURLSchemes({"quiven"});
    Recorder recorder;
    app.setDelegate(&recorder);
    ASSERT_EQ(app.claimSingleInstance({}), Application::Instance::First);
    if (!app.isLaunched()) app.launch();
    recorder.calls.clear();

    // A peer writing by hand: a message with a line the browser does not take, or cut short, is refused whole,
    // saying why; an oversized one is dropped. The browser judges an address's host itself, a NUL in it included.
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
            char buffer[64];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
            done = n == 0;
            return done;
        });
        ::close(fd);
        return reply;
    };
    const std::string nul(1, '\0');
    const struct {
        std::string message, reply;
        std::vector<std::string> calls;
    } cases[] = {
        {"open quiven://ok.example/\nopen javascript:alert(1)\n", "refused: line 2 is not a request it takes\n", {}},
        {"run rm -rf /\nopen quiven://ok.example/\n", "refused: line 1 is not a request it takes\n", {}},
        {"address http://a.example/\naddress -x\n", "refused: line 2 is not a request it takes\n", {}},
        {"address quiven://a.example/\n", "refused: line 1 is not a request it takes\n", {}},
        {"activate\n\n", "refused: line 2 is not a request it takes\n", {}},
        {"address http://a.example/\naddress http://b.exa", "refused: the message is empty or cut short\n", {}},
        {"", "refused: the message is empty or cut short\n", {}},
        {"open quiven://" + std::string(70 * 1024, 'a') + "\n", "", {}},
        {"open quiven://ok.example/\naddress http://good.example" + nul + ".evil/\nactivate\n", "ok\n",
         {"open quiven://ok.example/", "address http://good.example" + nul + ".evil/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        recorder.calls.clear();
        EXPECT_EQ(send(c.message), c.reply);
        EXPECT_EQ(recorder.calls, c.calls);
    }
    app.setDelegate(nullptr);
}

// A home whose path is too long for a socket beside it (a socket's address holds 108 bytes) keeps one browser all
// the same: a later start, however it spells the home, hands its address to the running one, and none runs beside
// it. Where no socket can be made at all, the running one still holds its home and a later start refuses, saying
// why.
TEST_F(ApplicationTest, OneBrowserRunsPerHomeWhateverItsPath) {
    test::TempDir base;
    const std::string folders = "/Mes données/projets en cours/";
    ASSERT_LT(base.path().string().size() + folders.size(), 110u);
    const std::string last(120 - base.path().string().size() - folders.size(), 'x');
    const std::filesystem::path home = base.path().string() + folders + last;
    ASSERT_EQ(home.string().size(), 120u);
    std::filesystem::create_directories(home);
    std::filesystem::create_directory_symlink(home, base.path() / "link");

    RunningStart running({{"QUIVEN_HOME", home.string()}}, base.path());
    ASSERT_TRUE(waitFor([&] { return running.saidLine("launched"); }, 60)) << running.said();
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {home.string(), "http://127.0.0.1:9/as-given"},
        {base.path().string() + "/./Mes données/./projets en cours/" + last, "http://127.0.0.1:9/dotted"},
        {(base.path() / "link").string() + "/", "http://127.0.0.1:9/through-a-link"},
    };
    for (const auto& [spelling, address] : spellings) {
        auto [status, said] = runStart({address}, {{"QUIVEN_HOME", spelling}}, base.path());
        EXPECT_EQ(status, 0) << spelling << ": " << said;
        EXPECT_EQ(said, "") << spelling << ": no second browser runs";
        EXPECT_TRUE(waitFor([&] { return running.saidLine("address " + address); }, 20)) << running.said();
    }

    // The runtime folder itself is too long for a socket's address.
    const std::filesystem::path runtime = base.path() / std::string(110, 'r');
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const Environment unreachable{{"QUIVEN_HOME", (base.path() / "other home").string()},
                                  {"XDG_RUNTIME_DIR", runtime.string()}};
    std::filesystem::create_directories(base.path() / "other home");
    RunningStart alone(unreachable, base.path() / "other home");
    ASSERT_TRUE(waitFor([&] { return alone.saidLine("launched"); }, 60)) << alone.said();
    auto [status, said] = runStart({"http://127.0.0.1:9/refused"}, unreachable, base.path());
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("too long"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was handed over"), std::string::npos) << said;
    EXPECT_EQ(said.find("launched"), std::string::npos) << "no second browser runs beside the first";
}

// Peers that connect and say nothing are not held for ever, nor without number, nor do they keep a later start out:
// past the cap the oldest that has said nothing is closed at once, and each is closed unanswered when its time is up
// (a message left half-sent is not acted on). A later start is served while they are held.
TEST_F(ApplicationTest, IdleHandOversAreClosedAndFewAreHeldAtOnce) {
    test::TempDir base;
    const Environment environment{{"QUIVEN_HOME", (base.path() / "home").string()}};
    RunningStart running(environment, base.path());
    ASSERT_TRUE(waitFor([&] { return running.saidLine("launched"); }, 60)) << running.said();
    ScopedVariable home("QUIVEN_HOME", environment[0].second);
    const std::string path = Application::sharedApplication().socketPath();

    constexpr std::size_t kPast = 8;
    std::vector<int> peers;
    for (std::size_t i = 0; i < Application::kHandOverConnections + kPast; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << i << ": " << std::strerror(errno);
        peers.push_back(fd);
        // The first has begun a message: it is not idle, and the idle ones after it go first.
        if (i == 0) {
            const std::string half = "address http://127.0.0.1:9/half\n";
            ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
        }
    }
    // Closed, with nothing answered.
    auto closed = [](int fd) {
        char c;
        return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    auto allClosed = [&](std::size_t first, std::size_t end) {
        return std::all_of(peers.begin() + static_cast<long>(first), peers.begin() + static_cast<long>(end), closed);
    };
    ASSERT_TRUE(waitFor([&] { return allClosed(1, 1 + kPast); }, 20));
    EXPECT_FALSE(closed(peers[0])) << "one that has begun its message is held until its time is up";
    EXPECT_FALSE(closed(peers.back())) << "the newest is held";

    auto [status, said] = runStart({"http://127.0.0.1:9/while-held"}, environment, base.path());
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_TRUE(waitFor([&] { return running.saidLine("address http://127.0.0.1:9/while-held"); }, 20))
        << running.said();

    ASSERT_TRUE(waitFor([&] { return allClosed(0, peers.size()); }, Application::kHandOverSeconds + 30));
    for (int fd : peers) ::close(fd);
    EXPECT_EQ(running.said().find("/half"), std::string::npos) << running.said();
}

// A start that cannot hold its home's lock never runs on the home: when the home was deleted and made again under a
// running browser (which holds the lock of a file now gone), or its lock file cannot be opened, the start hands its
// address to the browser running there; with none running, it refuses and says why.
TEST_F(ApplicationTest, AStartThatCannotHoldItsHomesLockDoesNotRunOnIt) {
    test::TempDir base;
    const std::filesystem::path home = base.path() / "wasp_ sp_7 Bücher [1]";
    const Environment environment{{"QUIVEN_HOME", home.string() + "/./"}};
    const std::filesystem::path lock = home / (Application::sharedApplication().appId() + ".lock");
    const struct {
        const char* what;
        bool lockIsAFolder;
    } cases[] = {{"deleted-and-made-again", false}, {"lock-cannot-be-opened", true}};
    {
        RunningStart running(environment, base.path());
        ASSERT_TRUE(waitFor([&] { return running.saidLine("launched"); }, 60)) << running.said();
        for (const auto& c : cases) {
            std::filesystem::remove_all(home);
            std::filesystem::create_directories(home);
            if (c.lockIsAFolder) std::filesystem::create_directory(lock);
            // Twice: the first start may leave a lock file nobody holds behind.
            for (int start = 0; start < 2; ++start) {
                const std::string address = "http://127.0.0.1:9/" + std::string(c.what) + "/" + std::to_string(start);
                auto [status, said] = runStart({address}, environment, base.path());
                EXPECT_EQ(status, 0) << c.what << ": " << said;
                EXPECT_EQ(said, "") << c.what << ": no second browser runs";
                EXPECT_TRUE(waitFor([&] { return running.saidLine("address " + address); }, 20))
                    << c.what << ": " << running.said();
            }
        }
    }

    // None runs any longer, and the lock file still cannot be opened.
    auto [status, said] = runStart({"http://127.0.0.1:9/refused"}, environment, base.path());
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("cannot open "), std::string::npos) << said;
    EXPECT_NE(said.find(lock.filename().string() + " (" + std::strerror(EISDIR) + ")"), std::string::npos) << said;
    EXPECT_NE(said.find("not starting"), std::string::npos) << said;
    EXPECT_EQ(said.find("launched"), std::string::npos) << "no browser runs without its lock";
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
