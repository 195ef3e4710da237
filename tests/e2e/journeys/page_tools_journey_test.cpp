// The page tools as a person reaches them from the browser window: the login dialog a page behind a login brings
// up (and brings back after a refusal), find in page through the search field's "Find in Page" row, the source
// viewer from the action menu, and the passcode lock switched on in the privacy settings, asked for at the next
// start and showing nothing of the pages meanwhile, a page's alert waiting behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SettingsSupport.h"
#include "TabletBar.h"
#include "TestSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"font-size:28px\">" + body +
           "</body></html>";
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
    ASSERT_TRUE(eventually([&] { return j.shows("Authentication"); })) << j.readText() << j.log();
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
    EXPECT_TRUE(eventually([&] {
        return j.sqlCount("SELECT count(*) FROM formFields WHERE domain LIKE 'HTAUTH:%'") == 1;
    }));
    j.screenshot("typed-and-saved");
    ASSERT_TRUE(j.clickText("Submit", Box{0, 0, 1024, 44})) << j.readText(Box{0, 0, 1024, 44});
    ASSERT_TRUE(eventually([&] { return j.shows("Welcome inside"); })) << j.readText();
    EXPECT_FALSE(j.shows("Authentication"));
    j.screenshot("inside");
    // The saved login is not in the table's clear text.
    EXPECT_EQ(j.sqlCount("SELECT count(*) FROM formFields WHERE fields LIKE '%wonder%'"), 0);
    EXPECT_EQ(j.stop(), 0);
}

// A wrong password: the dialog comes back keeping the user name and saying that the site refused the login, so
// only the password is typed again; in both layouts.
TEST(PageToolsJourney, ARefusedLoginBringsTheDialogBackWithTheNameAndSaysSo) {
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
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("page-tools-login-refused-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/members")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.shows("Authentication"); })) << j.readText() << j.log();
        EXPECT_FALSE(j.shows("refused"));
        const Box navigationBar{0, 0, j.windowBox().width, 44};
        auto save = j.find("Save");
        ASSERT_TRUE(save) << j.readText();
        // The two fields lie above the "Save" button, 91 and 47 points above its middle.
        const int x = save->x + save->width / 2, saveY = save->y + save->height / 2;
        j.click(x, saveY - 91);
        j.type("alice");
        j.click(x, saveY - 47);
        j.type("wrong");
        ASSERT_TRUE(j.clickText("Submit", navigationBar)) << j.readText(navigationBar);

        ASSERT_TRUE(eventually([&] { return j.shows("The site refused this login"); })) << j.readText();
        // The name is in the field above the password's.
        auto name = j.find("alice");
        ASSERT_TRUE(name) << j.readText();
        EXPECT_NEAR(name->y + name->height / 2, saveY - 91, 12);
        j.screenshot("refused");
        // The name is still there and the failed password is gone: the right password alone lets the user in.
        j.click(x, saveY - 47);
        j.type("wonder");
        ASSERT_TRUE(j.clickText("Submit", navigationBar)) << j.readText(navigationBar);
        ASSERT_TRUE(eventually([&] { return j.shows("Welcome inside"); })) << j.readText();
        EXPECT_FALSE(j.shows("Authentication"));
        j.screenshot("inside");
        EXPECT_EQ(j.stop(), 0);
    }
}

