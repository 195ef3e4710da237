// Start-up without a GPU: our browser and a bare window holding one web view (bare_webview, the engine's floor, drawing
// with the renderer our browser chooses), started in turn (ABBA pairs) on fresh homes under the current display (a
// virtual one: run under Xvfb), each showing a loopback page of one colour. Times launch to the page's colour on screen
// (median of 7 each) and prints the UI process's and the total (with the engine's processes) resident and
// proportional memory once the page shows with one tab, and again after four more tabs have opened the page (ours:
// addresses handed to the running browser as the desktop hands them, each opening a tab; the bare window: one more
// web view per address, read on its standard input). Each tab's page has a colour of its own, and the next tab opens
// only once the last one's page is on screen, so both draw every page they open.
// With --history ROWS, ours alone is started, in ABBA pairs on a home with an empty history and on one whose history
// holds ROWS visits (built once, in one transaction, and copied into each run's home, the copy on the disk before the
// start is timed), and the two times to the first page are compared: the checks at open must not grow with the history.
// Both homes hold the settings and a database of this release, as a person's home does (the empty one made by the store
// as the full one, without visits): without the settings the first start's steps from an earlier release would run,
// which clear the history. A run after which the home's history holds fewer visits than it started with gives no figure
// (a start that cleared the history would otherwise pass for a fast one).
// With --history-marker ROWS, ours alone is started on the ROWS-visit home, in ABBA pairs as it was left by a browser
// that ended as usual and as left by one that died while using the history's search index (its marker of use left
// beside the database): the index is then built again after the first page, never before it, so both times to the
// first page must be alike.
// httplib first: Xlib defines macros (Success, ...) that clash with its names.
#include <httplib.h>
// The store's headers before Xlib's too (its Bool macro).
#include "../support/HistoryRows.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/ReleaseMigrations.h"
#include "store/DataBase.h"
#include "store/History.h"
//
#include <sqlite3.h>
//
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
// The first tab page's colour: one no theme uses. Tab N's page has blue N - 1 higher.
constexpr unsigned kRed = 0x1e, kGreen = 0xb4, kBlue = 0x5a;
constexpr int kTabs = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Whether a good part of the screen shows tab N's page colour, or any tab page's for 0 (every 8th pixel of every
// 64th row looked at). Rows, not the whole screen: reading the whole screen every few milliseconds took the bench
// half a core, on the cores the start it times runs on.
bool pageShown(Display* x, int tab = 0) {
    Window root = DefaultRootWindow(x);
    XWindowAttributes a;
    XGetWindowAttributes(x, root, &a);
    int hits = 0, looked = 0;
    for (int y = 0; y < a.height; y += 64) {
        XImage* row = XGetImage(x, root, 0, y, a.width, 1, AllPlanes, ZPixmap);
        if (!row) return false;
        for (int px = 0; px < a.width; px += 8, ++looked) {
            unsigned long p = XGetPixel(row, px, 0);
            const unsigned blue = p & 0xff;
            if (((p >> 16) & 0xff) == kRed && ((p >> 8) & 0xff) == kGreen &&
                (tab > 0 ? blue == kBlue + static_cast<unsigned>(tab) - 1 : blue >= kBlue && blue < kBlue + kTabs))
                ++hits;
        }
        XDestroyImage(row);
    }
    return hits > looked / 10;
}

// A file of /proc, read with plain reads: the process may end while it is read (the stream library then throws).
std::string procFile(const fs::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Rss and Pss in kB of one process.
std::pair<long, long> memoryOf(pid_t pid) {
    std::istringstream in(procFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    long rss = 0, pss = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string key;
        long v = 0;
        s >> key >> v;
        if (key == "Rss:") rss = v;
        if (key == "Pss:") pss = v;
    }
    return {rss, pss};
}

// The process and every descendant.
std::vector<pid_t> family(pid_t root) {
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string text = procFile(e.path() / "stat");
            auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == out[i]) out.push_back(std::stoi(name));
        }
    return out;
}

struct Memory {
    long uiRss = 0, uiPss = 0, totalRss = 0, totalPss = 0;
};

