// The browser's screen as a person meets it in windows of several sizes: the page fills what the bars leave and its
// end can be scrolled into view, typing goes into the tablet's fields while their lists are up, tabs are opened,
// chosen and closed with the strip's buttons, the phone's tool bar goes back and forward, and the phone's address
// list is readable.
#include <gtest/gtest.h>

#include <chrono>

#include "Journey.h"
#include "LoopbackHttpServer.h"

namespace layout_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kYellow{0xf0, 0xe0, 0x40}, kBlue{0x20, 0x40, 0xc0}, kRed{0xd0, 0x20, 0x20}, kGreen{0x20, 0xa0, 0x40};

// A long page of one colour whose last 300 pixels are blue.
std::string longPage(const std::string& title) {
    return "<!DOCTYPE html><html><head><title>" + title +
           "</title></head><body style=\"margin:0;background:#f0e040\"><div style=\"height:3000px\"></div>"
           "<div style=\"height:300px;background:#2040c0\"></div></body></html>";
}

std::string colourPage(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\">" + body + "<div style=\"height:2000px\"></div></body></html>";
}

// Where the layouts put things (the window's coordinates): the tab strip under the 42-point bar, 150-point tabs
// with their close button at the right end, the add button after the last tab; the phone's tool bar along the
// bottom with back at the left end and forward a quarter of the way along.
constexpr int kStripY = 57;
int tabX(int index) { return 150 * index + 60; }
int closeX(int index) { return 150 * index + 135; }
int addX(int tabs) { return 150 * tabs + 25; }

struct Server {
    Server() {
        server.serve("/long", longPage("Long page"));
        server.serve("/red", colourPage("Red page", "#d02020",
                                        "<a href=\"/green\" style=\"display:block;font-size:48px;padding:20px;"
                                        "color:white\">Go green</a>"));
        server.serve("/green", colourPage("Green page", "#20a040"));
    }
    std::string url(const std::string& path) { return server.url(path); }
    test::LoopbackHttpServer server;
};

// The address field of either form factor, clicked and emptied.
void editAddress(Journey& j) {
    j.click(j.isTablet() ? 400 : 150, 21);
    pause(300ms);
    j.key("ctrl+a");
}

}  // namespace

// At two window sizes per form factor (the second reached by resizing the window, which may turn it), the page
// reaches the window's bottom (the phone's tool bar below it) and its end scrolls into view.
TEST(LayoutJourney, ThePageFillsTheWindowAtEverySize) {
    struct Case {
        const char* name;
        JourneyOptions options;
        int resizedWidth, resizedHeight;
    };
    const Case cases[] = {{"fill-tablet", JourneyOptions::tablet(1024, 768), 800, 1000},
                          {"fill-phone", JourneyOptions::phone(400, 720), 720, 400}};
    Server server;
    for (const Case& c : cases) {
        Journey j(c.name, c.options);
        ASSERT_TRUE(j.start({server.url("/long")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kYellow) > 0.4; })) << j.log();
        for (auto [width, height] : {std::pair{c.options.windowWidth, c.options.windowHeight},
                                     std::pair{c.resizedWidth, c.resizedHeight}}) {
            std::string size = std::to_string(width) + "x" + std::to_string(height);
            if (width != j.windowBox().width) {
                ASSERT_TRUE(j.resizeWindow(width, height)) << size;
            }
            int bottom = j.isTablet() ? 0 : 44;
            j.click(width / 2, height / 2);
            j.key("End");
            Box lastRows{0, height - bottom - 40, width, 30};
            EXPECT_TRUE(eventually([&] { return j.window().share(kBlue, lastRows) > 0.9; }))
                << c.name << " " << size;
            j.screenshot("end-of-page-" + size);
            if (!j.isTablet()) {
                EXPECT_LT(j.window().share(kBlue, Box{0, height - 44, width, 44}), 0.1) << size;
            }
            EXPECT_EQ(j.windowTitle(), "Long page");
        }
        EXPECT_EQ(j.stop(), 0);
    }
}

// With a tablet's list up under the address or the search field, what the user types goes into the field; Return
// loads the typed address and Escape puts the list away.
TEST(LayoutJourney, TypingGoesIntoTheTabletsFieldsWhileTheirListsShow) {
    Server server;
    Journey j("tablet-typing", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kRed) > 0.4; })) << j.log();

    editAddress(j);
    std::string green = server.url("/green");
    // The site's part matches the page visited: its list comes up (a list shows only with rows to show).
    j.type(green.substr(0, green.size() - 5));
    EXPECT_TRUE(eventually([&] { return j.window().share(kRed, Box{300, 60, 400, 40}) < 0.5; }));  // over the page
    j.screenshot("address-typed-list-up");
    j.type("green");
    const Box addressField{234, 0, 501, 42};
    // (the page's name: the reader is less sure of the port's digits)
    EXPECT_TRUE(eventually([&] { return j.shows("green", addressField); })) << j.readText(addressField);
    j.screenshot("address-typed-in-full");
    j.key("Return");
    EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.4; })) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();

    j.click(820, 21);  // the search field
    pause(300ms);
    j.type("kiwi fruit");
    const Box searchField{339, 0, 600, 42};  // widened while it is edited
    EXPECT_TRUE(eventually([&] { return j.shows("kiwi", searchField); })) << j.readText(searchField);
    const Box belowSearch{760, 80, 200, 200};
    EXPECT_LT(j.window().share(kGreen, belowSearch), 0.5);
    j.screenshot("search-typed-list-up");
    j.key("Escape");
    EXPECT_TRUE(eventually([&] { return j.window().share(kGreen, belowSearch) > 0.9; }));
    j.screenshot("search-list-put-away");
    EXPECT_EQ(j.stop(), 0);
}

