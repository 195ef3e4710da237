// Switching tabs in the real browsers, side by side: ours (the built `quiven`, tablet layout, tab strip shown) and
// GNOME Web (`epiphany`). GNOME Web is only the yardstick: it is installed by hand for this bench
// (`apt-get install epiphany-browser`), never by the project's setup; without it the bench says so and fails, unless
// it was asked to time ours alone (`--only quiven`).
//
// The bench starts an Xvfb display of its own (no window manager; it needs no xvfb-run) and serves 15 loopback pages,
// each a solid colour of its own and, as most pages are, taller than the window (four windows; --page-screens), their
// scroll bars hidden so that the page area is of one colour. It runs at two window sizes: 2400x768, where all 15 tabs
// of either strip are in full sight, and the tablet's 1024x768, where both strips scroll. The programs take turns
// over several rounds (each round: at each size both programs, ours first in odd rounds and second in even ones), so
// that a busy moment of the machine falls on all alike. Each run starts a program on a fresh temporary home and
// opens the 15 pages as tabs; once every page has been asked for and the last shows, the bench clicks tabs with
// XTest pointer events. Each step of a start (the window, each page asked for, each page shown) is waited for in
// turn, a minute each as the journeys wait, so that a busy machine's slow start is no failure; a program that ends
// during its run stops the bench at once, its failure line naming it. In the wide window it clicks them in a fixed order that visits every tab once in 15 clicks
// with jumps near and far, either way along the strip; where the strip scrolls it clicks only tabs in sight, as a
// person does (see Walk), the wheel bringing the others into sight between clicks. Each click is timed until the
// page area shows the new tab's colour: a cross through the page read with XGetImage every half millisecond, then the
// whole page area confirmed. Before each click the pointer waits over the page until the screen has settled, then
// moves up onto the tab and clicks on arrival (no tooltip comes up; the tab's hover is drawn with its selection).
// 15 clicks warm up; then 30 clicks are timed. It prints each round's median and p90 per size and program, the
// medians and p90s over all rounds, the ratios (ours over GNOME Web) and the load average; a run that failed gives no
// figure, is named, and then no figure over all rounds is printed.
//
// `--way jump` clicks another way: each timed click takes a tab in full sight at random (the same tabs in the same
// order for both programs), the pointer jumps straight to it from the tab clicked before and stays on the strip,
// the button is held 30 ms; the pages are one window tall, a patch of the page is read every 5 ms, and the caret
// blinks as the toolkit's default has it. --pointer, --order, --hold-ms, --read, --caret-blink and --page-screens set
// each of these apart (over either way), to tell which one moves a figure.
//
//   bench_tab_switch_side_by_side [--rounds N] [--switches N] [--rest-ms MS] [--hover-first 1] [--widths 1024,2400]
//                                 [--only quiven|epiphany] [--quiven PROGRAM] [--shots DIR] [--trace 1]
//                                 [--page-screens N] [--way glide|jump] [--pointer glide|jump] [--order set|random]
//                                 [--hold-ms MS] [--jump-tabs N] [--read cross|patch] [--caret-blink 0|1]
// --rest-ms waits before each timed click; --hover-first 1 lets the pointer rest on the tab before it clicks;
// --jump-tabs: where the strip scrolls, the random clicks take the first N tabs (6), which both strips must show.
// --shots saves PNGs of the screen (loaded, before and after the first clicks) to check where the clicks land;
// --trace 1 tells each reading of the strip and each click on stderr.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "SideBySideBrowsers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace quiven::bench;

