// The shell's own share of a tab switch among 15 tabs: the switch is called in code (no click, no input event) and
// timed until the window's next frame is drawn. The tab strip, the web views' stacking and the window's layout and
// drawing are counted; the pages are the engine's stand-in, so no page is laid out or drawn. A real click on a real
// page is bench_tab_switch_side_by_side. Needs a display: run under xvfb-run. Prints `name: value` lines.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/Measure.h"
#include "../support/FramesDrawn.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/TabBarViewController.h"

namespace {

constexpr int kTabs = 15;
constexpr int kRuns = 31;

}  // namespace

int main() {
    // The tab list is saved as tabs change: into a folder of its own.
    char home[] = "/tmp/quiven-bench-tabs.XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("QUIVEN_HOME", home, 1);
    quiven::MainQueue::adoptCurrentThread();
    if (!quiven::Application::initToolkit()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    quiven::Window window({0, 0, 1024, 768});
    auto container = std::make_shared<quiven::View>(quiven::Rect{0, 84, 1024, 684});
    window.addSubview(container);
    quiven::LiveBrowserTabs tabs(*container, [] { return std::make_unique<quiven::FakeWebView>(); });
    tabs.setWebFrameMaker([] { return quiven::Rect{0, 0, 1024, 684}; });
    auto strip = std::make_shared<quiven::TabBarViewController>();
    strip->view()->setFrame({0, 44, 1024, 40});
    window.addSubview(strip->view());
    tabs.setTabBarViewController(strip);
    for (int i = 0; i < kTabs; ++i) tabs.newTabWithURL("http://127.0.0.1/page" + std::to_string(i));
    if (!quiven::bench::showUntilDrawn(window)) return 1;
    GtkWidget* native = window.nativeWindow();
    bool ok = tabs.tabCount() == static_cast<std::size_t>(kTabs);
    std::vector<double> switches;
    for (int run = 0; run < kRuns; ++run) {
        // Back and forth between tabs in sight, as clicks on the strip go.
        const long to = run % 2 ? 3 : 5;
        switches.push_back(quiven::bench::msUntilDrawn(native, [&] { tabs.tabController().switchTab(to); }));
        ok = ok && switches.back() >= 0 && tabs.tabController().indexOfCurrentTab() == to;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::printf("stand_in_tabs_ok: %d\n", ok ? 1 : 0);
    if (!ok) return 1;  // a switch that did not happen was quick: no figure from it
    std::printf("stand_in_tab_switch_call_of_%d_tabs_until_drawn_ms: %.2f\n", kTabs, quiven::bench::median(switches));
    std::printf("stand_in_tab_switch_call_of_%d_tabs_p90_ms: %.2f\n", kTabs, quiven::bench::percentile(switches, 0.9));
    std::printf("stand_in_tab_switch_runs: %d\n", kRuns);
    return 0;
}
