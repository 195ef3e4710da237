// Browsing as a person does it: an address typed and loaded, a search, back and forward with the visible
// controls (also after another user agent was chosen), a failed load's alert.
#include <gtest/gtest.h>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TabletBar.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string colourPage(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\">" + body + "<div style=\"height:2500px\"></div></body></html>";
}

const Rgb kRed{0xd0, 0x20, 0x20}, kBlue{0x20, 0x40, 0xd0};

}  // namespace

TEST(BrowseJourney, HarnessShowsThePageGivenAtStart) {
    test::LoopbackHttpServer server;
    server.serve("/red", colourPage("Red page", "#d02020"));
    Journey j("harness", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.window().share({0xd0, 0x20, 0x20}) > 0.3; }, 60s)) << j.log();
    j.screenshot("red-page");
    EXPECT_TRUE(j.shows("/red", Box{0, 0, j.windowBox().width, 44})) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// Choosing a user agent from the gear's "Identify Browser As" loads the page again with that agent, in the tab's
// own history: Back still leads to the page before.
TEST(BrowseJourney, ChoosingAUserAgentKeepsBackToThePageBefore) {
    test::LoopbackHttpServer server;
    server.serve("/first", colourPage("First page", "#d02020"));
    server.serve("/second", colourPage("Second page", "#2040d0"));
    Journey j("user-agent-keeps-back", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/first")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "First page"; }, 60s)) << j.windowTitle();
    const std::optional<Box> field = j.control("address"), back = j.control("back");
    ASSERT_TRUE(field && back);
    j.click(field->x + field->width / 2, field->y + field->height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(server.url("/second"));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Second page"; }, 30s)) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; }, 20s));

    // The gear's quick menu, its "Identify Browser As" row, and a choice, which closes the chooser.
    ASSERT_TRUE(j.press(kSettingsX, kSettingsY, [&] { return j.clickText("Identify Browser As", kQuickMenu); }))
        << j.readText();
    const std::size_t served = server.seen("/second").size();
    // (Read in the chooser's box: over the page the reader takes the rows less surely.)
    ASSERT_TRUE(eventually([&] { return j.clickText("Wap Device", kQuickMenu); }, 20s)) << j.readText(kQuickMenu);
    j.screenshot("agent-chosen");
    const std::string wap = "MOT-V3i/08.B4.34R MIB/2.2.1 Profile/MIDP-2.0 Configuration/CLDC-1.1 UP.Link/6.3.0.0.0";
    ASSERT_TRUE(eventually([&] {
        auto seen = server.seen("/second");
        return seen.size() > served && seen.back().header("User-Agent") == wap;
    }, 30s)) << "the page loads again with the chosen agent";
    ASSERT_TRUE(eventually([&] { return !j.shows("Wap Device", kQuickMenu) && j.windowTitle() == "Second page"; }, 20s))
        << j.readText(kQuickMenu);
    j.screenshot("second-with-wap");

    ASSERT_TRUE(j.press(back->x + back->width / 2, back->y + back->height / 2,
                        [&] { return j.windowTitle() == "First page" && j.window().share(kRed) > 0.3; }))
        << j.windowTitle();
    j.screenshot("back-to-first");
    EXPECT_EQ(j.stop(), 0);
}