// The order the tabs are clicked in, a cycle through all 15: jumps near and far, either way along the strip (the
// first tab clicked is the one after the tab shown).
constexpr int kOrder[kTabs] = {14, 3, 10, 11, 1, 7, 0, 13, 5, 8, 2, 12, 6, 9, 4};
int nextTab(int current) {
    const int* at = std::find(std::begin(kOrder), std::end(kOrder), current);
    return kOrder[(at - std::begin(kOrder) + 1) % kTabs];
}
int switches = 30;
int rounds = 2;  // even: each program runs first as often as second
// Idle time before each timed click: 0 for clicks at a person's quick pace; some seconds to let the engine set aside
// what it keeps of a page behind another (the tab clicked was last shown at least one rest before, 15 rests from
// the second timed pass on).
std::chrono::milliseconds rest{0};
// Whether the pointer rests on the tab, its hover drawn, before the click (else it arrives with the click).
bool hoverFirst = false;
// How long the button is held down: a hand's click takes some tens of milliseconds from press to release.
std::chrono::milliseconds hold{0};
// How the pointer reaches the tab: gliding up from the page, where it waits between clicks (no hover, no tooltip), or
// jumping straight to it from the tab clicked before, and staying on the strip after the click, as a hand that goes
// from tab to tab does (the tab under it drawn hovered, tooltips free to come).
bool jump = false;
// Which tab the timed clicks take: the wide window's fixed order or the walk along a scrolling strip, or a tab in
// full sight picked at random, the generator seeded alike for every run: both programs click the same tabs in the
// same order.
bool randomTabs = false;
std::mt19937 randomness;
constexpr std::mt19937::result_type kSeed = 20261215;
// Where the strip scrolls, the random clicks take the first this many tabs (both strips show six in full at 1024).
int jumpTabs = 6;
// How the page area is read after a click: a cross through it every half millisecond, then the whole area; or a
// patch in its middle every 5 ms, as a slower reader of the screen does.
bool patchEvery5ms = false;
// Whether each reading of the strip, turn of the wheel and click is told on stderr.
bool trace = false;
// The display holds the widest window.
constexpr int kScreenWidth = 2560, kScreenHeight = 1024;

struct Result {
    std::vector<double> switches;  // ms, clicks on tabs in full sight
    // Where the strip scrolls: the clicks on tabs in full sight at the strip's edge and near its middle (ms), and
    // the clicks on a tab partly shown at the edge: how many there were, and the times of those that switched.
    std::vector<double> edge, middle, partly;
    int partlyClicked = 0;
    int pagesAskedAgain = 0;  // pages the server sent again during the timed clicks
    std::string failure;
    bool browserGone = false;  // the browser ended during the run: the bench stops
    static Result failed(std::string why) {
        Result r;
        r.failure = std::move(why);
        return r;
    }
};

// Where the pointer waits between clicks: over the page, below the tab last clicked, out of the bars (no hover, no
// tooltip).
constexpr int kRestY = kWindowHeight - 100;

struct Shots {
    std::optional<fs::path> dir;
    int round = 0;
    void save(const OnScreen& screen, const Browser& browser, const std::string& what) const {
        if (dir)
            screen.png(*dir / (std::string(browser.name()) + "-" + std::to_string(windowWidth) + "-round" +
                               std::to_string(round) + "-" + what + ".png"),
                       {0, 0, windowWidth, kWindowHeight});
    }
};

// What a click is on: in the wide window, the order's next tab; where the strip scrolls, the walk's step to the next
// tab (warm-up), the farthest tab in full sight the way the walk goes (at the strip's edge), the tab partly shown past
// it, or the tab in full sight nearest the strip's middle.
enum class Kind { Wide, Next, Edge, Partly, Middle, Random };
struct Pick {
    Target target;
    Kind kind = Kind::Wide;
    bool whole = true;
    int side = 0;  // where the tab lies from the tab shown: -1 left, +1 right
};

// Where the strip scrolls the bench clicks only tabs in sight, as a person does, walking along the strip to one end
// and back. The warm-up pass steps to the next tab each time (from the last tab to the first and one back: every
// tab shown once); the timed clicks then take in turn the edge, the partly shown and the middle tab (see Kind). When
// the tab wanted is not in sight, the wheel turned over the strip brings it a notch at a time, untimed, as a
// person scrolls the strip before a click.
class Walk {
public:
    Walk(Browser& browser, OnScreen& screen) : browser_(browser), screen_(screen) {}

