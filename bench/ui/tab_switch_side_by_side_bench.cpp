// Switching tabs in the real browsers, side by side: ours (the built `quiven`, tablet layout, tab strip shown) and
// GNOME Web (`epiphany`). GNOME Web is only the yardstick: it is installed by hand for this bench
// (`apt-get install epiphany-browser`), never by the project's setup, and the bench says so and skips it when absent.
//
// The bench starts an Xvfb display of its own (1280x1024, no window manager; it needs no xvfb-run) and serves 15
// loopback pages, each a solid colour of its own. Each browser in turn starts on a fresh temporary home in a
// 1024x768 window and opens the 15 pages as tabs; once every page has been asked for and the last shows, the bench
// clicks one tab then another in the tab strip with XTest pointer events and times each click until the page area
// shows the new tab's colour (a cross through the page read with XGetImage every half millisecond). Before each click
// the pointer waits over the page until the screen has settled, then comes onto the tab and clicks at once (no tooltip
// comes up; the tab's hover is drawn with its selection). Four switches warm up;
// prints the median and p90 of the next 30 per browser, the ratios (ours over GNOME Web) and the load average.
//
//   bench_tab_switch_side_by_side [--shots DIR] [--quiven PROGRAM] [--only quiven|epiphany] [--switches N]
//                                 [--rest-ms MS] [--hover-first 1]
// --shots saves PNGs of the screen (loaded, before and after the first clicks) to check where the clicks land.
// --rest-ms waits before each click; --hover-first 1 lets the pointer rest on the tab before it clicks.
// httplib first: Xlib defines macros (Success, ...) that clash with its names.
#include <httplib.h>
//
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/Measure.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kTabs = 15;
constexpr int kWarmUp = 4;
int switches = 30;
// Idle time before each click: 0 for clicks at a person's quick pace; some seconds to let the engine set aside
// what it keeps of a page behind another (the tab clicked was last shown two switches, and two rests, before).
std::chrono::milliseconds rest{0};
// Whether the pointer rests on the tab, its hover drawn, before the click (else it arrives with the click).
bool hoverFirst = false;
constexpr int kWindowWidth = 1024, kWindowHeight = 768;
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

struct Rgb {
    unsigned r = 0, g = 0, b = 0;
    bool near(Rgb o, unsigned tolerance = 3) const {
        auto close = [tolerance](unsigned a, unsigned c) { return (a > c ? a - c : c - a) <= tolerance; };
        return close(r, o.r) && close(g, o.g) && close(b, o.b);
    }
};

// Tab n's page colour: far from each other and from the browsers' greys and whites.
Rgb pageColour(int n) {
    return {0x20 + 0x0b * unsigned(n), 0xc0 - 0x09 * unsigned(n), 0x50 + 0x09 * unsigned(n)};
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// ---- The display -----------------------------------------------------------------------------------------------

// Starts a program with the bench's environment plus `extra`, in a process group of its own that ends with the bench.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            const std::string& output = "/dev/null", int keepFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) close(fd);
        for (const auto& [k, v] : extra) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

void endGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Xvfb on a display number it picks itself; DISPLAY is set for this process and the browsers it starts.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-nolisten", "tcp",
                     "-noreset"},
                    {}, "/dev/null", fds[1]);
        close(fds[1]);
        std::string number;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() { endGroup(pid); }
};

// XTest, loaded at run time: the library comes with the X client tools, its headers need not be installed.
struct XTest {
    int (*motion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*button)(Display*, unsigned, Bool, unsigned long) = nullptr;
    XTest() {
        if (void* lib = dlopen("libXtst.so.6", RTLD_NOW)) {
            motion = reinterpret_cast<decltype(motion)>(dlsym(lib, "XTestFakeMotionEvent"));
            button = reinterpret_cast<decltype(button)>(dlsym(lib, "XTestFakeButtonEvent"));
        }
    }
    bool ok() const { return motion && button; }
};

class OnScreen {
public:
    OnScreen(Display* x, const XTest& xtest) : x_(x), xtest_(xtest) {}

