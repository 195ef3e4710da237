#pragma once
// The two programs the side-by-side bench drives: how each starts with the 15 pages as tabs, and where its tab
// strip shows them (ours told by the layout probe, GNOME Web's read from the screen).
// httplib first: Xlib defines macros (Success, ...) that clash with its names.
#include <httplib.h>
//
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/Measure.h"
#include "ScreenDriver.h"

namespace quiven::bench {

namespace fs = std::filesystem;

inline constexpr int kTabs = 15;
// The window's width, set for each size the bench runs at: 2400 is wide enough for the 15 tabs of either strip in
// full sight, so that every tab is one click away; at the tablet's 1024 both strips scroll, seven or eight tabs
// showing.
inline int windowWidth = 2400;
inline constexpr int kWindowHeight = 768;
inline constexpr int kWideWidth = 2400;
// Below the wide width the strips scroll and the bench clicks only the tabs in sight.
inline bool scrolls() { return windowWidth < kWideWidth; }

// How many windows high each page is: most pages are taller than the window and scroll.
inline int pageScreens = 4;
// Whether the toolkit's caret blinks in both programs (its default); off, a quiet window stays unchanged.
inline bool caretBlinks = false;

// Tab n's page colour: far from each other and from the browsers' greys and whites.
inline Rgb pageColour(int n) {
    return {0x20 + 0x0b * unsigned(n), 0xc0 - 0x09 * unsigned(n), 0x50 + 0x09 * unsigned(n)};
}

// The tab whose page fills the box, or -1.
inline int tabShown(const OnScreen& screen, Box b) {
    for (int n = 0; n < kTabs; ++n)
        if (screen.shows(b, pageColour(n))) return n;
    return -1;
}

// ---- The pages ----------------------------------------------------------------------------------------------------

class Pages {
public:
    Pages() {
        server_.Get(R"(/tab/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int n = std::atoi(req.matches[1].str().c_str());
            {
                std::lock_guard lock(mutex_);
                asked_.insert(n);
                ++requests_;
            }
            const Rgb c = pageColour(n);
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.r, c.g, c.b);
            // Taller than the window, its scroll bar hidden (a script can still scroll it).
            res.set_content("<!doctype html><html><head><title>Tab " + std::to_string(n + 1) +
                                "</title></head><body style=\"margin:0;overflow:hidden;background:" + colour +
                                "\"><div style=\"height:" + std::to_string(100 * pageScreens) +
                                "vh\"></div></body></html>",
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
    bool allAsked() { return askedCount() == kTabs; }
    // How many of the pages were asked for, and whether page n was.
    int askedCount() {
        std::lock_guard lock(mutex_);
        return int(asked_.size());
    }
    bool asked(int n) {
        std::lock_guard lock(mutex_);
        return asked_.count(n) > 0;
    }
    // How many times a page was asked for in all: a switch that asks again has loaded its page anew.
    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::string base_;
    std::mutex mutex_;
    std::set<int> asked_;
    int requests_ = 0;
};

// ---- One browser --------------------------------------------------------------------------------------------------

// Where a tab is clicked and which tab that is.
struct Target {
    int x = 0, y = 0, tab = -1;
};

// A tab in the strip's sight: where a click falls on it (off its close button), the span of it a click may take,
// and whether all of it shows.
struct Shown {
    int tab = -1, x = 0, y = 0, from = 0, to = 0;
    bool whole = false;
};
// Tabs of which less than this much shows beside their close button are not counted in sight: too little to click.
constexpr int kLeastClickable = 30;

// Where each of the 15 tabs is clicked, by tab; empty unless all 15 are in full sight.
using Targets = std::vector<Target>;

class Browser {
public:
    virtual ~Browser() { end(); }
    // Ends the browser and what it started (its engine processes; GNOME Web's bus session).
    void end() {
        if (watched.pid == pid_) watched = {};
        endGroup(pid_);
        pid_ = -1;
    }
    virtual const char* name() const = 0;
    // Starts the browser with the 15 pages as tabs; true once every page was asked for and the last tab's page shows,
    // else false with the step that did not come in note(). Each step is waited for in turn (kStepWait); the browser
    // ending meanwhile throws BrowserGone.
    virtual bool open(OnScreen& screen, Pages& pages, const fs::path& home) = 0;
    // Where to click each of the 15 tabs in the strip, all in full sight; empty if they are not.
    virtual Targets targets(OnScreen& screen) = 0;
    // The tabs that show in the strip, left to right, with the strip settled; empty if it could not be read.
    virtual std::vector<Shown> inSight(OnScreen& screen) = 0;
    // The strip's content was just moved sideways (+1 to the right, -1 to the left) by the wheel or by a click that
    // scrolled it, for a reading that has to follow the tabs without seeing the current one.
    virtual void contentMoved(int) {}
    // What the search for the tabs saw, or the step of the start that did not come, for a failure's message.
    const std::string& note() const { return note_; }

    Window window() const { return window_; }
    pid_t pid() const { return pid_; }
    // The page area's middle, in screen coordinates: where the page shown is told by its colour.
    Box pageProbe() const { return {windowWidth / 2 - 8, kWindowHeight / 2 + 60, 16, 16}; }
    // A cross through the page area of both browsers (below either one's bars), read quickly for a page that shows.
    std::vector<Box> pageCross() const { return {{20, 400, windowWidth - 40, 1}, {windowWidth / 2, 150, 1, 600}}; }
    // The page area of both browsers, short of the bars and of GNOME Web's tooltips and frame: wholly of one colour
    // once the page shows.
    Box pageArea() const { return {20, 150, windowWidth - 40, kWindowHeight - 170}; }

protected:
    std::map<std::string, std::string> environment(const fs::path& home) const {
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        // Unless asked to blink as by default, no caret blinks: a quiet window stays unchanged between clicks.
        for (const char* gtk : {"gtk-3.0", "gtk-4.0"}) {
            fs::create_directories(home / "config" / gtk);
            std::ofstream(home / "config" / gtk / "settings.ini")
                << "[Settings]\ngtk-cursor-blink=" << (caretBlinks ? "true" : "false") << "\n";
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
    // Waits for the window of the process `owner`, puts it at the screen's corner at the bench's size (plus the frame
    // the program draws around it on each side) and waits until it is there.
    bool placeWindow(OnScreen& screen, pid_t owner, int frame = 0) {
        Display* x = screen.display();
        if (!waitFor([&] { return (window_ = programWindow(x, owner)) != 0; }, kStepWait)) return false;
        const int width = windowWidth + 2 * frame, height = kWindowHeight + 2 * frame;
        XMoveResizeWindow(x, window_, 0, 0, unsigned(width), unsigned(height));
        XSync(x, False);
        return waitFor([&] {
            XWindowAttributes a;
            Window child = 0;
            int wx = -1, wy = -1;
            return XGetWindowAttributes(x, window_, &a) && a.width == width && a.height == height &&
                   XTranslateCoordinates(x, window_, DefaultRootWindow(x), 0, 0, &wx, &wy, &child) && wx == 0 &&
                   wy == 0;
        }, kStepWait);
    }
    bool fail(std::string why) {
        note_ = std::move(why);
        return false;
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
        watch(pid_, name());
        if (!placeWindow(screen, pid_)) return fail("its window did not show at the bench's size");
        if (!waitFor([&] { return screen.shows(pageProbe(), pageColour(0)); }, kStepWait))
            return fail("page 1 did not show");
        // Each further page opens in a tab of its own, handed to the running browser as the desktop hands an address.
        for (int n = 1; n < kTabs; ++n) {
            const std::string page = "page " + std::to_string(n + 1);
            const pid_t second = spawn({program_.string(), "--form-factor=tablet", "quiven://" + pages.url(n)}, env_);
            int status = -1;
            if (!waitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, kStepWait)) {
                endGroup(second);
                return fail("the start handing " + page + " over did not end");
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return fail("the start handing " + page + " over failed (status " + std::to_string(status) + ")");
            if (!waitFor([&] { return pages.asked(n); }, kStepWait)) return fail(page + " was not asked for");
            if (!waitFor([&] { return screen.shows(pageProbe(), pageColour(n)); }, kStepWait))
                return fail(page + " did not show");
        }
        return pages.allAsked() || fail("a page was not asked for");
    }

    Targets targets(OnScreen& screen) override {
        Targets all;
        note_ = "tabs in full sight:";
        for (const Shown& t : inSight(screen))
            if (t.whole) {
                all.push_back({t.x, t.y, t.tab});
                note_ += " " + std::to_string(t.tab + 1);
            }
        if (all.size() != std::size_t(kTabs)) return {};
        return all;
    }

    // The tab views the layout probe names, cut to the window (the strip spans it); a click falls on the middle of
    // what shows of the tab beside its close button.
    std::vector<Shown> inSight(OnScreen&) override {
        // The strip has settled once two readings of the layout agree.
        std::map<std::string, Box> boxes;
        auto same = [](const std::map<std::string, Box>& a, const std::map<std::string, Box>& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                       return x.first == y.first && x.second.x == y.second.x && x.second.width == y.second.width;
                   });
        };
        if (!waitFor([&] {
                auto first = probe();
                boxes = probe();
                // Only the tabs that reach into the window are named.
                const bool anyTab = std::any_of(boxes.begin(), boxes.end(), [](const auto& b) {
                    return b.first.size() > 3 && b.first.compare(0, 3, "tab") == 0 && std::isdigit(b.first[3]);
                });
                return anyTab && same(first, boxes);
            }, 10s)) {
            note_ = "the layout probe gave no settled tab strip";
            return {};
        }
        std::vector<Shown> shown;
        for (int n = 0; n < kTabs; ++n) {
            const std::string key = "tab" + std::to_string(n + 1);
            if (!boxes.count(key)) continue;
            const Box b = boxes.at(key);
            Shown t{n, 0, b.y + b.height / 2, std::max(0, b.x) + 6, std::min(windowWidth, b.x + b.width) - 6,
                    b.x >= 0 && b.x + b.width <= windowWidth};
            if (boxes.count(key + ".close")) {
                const Box c = boxes.at(key + ".close");
                if (c.x > b.x + b.width / 2) t.to = std::min(t.to, c.x - 4);
                else t.from = std::max(t.from, c.x + c.width + 4);
            }
            if (t.to - t.from < kLeastClickable) continue;
            t.x = (t.from + t.to) / 2;
            shown.push_back(t);
        }
        std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.x < b.x; });
        return shown;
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
        origin_.reset();
        auto env = environment(home);
        // Settings from a file of the home: it does not ask to become the default browser (a bar over the page) and
        // fetches no filter lists, safe-browsing data or suggestions from the network (nothing leaves loopback); its
        // tracking prevention is off, as the outside tool has it.
        env["GSETTINGS_BACKEND"] = "keyfile";
        fs::create_directories(home / "config" / "glib-2.0" / "settings");
        std::ofstream(home / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/gnome/epiphany]\nask-for-default=false\ncontent-filters=@as []\n"
               "use-google-search-suggestions=false\n"
               "[org/gnome/epiphany/web]\nenable-adblock=false\nenable-safe-browsing=false\nenable-itp=false\n";
        // It needs a session bus: one of its own that starts no services (no portals mounting folders in the home,
        // no accessibility bus). Not a private instance: its profile lies in the fresh home, where it keeps its
        // history and saves its session after each switch, as ours saves its tab list.
        std::ofstream(home / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:tmpdir=" << home.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        std::vector<std::string> argv{"dbus-run-session", "--config-file=" + (home / "bus.conf").string(), "--",
                                      "epiphany"};
        for (int n = 0; n < kTabs; ++n) argv.push_back(pages.url(n));
        pid_ = spawn(argv, env, (home / "program.log").string());
        // The bus session ends with the browser.
        watch(pid_, name());
        // Its window is the epiphany process's, a child of the bus session.
        if (!waitFor([&] { return (browserPid_ = childNamed(pid_, "epiphany")) > 0; }, kStepWait))
            return fail("it did not start");
        if (!placeWindow(screen, browserPid_, kFrame)) return fail("its window did not show at the bench's size");
        // It asks for the 15 pages itself, in its own time: the wait goes on while they keep coming.
        if (!waitWhileAdvancing([&] { return pages.askedCount(); }, [&] { return pages.allAsked(); }))
            return fail(std::to_string(pages.askedCount()) + " of the pages were asked for");
        return waitFor([&] { return tabShown(screen, pageProbe()) == kTabs - 1; }, kStepWait) ||
               fail("the last tab's page did not show");
    }