    // One of the first `jumpTabs` tabs other than the one shown, at random: the strip is not scrolled for it. The
    // warm-up's walk leaves both strips at their start, where both show those tabs in full, so that both programs
    // click the same tabs; one that is not in full sight fails the run.
    std::optional<Pick> random(int current) {
        int tab = current;
        while (tab == current) tab = std::uniform_int_distribution<int>(0, jumpTabs - 1)(randomness);
        const auto shown = settledSight();
        const auto s = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.tab == tab; });
        if (s == shown.end() || !s->whole) {
            why_ = "tab " + std::to_string(tab + 1) + " is not in full sight (--jump-tabs; " + browser_.note() + ")";
            return {};
        }
        if (trace) std::fprintf(stderr, "random: shown %d; click %d\n", current + 1, tab + 1);
        return Pick{{s->x, s->y, tab}, Kind::Random, true, tab < current ? -1 : 1};
    }

    std::optional<Pick> next(int i, int current) {
        static constexpr Kind kCycle[] = {Kind::Edge, Kind::Partly, Kind::Middle};
        const Kind kind = i < kTabs ? Kind::Next : kCycle[(i - kTabs) % 3];
        for (int tries = 0; tries < 30; ++tries) {
            if (current + direction_ < 0 || current + direction_ >= kTabs) direction_ = -direction_;
            const auto shown = settledSight();
            if (shown.empty()) {
                why_ = "the strip could not be read (" + browser_.note() + ")";
                return {};
            }
            auto at = [&](int tab) -> const Shown* {
                for (const Shown& s : shown)
                    if (s.tab == tab) return &s;
                return nullptr;
            };
            auto beyond = [&](const Shown& s) { return (s.tab - current) * direction_ > 0; };
            const Shown* pick = nullptr;
            bool turn = false;
            if (kind == Kind::Next) {
                pick = at(current + direction_);
                turn = !pick || !pick->whole;
            } else if (kind == Kind::Edge) {
                for (const Shown& s : shown)
                    if (s.whole && beyond(s) && (!pick || std::abs(s.tab - current) > std::abs(pick->tab - current)))
                        pick = &s;
                turn = !pick;
            } else if (kind == Kind::Partly) {
                for (const Shown& s : shown)
                    if (!s.whole && beyond(s) && (!pick || std::abs(s.tab - current) < std::abs(pick->tab - current)))
                        pick = &s;
                // With the strip's end in full sight there is nothing partly shown that way: the walk turns.
                const Shown* end = at(direction_ < 0 ? 0 : kTabs - 1);
                if (!pick && end && end->whole) {
                    direction_ = -direction_;
                    continue;
                }
                turn = !pick;
            } else {
                for (const Shown& s : shown)
                    if (s.whole && s.tab != current &&
                        (!pick || std::abs(s.x - windowWidth / 2) < std::abs(pick->x - windowWidth / 2)))
                        pick = &s;
            }
            if (trace) {
                std::fprintf(stderr, "walk: shown %d, going %d, in sight:", current + 1, direction_);
                for (const Shown& s : shown) std::fprintf(stderr, " %d%s@%d", s.tab + 1, s.whole ? "" : "(part)", s.x);
                std::fprintf(stderr, "; %s %d\n", turn ? "wheel toward" : pick ? "click" : "nothing", pick ? pick->tab + 1 : 0);
            }
            if (pick && !turn) return Pick{{pick->x, pick->y, pick->tab}, kind, pick->whole, pick->tab < current ? -1 : 1};
            if (!turn) break;
            // A notch up moves the strip's content to the right, bringing the tabs on the left into sight.
            screen_.moveTo(windowWidth / 2, shown.front().y);
            screen_.click(direction_ < 0 ? 4 : 5);
            if (!jump) screen_.moveTo(windowWidth / 2, kRestY);
            browser_.contentMoved(-direction_);
            screen_.settle({0, 0, windowWidth, kWindowHeight});
        }
        why_ = "no tab to click came into sight (" + browser_.note() + ")";
        return {};
    }
    const std::string& why() const { return why_; }

