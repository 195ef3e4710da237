// The browser window as a person turns and uses it: rotation locked from the quick menu keeps the layout's
// orientation when the window turns, and a new tab from the strip's "+" takes what is typed right after the click
// into its address field.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SettingsSupport.h"
#include "TestSupport.h"

namespace window_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kRed{0xd0, 0x20, 0x20}, kGreen{0x20, 0xa0, 0x40};

std::string colourPage(const std::string& title, const std::string& colour) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\"><div style=\"height:2000px\"></div></body></html>";
}

// Its title tells the angle the browser last gave the page and the page's width: "A <angle> W<width>".
const char* const kTurnPage =
    "<!DOCTYPE html><html><head><title>A none</title></head><body style=\"margin:0;background:#d02020\"><script>"
    "var angle='none';function show(){document.title='A '+angle+' W'+innerWidth;}"
    "navigator.orientation={setOrientation:function(a){angle=Math.round(a);show();}};"
    "addEventListener('resize',show);show();</script></body></html>";

struct Server {
    Server() {
        server.serve("/turn", kTurnPage);
        server.serve("/red", colourPage("Red page", "#d02020"));
        server.serve("/green", colourPage("Green page", "#20a040"));
    }
    std::string url(const std::string& path) { return server.url(path); }
    test::LoopbackHttpServer server;
};

// The quick menu: from the phone's gear at the tool bar's right end; on a tablet from its first regular-screen
// button along the page's bottom, which the journey gives that action.
void chooseFromQuickMenu(Journey& j, const std::string& row) {
    Box window = j.windowBox();
    if (j.isTablet())
        j.click(static_cast<int>(std::floor((window.width / 7.0 - 32) / 2)) + 16, window.height - 18);
    else
        j.click(window.width - 23, window.height - 22);
    // A tablet's menu hangs from the top bar's gear; a phone's rises from the bottom.
    const std::optional<Box> menu = j.isTablet() ? std::optional<Box>(Box{0, 0, 400, 520}) : std::nullopt;
    bool shown = eventually([&] { return j.shows(row, menu); });
    j.screenshot("quick-menu");
    ASSERT_TRUE(shown && j.clickText(row, menu)) << j.readText(menu);
}

// Where the program laid out its named controls, as text ("name x y w h; ..."), to compare layouts and show them.
std::string layoutText(const std::map<std::string, Box>& controls) {
    std::string text;
    for (const auto& [name, b] : controls)
        text += name + " " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.width) + " " +
                std::to_string(b.height) + "; ";
    return text;
}

}  // namespace

// The window turned once turns the layout (the page is told its new angle). With the rotation locked in the quick
// menu, turning the window back keeps the layout's orientation: the page fills the new width but is told nothing.
// Unlocked, the layout turns to the window at once.
TEST(WindowJourney, ALockedRotationKeepsTheLayoutWhenTheWindowTurns) {
    struct Case {
        JourneyOptions options;
        int turnedWidth, turnedHeight;
        int turnedAngle, backAngle;
        const char* lockedOrientation;  // stored when locking: the turned layout's
    };
    Case cases[] = {{JourneyOptions::tablet(1024, 768), 800, 1000, 0, -90, "1"},
                    {JourneyOptions::phone(400, 720), 720, 400, -90, 0, "3"}};
    Server server;
    for (Case& c : cases) {
        c.options.settings = {{"releaseNumber", 19LL},       {"defaultsInitialized", true},
                              {"rs1_ButtonType", 6LL},        {"regularScreenTransparency", 1.0},
                              {"rs_colorTheme", 0LL},         {"orientationLock", false}};
        for (int b = 2; b <= 7; ++b) c.options.settings["rs" + std::to_string(b) + "_ButtonType"] = 0LL;
        Journey j("rotation-lock-" + c.options.formFactor, c.options);
        const int width = c.options.windowWidth, height = c.options.windowHeight;
        auto title = [&](const std::string& angle, int w) { return "A " + angle + " W" + std::to_string(w); };
        ASSERT_TRUE(j.start({server.url("/turn")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == title("none", width); })) << j.windowTitle();

        ASSERT_TRUE(j.resizeWindow(c.turnedWidth, c.turnedHeight));
        const std::string turned = std::to_string(c.turnedAngle);
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == title(turned, c.turnedWidth); }))
            << j.windowTitle();
        j.screenshot("turned");

        chooseFromQuickMenu(j, "Lock Rotation");
        ASSERT_TRUE(eventually([&] { return !j.shows("Lock Rotation"); })) << j.readText();
        ASSERT_TRUE(j.resizeWindow(width, height));
        // The page takes the new width after the browser's answer to the turn, which would have told it an angle.
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == title(turned, width); })) << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return j.window().share(kRed, Box{0, height / 2, width, 40}) > 0.9; }))
            << "the page across the whole width";
        j.screenshot("turned-back-while-locked");

        chooseFromQuickMenu(j, "Unlock Rotation");
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == title(std::to_string(c.backAngle), width); }))
            << j.windowTitle();
        j.screenshot("unlocked");
        EXPECT_EQ(j.stop(), 0);
        EXPECT_EQ(storedValue(j, "orientationLock"), "false");
        EXPECT_EQ(storedValue(j, "screenOrientation"), c.lockedOrientation);
    }
}

