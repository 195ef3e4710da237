// Switching tabs in the real browsers, side by side: ours (the built `quiven`, tablet layout, tab strip shown) and
// GNOME Web (`epiphany`). GNOME Web is only the yardstick: it is installed by hand for this bench
// (`apt-get install epiphany-browser`), never by the project's setup; without it the bench says so and fails, unless
// it was asked to time ours alone (`--only quiven`).
//
// The bench starts an Xvfb display of its own (no window manager; it needs no xvfb-run) and serves 15 loopback pages,
// each a solid colour of its own. The programs take turns over several rounds (ours, GNOME Web, ours, ...), so that a
// busy moment of the machine falls on both alike. In each round a program starts on a fresh temporary home in a
// window wide enough for all 15 tabs in its strip and opens the 15 pages as tabs; once every page has been asked for
// and the last shows, the bench clicks the tabs in turn with XTest pointer events, in a fixed order that visits every
// tab once in 15 clicks with jumps near and far, either way along the strip. Each click is timed until the page area
// shows the new tab's colour: a cross through the page read with XGetImage every half millisecond, then the whole
// page area confirmed. Before each click the pointer waits over the page until the screen has settled, then moves up
// onto the tab and clicks on arrival (no tooltip comes up; the tab's hover is drawn with its selection). One pass
// over the 15 tabs warms up; then 30 clicks are timed. It prints each round's median and p90 per program, the medians
// and p90s over all rounds, the ratios (ours over GNOME Web) and the load average; a run that failed gives no figure,
// is named, and then no figure over all rounds is printed either.
//
//   bench_tab_switch_side_by_side [--rounds N] [--switches N] [--rest-ms MS] [--hover-first 1]
//                                 [--only quiven|epiphany] [--quiven PROGRAM] [--shots DIR]
// --rest-ms waits before each timed click; --hover-first 1 lets the pointer rest on the tab before it clicks.
// --shots saves PNGs of the screen (loaded, before and after the first clicks) to check where the clicks land.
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
#include <cmath>
#include <cstdarg>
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
// The order the tabs are clicked in, a cycle through all 15: jumps near and far, either way along the strip (the
// first tab clicked is the one after the tab shown).
constexpr int kOrder[kTabs] = {14, 3, 10, 11, 1, 7, 0, 13, 5, 8, 2, 12, 6, 9, 4};
int nextTab(int current) {
    const int* at = std::find(std::begin(kOrder), std::end(kOrder), current);
    return kOrder[(at - std::begin(kOrder) + 1) % kTabs];
}
int switches = 30;
int rounds = 3;
// Idle time before each timed click: 0 for clicks at a person's quick pace; some seconds to let the engine set aside
// what it keeps of a page behind another (the tab clicked was last shown at least one rest before, 15 rests from
// the second timed pass on).
std::chrono::milliseconds rest{0};
// Whether the pointer rests on the tab, its hover drawn, before the click (else it arrives with the click).
bool hoverFirst = false;
// Wide enough for the 15 tabs of either strip in full sight (at 1024 both scroll, seven or eight tabs showing), so
// that every switch is one click, as it is for a person whose tabs fit.
constexpr int kWindowWidth = 2400, kWindowHeight = 768;
constexpr int kScreenWidth = 2560, kScreenHeight = 1024;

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
        pixels.resize(std::size_t(b.width) * b.height);
        // Rows copied whole where the image is of 32-bit pixels (Xvfb's 24-bit depth): reading the page area pixel by
        // pixel would take longer than a switch.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        for (int y = 0; y < b.height; ++y) {
            std::uint32_t* row = &pixels[std::size_t(y) * b.width];
            if (direct)
                std::memcpy(row, image->data + std::size_t(y) * image->bytes_per_line, std::size_t(b.width) * 4);
            else
                for (int px = 0; px < b.width; ++px) row[px] = std::uint32_t(XGetPixel(image, px, y));
            for (int px = 0; px < b.width; ++px) row[px] &= 0xffffff;
        }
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
    // The pointer moves from one place to another as a hand does, in steps over about a tenth of a second.
    void glide(int fromX, int fromY, int toX, int toY) const {
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step) {
            if (step > 1) std::this_thread::sleep_for(12ms);
            moveTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
        }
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