private:
    // Two readings that agree: a strip still sliding into place is read again.
    std::vector<Shown> settledSight() {
        auto same = [](const std::vector<Shown>& a, const std::vector<Shown>& b) {
            return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
                       return x.tab == y.tab && std::abs(x.x - y.x) <= 1 && x.whole == y.whole;
                   });
        };
        std::vector<Shown> before = browser_.inSight(screen_), now;
        for (int i = 0; i < 10; ++i, before = now) {
            std::this_thread::sleep_for(30ms);
            if (same(before, now = browser_.inSight(screen_))) return now;
        }
        return {};
    }

    Browser& browser_;
    OnScreen& screen_;
    int direction_ = -1;  // the walk starts toward the first tab: the last one shows at the start
    std::string why_;
};

// Clicks the tabs and times each click until the page area shows the tab's colour: in the wide window in the order's
// turn (one pass over the 15 tabs warms up: each tab has then been shown in both programs alike, GNOME Web's were
// clicked to be found), else on the walk (see Walk), then `switches` clicks are timed. A click on a tab partly shown
// may only bring it into sight (GNOME Web's does): it is counted, its page awaited for 3 s.
Result measure(Browser& browser, OnScreen& screen, Pages& pages, const Targets& tabs, const Shots& shots) {
    Result result;
    const Box everything{0, 0, windowWidth, kWindowHeight};
    const Box probe = browser.pageProbe(), area = browser.pageArea();
    const std::vector<Box> cross = browser.pageCross();
    auto crossShows = [&](int tab) {
        return std::all_of(cross.begin(), cross.end(), [&](Box b) { return screen.shows(b, pageColour(tab)); });
    };
    int current = tabShown(screen, probe);
    if (current < 0) return Result::failed("no tab's page shows before the first click");
    // Both programs start from the last tab (GNOME Web's strip was clicked through to find its tabs), so that both
    // take the same clicks.
    if (!tabs.empty() && current != kTabs - 1) {
        screen.moveTo(tabs.back().x, tabs.back().y);
        screen.click();
        if (!waitFor([&] { return tabShown(screen, probe) == kTabs - 1; }, 10s))
            return Result::failed("the last tab did not show before the first click");
        current = kTabs - 1;
    }
    Walk walk(browser, screen);
    randomness.seed(kSeed);
    int restX = windowWidth / 2;
    screen.moveTo(restX, kRestY);
    for (int i = 0; i < kTabs + switches; ++i) {
        const bool timed = i >= kTabs;
        if (i == kTabs) result.pagesAskedAgain = -pages.requests();
        if (timed) std::this_thread::sleep_for(rest);
        std::optional<Pick> pick;
        if (tabs.empty()) {
            screen.settle(everything);
            pick = timed && randomTabs ? walk.random(current) : walk.next(i, current);
        } else if (timed && randomTabs) {
            int tab = current;
            while (tab == current) tab = std::uniform_int_distribution<int>(0, kTabs - 1)(randomness);
            pick = Pick{tabs[std::size_t(tab)], Kind::Random};
        } else {
            pick = Pick{tabs[std::size_t(nextTab(current))]};
        }
        if (!pick) {
            result.failure = "no tab to click after tab " + std::to_string(current + 1) + ": " + walk.why();
            shots.save(screen, browser, "failed");
            return result;
        }
        const Target& t = pick->target;
        // The pointer waits over the page, with the screen settled, then comes up onto the tab and clicks on arrival,
        // as a quick hand does: no tab's tooltip (GNOME Web's show half a second after the pointer stops) comes up.
        // Resting on the tab first, it clicks once the tab's hover has been drawn.
        auto reach = [&] { jump ? screen.moveTo(t.x, t.y) : screen.glide(restX, kRestY, t.x, t.y); };
        if (hoverFirst) reach();
        screen.settle(everything);
        // The tab left must show, wholly: else the new tab's colour could be there before the click.
        if (!screen.shows(area, pageColour(current))) {
            result.failure = "before the click on tab " + std::to_string(t.tab + 1) +
                             " the page area did not show tab " + std::to_string(current + 1) + " (probe: tab " +
                             std::to_string(tabShown(screen, probe) + 1) + ")";
            shots.save(screen, browser, "failed");
            return result;
        }
        const bool shoot = i < 3 || (pick->kind == Kind::Partly && result.partlyClicked == 0);
        const std::string shot = std::to_string(i) + (pick->whole ? "" : "-partly");
        if (shoot) shots.save(screen, browser, shot + "-before");
        if (!hoverFirst) reach();
        const auto clicked = std::chrono::steady_clock::now();
        // The button is held as a hand holds it, and the reading goes on meanwhile: what comes with the press shows
        // before the release.
        screen.press();
        bool held = true;
        auto letGo = [&] {
            if (held && quiven::bench::seconds(clicked) * 1000 >= double(hold.count())) {
                screen.release();
                held = false;
            }
        };
        letGo();
        // The cross is read quickly; once it shows, the whole page area must too, else the reading goes on over it.
        // The slower reader takes the patch alone.
        const double limit = pick->whole ? 10 : 3;
        bool shown = false;
        double ms = 0;
        while (!shown && quiven::bench::seconds(clicked) < limit) {
            checkWatched();
            letGo();
            if (patchEvery5ms ? screen.shows(probe, pageColour(t.tab)) : crossShows(t.tab)) {
                ms = quiven::bench::seconds(clicked) * 1000;
                shown = patchEvery5ms || screen.shows(area, pageColour(t.tab));
            }
            if (shown) break;
            const auto next = std::chrono::steady_clock::now() + (patchEvery5ms ? std::chrono::microseconds(5000)
                                                                                 : std::chrono::microseconds(500));
            std::this_thread::sleep_until(held ? std::min(next, clicked + hold) : next);
        }
        if (held) {
            std::this_thread::sleep_until(clicked + hold);
            screen.release();
        }
        if (shoot) {
            screen.settle(everything);
            shots.save(screen, browser, shot + "-after");
        }
        if (trace)
            std::fprintf(stderr, "click on %d: %s %.1f ms (pages asked for: %d)\n", t.tab + 1,
                         shown ? "shown after" : "not shown", ms, pages.requests());
        if (!shown && !pick->whole && tabShown(screen, probe) == current) {
            // Brought into sight, not chosen: the strip moved the other way.
            browser.contentMoved(-pick->side);
            if (timed) ++result.partlyClicked;
            if (!jump) screen.moveTo(restX, kRestY);
            continue;
        }
        if (!shown) {
            result.failure = "a click on tab " + std::to_string(t.tab + 1) + " at " + std::to_string(t.x) + "," +
                             std::to_string(t.y) + " did not bring its page in " + std::to_string(int(limit)) +
                             " s (shown: tab " + std::to_string(tabShown(screen, probe) + 1) + ")";
            shots.save(screen, browser, "failed");
            return result;
        }
        if (!pick->whole) browser.contentMoved(-pick->side);
        if (timed) {
            if (pick->kind == Kind::Partly) {
                ++result.partlyClicked;
                result.partly.push_back(ms);
            } else {
                result.switches.push_back(ms);
                if (pick->kind == Kind::Edge) result.edge.push_back(ms);
                if (pick->kind == Kind::Middle) result.middle.push_back(ms);
            }
        }
        current = t.tab;
        restX = t.x;
        if (!jump) screen.moveTo(restX, kRestY);
    }
    result.pagesAskedAgain += pages.requests();
    return result;
}