// A new tab from the strip's "+" has the keyboard in its address field: what is typed right after the click, without
// a click into the field, is the address the tab loads. So in both layouts, wide and narrow, with the settings a
// first start leaves and with "Display keyboard"; on a phone showing its tabs as a list, its "New Tab" does the same.
TEST(WindowJourney, ANewTabTakesWhatIsTypedRightAfterTheClick) {
    Server server;
    struct Case {
        std::string name;
        JourneyOptions options;
        bool listedTabs = false;
        bool displayKeyboard = false;
    };
    const Case cases[] = {
        {"tablet-wide", JourneyOptions::tablet(1024, 768)},
        {"tablet-narrow", JourneyOptions::tablet(560, 800)},
        {"tablet-keyboard-setting", JourneyOptions::tablet(1024, 768), false, true},
        {"phone", JourneyOptions::phone(400, 720)},
        {"phone-wide", JourneyOptions::phone(720, 400)},
        {"phone-tab-list", JourneyOptions::phone(400, 720), true},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.displayKeyboard) c.options.settings["NewTabAction"] = 2LL;
        // (A first start, which shows the tab strip.)
        if (c.listedTabs) c.options.settings["UseTableViewTabs"] = true;
        Journey j("new-tab-typing-" + c.name, c.options);
        ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.log();
        std::map<std::string, Box> shown;
        if (c.listedTabs) {
            // The tab button in the middle of the tool bar brings up the list.
            const Box window = j.windowBox();
            ASSERT_TRUE(j.press(window.width / 2, window.height - 22, [&] { return j.shows("New Tab"); }))
                << j.readText();
            j.screenshot("tab-list");
            ASSERT_TRUE(j.clickText("New Tab")) << j.readText();
        } else {
            ASSERT_TRUE(eventually([&] { return (shown = j.controls()).count("tab.add") > 0; }))
                << layoutText(shown);
            const Box add = shown.at("tab.add");
            j.click(add.x + add.width / 2, add.y + add.height / 2);
        }
        j.type(server.url("/green"));
        j.key("Return");
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; }))
            << j.windowTitle() << "\n" << j.readText();
        EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.3; }));
        j.screenshot("typed-into-new-tab");
        if (!c.listedTabs) {
            // The first tab kept its page; the new one shows the typed address.
            ASSERT_TRUE(eventually([&] { return (shown = j.controls()).count("tab2") > 0; })) << layoutText(shown);
            EXPECT_TRUE(eventually([&] { return j.shows("Red page", shown.at("tab1")); }))
                << j.readText(shown.at("tab1"));
        }
        EXPECT_EQ(j.stop(), 0);
    }
}