// The find bar names the match the page shows: Enter scrolls to the first match and marks it apart from the others,
// and "Next" and "Previous" move the page and the mark with the count, in both layouts.
TEST(PageToolsJourney, FindInPageShowsAndMarksTheMatchItsBarNames) {
    test::LoopbackHttpServer server;
    const std::string gap = "<div style=\"height:1500px\"></div>";
    server.serve("/fruit", page("Fruit", "<p>Top of the list</p>" + gap + "<p>kiwi one</p>" + gap + "<p>kiwi two</p>" +
                                             gap + "<p>kiwi three</p>" + gap));
    const Rgb orange{255, 165, 0};
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("page-tools-find-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/fruit")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.shows("Top of the list"); })) << j.readText();
        const int width = j.windowBox().width, height = j.windowBox().height;
        const Box topBar{0, 0, width, 44};
        const Box pageArea{0, 50, width, height - 150};
        auto marked = [&] { return j.window().share(orange, pageArea) > 0.001; };

        // The search field lists the engines under it: "Find in Page" makes it search the page.
        const int searchX = j.isTablet() ? kSearchX : width - 40, searchY = j.isTablet() ? kSearchY : 22;
        j.click(searchX, searchY);
        const Box engineList = j.isTablet() ? Box{680, 40, 320, 480} : Box{0, 40, width, height - 40};
        ASSERT_TRUE(eventually([&] { return j.clickText("Find in Page", engineList); })) << j.readText(engineList);
        j.screenshot("find-in-page-chosen");
        // The phone's field spans the bar while it is edited.
        j.click(j.isTablet() ? searchX : width / 3, searchY);
        j.type("kiwi");
        j.screenshot("typed");
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.shows("Match: 1 of 3", topBar); })) << j.readText(topBar);
        EXPECT_TRUE(eventually([&] { return j.shows("kiwi one", pageArea) && marked(); })) << j.readText(pageArea);
        EXPECT_FALSE(j.shows("Top of the list"));
        j.screenshot("first-match");

        // A button the pointer has just left is still changing its look for a moment, and may not read at once.
        auto button = [&](const std::string& name) {
            std::optional<Box> found;
            eventually([&] {
                if ((found = j.find(name, topBar))) return true;
                // Light on dark, the short word can escape the reader: "Next" is the button right of "Previous".
                auto previous = j.find("Previous", topBar);
                if (name != "Next" || !previous) return false;
                found = Box{previous->x + previous->width + 24, previous->y, 12, previous->height};
                return true;
            }, 5s);
            return found;
        };
        // Each press steps once: a press that brought nothing is made again (as a person clicks again, once the bar
        // shows the same match 10 s on); one that stepped twice would show the wrong match.
        auto step = [&](const std::string& name, const std::string& match) {
            const std::optional<Box> b = button(name);
            return b && j.press(b->x + b->width / 2, b->y + b->height / 2, [&] { return j.shows(match, topBar); }, 10s, 2);
        };
        ASSERT_TRUE(step("Next", "Match: 2 of 3")) << j.readText(topBar);
        EXPECT_TRUE(eventually([&] { return j.shows("kiwi two", pageArea) && !j.shows("kiwi one") && marked(); }))
            << j.readText(pageArea);
        j.screenshot("second-match");
        ASSERT_TRUE(step("Previous", "Match: 1 of 3")) << j.readText(topBar);
        EXPECT_TRUE(eventually([&] { return j.shows("kiwi one", pageArea) && marked(); })) << j.readText(pageArea);
        // Back before the first is the last.
        ASSERT_TRUE(step("Previous", "Match: 3 of 3")) << j.readText(topBar);
        EXPECT_TRUE(eventually([&] { return j.shows("kiwi three", pageArea) && marked(); })) << j.readText(pageArea);
        j.screenshot("third-match");

        const std::optional<Box> close = button("Close");
        ASSERT_TRUE(close) << j.readText(topBar);
        j.press(close->x + close->width / 2, close->y + close->height / 2, [&] { return !j.shows("Match:", topBar); }, 10s, 2);
        EXPECT_TRUE(eventually([&] { return !j.shows("Match:", topBar) && !marked(); })) << j.readText(topBar);
        j.screenshot("closed");
        EXPECT_EQ(j.stop(), 0);
    }
}

