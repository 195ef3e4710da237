// What a tab's page asks or tells shows only with its tab: a hidden tab's print request opens no print dialog over the
// tab in view. The real program on a display of its own, driven through the X server, checked on the screen and in
// the servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

namespace tab_questions_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kGreen{0x20, 0xa0, 0x40};

std::string colourPage(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           ";font-size:40px\">" + body + "<div style=\"height:2000px\"></div></body></html>";
}

bool showsGreen(const Journey& j) {
    return eventually([&] { return j.window().share(kGreen) > 0.3; }, 60s);
}

// The strip under the top bar (both layouts): 150-point tabs.
constexpr int kStripY = 57;
int tabX(int index) { return 150 * index + 60; }

}  // namespace

// A page in a tab out of sight calls print() four times a second: no print dialog opens over the tab in view (it
// would show, and print, the hidden page), and each print() returns at once. Shown again, the tab's page has its
// dialog, one.
TEST(TabQuestionsJourney, AHiddenTabsPrintNeverShowsOverTheTabInView) {
    test::LoopbackHttpServer server;
    std::atomic<bool> printing{false};
    server.server().Get("/printing", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(printing ? "yes" : "no", "text/plain");
    });
    server.serve("/printed", "", "text/plain");
    server.serve("/receipt", colourPage("Secret receipt", "#ffffff",
                                        "<p>Secret receipt</p><script>setInterval(function () {"
                                        " fetch('/printing').then(function (r) { return r.text(); })"
                                        " .then(function (t) { if (t == 'yes') { print(); fetch('/printed'); } });"
                                        "}, 250);</script>"));
    server.serve("/other", colourPage("Other page", "#20a040"));
    Journey j("hidden-tab-print", JourneyOptions::tablet(1024, 768));
    auto printDialogs = [&] {
        auto titles = j.windowTitles();
        return static_cast<int>(std::count(titles.begin(), titles.end(), "Print"));
    };
    ASSERT_TRUE(j.start({server.url("/receipt")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Secret receipt"; }, 60s)) << j.windowTitle();
    // A link handed to the browser opens in a new tab, in front of the receipt's.
    ASSERT_EQ(j.startAgain({server.url("/other")}), 0);
    ASSERT_TRUE(showsGreen(j)) << j.log();

    printing = true;
    int most = 0;
    EXPECT_TRUE(eventually([&] {
        most = std::max(most, printDialogs());
        return server.seen("/printed").size() >= 3;
    }, 60s)) << "print() did not return\n" << j.log();
    EXPECT_EQ(most, 0);
    EXPECT_EQ(printDialogs(), 0);
    EXPECT_EQ(j.windowTitle(), "Other page");
    EXPECT_FALSE(j.shows("Secret receipt")) << j.readText();
    j.screenshot("other-tab-in-view");

    // The receipt's tab in view: its page's print() has the dialog, one.
    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return printDialogs() == 1; })) << j.log();
    EXPECT_FALSE(eventually([&] { return printDialogs() > 1; }, 2s));
    j.screenshot("receipt-print-dialog");
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace tab_questions_journey_test