// Opens the 15 pages in the browser and times its clicks.
Result openAndMeasure(Browser& browser, OnScreen& screen, Pages& pages, const fs::path& home, const Shots& shots) {
    if (!browser.open(screen, pages, home)) return Result::failed("the 15 pages did not all open: " + browser.note());
    if (trace) std::fprintf(stderr, "%s started: process %d\n", browser.name(), int(browser.pid()));
    // The pointer is out of the bars (where the last browser's tab was), so that no hover or tooltip shows.
    screen.moveTo(windowWidth / 2, kRestY);
    screen.settle({0, 0, windowWidth, kWindowHeight});
    shots.save(screen, browser, "loaded");
    // A strip still changing (a title arriving late under load) is read again. Where the strip scrolls, the walk
    // reads it before each click.
    Targets tabs;
    for (int attempt = 0; attempt < 3 && tabs.empty() && !scrolls(); ++attempt) {
        screen.settle({0, 0, windowWidth, kWindowHeight});
        tabs = browser.targets(screen);
    }
    if (tabs.empty() && !scrolls())
        return Result::failed("not all 15 tabs in full sight in the tab strip (" + browser.note() + ")");
    return measure(browser, screen, pages, tabs, shots);
}

Result run(Browser& browser, OnScreen& screen, Pages& pages, const Shots& shots) {
    char pattern[] = "/tmp/quiven-bench-tab-switch.XXXXXX";
    if (!mkdtemp(pattern)) return Result::failed("no temporary folder");
    const fs::path home = pattern;
    pages.forget();
    Result result;
    try {
        result = openAndMeasure(browser, screen, pages, home, shots);
    } catch (const BrowserGone& gone) {
        result = Result::failed(gone.what);
        result.browserGone = true;
    }
    if (!result.failure.empty()) {
        // What the program said last, when it died; else how its start went.
        std::ifstream log(home / "program.log");
        const std::string said(std::istreambuf_iterator<char>(log), {});
        const std::size_t kShown = 4000;
        std::fprintf(stderr, "%s, round %d: %s\n%s\n", browser.name(), shots.round, result.failure.c_str(),
                     result.browserGone && said.size() > kShown ? said.substr(said.size() - kShown).c_str()
                                                                 : said.substr(0, kShown).c_str());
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
                 "                                     [--widths 1024,2400] [--only quiven|epiphany] [--quiven PROGRAM]\n"
                 "                                     [--shots DIR] [--trace 1] [--page-screens N] [--way glide|jump]\n"
                 "                                     [--pointer glide|jump] [--order set|random] [--hold-ms MS]\n"
                 "                                     [--jump-tabs N] [--read cross|patch] [--caret-blink 0|1]\n",
                 why);
    return 2;
}