    // Its tab bar lies between the header bar and the page: tabs of equal width parted by one-pixel lines (see
    // readStrip). Each slot of their grid is clicked in the middle (a tab's close button is at its right end) and
    // known by the page that comes up.
    Targets targets(OnScreen& screen) override {
        const int shownFirst = tabShown(screen, pageProbe());
        const auto strip = readStrip(screen, shownFirst);
        if (!strip) return {};
        const int pageTop = strip->pageTop;
        const double width = strip->width, start = strip->start;
        const Box everything{0, 0, windowWidth, kWindowHeight};
        const int py = pageTop - 18;
        int current = shownFirst;
        std::map<int, Target> found;
        // The tab shown after a click on the strip at px.
        auto clickAt = [&](int px) {
            screen.moveTo(px, py);
            screen.click();
            int now = current;
            waitFor([&] { return (now = tabShown(screen, pageProbe())) >= 0 && now != current; }, 1000ms);
            screen.settle(everything);
            return tabShown(screen, pageProbe());
        };
        // A click that changes nothing fell on the tab shown or beside the tabs: known once the tab shown has its
        // place, else clicked again when it has.
        std::vector<int> unsure;
        // Every slot whose middle is in the window (the last tab runs under the right frame, out of the screen read).
        for (int k = int(std::ceil((20 - start) / width - 0.5)); start + (k + 0.5) * width <= windowWidth - 20; ++k) {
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

    // Where the strip scrolls it ends before a button at the window's right, and a tab is known by where it lies
    // from the selected tab (drawn lighter); when that one is out of sight, by how far the tabs moved since the last
    // reading, told by the way they moved (the wheel's step, less than a tab, leaves no doubt).
    std::vector<Shown> inSight(OnScreen& screen) override {
        const int current = tabShown(screen, pageProbe());
        auto strip = readStrip(screen, current);
        if (!strip || strip->lines.size() < 3) return {};
        const int begin = kFrame, end = strip->lines.back();
        if (end < windowWidth - 60) return {};
        const double width = strip->width;
        // The lightest slot at the bar's foot, below the titles, is the selected tab's, if it is in sight.
        const int foot = strip->pageTop - 4;
        const auto row = screen.grab({0, foot, windowWidth, 1});
        auto slotLeft = [&](int k) { return strip->start + k * width; };
        const int first = int(std::floor((begin - strip->start) / width)), last = int(std::ceil((end - strip->start) / width));
        std::map<int, double> light;
        for (int k = first; k < last; ++k) {
            const int from = std::max(begin, int(slotLeft(k))) + 4, to = std::min(end, int(slotLeft(k + 1))) - 4;
            double sum = 0;
            for (int px = from; px < to; ++px) {
                const Rgb c = OnScreen::rgb(row[std::size_t(px)]);
                sum += c.r + c.g + c.b;
            }
            if (to - from >= 8) light[k] = sum / (to - from);
        }
        std::vector<double> values;
        for (const auto& [k, v] : light) values.push_back(v);
        std::optional<double> origin;
        if (!values.empty()) {
            const auto lightest = std::max_element(light.begin(), light.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; });
            // (A tab under the pointer is lighter too, but less.)
            if (lightest->second > quiven::bench::median(values) + 35) origin = slotLeft(lightest->first) - current * width;
        }
        if (!origin && origin_) {
            // The slot edge nearest where tab 1's left edge was, moved the way the tabs went.
            const double shift = std::fmod(std::fmod(strip->start - *origin_, width) + width, width);
            const bool back = moved_ > 0 ? shift > width - 2 : moved_ < 0 ? shift > 2 : shift > width / 2;
            origin = *origin_ + (back ? shift - width : shift);
        }
        moved_ = 0;
        if (!origin) {
            note_ = "neither the selected tab nor an earlier reading places the tabs";
            return {};
        }
        origin_ = origin;
        std::vector<Shown> shown;
        for (int n = 0; n < kTabs; ++n) {
            const double left = *origin + n * width, right = left + width;
            // Off the close button, which a pointer over the tab brings up at its right end.
            Shown t{n, 0, strip->pageTop - 18, std::max(begin, int(left)) + 6, std::min(end, int(right) - 30) - 6,
                    left >= begin - 1 && right <= end + 1};
            if (t.to - t.from < kLeastClickable) continue;
            t.x = (t.from + t.to) / 2;
            shown.push_back(t);
        }
        return shown;
    }
    void contentMoved(int direction) override { moved_ = direction; }

private:
    struct Strip {
        int pageTop = -1;
        std::vector<int> lines;
        double width = 0, start = 0;
    };
    // The parting lines are the columns of the bar's lower part that are of one colour and darker than the bar
    // beside them (the lines beside the selected tab are not drawn at every size). They fall on a grid of one tab's
    // width, fitted to the lines within the strip (where it scrolls, the last line parts it from the button after it).
    std::optional<Strip> readStrip(OnScreen& screen, int shown) {
        Strip strip;
        auto column = screen.grab({windowWidth / 2, 0, 1, kWindowHeight});
        for (int y = 0; y < kWindowHeight && strip.pageTop < 0 && shown >= 0; ++y)
            if (OnScreen::rgb(column[std::size_t(y)]).near(pageColour(shown))) strip.pageTop = y;
        note_ = "page from y " + std::to_string(strip.pageTop);
        if (strip.pageTop < 40) return {};
        const Box bar{0, strip.pageTop - 30, windowWidth, 26};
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
        // Beside a line, its neighbours are read on the bar's last row, below the titles.
        const std::size_t foot = std::size_t(bar.height - 1) * bar.width;
        auto& lines = strip.lines;
        for (int px = kFrame + 4; px + 3 < bar.width; ++px) {
            const int here = columns[std::size_t(px)], left = brightness(pixels[foot + px - 3]),
                      right = brightness(pixels[foot + px + 3]);
            if (here >= 0 && here + 20 < left && here + 20 < right) lines.push_back(px);
        }
        note_ += "; tabs parted at x";
        for (int l : lines) note_ += " " + std::to_string(l);
        std::vector<int> inner = lines;
        if (!lines.empty() && lines.back() >= windowWidth - 60) inner.pop_back();
        if (inner.size() < 2) return {};
        // Most neighbouring lines part one tab; the grid that fits them all best, line i at start + k_i * width.
        std::vector<double> gaps;
        for (std::size_t i = 1; i < inner.size(); ++i) gaps.push_back(inner[i] - inner[i - 1]);
        const double guess = quiven::bench::median(gaps);
        double sk = 0, sl = 0, skk = 0, skl = 0;
        for (int l : inner) {
            const double k = std::round((l - inner.front()) / guess);
            sk += k, sl += l, skk += k * k, skl += k * l;
        }
        const double n = double(inner.size()), spread = n * skk - sk * sk;
        if (guess < 40 || spread <= 0) return {};
        strip.width = (n * skl - sk * sl) / spread;
        strip.start = (sl - strip.width * sk) / n;
        note_ += "; tab width " + std::to_string(int(strip.width + 0.5)) + ";";
        return strip;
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
    // Where tab 1's left edge was at the last reading, and the way the tabs moved since.
    std::optional<double> origin_;
    int moved_ = 0;
};

}  // namespace quiven::bench