// A tablet started with the rotation locked in landscape lays its bar out as any start does: the full-screen button
// right of the downloads button, not over it. Unlocking, turning the window and back, locking again, and full
// screen in and out all come back to that same layout.
TEST(WindowJourney, EveryRoadToALayoutGivesTheFramesOfAFreshStart) {
    Server server;
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings = {{"releaseNumber", 19LL},     {"defaultsInitialized", true}, {"rs1_ButtonType", 6LL},
                        {"regularScreenTransparency", 1.0}, {"rs_colorTheme", 0LL}, {"orientationLock", true},
                        {"screenOrientation", 3LL},  {"fs1_ButtonType", 1LL},       {"fullScreenTransparency", 1.0},
                        {"fs_colorTheme", 0LL}};
    for (int b = 2; b <= 7; ++b) {
        options.settings["rs" + std::to_string(b) + "_ButtonType"] = 0LL;
        options.settings["fs" + std::to_string(b) + "_ButtonType"] = 0LL;
    }
    Journey j("layout-roads", options);
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.log();
    std::map<std::string, Box> fresh;
    ASSERT_TRUE(eventually([&] {
        fresh = j.controls();
        return fresh.count("downloads") && fresh.count("fullscreen");
    })) << layoutText(fresh);
    // (The started page had its time: anything the start still had to move has moved.)
    ASSERT_TRUE(eventually([&] { return j.window().share(kRed, Box{0, 400, 1024, 40}) > 0.9; }));
    fresh = j.controls();
    const Box downloads = fresh.at("downloads"), fullScreen = fresh.at("fullscreen");
    EXPECT_LE(downloads.x + downloads.width, fullScreen.x) << layoutText(fresh);
    EXPECT_EQ(fullScreen.x + fullScreen.width, 1024 - 3) << layoutText(fresh);
    j.screenshot("locked-start");

    auto sameAsFresh = [&](const std::string& road) {
        std::map<std::string, Box> now;
        EXPECT_TRUE(eventually([&] { return layoutText(now = j.controls()) == layoutText(fresh); }))
            << road << "\n  now:   " << layoutText(now) << "\n  fresh: " << layoutText(fresh);
        j.screenshot(road);
    };
    chooseFromQuickMenu(j, "Unlock Rotation");
    ASSERT_TRUE(eventually([&] { return storedValue(j, "orientationLock") == "false"; }));
    sameAsFresh("unlocked");
    ASSERT_TRUE(j.resizeWindow(800, 1000));
    ASSERT_TRUE(j.resizeWindow(1024, 768));
    sameAsFresh("turned-and-back");
    chooseFromQuickMenu(j, "Lock Rotation");
    ASSERT_TRUE(eventually([&] { return storedValue(j, "orientationLock") == "true"; }));
    sameAsFresh("locked-again");
    j.click(fullScreen.x + fullScreen.width / 2, fullScreen.y + fullScreen.height / 2);
    ASSERT_TRUE(eventually([&] { return !j.controls().count("fullscreen"); })) << layoutText(j.controls());
    j.screenshot("full-screen");
    // The first floating button leaves full screen (the first of seven slots along the bottom).
    j.click(static_cast<int>(std::floor((1024 / 7.0 - 32) / 2)) + 16, 768 - 18);
    sameAsFresh("full-screen-left");
    EXPECT_EQ(j.stop(), 0);
}

// A phone's window widened while the passcode lock is up is laid out for its shape when the lock goes: the page is
// told it turned and the bar takes its landscape layout at once, not at the next resize.
TEST(WindowJourney, AWindowTurnedBehindThePasscodeLockIsLaidOutWhenTheLockGoes) {
    Server server;
    JourneyOptions options = JourneyOptions::phone(400, 720);
    options.settings["passcode"] = std::string("2580");
    Journey j("turned-behind-lock", options);
    ASSERT_TRUE(j.start({server.url("/turn")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
    // An angle told to a page still loading goes to the document before it (a busy machine starts the page's
    // process late): the page is asked for before the window turns.
    ASSERT_TRUE(eventually([&] { return server.server.saw("/turn"); }));
    ASSERT_TRUE(j.resizeWindow(720, 400));
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
    j.screenshot("turned-while-locked");
    j.type("2580");
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "A -90 W720"; })) << j.windowTitle();
    std::map<std::string, Box> shown;
    // The landscape bar's search field: 119 wide, 130 from the right edge.
    EXPECT_TRUE(eventually([&] {
        shown = j.controls();
        return shown.count("search") && shown.at("search").x == 720 - 130 && shown.at("search").width == 119;
    })) << layoutText(shown);
    j.screenshot("unlocked");
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace window_journey_test