// The median and p90 of a program's clicks, printed under `name`; nothing where there were none.
void figures(const std::string& name, const std::vector<double>& ms) {
    if (ms.empty()) return;
    line((name + "_median_ms").c_str(), "%.1f", quiven::bench::median(ms));
    line((name + "_p90_ms").c_str(), "%.1f", quiven::bench::percentile(ms, 0.9));
}

// Per width and program, every timed click of every round, and the rounds that failed.
struct Pooled {
    Result clicks;
    int failed = 0;
    void add(const Result& r) {
        for (auto [to, from] : {std::pair{&clicks.switches, &r.switches}, {&clicks.edge, &r.edge},
                                {&clicks.middle, &r.middle}, {&clicks.partly, &r.partly}})
            to->insert(to->end(), from->begin(), from->end());
        clicks.partlyClicked += r.partlyClicked;
        clicks.pagesAskedAgain += r.pagesAskedAgain;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Shots shots;
    std::string only;
    std::vector<int> widths{1024, kWideWidth};
    fs::path quivenProgram = fs::canonical("/proc/self/exe").parent_path().parent_path() / "quiven";
    // Options that --way sets unless given on their own.
    std::optional<bool> jumpAsked, randomAsked, patchAsked, blinkAsked;
    std::optional<int> screensAsked;
    std::optional<std::chrono::milliseconds> holdAsked;
    bool jumpWay = false;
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
        else if (option == "--hold-ms") holdAsked = std::chrono::milliseconds(std::max(0, std::atoi(value.c_str())));
        else if (option == "--jump-tabs") jumpTabs = std::clamp(std::atoi(value.c_str()), 2, kTabs);
        else if (option == "--trace") trace = value == "1";
        else if (option == "--page-screens") screensAsked = std::max(1, std::atoi(value.c_str()));
        else if (option == "--way" && (value == "glide" || value == "jump")) jumpWay = value == "jump";
        else if (option == "--pointer" && (value == "glide" || value == "jump")) jumpAsked = value == "jump";
        else if (option == "--order" && (value == "set" || value == "random")) randomAsked = value == "random";
        else if (option == "--read" && (value == "cross" || value == "patch")) patchAsked = value == "patch";
        else if (option == "--caret-blink" && (value == "0" || value == "1")) blinkAsked = value == "1";
        else if (option == "--widths") {
            widths.clear();
            std::istringstream list(value);
            for (std::string w; std::getline(list, w, ',');)
                if (const int n = std::atoi(w.c_str()); n >= 800 && n <= kWideWidth) widths.push_back(n);
                else return usage(("a width from 800 to 2400, not " + w).c_str());
        } else return usage(("unknown option or value: " + option + " " + value).c_str());
    }
    // The second way: a random tab in full sight, the pointer jumping to it and staying on the strip, the button held
    // as a hand holds it, pages one window tall, a patch of the page read every 5 ms, the caret blinking as the
    // toolkit's default has it.
    jump = jumpAsked.value_or(jumpWay);
    randomTabs = randomAsked.value_or(jumpWay);
    patchEvery5ms = patchAsked.value_or(jumpWay);
    caretBlinks = blinkAsked.value_or(jumpWay);
    pageScreens = screensAsked.value_or(jumpWay ? 1 : pageScreens);
    hold = holdAsked.value_or(jumpWay ? std::chrono::milliseconds(30) : std::chrono::milliseconds(0));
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