    std::vector<std::uint32_t> grab(Box b) const {
        std::vector<std::uint32_t> pixels;
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), b.x, b.y, unsigned(b.width), unsigned(b.height), AllPlanes,
                                  ZPixmap);
        if (!image) return pixels;
        pixels.reserve(std::size_t(b.width) * b.height);
        for (int y = 0; y < b.height; ++y)
            for (int px = 0; px < b.width; ++px) pixels.push_back(std::uint32_t(XGetPixel(image, px, y)) & 0xffffff);
        XDestroyImage(image);
        return pixels;
    }
    static Rgb rgb(std::uint32_t p) { return {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff}; }

    // Whether every pixel of the box shows the colour.
    bool shows(Box b, Rgb colour) const {
        auto pixels = grab(b);
        return !pixels.empty() &&
               std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return rgb(p).near(colour); });
    }
    // The tab whose page fills the box, or -1.
    int tabShown(Box b) const {
        for (int n = 0; n < kTabs; ++n)
            if (shows(b, pageColour(n))) return n;
        return -1;
    }
    void moveTo(int px, int py) const {
        xtest_.motion(x_, -1, px, py, CurrentTime);
        XSync(x_, False);
    }
    void click() const {
        xtest_.button(x_, 1, True, CurrentTime);
        xtest_.button(x_, 1, False, CurrentTime);
        XFlush(x_);
    }
    // Unchanged over a few readings some milliseconds apart: whatever was under way has been drawn.
    bool settle(Box b) const {
        return waitFor([&] {
            auto first = grab(b);
            for (int i = 0; i < 4; ++i) {
                std::this_thread::sleep_for(15ms);
                if (grab(b) != first) return false;
            }
            return true;
        }, 5000ms);
    }
    void png(const fs::path& file) const {
        const Box all{0, 0, kWindowWidth, kWindowHeight};
        auto pixels = grab(all);
        if (pixels.empty()) return;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, all.width, all.height);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < all.height; ++y)
            std::memcpy(data + std::size_t(y) * stride, &pixels[std::size_t(y) * all.width], std::size_t(all.width) * 4);
        cairo_surface_mark_dirty(s);
        cairo_surface_write_to_png(s, file.c_str());
        cairo_surface_destroy(s);
    }
    Display* display() const { return x_; }

private:
    Display* x_;
    const XTest& xtest_;
};