// Where each of the 15 tabs is clicked, by tab; empty unless all 15 are in full sight.
using Targets = std::vector<Target>;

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
    // Where to click each of the 15 tabs in the strip, all in full sight; empty if they are not.
    virtual Targets targets(OnScreen& screen) = 0;
    // What the search for the tabs saw, for a failure's message.
    const std::string& note() const { return note_; }

    Window window() const { return window_; }
    // The page area's middle, in screen coordinates: where the page shown is told by its colour.
    Box pageProbe() const { return {kWindowWidth / 2 - 8, kWindowHeight / 2 + 60, 16, 16}; }
    // A cross through the page area of both browsers (below either one's bars), read quickly for a page that shows.
    std::vector<Box> pageCross() const { return {{20, 400, kWindowWidth - 40, 1}, {kWindowWidth / 2, 150, 1, 600}}; }
    // The page area of both browsers, short of the bars and of GNOME Web's tooltips and frame: wholly of one colour
    // once the page shows.
    Box pageArea() const { return {20, 150, kWindowWidth - 40, kWindowHeight - 170}; }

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

    Targets targets(OnScreen&) override {
        // The strip has settled once two readings of the layout agree.
        const std::string last = "tab" + std::to_string(kTabs);
        std::map<std::string, Box> shown;
        if (!waitFor([&] {
                auto first = probe();
                shown = probe();
                return first.count(last) && shown.count(last) && first.at(last).x == shown.at(last).x;
            }, 10s)) {
            note_ = "the layout probe gave no settled tab strip";
            return {};
        }
        // Tabs wholly in the window; the click falls on the title, away from the close button.
        Targets all;
        note_ = "tabs in full sight:";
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
            all.push_back(t);
            note_ += " " + std::to_string(n + 1);
        }
        if (all.size() != std::size_t(kTabs)) return {};
        return all;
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
    // the columns of the bar's lower part that are of one colour and darker than the columns beside them (the lines
    // beside the selected tab are not drawn). The lines fall on a grid of one tab's width; each of its slots is
    // clicked in the middle (a tab's close button is at its right end) and known by the page that comes up.
    Targets targets(OnScreen& screen) override {
        auto column = screen.grab({kWindowWidth / 2, 0, 1, kWindowHeight});
        int pageTop = -1;
        const int shownFirst = screen.tabShown(pageProbe());
        for (int y = 0; y < kWindowHeight && pageTop < 0 && shownFirst >= 0; ++y)
            if (OnScreen::rgb(column[std::size_t(y)]).near(pageColour(shownFirst))) pageTop = y;
        note_ = "page from y " + std::to_string(pageTop);
        if (pageTop < 40) return {};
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
        note_ += "; tabs parted at x";
        for (int l : lines) note_ += " " + std::to_string(l);
        if (lines.size() < 2) return {};
        // Most neighbouring lines part one tab; the grid that fits them all best, line i at start + k_i * width.
        std::vector<double> gaps;
        for (std::size_t i = 1; i < lines.size(); ++i) gaps.push_back(lines[i] - lines[i - 1]);
        const double guess = quiven::bench::median(gaps);
        double sk = 0, sl = 0, skk = 0, skl = 0;
        for (int l : lines) {
            const double k = std::round((l - lines.front()) / guess);
            sk += k, sl += l, skk += k * k, skl += k * l;
        }
        const double n = double(lines.size()), spread = n * skk - sk * sk;
        if (guess < 40 || spread <= 0) return {};
        const double width = (n * skl - sk * sl) / spread, start = (sl - width * sk) / n;
        note_ += "; tab width " + std::to_string(int(width + 0.5)) + ";";

        const Box everything{0, 0, kWindowWidth, kWindowHeight};
        const int py = pageTop - 18;
        int current = shownFirst;
        std::map<int, Target> found;
        // The tab shown after a click on the strip at px.
        auto clickAt = [&](int px) {
            screen.moveTo(px, py);
            screen.click();
            int now = current;
            waitFor([&] { return (now = screen.tabShown(pageProbe())) >= 0 && now != current; }, 1000ms);
            screen.settle(everything);
            return screen.tabShown(pageProbe());
        };
        // A click that changes nothing fell on the tab shown or beside the tabs: known once the tab shown has its
        // place, else clicked again when it has.
        std::vector<int> unsure;
        // Every slot whose middle is in the window (the last tab runs under the right frame, out of the screen read).
        for (int k = int(std::ceil((20 - start) / width - 0.5)); start + (k + 0.5) * width <= kWindowWidth - 20; ++k) {
            const int px = int(start + (k + 0.5) * width);
            const bool placed = found.count(current) > 0;
            const int now = clickAt(px);
            if (now < 0) return {};
            if (now != current)
                found[current = now] = {px, py, now};
            else if (!placed)
                unsure.push_back(px);
        }
        for (int px : unsure) {
            if (!found.count(current)) break;
            if (const int now = clickAt(px); now >= 0 && now != current) found[current = now] = {px, py, now};
        }
        for (const auto& [tab, t] : found)
            note_ += " x " + std::to_string(t.x) + ": tab " + std::to_string(tab + 1) + ";";
        if (found.size() != std::size_t(kTabs)) return {};
        Targets all;
        for (const auto& [tab, t] : found) all.push_back(t);
        return all;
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

// Where the pointer waits between clicks: over the page, below the tab last clicked, out of the bars (no hover, no
// tooltip).
constexpr int kRestY = kWindowHeight - 100;

struct Shots {
    std::optional<fs::path> dir;
    int round = 0;
    void save(const OnScreen& screen, const Browser& browser, const std::string& what) const {
        if (dir)
            screen.png(*dir / (std::string(browser.name()) + "-round" + std::to_string(round) + "-" + what + ".png"));
    }
};

// Clicks the tabs in the order's turn and times each click until the page area shows the tab's colour. One pass over
// the 15 tabs warms up (each tab has then been shown in both programs alike: GNOME Web's were clicked to be found),
// then `switches` clicks are timed.
Result measure(Browser& browser, OnScreen& screen, const Targets& tabs, const Shots& shots) {
    Result result;
    const Box everything{0, 0, kWindowWidth, kWindowHeight};
    const Box probe = browser.pageProbe(), area = browser.pageArea();
    const std::vector<Box> cross = browser.pageCross();
    auto crossShows = [&](int tab) {
        return std::all_of(cross.begin(), cross.end(), [&](Box b) { return screen.shows(b, pageColour(tab)); });
    };
    int current = screen.tabShown(probe);
    if (current < 0) return {{}, "no tab's page shows before the first click"};
    int restX = tabs[std::size_t(current)].x;
    screen.moveTo(restX, kRestY);
    for (int i = 0; i < kTabs + switches; ++i) {
        const bool timed = i >= kTabs;
        const Target& t = tabs[std::size_t(nextTab(current))];
        if (timed) std::this_thread::sleep_for(rest);
        // The pointer waits over the page, with the screen settled, then comes up onto the tab and clicks on arrival,
        // as a quick hand does: no tab's tooltip (GNOME Web's show half a second after the pointer stops) comes up.
        if (hoverFirst) screen.glide(restX, kRestY, t.x, t.y);
        screen.settle(everything);
        // The tab left must show, wholly: else the new tab's colour could be there before the click.
        if (!screen.shows(area, pageColour(current))) {
            result.failure = "before the click on tab " + std::to_string(t.tab + 1) +
                             " the page area did not show tab " + std::to_string(current + 1) + " (probe: tab " +
                             std::to_string(screen.tabShown(probe) + 1) + ")";
            shots.save(screen, browser, "failed");
            return result;
        }
        if (i < 3) shots.save(screen, browser, std::to_string(i) + "-before");
        if (!hoverFirst) screen.glide(restX, kRestY, t.x, t.y);
        const auto clicked = std::chrono::steady_clock::now();
        screen.click();
        // The cross is read quickly; once it shows, the whole page area must too, else the reading goes on over it.
        bool shown = false;
        double ms = 0;
        while (!shown && quiven::bench::seconds(clicked) < 10) {
            if (crossShows(t.tab)) {
                ms = quiven::bench::seconds(clicked) * 1000;
                shown = screen.shows(area, pageColour(t.tab));
            }
            if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!shown) {
            result.failure = "a click on tab " + std::to_string(t.tab + 1) + " at " + std::to_string(t.x) + "," +
                             std::to_string(t.y) + " did not bring its page in 10 s (shown: tab " +
                             std::to_string(screen.tabShown(probe) + 1) + ")";
            shots.save(screen, browser, "failed");
            return result;
        }
        if (i < 3) {
            screen.settle(everything);
            shots.save(screen, browser, std::to_string(i) + "-after");
        }
        if (timed) result.switches.push_back(ms);
        current = t.tab;
        restX = t.x;
        screen.moveTo(restX, kRestY);
    }
    return result;
}

Result run(Browser& browser, OnScreen& screen, Pages& pages, const Shots& shots) {
    char pattern[] = "/tmp/quiven-bench-tab-switch.XXXXXX";
    if (!mkdtemp(pattern)) return {{}, "no temporary folder"};
    const fs::path home = pattern;
    pages.forget();
    Result result;
    if (!browser.open(screen, pages, home)) {
        result.failure = "the 15 pages did not all open";
    } else {
        // The pointer is out of the bars (where the last browser's tab was), so that no hover or tooltip shows.
        screen.moveTo(kWindowWidth / 2, kRestY);
        screen.settle({0, 0, kWindowWidth, kWindowHeight});
        shots.save(screen, browser, "loaded");
        // A strip still changing (a title arriving late under load) is read again.
        Targets tabs;
        for (int attempt = 0; attempt < 3 && tabs.empty(); ++attempt) {
            screen.settle({0, 0, kWindowWidth, kWindowHeight});
            tabs = browser.targets(screen);
        }
        if (tabs.empty())
            result.failure = "not all 15 tabs in full sight in the tab strip (" + browser.note() + ")";
        else
            result = measure(browser, screen, tabs, shots);
    }
    if (!result.failure.empty()) {
        std::ifstream log(home / "program.log");
        std::fprintf(stderr, "%s, round %d: %s\n%s\n", browser.name(), shots.round, result.failure.c_str(),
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

void line(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One `name: value` line, out at once: a long run shows its rounds as they end.
void line(const char* name, const char* format, ...) {
    std::printf("tab_switch_side_by_side_%s: ", name);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

double load() {
    double averages[3] = {};
    return getloadavg(averages, 3) >= 1 ? averages[0] : -1;
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: bench_tab_switch_side_by_side [--rounds N] [--switches N] [--rest-ms MS] [--hover-first 1]\n"
                 "                                     [--only quiven|epiphany] [--quiven PROGRAM] [--shots DIR]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Shots shots;
    std::string only;
    fs::path quivenProgram = fs::canonical("/proc/self/exe").parent_path().parent_path() / "quiven";
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage(("no value after " + option).c_str());
        const std::string value = argv[i + 1];
        if (option == "--shots") shots.dir = fs::path(value);
        else if (option == "--quiven") quivenProgram = value;
        else if (option == "--only" && (value == "quiven" || value == "epiphany")) only = value;
        else if (option == "--rounds") rounds = std::max(1, std::atoi(value.c_str()));
        else if (option == "--switches") switches = std::max(1, std::atoi(value.c_str()));
        else if (option == "--rest-ms") rest = std::chrono::milliseconds(std::max(0, std::atoi(value.c_str())));
        else if (option == "--hover-first") hoverFirst = value == "1";
        else return usage(("unknown option or value: " + option + " " + value).c_str());
    }
    // Without the yardstick there is no side by side: the bench fails rather than print ours as if it were one.
    if (only != "quiven" && !(onPath("epiphany") && onPath("dbus-run-session"))) {
        std::fprintf(stderr, "GNOME Web is not installed (epiphany and dbus-run-session are not on PATH): install it by "
                             "hand with `apt-get install epiphany-browser` (the project never installs it), or time "
                             "ours alone with --only quiven\n");
        line("epiphany", "missing, to be installed by hand (apt-get install epiphany-browser)");
        line("ok", "0");
        return 1;
    }
    if (shots.dir) fs::create_directories(*shots.dir);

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
    GnomeWeb gnomeWeb;
    std::vector<Browser*> programs;
    for (Browser* b : {static_cast<Browser*>(&ourBrowser), static_cast<Browser*>(&gnomeWeb)})
        if (only.empty() || only == b->name()) programs.push_back(b);

    line("tabs", "%d", kTabs);
    line("window", "%dx%d", kWindowWidth, kWindowHeight);
    line("rounds", "%d", rounds);
    line("warm_up_switches_each_round", "%d", kTabs);
    line("switches_each_round", "%d", switches);
    line("rest_before_click_ms", "%lld", static_cast<long long>(rest.count()));
    line("pointer", "%s", hoverFirst ? "rests on the tab before the click" : "arrives with the click");
    line("load_at_start", "%.2f", load());

    // Per program, the timed switches of every round, and the rounds that failed.
    std::map<std::string, std::vector<double>> all;
    std::map<std::string, int> failed;
    for (int round = 1; round <= rounds; ++round) {
        shots.round = round;
        std::map<std::string, double> medians;
        for (Browser* b : programs) {
            const Result r = run(*b, screen, pages, shots);
            const std::string prefix = "round_" + std::to_string(round) + "_" + b->name();
            if (!r.failure.empty()) {
                ++failed[b->name()];
                line((prefix + "_failed").c_str(), "%s", r.failure.c_str());
                continue;
            }
            medians[b->name()] = quiven::bench::median(r.switches);
            line((prefix + "_median_ms").c_str(), "%.1f", medians[b->name()]);
            line((prefix + "_p90_ms").c_str(), "%.1f", quiven::bench::percentile(r.switches, 0.9));
            auto& pooled = all[b->name()];
            pooled.insert(pooled.end(), r.switches.begin(), r.switches.end());
        }
        if (medians.size() == 2)
            line(("round_" + std::to_string(round) + "_median_ratio").c_str(), "%.2f",
                 medians["quiven"] / medians["epiphany"]);
        line(("round_" + std::to_string(round) + "_load").c_str(), "%.2f", load());
    }
    XCloseDisplay(x);

    int failures = 0;
    for (Browser* b : programs) {
        line((std::string("failed_runs_") + b->name()).c_str(), "%d of %d", failed[b->name()], rounds);
        failures += failed[b->name()];
    }
    // A figure over the rounds that did finish would hide the ones that did not: a failed run leaves none.
    if (failures > 0) {
        line("ok", "0");
        return 1;
    }
    for (Browser* b : programs) {
        line((std::string(b->name()) + "_median_ms").c_str(), "%.1f", quiven::bench::median(all[b->name()]));
        line((std::string(b->name()) + "_p90_ms").c_str(), "%.1f", quiven::bench::percentile(all[b->name()], 0.9));
    }
    if (programs.size() == 2) {
        line("median_ratio", "%.2f", quiven::bench::median(all["quiven"]) / quiven::bench::median(all["epiphany"]));
        line("p90_ratio", "%.2f",
             quiven::bench::percentile(all["quiven"], 0.9) / quiven::bench::percentile(all["epiphany"], 0.9));
    }
    line("load_at_end", "%.2f", load());
    line("ok", "1");
    return 0;
}