    VirtualDisplay xvfb(kScreenWidth, kScreenHeight);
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
    std::string sizes;
    for (int w : widths) sizes += (sizes.empty() ? "" : ", ") + std::to_string(w) + "x" + std::to_string(kWindowHeight);
    line("windows", "%s", sizes.c_str());
    line("rounds", "%d", rounds);
    line("warm_up_switches_each_round", "%d", kTabs);
    line("switches_each_round", "%d", switches);
    line("rest_before_click_ms", "%lld", static_cast<long long>(rest.count()));
    line("pointer", "%s", jump && hoverFirst ? "jumps to the tab, rests on it until drawn, clicks, stays on the strip"
                          : jump             ? "jumps to the tab, clicks, stays on the strip"
                          : hoverFirst ? "glides from the page, rests on the tab before the click"
                                       : "glides from the page, clicks on arrival");
    line("button_held_ms", "%lld", static_cast<long long>(hold.count()));
    line("tabs_clicked", "%s", randomTabs ? "at random, the same for both programs" : "in the set order, or the walk");
    line("page_screens", "%d", pageScreens);
    line("page_read", "%s", patchEvery5ms ? "a patch every 5 ms" : "a cross every 0.5 ms, then the whole area");
    line("caret_blinks", "%d", caretBlinks ? 1 : 0);
    line("load_at_start", "%.2f", load());

