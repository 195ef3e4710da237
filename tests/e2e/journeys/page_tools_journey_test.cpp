// The page tools as a person reaches them from the browser window: the login dialog a page behind a login brings
// up, find in page through the search field's "Find in Page" row, the source viewer from the action menu, and the
// passcode lock switched on in the privacy settings and asked for at the next start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

// The tablet's top bar in a 1024-wide window (landscape): the action button ("+", frame x 143, y 2, 40 x 36), the
// settings button (x 187, y 3, 40 x 36) and the search field (x 739, y 5, 200 x 32). Found where the layout puts them.
constexpr int kActionX = 163, kActionY = 20;
constexpr int kSettingsX = 207, kSettingsY = 21;
constexpr int kSearchX = 820, kSearchY = 21;
// The settings button's quick menu opens under it.
const Box kQuickMenu{0, 40, 500, 560};
// Switches sit at the right end of their settings row.
constexpr int kSwitchX = 940;

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"font-size:28px\">" + body +
           "</body></html>";
}

// A value of the settings file, or of another file beside it (the passcode lives in "passcode.plist").
std::string storedValue(const Journey& j, const std::string& key, const std::string& file = "defaults.plist") {
    std::string plist = test::readFile(j.defaultsFile().parent_path() / file);
    auto at = plist.find("<key>" + key + "</key>");
    if (at == std::string::npos) return {};
    auto open = plist.find('>', plist.find('<', at + key.size() + 11));
    return plist.substr(open + 1, plist.find('<', open) - open - 1);
}

}  // namespace

TEST(PageToolsJourney, ALoginTypedIntoTheDialogOpensThePageAndIsSavedForItsSite) {
    test::LoopbackHttpServer server;
    server.server().Get("/members", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Basic YWxpY2U6d29uZGVy") {  // alice:wonder
            res.set_content(page("Members", "<p>Welcome inside</p>"), "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Club\"");
        res.set_content(page("Refused", "<p>Refused</p>"), "text/html");
    });
    Journey j("page-tools-login", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/members")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Authentication"); }, 60s)) << j.readText() << j.log();
    EXPECT_TRUE(j.shows("Club"));
    j.screenshot("dialog");

    // The two fields lie above the "Save" button, 91 and 47 points above its middle (their hints are too faint to
    // read).
    auto save = j.find("Save");
    ASSERT_TRUE(save) << j.readText();
    const int x = save->x + save->width / 2, saveY = save->y + save->height / 2;
    j.click(x, saveY - 91);
    j.type("alice");
    j.click(x, saveY - 47);
    j.type("wonder");
    j.click(x, saveY);
    EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT count(*) FROM formFields WHERE domain LIKE 'HTAUTH:%'") == 1; },
                           10s));
    j.screenshot("typed-and-saved");
    ASSERT_TRUE(j.clickText("Submit", Box{0, 0, 1024, 44})) << j.readText(Box{0, 0, 1024, 44});
    ASSERT_TRUE(eventually([&] { return j.shows("Welcome inside"); }, 30s)) << j.readText();
    EXPECT_FALSE(j.shows("Authentication"));
    j.screenshot("inside");
    // The saved login is not in the table's clear text.
    EXPECT_EQ(j.sqlCount("SELECT count(*) FROM formFields WHERE fields LIKE '%wonder%'"), 0);
    EXPECT_EQ(j.stop(), 0);
}

TEST(PageToolsJourney, FindInPageStepsThroughTheMatchesWithItsBar) {
    test::LoopbackHttpServer server;
    server.serve("/fruit", page("Fruit", "<p>kiwi one</p><p>apple</p><p>kiwi two</p><p>kiwi three</p>"));
    Journey j("page-tools-find", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/fruit")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("kiwi three"); }, 60s)) << j.readText();

    // The search field lists the engines under it: "Find in Page" makes it search the page.
    j.click(kSearchX, kSearchY);
    const Box engineList{680, 40, 320, 480};
    ASSERT_TRUE(eventually([&] { return j.clickText("Find in Page", engineList); }, 20s)) << j.readText(engineList);
    j.click(kSearchX, kSearchY);
    j.type("kiwi");
    j.key("Return");
    const Box topBar{0, 0, 1024, 44};
    ASSERT_TRUE(eventually([&] { return j.shows("Match: 1 of 3", topBar); }, 20s)) << j.readText(topBar);
    j.screenshot("first-match");
    // The first "Next" goes to the first match, so after two the bar counts the second.
    auto next = [&] {
        if (j.clickText("Next", topBar)) return true;
        // Light on dark, the short word can escape the reader: its button is the one right of "Previous".
        auto previous = j.find("Previous", topBar);
        if (!previous) return false;
        j.click(previous->x + previous->width + 30, previous->y + previous->height / 2);
        return true;
    };
    for (int match = 1; match <= 3; ++match) {
        ASSERT_TRUE(next()) << j.readText(topBar);
        std::string label = "Match: " + std::to_string(match) + " of 3";
        pause(300ms);
        ASSERT_TRUE(eventually([&] { return j.shows(label, topBar); }, 10s)) << j.readText(topBar);
    }
    j.screenshot("third-match");
    ASSERT_TRUE(j.clickText("Close", topBar)) << j.readText(topBar);
    EXPECT_TRUE(eventually([&] { return !j.shows("Match:", topBar); }, 10s)) << j.readText(topBar);
    EXPECT_EQ(j.stop(), 0);
}

TEST(PageToolsJourney, TheActionMenuShowsThePagesSourceAndFetchesItAgain) {
    test::LoopbackHttpServer server;
    server.serve("/recipe", page("Recipe", "<h1>Pancakes</h1><p>Eggs &amp; flour</p>"));
    Journey j("page-tools-source", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/recipe")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Pancakes"); }, 60s)) << j.readText();

    j.click(kActionX, kActionY);
    ASSERT_TRUE(eventually([&] { return j.clickText("View Source"); }, 20s)) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Get Full Source"); }, 20s)) << j.readText();
    // The markup, with the entity as written, not the drawn page.
    EXPECT_TRUE(eventually([&] { return j.shows("Pancakes") && j.shows("amp;"); }, 10s)) << j.readText();
    EXPECT_FALSE(j.shows("DOCTYPE"));
    j.screenshot("source");

    const std::size_t before = server.seen("/recipe").size();
    ASSERT_TRUE(j.clickText("Get Full Source")) << j.readText();
    ASSERT_TRUE(eventually([&] { return server.seen("/recipe").size() > before; }, 20s)) << j.log();
    // The page as served, its document type included.
    EXPECT_TRUE(eventually([&] { return !j.shows("Get Full Source") && j.shows("DOCTYPE") && j.shows("amp;"); }, 20s))
        << j.readText();
    j.screenshot("fetched-source");
    EXPECT_EQ(j.stop(), 0);
}