TEST(PageToolsJourney, TheActionMenuShowsThePagesSourceAndFetchesItAgain) {
    test::LoopbackHttpServer server;
    server.serve("/recipe", page("Recipe", "<h1>Pancakes</h1><p>Eggs &amp; flour</p>"));
    Journey j("page-tools-source", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/recipe")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Pancakes"); })) << j.readText();

    j.click(kActionX, kActionY);
    ASSERT_TRUE(eventually([&] { return j.clickText("View Source"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Get Full Source"); })) << j.readText();
    // The markup, with the entity as written, not the drawn page.
    EXPECT_TRUE(eventually([&] { return j.shows("Pancakes") && j.shows("amp;"); })) << j.readText();
    EXPECT_FALSE(j.shows("DOCTYPE"));
    j.screenshot("source");

    const std::size_t before = server.seen("/recipe").size();
    ASSERT_TRUE(j.clickText("Get Full Source")) << j.readText();
    ASSERT_TRUE(eventually([&] { return server.seen("/recipe").size() > before; })) << j.log();
    // The page as served, its document type included.
    EXPECT_TRUE(eventually([&] { return !j.shows("Get Full Source") && j.shows("DOCTYPE") && j.shows("amp;"); }))
        << j.readText();
    j.screenshot("fetched-source");
    EXPECT_EQ(j.stop(), 0);
}

TEST(PageToolsJourney, APasscodeSetInThePrivacySettingsIsAskedForAtTheNextStart) {
    test::LoopbackHttpServer server;
    server.serve("/start", page("Start", "<p>Behind the lock</p>"));
    Journey j("page-tools-passcode", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Behind the lock"); })) << j.readText();

    ASSERT_TRUE(j.press(kSettingsX, kSettingsY, [&] { return j.clickText("Settings", kQuickMenu); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Privacy Options"); })) << j.readText();
    std::optional<Box> row;
    ASSERT_TRUE(eventually([&] { return (row = j.find("Passcode Protection")).has_value(); })) << j.readText();
    j.click(kSwitchX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
    j.screenshot("set");
    j.type("2580");
    ASSERT_TRUE(eventually([&] { return j.shows("Confirm Passcode"); })) << j.readText();
    j.type("2581");
    ASSERT_TRUE(eventually([&] { return j.shows("do not match"); })) << j.readText();
    EXPECT_EQ(storedValue(j, "passcode", "passcode.plist"), "");
    j.type("2580");
    ASSERT_TRUE(eventually([&] {
        return j.shows("Passcode Protection") && !storedValue(j, "passcode", "passcode.plist").empty();
    }))
        << j.readText();
    j.screenshot("stored");
    // Kept as a salted hash, never as typed (its random hex digits may hold "2580" by chance, so no search for it).
    const std::string stored = storedValue(j, "passcode", "passcode.plist");
    EXPECT_TRUE(stored.starts_with("pbkdf2_sha256$")) << stored;
    EXPECT_NE(stored, "2580");
    EXPECT_EQ(storedValue(j, "passcode"), "") << "apart from the settings";
    EXPECT_EQ(j.stop(), 0);

    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
    EXPECT_FALSE(j.shows("Behind the lock"));
    j.type("1111");
    ASSERT_TRUE(eventually([&] { return j.shows("Wrong Passcode"); })) << j.readText();
    j.screenshot("wrong");
    j.type("2580");
    ASSERT_TRUE(eventually([&] { return j.shows("Behind the lock"); })) << j.readText();
    EXPECT_FALSE(j.shows("Enter Passcode"));
    j.screenshot("unlocked");
    EXPECT_EQ(j.stop(), 0);
}

// While the lock screen is up the window's title names no page, even once the page behind it has loaded; the right
// code brings the page and its title back. In both layouts.
TEST(PageToolsJourney, WhileLockedTheWindowTitleNamesNoPage) {
    test::LoopbackHttpServer server;
    server.serve("/plans", page("Secret Plans", "<p>Behind the lock</p>"));
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        // A code kept in clear by an earlier release: the program hashes it on its first read.
        options.settings["passcode"] = std::string("2580");
        Journey j("page-tools-locked-title-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/plans")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
        // The page has loaded behind the lock once the history holds it under its title.
        ASSERT_TRUE(eventually([&] {
            auto table = j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*' "
                                    "ORDER BY length(name) DESC, name DESC LIMIT 1");
            return table && j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE name = 'Secret Plans'") > 0;
        })) << j.log();
        EXPECT_EQ(j.windowTitle(), "Quiven");
        EXPECT_FALSE(j.shows("Behind the lock"));
        j.screenshot("locked");

        j.type("2580");
        ASSERT_TRUE(eventually([&] { return j.shows("Behind the lock"); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Secret Plans"; })) << j.windowTitle();
        j.screenshot("unlocked");
        EXPECT_EQ(j.stop(), 0);
    }
}

// A page that brings up an alert behind the lock takes neither the keyboard from the lock screen nor its place:
// the code typed unlocks, the alert shows only then (the page waiting on it), and its OK lets the page go on.
TEST(PageToolsJourney, APagesAlertBehindTheLockWaitsUntilTheLockGoes) {
    test::LoopbackHttpServer server;
    // The alert comes once "/alerting" is answered. A script waits in alert() until it is dismissed, so the page
    // asks for "/raised" in the statement that calls it (the request is on its way before the call blocks), and for
    // "/answered" once the call has returned.
    server.serve("/alerting", "", "text/plain");
    server.serve("/raised", "", "text/plain");
    server.serve("/answered", "", "text/plain");
    server.serve("/alert", page("Alerting", "<p>Behind the lock</p><script>onload=function(){"
                                            "fetch('/alerting').then(function(){"
                                            "alert((fetch('/raised'), 'Hello from the page'));"
                                            "fetch('/answered');});};</script>"));
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["passcode"] = std::string("2580");
    Journey j("page-tools-alert-behind-lock", options);
    ASSERT_TRUE(j.start({server.url("/alert")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
    // The page's script is in alert() while the lock still shows, with the keyboard.
    ASSERT_TRUE(eventually([&] { return server.saw("/raised"); })) << j.log();
    EXPECT_FALSE(server.saw("/answered"));
    EXPECT_TRUE(j.shows("Enter Passcode")) << j.readText();
    EXPECT_FALSE(j.shows("Hello from the page")) << j.readText();
    j.screenshot("locked");
    j.type("2580");
    ASSERT_TRUE(eventually([&] { return j.shows("Hello from the page"); })) << j.readText();
    EXPECT_FALSE(j.shows("Enter Passcode"));
    EXPECT_FALSE(server.saw("/answered")) << "the page waits on its alert";
    j.screenshot("alert-after-unlock");
    j.key("Return");
    EXPECT_TRUE(eventually([&] { return server.saw("/answered"); })) << j.readText();
    EXPECT_TRUE(eventually([&] { return !j.shows("Hello from the page"); })) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// A restored page that asks to be printed behind the lock is refused: no print dialog shows over the lock, nor once
// it goes (it could write the page into a file without the code). A print dialog the page opens when asked, after
// the code, shows; and the end of the session (SIGTERM) ends the program even while it is up, saving its tab.
TEST(PageToolsJourney, APagesPrintDialogNeverShowsOverTheLockAndNeverHoldsTheEnd) {
    test::LoopbackHttpServer server;
    // "/printed" is asked for once print() returned: at once when refused, only once its dialog is done otherwise.
    server.serve("/printing", "", "text/plain");
    server.serve("/printed", "", "text/plain");
    server.serve("/print", page("Printing", "<button id=b onclick='print()' style='font-size:40px;width:600px;"
                                            "height:200px'>Print this page</button><script>onload=function(){"
                                            "fetch('/printing').then(function(){print();fetch('/printed');});};"
                                            "</script>"));
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["passcode"] = std::string("2580");
    Journey j("page-tools-print-behind-lock", options);
    auto printDialogs = [&] {
        auto titles = j.windowTitles();
        return std::count(titles.begin(), titles.end(), "Print");
    };
    ASSERT_TRUE(j.start({server.url("/print")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return server.saw("/printed"); })) << "print() was not answered\n" << j.log();
    EXPECT_EQ(printDialogs(), 0);
    EXPECT_TRUE(j.shows("Enter Passcode")) << j.readText();
    j.screenshot("locked");
    j.type("2580");
    ASSERT_TRUE(eventually([&] { return j.shows("Print this page"); })) << j.readText();
    EXPECT_EQ(printDialogs(), 0);
    j.screenshot("unlocked");

    // Asked for by a click: the desktop's print dialog, which the end of the session does not wait for.
    const std::optional<Box> button = j.find("Print this page");
    ASSERT_TRUE(button) << j.readText();
    ASSERT_TRUE(j.press(button->x + button->width / 2, button->y + button->height / 2,
                        [&] { return printDialogs() == 1; }))
        << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Print to File"); })) << j.readText();
    j.screenshot("print-dialog");
    EXPECT_EQ(j.stop(), 0);
    auto list = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    ASSERT_TRUE(list && list->isDictionary());
    Value tabs = (*list)["savedTabs"]["tabs"];
    ASSERT_TRUE(tabs.isArray());
    ASSERT_EQ(tabs.asArray().size(), 1u);
    EXPECT_EQ(tabs.asArray()[0].toString(), server.url("/print"));
}

TEST(PageToolsJourney, TheBrightnessSliderDimsTheWindowAndBringsItBack) {
    test::LoopbackHttpServer server;
    server.serve("/white", page("White", "<p>Bright page</p>"));
    Journey j("page-tools-brightness", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/white")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Bright page"); })) << j.readText();
    const Box pageArea{400, 300, 400, 300};
    const Rgb white{255, 255, 255};
    EXPECT_GT(j.window().share(white, pageArea), 0.95);

    ASSERT_TRUE(j.press(kSettingsX, kSettingsY, [&] { return j.clickText("Adjust Brightness", kQuickMenu); }))
        << j.readText();
    // The slider lies in a popover under the settings button, its knob at the right end (full brightness).
    const int knobY = 73, rightEnd = 333;
    pause(1s);
    j.screenshot("slider");
    j.drag(rightEnd, knobY, 150, knobY);
    EXPECT_TRUE(eventually([&] { return j.window().share(white, pageArea) < 0.05; }))
        << describe(j.window().at(600, 450));
    // The screen is no longer white at the drag's first step; its last value reaches the settings after that.
    double dim = 0;
    EXPECT_TRUE(eventually([&] {
        dim = std::atof(storedValue(j, "DimValue").c_str());
        return dim > 0.4 && dim <= 0.85;
    })) << dim;
    j.screenshot("dimmed");

    // Back to the right end: no dimming at all.
    j.drag(150, knobY, rightEnd + 40, knobY);
    EXPECT_TRUE(eventually([&] { return j.window().share(white, pageArea) > 0.95; }))
        << describe(j.window().at(600, 450));
    // A slight dimming still reads as white: the drag's last value reaches the settings after the screen looks bright.
    EXPECT_TRUE(eventually([&] { return std::atof(storedValue(j, "DimValue").c_str()) == 0.0; }))
        << storedValue(j, "DimValue");
    j.screenshot("bright-again");
    EXPECT_EQ(j.stop(), 0);
}