    // Each round takes each width in turn, and at each width each program: a busy spell falls on all alike.
    std::map<std::pair<int, std::string>, Pooled> all;
    for (int round = 1; round <= rounds; ++round) {
        shots.round = round;
        for (int width : widths) {
            windowWidth = width;
            const std::string at = std::to_string(width) + "x" + std::to_string(kWindowHeight) + "_";
            std::map<std::string, double> medians;
            // Each program takes each place in turn (ours first in odd rounds, second in even ones): whatever a run
            // leaves behind, or a busy spell that grows over the rounds, falls on both alike.
            std::vector<Browser*> order = programs;
            if (round % 2 == 0) std::reverse(order.begin(), order.end());
            for (Browser* b : order) {
                const Result r = run(*b, screen, pages, shots);
                const std::string prefix = at + "round_" + std::to_string(round) + "_" + b->name();
                Pooled& pooled = all[{width, b->name()}];
                if (!r.failure.empty()) {
                    ++pooled.failed;
                    line((prefix + "_failed").c_str(), "%s", r.failure.c_str());
                    // A browser that died is a fault to look at, not a slow round: nothing after it is timed.
                    if (r.browserGone) {
                        XCloseDisplay(x);
                        line("ok", "0");
                        return 1;
                    }
                    continue;
                }
                medians[b->name()] = quiven::bench::median(r.switches);
                figures(prefix, r.switches);
                line((prefix + "_pages_loaded_again").c_str(), "%d", r.pagesAskedAgain);
                if (scrolls()) line((prefix + "_partly_shown_switched").c_str(), "%zu of %d", r.partly.size(),
                                    r.partlyClicked);
                pooled.add(r);
            }
            if (medians.size() == 2)
                line((at + "round_" + std::to_string(round) + "_median_ratio").c_str(), "%.2f",
                     medians["quiven"] / medians["epiphany"]);
        }
        line(("round_" + std::to_string(round) + "_load").c_str(), "%.2f", load());
    }
    XCloseDisplay(x);

    int failures = 0;
    for (auto& [key, pooled] : all) {
        line((std::to_string(key.first) + "x" + std::to_string(kWindowHeight) + "_failed_runs_" + key.second).c_str(),
             "%d of %d", pooled.failed, rounds);
        failures += pooled.failed;
    }
    // A figure over the rounds that did finish would hide the ones that did not: a failed run leaves none.
    if (failures > 0) {
        line("ok", "0");
        return 1;
    }
    for (int width : widths) {
        windowWidth = width;
        const std::string at = std::to_string(width) + "x" + std::to_string(kWindowHeight) + "_";
        for (Browser* b : programs) {
            const Result& c = all[{width, b->name()}].clicks;
            figures(at + b->name(), c.switches);
            line((at + b->name() + "_pages_loaded_again").c_str(), "%d", c.pagesAskedAgain);
            if (!scrolls()) continue;
            // Clicks on tabs in full sight at the strip's edge and near its middle; clicks on a tab partly shown.
            figures(at + b->name() + "_edge", c.edge);
            figures(at + b->name() + "_middle", c.middle);
            line((at + b->name() + "_partly_shown_switched").c_str(), "%zu of %d", c.partly.size(), c.partlyClicked);
            figures(at + b->name() + "_partly_shown", c.partly);
        }
        if (programs.size() == 2) {
            const auto& ours = all[{width, "quiven"}].clicks.switches;
            const auto& theirs = all[{width, "epiphany"}].clicks.switches;
            line((at + "median_ratio").c_str(), "%.2f", quiven::bench::median(ours) / quiven::bench::median(theirs));
            line((at + "p90_ratio").c_str(), "%.2f",
                 quiven::bench::percentile(ours, 0.9) / quiven::bench::percentile(theirs, 0.9));
        }
    }
    line("load_at_end", "%.2f", load());
    line("ok", "1");
    return 0;
}
