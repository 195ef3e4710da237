// Runs the real program under the test's display: a fresh start makes the database and the first-run defaults and
// shows the page it was given; a "quiven:" URL given to a second start opens in the running one; a later start
// migrates nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/UserDefaults.h"

// Last: its macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The child's environment is built from this one, with any QUIVEN_HOME dropped so the test's own
// home is the only one the program sees.
extern char** environ;

using namespace quiven;
using namespace std::chrono_literals;

namespace {

// A started program, ended with SIGTERM (as the desktop does) when the test is done with it.
class Program {
public:
    // QUIVEN_HOME comes first and accessibility bridges are switched off, then the rest of the
    // test's environment is copied. A failed spawn leaves pid_ at -1, so started() reports false.
    Program(const std::filesystem::path& home, const std::vector<std::string>& arguments, const std::string& logFile) {
        std::vector<std::string> env{"QUIVEN_HOME=" + home.string(), "GTK_A11Y=none", "NO_AT_BRIDGE=1"};
        for (char** e = environ; *e; ++e)
            if (!std::string(*e).starts_with("QUIVEN_HOME=")) env.emplace_back(*e);
        std::vector<std::string> argv{QUIVEN_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The char pointers point into the strings of v, so argv and env must stay alive until
        // posix_spawn returns. The final nullptr is the terminator that posix_spawn needs for both
        // arrays.
        auto pointers = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (auto& s : v) p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto a = pointers(argv), e = pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard error (descriptor 2) goes to the log in append mode, so the test
        // can print it when an expectation fails.
        posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, QUIVEN_PROGRAM, &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The process is killed only if wait() never reaped it. The blocking waitpid after SIGKILL
    // leaves no zombie behind.
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // The exit status, or -1 when it did not end in time.
    int wait() {
        // Polls with WNOHANG every 50 ms for at most test::kWait seconds. A normal exit gives its
        // code, and death by a signal gives 128 plus its number (SIGKILL, 9, gives 137). On
        // timeout exited_ stays false, so the destructor still kills the process.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kWait);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    // The program must catch SIGTERM and exit by itself for this to return 0; if SIGTERM kills it
    // instead, the result is 143.
    int terminate() {
        kill(pid_, SIGTERM);
        return wait();
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The share of the screen showing a colour (within a small tolerance), read from the display's root window.
double screenShare(unsigned red, unsigned green, unsigned blue) {
    // With no display this returns 0, so an eventually() check on the share simply runs out its
    // time.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    double share = 0;
    if (image) {
        long hits = 0, total = 0;
        // Only every fourth pixel in each direction is sampled: a 1024x768 root gives 256*192 =
        // 49152 samples in total.
        for (int y = 0; y < attributes.height; y += 4)
            for (int x = 0; x < attributes.width; x += 4, ++total) {
                unsigned long p = XGetPixel(image, x, y);
                // Accepts a value within 8 either side of want. Writing v + 8 >= want keeps the
                // unsigned subtraction from wrapping for small wants; for want 0x10 (16) the range
                // is 8 to 24.
                auto near = [](unsigned long v, unsigned want) { return v + 8 >= want && v <= want + 8; };
                // Takes red, green and blue from bits 16-23, 8-15 and 0-7 of the pixel value.
                if (near((p >> 16) & 0xff, red) && near((p >> 8) & 0xff, green) && near(p & 0xff, blue)) ++hits;
            }
        share = total ? double(hits) / double(total) : 0;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return share;
}

// Checks every 100 ms until test::kWait runs out, then checks once more, so a condition that turns
// true right at the deadline still passes.
bool eventually(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kWait);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// Returns the first column of the first row, or -1 when the database cannot be opened, the
// statement does not prepare (for example a missing table) or it yields no row.
long long count(const std::filesystem::path& db, const char* sql) {
    sqlite3* h = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(h);
    return n;
}

std::string page(const char* colour) {
    return std::string("<!DOCTYPE html><html><head><title>t</title></head><body style=\"margin:0;background:") +
           colour + "\"><div style=\"height:3000px\"></div></body></html>";
}

}  // namespace

// The steps depend on their order: the second start needs the first one still running to take its
// URL, and the later start reuses the home the first one created.
TEST(StartupE2E, FreshStartHandOverAndQuietSecondStart) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (scripts/test starts one)";
    test::TempDir home;
    test::LoopbackHttpServer server;
    server.serve("/a", page("#e01010"));
    server.serve("/x", page("#1020d0"));
    std::string log = (home.path() / "first.log").string();

    // The tablet form factor is why the status bar default is expected to be on.
    Program first(home.path(), {"--form-factor=tablet", server.url("/a")}, log);
    ASSERT_TRUE(first.started());
    // These values are the colour #e01010 that /a paints.
    EXPECT_TRUE(eventually([&] { return screenShare(0xe0, 0x10, 0x10) > 0.2; }))
        << "the first page never showed; log:\n" << test::readFile(log);
    EXPECT_TRUE(server.saw("/a"));

    // A fresh home: the starter database with its seed rows, and the first-run and release defaults.
    std::filesystem::path db = home.path() / "Library" / "HistoryDatabase.sql";
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bookmark WHERE id = 1"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM searchEngines"), 3);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('fonts', 'formFields')"), 2);
    std::filesystem::path prefs = home.path() / "Library" / "Preferences" / "defaults.plist";
    {
        UserDefaults stored(prefs);
        EXPECT_EQ(stored.integerForKey("releaseNumber"), 19);
        EXPECT_TRUE(stored.boolForKey("defaultsInitialized"));
        EXPECT_TRUE(stored.boolForKey("enableStatusBarRegularScreen"));  // a tablet
        EXPECT_EQ(stored.integerForKey("startupType"), 2);
        EXPECT_EQ(stored.stringForKey("TLD_SUFFIX"), ".com");
    }

    // A second start hands its scheme URL to the running browser and ends.
    Program second(home.path(), {"quiven://http://127.0.0.1:" + std::to_string(server.port()) + "/x"},
                   (home.path() / "second.log").string());
    // The second start exits with 0 once it has handed its URL over, without opening a window of
    // its own.
    EXPECT_EQ(second.wait(), 0) << test::readFile(home.path() / "second.log");
    EXPECT_TRUE(eventually([&] { return screenShare(0x10, 0x20, 0xd0) > 0.2; }))
        << "the handed-over page never showed; log:\n" << test::readFile(log);
    EXPECT_TRUE(server.saw("/x"));
    EXPECT_EQ(first.terminate(), 0);
    // Migrating from release 0 in the first start's log shows that it started on an empty home.
    EXPECT_NE(test::readFile(log).find("release migrations from release 0"), std::string::npos);

    // Read before the later start, so that an equal value afterwards shows the later start left
    // this default alone.
    double askedAt = UserDefaults(prefs).doubleForKey("dateToRate");
    std::string laterLog = (home.path() / "later.log").string();
    // Clears the recorded requests, so saw("/a") below reflects only the later start.
    server.forget();
    Program later(home.path(), {server.url("/a")}, laterLog);
    EXPECT_TRUE(eventually([&] { return server.saw("/a"); }));
    EXPECT_EQ(later.terminate(), 0);
    EXPECT_EQ(test::readFile(laterLog).find("release migrations"), std::string::npos) << test::readFile(laterLog);
    EXPECT_EQ(UserDefaults(prefs).doubleForKey("dateToRate"), askedAt);
}

// Without a display the program says how to get one instead of failing somewhere later; --help needs none.
TEST(StartupE2E, HelpAndAMissingDisplay) {
    test::TempDir home;
    // The expected exit statuses are 0 for help, 1 for a missing display and 2 for an unknown form
    // factor.
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    } cases[] = {{"--help", 0, "Usage: quiven [--form-factor=phone|tablet] [URL]"},
                 {"--form-factor=phone", 1, "cannot open the display (set DISPLAY, or run it under xvfb-run)"},
                 {"--form-factor=desk", 2, "--form-factor must be phone or tablet"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Unsetting DISPLAY and WAYLAND_DISPLAY leaves the program with no display. 2>&1 sends its
        // error messages into the pipe as well.
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QUIVEN_HOME='" + home.path().string() + "' '" +
                              QUIVEN_PROGRAM + "' " + c.arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        // pclose returns a wait status, which is then decoded with WIFEXITED and WEXITSTATUS.
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}
