// Settings as a new user changes them: opened from the main view's settings button, pages reached by their rows,
// and each change seen where it matters: by a web server, on the screen, at the next start.
#include <gtest/gtest.h>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SettingsSupport.h"
#include "TabletBar.h"
#include "TestSupport.h"

namespace settings_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string colourPage(const std::string& title, const std::string& colour) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\"><div style=\"height:2500px\"></div></body></html>";
}

// Opens a page by its row, waiting for the row and then for a text of the page.
void openRow(Journey& j, const std::string& row, const std::string& pageShows) {
    ASSERT_TRUE(eventually([&] { return j.clickText(row); })) << row << "\n" << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows(pageShows); })) << pageShows << "\n" << j.readText();
}

// The navigation bar's back buttons lead to the settings root ("Settings"); its "Close" closes the settings.
void backAndClose(Journey& j) {
    for (int level = 0; level < 3 && !j.shows("General Settings"); ++level) {
        ASSERT_TRUE(j.clickText("Settings", Box{0, 0, 300, 44})) << j.readText(kNavigationBar);
        pause(500ms);
    }
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("General Settings"); })) << j.readText();
}

}  // namespace

TEST(SettingsJourney, AnotherUserAgentReachesTheServerOnTheNextLoad) {
    test::LoopbackHttpServer server;
    server.serve("/first", colourPage("First", "#2060d0"));
    Journey j("settings-user-agent", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/first")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/first").empty(); })) << j.log();
    EXPECT_NE(server.seen("/first").front().header("User-Agent").find("iPad"), std::string::npos);

    openSettings(j);
    j.screenshot("settings-root");
    openRow(j, "Identify Browser As", "Internet Explorer 6");
    ASSERT_TRUE(j.clickText("Wap Device")) << j.readText();
    j.screenshot("wap-device-chosen");
    EXPECT_TRUE(eventually([&] { return storedValue(j, "browserUserAgent") == "6"; }));
    backAndClose(j);

    const std::string wap = "MOT-V3i/08.B4.34R MIB/2.2.1 Profile/MIDP-2.0 Configuration/CLDC-1.1 UP.Link/6.3.0.0.0";
    // Leaving the page reloads the current tab with the new agent.
    EXPECT_TRUE(eventually([&] {
        auto seen = server.seen("/first");
        return seen.size() >= 2 && seen.back().header("User-Agent") == wap;
    }));

    // And every load after that: the reload button.
    const std::size_t before = server.seen("/first").size();
    ASSERT_TRUE(reloadUntil(j, [&] { return server.seen("/first").size() > before; })) << j.log();
    EXPECT_EQ(server.seen("/first").back().header("User-Agent"), wap);
    j.screenshot("reloaded");
    EXPECT_EQ(j.stop(), 0);
}

TEST(SettingsJourney, AnotherColourThemeRecoloursTheTopBar) {
    test::LoopbackHttpServer server;
    server.serve("/page", colourPage("Page", "#ffffff"));
    Journey j("settings-colour-theme", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/page").empty(); })) << j.log();
    const Rgb red{176, 0, 0};
    // The bar's lowest rows, under its fields and buttons.
    const Box topBar{0, 39, 700, 3};
    pause(1s);
    j.screenshot("before");
    EXPECT_LT(j.window().share(red, topBar, 20), 0.05);

    openSettings(j);
    openRow(j, "Color Themes", "Main Color Theme");
    // The main theme's row shows the theme's name.
    openRow(j, "Black", "Aqua Marine");
    ASSERT_TRUE(j.clickText("Red")) << j.readText();
    // The settings' own bar takes the theme at once.
    EXPECT_TRUE(eventually([&] { return j.window().share(red, kNavigationBar, 20) > 0.5; }));
    j.screenshot("red-chosen");
    EXPECT_EQ(storedValue(j, "colorTheme"), "5");
    backAndClose(j);

    EXPECT_TRUE(eventually([&] { return j.window().share(red, topBar, 20) > 0.8; }))
        << describe(j.window().at(600, 40));
    j.screenshot("red-top-bar");
    EXPECT_EQ(j.stop(), 0);
}

TEST(SettingsJourney, TheHomePageOpensAtTheNextStart) {
    test::LoopbackHttpServer server;
    server.serve("/home", colourPage("Home", "#20a040"));
    server.serve("/other", colourPage("Other", "#2060d0"));
    Journey j("settings-home-page", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/other")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/other").empty(); })) << j.log();

    openSettings(j);
    openRow(j, "Load on Startup / Homepage", "Last Page Viewed");
    // The home page field is the row above "Use Current Page"; it holds the first-run home page.
    auto useCurrent = j.find("Use Current Page");
    ASSERT_TRUE(useCurrent) << j.readText();
    j.click(300, useCurrent->y + useCurrent->height / 2 - 44);
    j.key("ctrl+a");
    j.type(server.url("/home"));
    j.key("Return");
    auto below = j.find("Load on Startup:");
    ASSERT_TRUE(below) << j.readText();
    ASSERT_TRUE(j.clickText("Homepage", Box{0, below->y + below->height, 1024, 768 - below->y - below->height}))
        << j.readText();
    j.screenshot("home-page-chosen");
    EXPECT_TRUE(eventually([&] { return storedValue(j, "startupType") == "1"; }));
    EXPECT_EQ(storedValue(j, "homePage"), server.url("/home"));
    backAndClose(j);
    ASSERT_EQ(j.stop(), 0);

    // The next start opens the home page, and only that.
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/home").empty(); })) << j.log();
    EXPECT_TRUE(eventually([&] { return j.window().share({0x20, 0xa0, 0x40}) > 0.3; }));
    j.screenshot("home-page-at-start");
    EXPECT_EQ(server.seen("/other").size(), 1u);
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace settings_journey_test