long windowPid(Display* x, Window w) {
    Atom pidAtom = XInternAtom(x, "_NET_WM_PID", True);
    if (!pidAtom) return -1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(x, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The largest top-level window of the process that shows.
Window programWindow(Display* x, pid_t pid) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, best = 0;
    unsigned count = 0;
    long bestArea = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
        if (windowPid(x, children[i]) != pid) continue;
        if (long(a.width) * a.height > bestArea) {
            bestArea = long(a.width) * a.height;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// ---- The pages ----------------------------------------------------------------------------------------------------

class Pages {
public:
    Pages() {
        server_.Get(R"(/tab/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int n = std::atoi(req.matches[1].str().c_str());
            {
                std::lock_guard lock(mutex_);
                asked_.insert(n);
            }
            const Rgb c = pageColour(n);
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.r, c.g, c.b);
            res.set_content("<!doctype html><html><head><title>Tab " + std::to_string(n + 1) +
                                "</title></head><body style=\"margin:0;background:" + colour +
                                "\"><div style=\"height:100vh\"></div></body></html>",
                            "text/html");
        });
        server_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        const int port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
        base_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~Pages() {
        server_.stop();
        thread_.join();
    }
    std::string url(int n) const { return base_ + "/tab/" + std::to_string(n); }
    void forget() {
        std::lock_guard lock(mutex_);
        asked_.clear();
    }
    bool allAsked() {
        std::lock_guard lock(mutex_);
        return asked_.size() == kTabs;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::string base_;
    std::mutex mutex_;
    std::set<int> asked_;
};

// ---- One browser --------------------------------------------------------------------------------------------------

struct Result {
    std::vector<double> switches;  // ms
    std::string failure;
};

// Where a tab is clicked and which tab that is.
struct Target {
    int x = 0, y = 0, tab = -1;
};

// The tabs clicked in turn: the same two in both browsers when both are in sight, two apart and neither the
// current one (the last opened).
constexpr int kFirstTarget = kTabs - 5, kSecondTarget = kTabs - 3;

std::optional<std::pair<Target, Target>> pick(const std::vector<Target>& inSight) {
    auto find = [&](int tab) { return std::find_if(inSight.begin(), inSight.end(), [&](auto& t) { return t.tab == tab; }); };
    if (find(kFirstTarget) != inSight.end() && find(kSecondTarget) != inSight.end())
        return std::make_pair(*find(kFirstTarget), *find(kSecondTarget));
    if (inSight.size() < 2) return std::nullopt;
    return std::make_pair(inSight.front(), inSight.back());
}

class Browser {
public:
    virtual ~Browser() { end(); }
    // Ends the browser and what it started (its engine processes; GNOME Web's bus session).
    void end() {
        endGroup(pid_);
        pid_ = -1;
    }
    virtual const char* name() const = 0;
    // Starts the browser with the 15 pages as tabs; true once every page was asked for and the last tab's page shows.
    virtual bool open(OnScreen& screen, Pages& pages, const fs::path& home) = 0;
    // Two tabs in full sight in the strip, to click in turn.
    virtual std::optional<std::pair<Target, Target>> targets(OnScreen& screen) = 0;
    // What the search for the tabs saw, for a failure's message.
    const std::string& note() const { return note_; }

    Window window() const { return window_; }
    // The page area's middle, in screen coordinates: where the page shown is told by its colour.
    Box pageProbe() const { return {kWindowWidth / 2 - 8, kWindowHeight / 2 + 60, 16, 16}; }
    // A cross through the page area of both browsers (below either one's bars), for a page that is wholly drawn.
    std::vector<Box> pageCross() const { return {{20, 400, kWindowWidth - 40, 1}, {kWindowWidth / 2, 150, 1, 600}}; }

protected:
    std::map<std::string, std::string> environment(const fs::path& home) const {
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        // No caret blinks: a quiet window stays unchanged between clicks.
        for (const char* gtk : {"gtk-3.0", "gtk-4.0"}) {
            fs::create_directories(home / "config" / gtk);
            std::ofstream(home / "config" / gtk / "settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
        }
        return {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                {"GDK_BACKEND", "x11"},
                {"GTK_A11Y", "none"},
                {"NO_AT_BRIDGE", "1"}};
    }
    // Waits for the window, puts it at the screen's corner at the bench's size (plus the frame the program draws
    // around it on each side) and waits until it is there.
    bool placeWindow(OnScreen& screen, int frame = 0) {
        Display* x = screen.display();
        if (!waitFor([&] { return (window_ = programWindow(x, pid_)) != 0; }, 60s)) return false;
        const int width = kWindowWidth + 2 * frame, height = kWindowHeight + 2 * frame;
        XMoveResizeWindow(x, window_, 0, 0, unsigned(width), unsigned(height));
        XSync(x, False);
        return waitFor([&] {
            XWindowAttributes a;
            Window child = 0;
            int wx = -1, wy = -1;
            return XGetWindowAttributes(x, window_, &a) && a.width == width && a.height == height &&
                   XTranslateCoordinates(x, window_, DefaultRootWindow(x), 0, 0, &wx, &wy, &child) && wx == 0 &&
                   wy == 0;
        }, 10s);
    }

    pid_t pid_ = -1;
    Window window_ = 0;
    std::string note_;
};

class Quiven : public Browser {
public:
    explicit Quiven(fs::path program) : program_(std::move(program)) {}
    const char* name() const override { return "quiven"; }

    bool open(OnScreen& screen, Pages& pages, const fs::path& home) override {
        env_ = environment(home);
        env_["QUIVEN_HOME"] = home.string();
        probe_ = home / "layout-probe.txt";
        env_["QUIVEN_LAYOUT_PROBE"] = probe_.string();
        // The tab strip shows; nothing reaches past loopback.
        fs::create_directories(home / "Library" / "Preferences");
        std::ofstream(home / "Library" / "Preferences" / "defaults.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>displayTabs</key>\n\t<true/>\n\t<key>searchSuggestionHost</key>\n\t<string></string>\n"
               "</dict>\n</plist>\n";
        pid_ = spawn({program_.string(), "--form-factor=tablet", pages.url(0)}, env_, (home / "program.log").string());
        if (!placeWindow(screen)) return false;
        if (!waitFor([&] { return screen.shows(pageProbe(), pageColour(0)); }, 30s)) return false;
        // Each further page opens in a tab of its own, handed to the running browser as the desktop hands an address.
        for (int n = 1; n < kTabs; ++n) {
            const pid_t second = spawn({program_.string(), "--form-factor=tablet", "quiven://" + pages.url(n)}, env_);
            waitFor([&] { return waitpid(second, nullptr, WNOHANG) == second; }, 30s);
            if (!waitFor([&] { return screen.shows(pageProbe(), pageColour(n)); }, 30s)) return false;
        }
        return pages.allAsked();
    }

    std::optional<std::pair<Target, Target>> targets(OnScreen& screen) override {
        // The strip has settled once two readings of the layout agree.
        const std::string last = "tab" + std::to_string(kTabs);
        std::map<std::string, Box> shown;
        if (!waitFor([&] {
                auto first = probe();
                shown = probe();
                return first.count(last) && shown.count(last) && first.at(last).x == shown.at(last).x;
            }, 10s))
            return std::nullopt;
        (void)screen;
        // Tabs wholly in the window; the click falls on the title, away from the close button.
        std::vector<Target> inSight;
        for (int n = 0; n < kTabs; ++n) {
            const std::string key = "tab" + std::to_string(n + 1);
            if (!shown.count(key)) continue;
            const Box b = shown.at(key);
            if (b.x < 0 || b.x + b.width > kWindowWidth || b.width < 60) continue;
            Target t{b.x + b.width / 2, b.y + b.height / 2, n};
            if (shown.count(key + ".close")) {
                const Box c = shown.at(key + ".close");
                if (t.x >= c.x - 4 && t.x <= c.x + c.width + 4) t.x = c.x > b.x + b.width / 2 ? b.x + 30 : b.x + b.width - 30;
            }
            inSight.push_back(t);
        }
        return pick(inSight);
    }

private:
    std::map<std::string, Box> probe() {
        auto written = [&]() -> long {
            std::ifstream in(probe_);
            std::string word;
            long count = -1;
            return in >> word >> count && word == "probe" ? count : -1;
        };
        const long before = written();
        kill(pid_, SIGUSR2);
        std::map<std::string, Box> result;
        if (!waitFor([&] { return written() > before; }, 10s)) return result;
        std::ifstream in(probe_);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            double bx = 0, by = 0, bw = 0, bh = 0;
            if (fields >> name >> bx >> by >> bw >> bh)
                result[name] = Box{int(bx + 0.5), int(by + 0.5), int(bw + 0.5), int(bh + 0.5)};
        }
        return result;
    }

    fs::path program_;
    fs::path probe_;
    std::map<std::string, std::string> env_;
};

class GnomeWeb : public Browser {
public:
    const char* name() const override { return "epiphany"; }

    bool open(OnScreen& screen, Pages& pages, const fs::path& home) override {
        auto env = environment(home);
        // Settings from a file of the home: it does not ask to become the default browser (a bar over the page) and
        // fetches no filter lists or safe-browsing data from the network (nothing leaves loopback).
        env["GSETTINGS_BACKEND"] = "keyfile";
        fs::create_directories(home / "config" / "glib-2.0" / "settings");
        std::ofstream(home / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/gnome/epiphany]\nask-for-default=false\ncontent-filters=@as []\n"
               "[org/gnome/epiphany/web]\nenable-adblock=false\nenable-safe-browsing=false\n";
        // It needs a session bus: one of its own that starts no services (no portals mounting folders in the home,
        // no accessibility bus). A private instance keeps its profile in a temporary folder of its own.
        std::ofstream(home / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:tmpdir=" << home.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        std::vector<std::string> argv{"dbus-run-session", "--config-file=" + (home / "bus.conf").string(), "--",
                                      "epiphany", "--private-instance"};
        for (int n = 0; n < kTabs; ++n) argv.push_back(pages.url(n));
        pid_ = spawn(argv, env, (home / "program.log").string());
        // Its window is the epiphany process's, a child of the bus session.
        if (!waitFor([&] { return (browserPid_ = childNamed(pid_, "epiphany")) > 0; }, 30s)) return false;
        std::swap(pid_, browserPid_);
        const bool placed = placeWindow(screen, kFrame);
        std::swap(pid_, browserPid_);
        if (!placed) return false;
        return waitFor([&] { return pages.allAsked() && screen.tabShown(pageProbe()) == kTabs - 1; }, 60s);
    }

    // Its tab bar lies between the header bar and the page: tabs of equal width parted by one-pixel lines, which are
    // the columns of the bar's lower part that are of one colour and darker than the columns beside them. Each tab
    // wholly in sight is clicked in the middle of its title (its close button is at its right end) from the right
    // leftwards until the tabs wanted are known by the page that comes up.
    std::optional<std::pair<Target, Target>> targets(OnScreen& screen) override {
        auto column = screen.grab({kWindowWidth / 2, 0, 1, kWindowHeight});
        int pageTop = -1;
        for (int y = 0; y < kWindowHeight && pageTop < 0; ++y)
            if (OnScreen::rgb(column[std::size_t(y)]).near(pageColour(kTabs - 1))) pageTop = y;
        note_ = "page from y " + std::to_string(pageTop);
        if (pageTop < 40) return std::nullopt;
        const Box bar{0, pageTop - 30, kWindowWidth, 26};
        const auto pixels = screen.grab(bar);
        auto brightness = [](std::uint32_t p) { auto c = OnScreen::rgb(p); return int(c.r + c.g + c.b); };
        // -1 where the column is not of one colour.
        std::vector<int> columns(std::size_t(bar.width), -1);
        for (int px = 0; px < bar.width; ++px) {
            bool even = true;
            for (int y = 1; y < bar.height && even; ++y)
                even = pixels[std::size_t(y) * bar.width + px] == pixels[std::size_t(px)];
            if (even) columns[std::size_t(px)] = brightness(pixels[std::size_t(px)]);
        }
        std::vector<int> lines;
        for (int px = 3; px + 3 < bar.width; ++px) {
            const int here = columns[std::size_t(px)], left = columns[std::size_t(px - 3)], right = columns[std::size_t(px + 3)];
            if (here >= 0 && left >= 0 && right >= 0 && here + 20 < left && here + 20 < right) lines.push_back(px);
        }
        std::vector<int> widths;
        for (std::size_t i = 1; i < lines.size(); ++i) widths.push_back(lines[i] - lines[i - 1]);
        note_ = "page from y " + std::to_string(pageTop) + "; tabs parted at x";
        for (int l : lines) note_ += " " + std::to_string(l);
        note_ += ";";
        if (widths.empty()) return std::nullopt;
        const int width = int(quiven::bench::median(std::vector<double>(widths.begin(), widths.end())));
        std::vector<Target> inSight;
        int current = kTabs - 1;
        for (std::size_t i = lines.size() - 1; i > 0; --i) {
            if (std::abs(lines[i] - lines[i - 1] - width) > 2) continue;
            const int px = (lines[i - 1] + lines[i]) / 2, py = pageTop - 18;
            screen.moveTo(px, py);
            screen.click();
            int now = current;
            waitFor([&] { return (now = screen.tabShown(pageProbe())) >= 0 && now != current; }, 1000ms);
            screen.settle({0, 0, kWindowWidth, kWindowHeight});
            if ((now = screen.tabShown(pageProbe())) < 0) return std::nullopt;
            inSight.push_back({px, py, current = now});
            note_ += " x " + std::to_string(px) + ": tab " + std::to_string(now + 1) + ";";
            if (now <= kFirstTarget) break;
        }
        return pick(inSight);
    }

private:
    // Without a window manager its client-side frame is a solid border of this many pixels around the window.
    static constexpr int kFrame = 5;

    static pid_t childNamed(pid_t parent, const std::string& name) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(e.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent && text.substr(open + 1, close - open - 1) == name) return std::stoi(pid);
        }
        return -1;
    }

    pid_t browserPid_ = -1;
};

// Clicks the targets in turn and times each click until the page area shows the tab's colour.
Result measure(Browser& browser, OnScreen& screen, std::pair<Target, Target> targets, const std::optional<fs::path>& shots) {
    Result result;
    const Box everything{0, 0, kWindowWidth, kWindowHeight};
    const Box probe = browser.pageProbe();
    const std::vector<Box> cross = browser.pageCross();
    for (int i = 0; i < kWarmUp + switches; ++i) {
        const Target& t = i % 2 ? targets.second : targets.first;
        if (i >= kWarmUp) std::this_thread::sleep_for(rest);
        // The pointer waits over the page, with the screen settled, then comes onto the tab and clicks at once, as a
        // quick hand does: no tab's tooltip (GNOME Web's show half a second after the pointer stops) comes up.
        screen.moveTo(hoverFirst ? t.x : kWindowWidth / 2, hoverFirst ? t.y : kWindowHeight - 100);
        screen.settle(everything);
        if (shots && i < 3) screen.png(*shots / (std::string(browser.name()) + "-" + std::to_string(i) + "-before.png"));
        const auto clicked = std::chrono::steady_clock::now();
        screen.moveTo(t.x, t.y);
        screen.click();
        bool shown = false;
        while (quiven::bench::seconds(clicked) < 5) {
            shown = std::all_of(cross.begin(), cross.end(), [&](Box b) { return screen.shows(b, pageColour(t.tab)); });
            if (shown) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double ms = quiven::bench::seconds(clicked) * 1000;
        if (!shown) {
            result.failure = "a click on tab " + std::to_string(t.tab + 1) + " at " + std::to_string(t.x) + "," +
                             std::to_string(t.y) + " did not bring its page (shown: tab " +
                             std::to_string(screen.tabShown(probe) + 1) + ")";
            if (shots) screen.png(*shots / (std::string(browser.name()) + "-failed.png"));
            return result;
        }
        if (shots && i < 3) {
            screen.settle(everything);
            screen.png(*shots / (std::string(browser.name()) + "-" + std::to_string(i) + "-after.png"));
        }
        if (i >= kWarmUp) result.switches.push_back(ms);
    }
    return result;
}

Result run(Browser& browser, OnScreen& screen, Pages& pages, const std::optional<fs::path>& shots) {
    char pattern[] = "/tmp/quiven-bench-tab-switch.XXXXXX";
    if (!mkdtemp(pattern)) return {{}, "no temporary folder"};
    const fs::path home = pattern;
    pages.forget();
    Result result;
    if (!browser.open(screen, pages, home)) {
        result.failure = "the 15 pages did not all open";
    } else {
        // The pointer is out of the bars (where the last browser's tab was), so that no hover or tooltip shows.
        screen.moveTo(kWindowWidth / 2, kWindowHeight - 100);
        screen.settle({0, 0, kWindowWidth, kWindowHeight});
        if (shots) screen.png(*shots / (std::string(browser.name()) + "-loaded.png"));
        // A strip still changing (a title arriving late under load) is read again.
        std::optional<std::pair<Target, Target>> targets;
        for (int attempt = 0; attempt < 3 && !targets; ++attempt) {
            screen.settle({0, 0, kWindowWidth, kWindowHeight});
            targets = browser.targets(screen);
        }
        if (!targets)
            result.failure = "no two tabs in full sight in the tab strip (" + browser.note() + ")";
        else
            result = measure(browser, screen, *targets, shots);
    }
    if (!result.failure.empty()) {
        std::ifstream log(home / "program.log");
        std::fprintf(stderr, "%s: %s\n%s\n", browser.name(), result.failure.c_str(),
                     std::string(std::istreambuf_iterator<char>(log), {}).substr(0, 4000).c_str());
    }
    browser.end();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> shots;
    std::string only;
    fs::path quivenProgram = fs::canonical("/proc/self/exe").parent_path().parent_path() / "quiven";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--shots") shots = fs::path(argv[i + 1]);
        else if (std::string(argv[i]) == "--quiven") quivenProgram = argv[i + 1];
        else if (std::string(argv[i]) == "--only") only = argv[i + 1];
        else if (std::string(argv[i]) == "--switches") switches = std::max(2, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--rest-ms") rest = std::chrono::milliseconds(std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--hover-first") hoverFirst = std::string(argv[i + 1]) == "1";
    }
    if (shots) fs::create_directories(*shots);
    double load[3] = {};
    if (getloadavg(load, 3) < 1) load[0] = -1;

    VirtualDisplay xvfb;
    if (xvfb.name.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    XSetErrorHandler(ignoreXErrors);
    Display* x = XOpenDisplay(xvfb.name.c_str());
    XTest xtest;
    if (!x || !xtest.ok()) {
        std::fprintf(stderr, x ? "no XTest (libXtst.so.6)\n" : "cannot open the bench's display\n");
        return 1;
    }
    OnScreen screen(x, xtest);
    Pages pages;

    Quiven ourBrowser(quivenProgram);
    std::optional<Result> ours, theirs;
    if (only.empty() || only == ourBrowser.name()) ours = run(ourBrowser, screen, pages, shots);
    const bool haveGnomeWeb = onPath("epiphany") && onPath("dbus-run-session");
    if (haveGnomeWeb && (only.empty() || only == "epiphany")) {
        GnomeWeb gnomeWeb;
        theirs = run(gnomeWeb, screen, pages, shots);
    }
    XCloseDisplay(x);

    std::printf("tab_switch_side_by_side_tabs: %d\n", kTabs);
    std::printf("tab_switch_side_by_side_switches_each: %d\n", switches);
    std::printf("tab_switch_side_by_side_rest_before_click_ms: %lld\n", static_cast<long long>(rest.count()));
    std::printf("tab_switch_side_by_side_load_at_start: %.2f\n", load[0]);
    if (getloadavg(load, 3) >= 1) std::printf("tab_switch_side_by_side_load_at_end: %.2f\n", load[0]);
    auto report = [](const char* who, const Result& r) {
        if (!r.failure.empty()) return;
        std::printf("tab_switch_side_by_side_%s_median_ms: %.1f\n", who, quiven::bench::median(r.switches));
        std::printf("tab_switch_side_by_side_%s_p90_ms: %.1f\n", who, quiven::bench::percentile(r.switches, 0.9));
    };
    if (ours) report("quiven", *ours);
    if (!haveGnomeWeb)
        std::printf("tab_switch_side_by_side_epiphany: skipped, GNOME Web is not installed "
                    "(epiphany and dbus-run-session: apt-get install epiphany-browser; the project never installs it)\n");
    else if (theirs)
        report("epiphany", *theirs);
    if (ours && theirs && ours->failure.empty() && theirs->failure.empty()) {
        std::printf("tab_switch_side_by_side_median_ratio: %.2f\n",
                    quiven::bench::median(ours->switches) / quiven::bench::median(theirs->switches));
        std::printf("tab_switch_side_by_side_p90_ratio: %.2f\n", quiven::bench::percentile(ours->switches, 0.9) /
                                                                     quiven::bench::percentile(theirs->switches, 0.9));
    }
    const bool ok = (!ours || ours->failure.empty()) && (!theirs || theirs->failure.empty());
    std::printf("tab_switch_side_by_side_ok: %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