TEST(PageToolsJourney, APasscodeSetInThePrivacySettingsIsAskedForAtTheNextStart) {
    test::LoopbackHttpServer server;
    server.serve("/start", page("Start", "<p>Behind the lock</p>"));
    Journey j("page-tools-passcode", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Behind the lock"); }, 60s)) << j.readText();

    j.click(kSettingsX, kSettingsY);
    ASSERT_TRUE(eventually([&] { return j.clickText("Settings", kQuickMenu); }, 20s)) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Privacy Options"); }, 20s)) << j.readText();
    std::optional<Box> row;
    ASSERT_TRUE(eventually([&] { return (row = j.find("Passcode Protection")).has_value(); }, 20s)) << j.readText();
    j.click(kSwitchX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); }, 20s)) << j.readText();
    j.screenshot("set");
    j.type("2580");
    ASSERT_TRUE(eventually([&] { return j.shows("Confirm Passcode"); }, 20s)) << j.readText();
    j.type("2581");
    ASSERT_TRUE(eventually([&] { return j.shows("do not match"); }, 10s)) << j.readText();
    EXPECT_EQ(storedValue(j, "passcode", "passcode.plist"), "");
    j.type("2580");
    ASSERT_TRUE(eventually([&] {
        return j.shows("Passcode Protection") && !storedValue(j, "passcode", "passcode.plist").empty();
    }, 20s))
        << j.readText();
    j.screenshot("stored");
    // Kept as a hash, never as typed.
    EXPECT_EQ(storedValue(j, "passcode", "passcode.plist").find("2580"), std::string::npos);
    EXPECT_EQ(storedValue(j, "passcode"), "") << "apart from the settings";
    EXPECT_EQ(j.stop(), 0);

    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); }, 60s)) << j.readText();
    EXPECT_FALSE(j.shows("Behind the lock"));
    j.type("1111");
    ASSERT_TRUE(eventually([&] { return j.shows("Wrong Passcode"); }, 10s)) << j.readText();
    j.screenshot("wrong");
    j.type("2580");
    ASSERT_TRUE(eventually([&] { return j.shows("Behind the lock"); }, 30s)) << j.readText();
    EXPECT_FALSE(j.shows("Enter Passcode"));
    j.screenshot("unlocked");
    EXPECT_EQ(j.stop(), 0);
}

TEST(PageToolsJourney, TheBrightnessSliderDimsTheWindowAndBringsItBack) {
    test::LoopbackHttpServer server;
    server.serve("/white", page("White", "<p>Bright page</p>"));
    Journey j("page-tools-brightness", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/white")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Bright page"); }, 60s)) << j.readText();
    const Box pageArea{400, 300, 400, 300};
    const Rgb white{255, 255, 255};
    EXPECT_GT(j.window().share(white, pageArea), 0.95);

    j.click(kSettingsX, kSettingsY);
    ASSERT_TRUE(eventually([&] { return j.clickText("Adjust Brightness", kQuickMenu); }, 20s)) << j.readText();
    // The slider lies in a popover under the settings button, its knob at the right end (full brightness).
    const int knobY = 73, rightEnd = 333;
    pause(1s);
    j.screenshot("slider");
    j.drag(rightEnd, knobY, 150, knobY);
    EXPECT_TRUE(eventually([&] { return j.window().share(white, pageArea) < 0.05; }, 10s))
        << describe(j.window().at(600, 450));
    const double dim = std::atof(storedValue(j, "DimValue").c_str());
    EXPECT_GT(dim, 0.4);
    EXPECT_LE(dim, 0.85);
    j.screenshot("dimmed");

    // Back to the right end: no dimming at all.
    j.drag(150, knobY, rightEnd + 40, knobY);
    EXPECT_TRUE(eventually([&] { return j.window().share(white, pageArea) > 0.95; }, 10s))
        << describe(j.window().at(600, 450));
    EXPECT_EQ(std::atof(storedValue(j, "DimValue").c_str()), 0.0);
    j.screenshot("bright-again");
    EXPECT_EQ(j.stop(), 0);
}