Memory memoryOfFamily(pid_t pid) {
    Memory m;
    std::tie(m.uiRss, m.uiPss) = memoryOf(pid);
    for (pid_t p : family(pid)) {
        auto [rss, pss] = memoryOf(p);
        m.totalRss += rss;
        m.totalPss += pss;
    }
    return m;
}

struct Run {
    double seconds = 0;
    Memory oneTab, fiveTabs;
    std::string renderer;
    bool ok = false;
};

// The loopback page, and which of its addresses (one per tab) have been asked for.
struct Pages {
    std::mutex mutex;
    std::set<std::string> seen;
    bool saw(const std::string& target) {
        std::lock_guard lock(mutex);
        return seen.count(target) > 0;
    }
};

pid_t spawn(const std::vector<std::string>& command, const fs::path& home, int stdinFd = -1, int stdoutFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (stdinFd >= 0) dup2(stdinFd, STDIN_FILENO);
        if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
        setenv("QUIVEN_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

template <typename F>
bool waitFor(F&& condition, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One start: ours when bare is false. Tab addresses carry the run and the tab number, so that the server tells
// when each has been asked for.
Run launch(Display* x, bool bare, const fs::path& program, const std::string& url, int runId, Pages& pages,
           const fs::path& home, bool firstPageOnly = false) {
    Run run;
    auto tabTarget = [&](int tab) { return "/?run=" + std::to_string(runId) + "&tab=" + std::to_string(tab); };
    auto tabAddress = [&](int tab) { return url + tabTarget(tab).substr(1); };
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (bare && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) return run;

    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = bare ? spawn({program.string(), tabAddress(1)}, home, in[0], out[1])
                           : spawn({program.string(), "--form-factor=tablet", tabAddress(1)}, home);
    setpgid(pid, pid);
    if (bare) {
        close(in[0]);
        close(out[1]);
    }
    if (waitFor([&] { return pageShown(x, 1); }, std::chrono::seconds(30))) {
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        run.ok = firstPageOnly;
    }
    if (run.seconds > 0 && !firstPageOnly) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the page settled
        run.oneTab = memoryOfFamily(pid);

        for (int tab = 2; tab <= kTabs; ++tab) {
            if (bare) {
                const std::string line = tabAddress(tab) + "\n";
                if (write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            } else {
                // A second start hands the address to the running browser and ends.
                const pid_t second =
                    spawn({program.string(), "--form-factor=tablet", "quiven://" + tabAddress(tab)}, home);
                int status = 0;
                if (!waitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, std::chrono::seconds(30))) {
                    kill(second, SIGKILL);
                    waitpid(second, nullptr, 0);
                }
            }
            // One tab at a time, as a person opens them: the next once this one's page shows.
            waitFor([&] { return pages.saw(tabTarget(tab)) && pageShown(x, tab); }, std::chrono::seconds(30));
        }
        const bool allSeen = waitFor(
            [&] {
                for (int tab = 2; tab <= kTabs; ++tab)
                    if (!pages.saw(tabTarget(tab))) return false;
                return pageShown(x, kTabs);
            },
            std::chrono::seconds(30));
        if (allSeen) {
            std::this_thread::sleep_for(std::chrono::seconds(2));  // the pages settled
            run.fiveTabs = memoryOfFamily(pid);
            run.ok = true;
        }
        if (bare) {
            char buffer[256] = {};
            fcntl(out[0], F_SETFL, O_NONBLOCK);
            const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
            std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
            if (auto at = text.find("renderer: "); at != std::string::npos)
                run.renderer = text.substr(at + 10, text.find('\n', at) - at - 10);
        }
    }
    if (bare) {
        close(in[1]);
        close(out[0]);
    }
    kill(-pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The screen is clear of the last window before the next start.
    for (int i = 0; i < 200 && pageShown(x); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return run;
}

// Puts on the disk what a copy into a home wrote, or what a removal freed, before a start is timed: a person's home
// was written long before the start, while a copy made just before it leaves hundreds of megabytes unwritten, for the
// kernel to write back whenever it will, the start running or not.
void syncPath(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void syncHome(const fs::path& home) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home, ec)) syncPath(entry.path());
    syncPath(home);
    syncPath(home.parent_path());
}

void removeHome(const fs::path& home) {
    std::error_code ec;
    fs::remove_all(home, ec);
    syncPath(home.parent_path());
}

// Pairs run ABBA: whatever a run leaves to the next (its processes ending, its home's removal, a cache it warmed)
// falls on both sides alike.
bool secondGoesFirst(int pair) { return pair % 2 == 1; }

// The history table of the bench's homes, as their own settings name it (once QUIVEN_HOME is unset, the settings
// read are those of the person running the bench).
std::string g_historyTable;

// The database of a home whose history holds `rows` visits, made by the store itself; beside it, under "empty/", the
// same database before its visits were written.
fs::path historyDatabase(int rows) {
    char tmpl[] = "/tmp/quiven-bench-startup-history-XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    setenv("QUIVEN_HOME", tmpl, 1);
    const fs::path library = fs::path(tmpl) / "Library";
    quiven::History::lastURL();  // the store's tables, as a start makes them
    quiven::DataBase::finalizeStatements();
    std::error_code ec;
    fs::create_directories(fs::path(tmpl) / "empty", ec);
    if (!fs::copy_file(library / quiven::DataBase::kFileName, fs::path(tmpl) / "empty" / quiven::DataBase::kFileName,
                       ec))
        return {};
    quiven::bench::fillHistory(rows);
    quiven::DataBase::finalizeStatements();
    // The settings of a home this release has run in (their file lies beside the database, under Preferences/).
    quiven::UserDefaults& settings = quiven::UserDefaults::standardUserDefaults();
    settings.setInteger(quiven::kSTR_KEY_RELEASE_NUMBER, quiven::ReleaseMigrations::kCurrentRelease);
    if (!settings.synchronize()) return {};
    g_historyTable = quiven::History::historyTableName();
    unsetenv("QUIVEN_HOME");
    return library / quiven::DataBase::kFileName;
}

fs::path emptyDatabase(const fs::path& full) {
    return full.parent_path().parent_path() / "empty" / full.filename();
}

// The visits a home's database holds once the browser has ended, or -1 when it holds no history that reads.
long long visitsIn(const fs::path& database) {
    std::error_code ec;
    if (!fs::exists(database, ec)) return -1;
    sqlite3* db = nullptr;
    long long visits = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const std::string sql = "SELECT count(*) FROM " + g_historyTable;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            visits = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return visits;
}

// The names a pair of start-up figures is printed under: "<prefix>_runs_each", "<prefix>_failed_runs_<ours|floor>",
// "<prefix>_time_ratio", "<prefix>_ok", and those given whole.
struct PairNames {
    const char* prefix;
    const char* rows;
    const char* ours;
    const char* floor;
    const char* oursSeconds;
    const char* floorSeconds;
};

// Prints our runs' median time to the first page against the floor's, or how many runs failed (status 1).
int reportPair(const std::vector<Run>& ours, const std::vector<Run>& floor, int rows, const PairNames& n) {
    const auto failedRuns = [](const std::vector<Run>& runs) {
        return static_cast<long>(std::count_if(runs.begin(), runs.end(), [](const Run& r) { return !r.ok; }));
    };
    std::printf("%s: %d\n", n.rows, rows);
    std::printf("%s_runs_each: %d\n", n.prefix, kRuns);
    if (failedRuns(ours) + failedRuns(floor) > 0) {
        std::printf("%s_failed_runs_%s: %ld of %d\n", n.prefix, n.ours, failedRuns(ours), kRuns);
        std::printf("%s_failed_runs_%s: %ld of %d\n", n.prefix, n.floor, failedRuns(floor), kRuns);
        std::printf("%s_ok: 0\n", n.prefix);
        return 1;
    }
    const auto seconds = [](const std::vector<Run>& runs) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.seconds);
        return median(v);
    };
    std::printf("%s: %.3f\n", n.oursSeconds, seconds(ours));
    std::printf("%s: %.3f\n", n.floorSeconds, seconds(floor));
    std::printf("%s_time_ratio: %.2f\n", n.prefix, seconds(ours) / seconds(floor));
    std::printf("%s_ok: 1\n", n.prefix);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no display: run under Xvfb\n");
        return 1;
    }
    int historyRows = 0;
    bool markerLeft = false;
    if (argc > 2 && (std::string(argv[1]) == "--history" || std::string(argv[1]) == "--history-marker")) {
        markerLeft = std::string(argv[1]) == "--history-marker";
        historyRows = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    const fs::path bench = fs::canonical("/proc/self/exe").parent_path();
    const fs::path quiven = argc > 1 ? fs::path(argv[1]) : bench.parent_path() / "quiven";
    const fs::path bareProgram = bench / "bare_webview";

    auto page = [](int tab) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", kRed, kGreen, kBlue + std::clamp(tab, 1, kTabs) - 1);
        return std::string("<!doctype html><html><body style=\"margin:0;background:") + colour +
               "\"><div style=\"height:100vh\"></div></body></html>";
    };
    Pages pages;
    httplib::Server server;
    server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(pages.mutex);
            pages.seen.insert(req.target);
        }
        const std::string tab = req.get_param_value("tab");
        res.set_content(page(tab.empty() ? 1 : std::atoi(tab.c_str())), "text/html");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    // Stopped and joined on every way out of main, a refusal too.
    struct Serving {
        httplib::Server& server;
        std::thread thread;
        ~Serving() {
            server.stop();
            thread.join();
        }
    } serving{server, std::thread([&] { server.listen_after_bind(); })};
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

    std::vector<Run> ours, floor;
    int runId = 0;
    if (markerLeft) {
        const fs::path database = historyDatabase(historyRows);
        std::error_code ec;
        if (database.empty() || !fs::exists(database, ec)) return 1;
        // `ours` holds the runs with the marker left, `floor` those without.
        for (int i = 0; i < kRuns; ++i) {
            for (int k = 0; k < 2; ++k) {
                const bool left = (k == 0) != secondGoesFirst(i);
                char tmpl[] = "/tmp/quiven-bench-startup-XXXXXX";
                if (!mkdtemp(tmpl)) return 1;
                const fs::path home = tmpl;
                fs::create_directories(home / "Library" / "Preferences");
                fs::copy(database.parent_path() / "Preferences", home / "Library" / "Preferences", ec);
                fs::copy_file(database, home / "Library" / database.filename(), ec);
                // A marker of this release as a process that died while using the index leaves it: one byte, and
                // no process holding its lock. The start takes it away once it has recorded that the index is to
                // be built again: a run that left it saw no marker, and gives no figure.
                const fs::path marker = home / "Library" / (database.filename().string() + "-search-in-use.ended");
                if (left) std::ofstream(marker) << '1';
                syncHome(home);
                Run r = launch(x, false, quiven, url, ++runId, pages, home, true);
                r.ok = r.ok && !fs::exists(marker, ec);
                if (visitsIn(home / "Library" / database.filename()) < historyRows) {
                    std::fprintf(stderr, "the history shrank in a run (marker %s)\n", left ? "left" : "not left");
                    r.ok = false;
                }
                (left ? ours : floor).push_back(r);
                removeHome(home);
            }
        }
        XCloseDisplay(x);
        fs::remove_all(database.parent_path().parent_path(), ec);
        return reportPair(ours, floor, historyRows,
                          {"startup_marker", "startup_marker_history_rows", "left", "none",
                           "startup_marker_left_seconds", "startup_no_marker_seconds"});
    }
    if (historyRows > 0) {
        const fs::path database = historyDatabase(historyRows);
        std::error_code ec;
        if (database.empty() || !fs::exists(database, ec) || visitsIn(database) != historyRows ||
            visitsIn(emptyDatabase(database)) != 0)
            return 1;
        // Ours both times: `floor` holds the runs on an empty history.
        for (int i = 0; i < kRuns; ++i) {
            for (int which = 0; which < 2; ++which) {
                char tmpl[] = "/tmp/quiven-bench-startup-XXXXXX";
                if (!mkdtemp(tmpl)) return 1;
                const fs::path home = tmpl;
                const bool full = (which == 0) != secondGoesFirst(i);
                const fs::path library = database.parent_path();
                fs::create_directories(home / "Library" / "Preferences");
                fs::copy(library / "Preferences", home / "Library" / "Preferences", ec);
                fs::copy_file(full ? database : emptyDatabase(database), home / "Library" / database.filename(), ec);
                syncHome(home);
                Run r = launch(x, false, quiven, url, ++runId, pages, home, true);
                if (visitsIn(home / "Library" / database.filename()) < (full ? historyRows : 0)) {
                    std::fprintf(stderr, "the history shrank in a run (%s)\n", full ? "full" : "empty");
                    r.ok = false;
                }
                (full ? ours : floor).push_back(r);
                removeHome(home);
            }
        }
        XCloseDisplay(x);
        fs::remove_all(database.parent_path().parent_path(), ec);
        return reportPair(ours, floor, historyRows,
                          {"startup_history", "startup_history_rows", "full", "empty",
                           "startup_full_history_seconds", "startup_empty_history_seconds"});
    }
    for (int i = 0; i < kRuns; ++i) {
        // In turn, so that a busy moment of the machine falls on both alike.
        for (int which = 0; which < 2; ++which) {
            char tmpl[] = "/tmp/quiven-bench-startup-XXXXXX";
            if (!mkdtemp(tmpl)) return 1;
            const fs::path home = tmpl;
            const bool bare = (which == 1) != secondGoesFirst(i);
            Run r = launch(x, bare, bare ? bareProgram : quiven, url, ++runId, pages, home);
            (bare ? floor : ours).push_back(r);
            removeHome(home);
        }
    }
    XCloseDisplay(x);

    auto field = [](const std::vector<Run>& runs, auto get) {
        std::vector<double> v;
        for (const auto& r : runs)
            if (r.ok) v.push_back(static_cast<double>(get(r)));
        return median(v);
    };
    const auto failed = [](const std::vector<Run>& runs) {
        return std::count_if(runs.begin(), runs.end(), [](const Run& r) { return !r.ok; });
    };
    // A median of the runs that did finish would hide the ones that did not: a failed run gives no figure at all.
    if (failed(ours) + failed(floor) > 0) {
        std::printf("startup_failed_runs_quiven: %ld of %d\n", static_cast<long>(failed(ours)), kRuns);
        std::printf("startup_failed_runs_bare_webview: %ld of %d\n", static_cast<long>(failed(floor)), kRuns);
        std::printf("startup_ok: 0\n");
        return 1;
    }
    const double a = field(ours, [](const Run& r) { return r.seconds; });
    const double b = field(floor, [](const Run& r) { return r.seconds; });
    std::string renderer;
    for (const auto& r : floor)
        if (!r.renderer.empty()) renderer = r.renderer;
    std::printf("startup_runs_each: %d\n", kRuns);
    std::printf("startup_renderer_both: %s\n", renderer.empty() ? "unknown" : renderer.c_str());
    std::printf("startup_quiven_seconds: %.3f\n", a);
    std::printf("startup_bare_webview_seconds: %.3f\n", b);
    std::printf("startup_time_ratio: %.2f\n", a / b);
    struct {
        const char* name;
        long Memory::*member;
    } memories[] = {{"ui_rss", &Memory::uiRss}, {"ui_pss", &Memory::uiPss}, {"total_rss", &Memory::totalRss},
                    {"total_pss", &Memory::totalPss}};
    struct {
        const char* name;
        Memory Run::*member;
    } moments[] = {{"one_tab", &Run::oneTab}, {"five_tabs", &Run::fiveTabs}};
    for (const auto& moment : moments)
        for (const auto& m : memories) {
            auto get = [&](const Run& r) { return (r.*moment.member).*m.member; };
            const double ourKb = field(ours, get), bareKb = field(floor, get);
            std::printf("startup_%s_%s_quiven_mb: %.1f\n", moment.name, m.name, ourKb / 1024);
            std::printf("startup_%s_%s_bare_webview_mb: %.1f\n", moment.name, m.name, bareKb / 1024);
            std::printf("startup_%s_%s_ratio: %.2f\n", moment.name, m.name, ourKb / bareKb);
        }
    std::printf("startup_ok: 1\n");
    return 0;
}