// Tabs opened, chosen and closed with the strip's own buttons: the address field, the window's title and the page
// always belong to the tab that is current; a new tab's address is empty.
TEST(LayoutJourney, TabsOpenSwitchAndCloseWithTheStripsButtons) {
    Server server;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("tabs-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kRed) > 0.4; })) << j.log();
        const Box addressField{j.isTablet() ? 234 : 45, 0, j.isTablet() ? 501 : 270, 42};
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.windowTitle();
        EXPECT_TRUE(j.shows("Red page", Box{0, 42, 150, 30})) << j.readText(Box{0, 42, 150, 30});
        j.screenshot("one-tab");

        j.click(addX(1), kStripY);
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
        // The new tab's field is empty and has the keyboard: a phone's widens for the editing.
        std::map<std::string, Box> shown;
        EXPECT_TRUE(eventually([&] {
            shown = j.controls();
            return shown.count("address") && j.shows("Enter Web Address", shown.at("address"));
        })) << j.readText();
        j.screenshot("new-tab");
        editAddress(j);
        j.type(server.url("/green"));
        j.key("Return");
        EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.3; }));
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();

        // The tab is chosen as the button goes down: it is the window's while the hand still holds the click. Held on
        // past the hold time, the press always ends as a hold does, with the tab's menu: a wait for the page under the
        // hand can outlast the hold time on a busy machine, and the menu would come or not.
        const auto down = std::chrono::steady_clock::now();
        j.mouseDown(tabX(0), kStripY);
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.windowTitle();
        const auto heldFor =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - down);
        if (heldFor < 1300ms) pause(1300ms - heldFor);
        j.mouseUp();
        // Read where it shows: the reader makes nothing of a whole window of plain red with a small popover on it.
        const std::optional<Box> menu = j.isTablet() ? std::optional(Box{0, 40, 300, 260}) : std::nullopt;
        ASSERT_TRUE(eventually([&] { return j.shows("Close Other Tabs", menu); })) << j.readText(menu);
        j.screenshot("held-tab-menu");
        if (!j.clickText("Cancel")) j.key("Escape");  // (a tablet's menu is a popover without the button)
        EXPECT_TRUE(eventually([&] { return !j.shows("Close Other Tabs", menu); })) << j.readText(menu);
        EXPECT_TRUE(eventually([&] { return j.window().share(kRed) > 0.3; }));
        EXPECT_TRUE(eventually([&] { return j.shows("/red", addressField); })) << j.readText(addressField);
        j.screenshot("first-tab-again");

        j.click(closeX(0), kStripY);
        EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.3; }));
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return j.shows("/green", addressField); })) << j.readText(addressField);
        j.screenshot("first-tab-closed");
        EXPECT_EQ(j.stop(), 0);
    }
}

// The phone's tool bar: back and forward with its buttons, at two window sizes.
TEST(LayoutJourney, ThePhonesToolBarGoesBackAndForward) {
    Server server;
    for (auto [width, height] : {std::pair{400, 720}, std::pair{720, 400}}) {
        Journey j("phone-back-forward-" + std::to_string(width), JourneyOptions::phone(width, height));
        ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kRed) > 0.4; })) << j.log();
        ASSERT_TRUE(eventually([&] { return j.clickText("Go green"); })) << j.readText();
        ASSERT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.4; }));
        j.screenshot("after-link");
        int barY = height - 22;
        j.click(23, barY);  // back
        EXPECT_TRUE(eventually([&] { return j.window().share(kRed) > 0.4; }));
        j.screenshot("back");
        j.click(width * 27 / 100, barY);  // forward
        EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.4; }));
        j.screenshot("forward");
        EXPECT_EQ(j.stop(), 0);
    }
}

// The phone's address list is white text on the list's black.
TEST(LayoutJourney, ThePhonesAddressListIsReadable) {
    Server server;
    Journey j("phone-address-list", JourneyOptions::phone(400, 720));
    ASSERT_TRUE(j.start({server.url("/green")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.4; })) << j.log();
    editAddress(j);
    j.type("127.0.0.1");
    const Box list{0, 44, 400, 600};
    const Rgb black{0, 0, 0};
    EXPECT_TRUE(eventually([&] { return j.window().share(black, list) > 0.8; }));
    const Box firstRow{30, 44, 360, 37};
    // Light text: about one pixel in a hundred of a row holding a short title and its address.
    EXPECT_TRUE(eventually([&] { return j.window().share({0xff, 0xff, 0xff}, firstRow, 60) > 0.008; }));
    j.screenshot("address-list");
    EXPECT_TRUE(j.shows("green", firstRow)) << j.readText(firstRow);
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace layout_journey_test
