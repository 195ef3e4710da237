// The top bar and the tab strip as a person meets them: at every window size from 360 x 300 up no control lies over
// another and the address field shows where the page is from; a click in the tablet's address field selects the
// address and a list shows only when it has something to suggest; the full-screen address and search screens wear
// the colour theme and a suggestion chosen there finds in the page; clicks on a tab in sight never move the strip.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Journey.h"
#include "LoopbackHttpServer.h"

namespace top_bar_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kGreen{0x20, 0xa0, 0x40};

std::string page(const std::string& title, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title +
           "</title></head><body style=\"margin:0;background:#20a040;font-size:40px;color:white\">" + body +
           "<div style=\"height:2000px\"></div></body></html>";
}

bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string describe(const std::string& name, const Box& b) {
    return name + " (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", " +
           std::to_string(b.height) + ")";
}

// The controls of the bars that must each have a place of their own (the home button lies in the address field, at
// its start, clear of the text).
const char* const kControls[] = {"back",      "forward",    "bookmarks", "action", "settings",
                                 "address",   "search",     "downloads", "fullscreen", "cancel"};

// What is wrong with the layout the program reports: overlapping controls, a control outside the window, the home
// button over the address text. Empty when nothing is.
std::string layoutFaults(const std::map<std::string, Box>& shown, int width, int height) {
    std::string faults;
    std::vector<std::pair<std::string, Box>> controls;
    for (const char* name : kControls)
        if (auto it = shown.find(name); it != shown.end()) controls.emplace_back(name, it->second);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [name, box] = controls[i];
        if (box.x < 0 || box.y < 0 || box.x + box.width > width || box.y + box.height > height)
            faults += describe(name, box) + " leaves the window; ";
        for (std::size_t k = i + 1; k < controls.size(); ++k)
            if (overlap(box, controls[k].second))
                faults += describe(name, box) + " overlaps " + describe(controls[k].first, controls[k].second) + "; ";
    }
    if (auto home = shown.find("home"); home != shown.end()) {
        for (const auto& [name, box] : controls)
            if (name != "address" && overlap(home->second, box)) faults += "home overlaps " + name + "; ";
        if (auto text = shown.find("address.text"); text != shown.end() && overlap(home->second, text->second))
            faults += describe("home", home->second) + " covers the address text " + describe("", text->second) + "; ";
    }
    return faults;
}

struct Server {
    Server() {
        server.serve("/secret.html", page("Secret", "Nothing to see"));
        server.serve("/fruit", page("Fruit", "<div style=\"height:150px\"></div>kiwi and more kiwi, a kiwi a day"));
        for (int n = 1; n <= 15; ++n) server.serve("/p" + std::to_string(n), page("Page " + std::to_string(n)));
        server.serve("/complete/search",
                     "<?xml version=\"1.0\"?><toplevel><CompleteSuggestion><suggestion data=\"kiwi\"/>"
                     "</CompleteSuggestion></toplevel>",
                     "text/xml");
    }
    std::string url(const std::string& path) { return server.url(path); }
    test::LoopbackHttpServer server;
};

}  // namespace

// Both form factors at the sizes a person may give the window: the controls the program laid out do not overlap,
// the address field shows the address's start (scheme and host), and the page shows below the bars. The tablet has
// an address-bar button ("ABF"), whose button must leave the address text clear.
TEST(TopBarJourney, NoControlOverlapsAnotherAtAnyWindowSize) {
    Server server;
    struct Case {
        JourneyOptions options;
        std::vector<std::pair<int, int>> sizes;
    };
    JourneyOptions tablet = JourneyOptions::tablet(1280, 900);
    tablet.settings["ABF"] = 12LL;
    const Case cases[] = {{tablet, {{1280, 900}, {800, 600}, {640, 480}, {360, 300}}},
                          {JourneyOptions::phone(480, 900), {{480, 900}, {320, 480}}}};
    for (const Case& c : cases) {
        Journey j("no-overlap-" + c.options.formFactor, c.options);
        ASSERT_TRUE(j.start({server.url("/secret.html")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Secret"; })) << j.log();
        for (auto [width, height] : c.sizes) {
            std::string size = std::to_string(width) + "x" + std::to_string(height);
            if (width != j.windowBox().width || height != j.windowBox().height) {
                ASSERT_TRUE(j.resizeWindow(width, height)) << size;
            }
            std::map<std::string, Box> shown;
            // Laid out for this size: the fields and the buttons of the form factor all placed inside the window.
            ASSERT_TRUE(eventually([&] {
                shown = j.controls();
                auto address = shown.find("address");
                return shown.count("search") && address != shown.end() &&
                       address->second.x + address->second.width <= width && layoutFaults(shown, width, height).empty();
            })) << size << ": " << layoutFaults(shown, width, height);
            if (j.isTablet()) {
                for (const char* name : {"back", "forward", "bookmarks", "action", "settings", "downloads", "fullscreen",
                                         "home"})
                    EXPECT_TRUE(shown.count(name)) << size << " " << name;
            } else {
                EXPECT_TRUE(shown.count("bookmarks")) << size;
            }
            const Box& text = shown.at("address.text");
            EXPECT_GE(text.width, 140) << size;
            EXPECT_TRUE(eventually([&] { return j.shows("http://127.0.0.1", text); }))
                << size << ": " << j.readText(text);
            int below = shown.at("address").y + shown.at("address").height + 10;
            // The page, which the engine may draw a moment after it names its title or the window changes size.
            EXPECT_TRUE(eventually([&] { return j.window().share(kGreen, Box{0, below + 40, width, 40}) > 0.5; }))
                << size;
            j.screenshot(size);
        }
        EXPECT_EQ(j.stop(), 0);
    }
}

// A click in the tablet's address field selects the address, so that typing replaces it; a text nothing was visited
// for shows no list, and one that matches shows a list no taller than its rows.
TEST(TopBarJourney, TheTabletsAddressFieldSelectsItsAddressAndListsOnlyWhatItHas) {
    Server server;
    Journey j("tablet-address-field", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/secret.html")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Secret"; })) << j.log();
    auto shown = j.controls();
    ASSERT_TRUE(shown.count("address.text"));
    const Box field = shown.at("address");
    const Box text = shown.at("address.text");
    EXPECT_TRUE(eventually([&] { return j.shows("http://127.0.0.1", text); })) << j.readText(text);

    j.click(text.x + text.width / 2, text.y + text.height / 2);  // the middle of the address
    pause(300ms);
    j.type("zqxv");
    EXPECT_TRUE(eventually([&] { return j.shows("zqxv", text); })) << j.readText(text);
    EXPECT_FALSE(j.shows("127.0.0.1", text)) << j.readText(text);  // replaced, not inserted into
    pause(500ms);  // the lookup answers nothing: no list comes
    EXPECT_FALSE(j.controls().count("address.list"));
    const Box belowField{field.x, 150, field.width, 300};  // (under the tab strip and the page's line)
    EXPECT_GT(j.window().share(kGreen, belowField), 0.95);
    j.screenshot("nothing-to-suggest");

    j.key("ctrl+a");
    j.type("secret");
    std::map<std::string, Box> withList;
    ASSERT_TRUE(eventually([&] { return (withList = j.controls()).count("address.list") > 0; }));
    const Box list = withList.at("address.list");
    EXPECT_LE(list.height, 45 * 2) << "one visited page, one row";
    EXPECT_TRUE(eventually([&] { return j.shows("Secret", list); })) << j.readText(list);
    j.screenshot("one-suggestion");
    j.key("Escape");
    EXPECT_TRUE(eventually([&] { return !j.controls().count("address.list"); }));
    EXPECT_EQ(j.stop(), 0);
}

// Full screen with the colour theme "Red": the address and the search screens opened by the floating buttons have
// the red bar; in the search screen "Find in Page" is chosen and a suggestion clicked: the screen closes and the
// page shows the word found.
TEST(TopBarJourney, TheFullScreenScreensWearTheThemeAndASuggestionFindsInThePage) {
    Server server;
    JourneyOptions options = JourneyOptions::phone(480, 800);
    options.settings = {{"releaseNumber", 19LL},     {"defaultsInitialized", true}, {"autoFullScreen", true},
                        {"fullScreenTransparency", 1.0}, {"fs1_ButtonType", 25LL},    {"fs2_ButtonType", 20LL},
                        {"fs3_ButtonType", 0LL},     {"fs4_ButtonType", 0LL},       {"fs5_ButtonType", 0LL},
                        {"fs6_ButtonType", 0LL},     {"fs7_ButtonType", 1LL},       {"fs_colorTheme", 0LL},
                        {"colorTheme", 5LL},         {"autoSuggest", true},
                        {"searchSuggestionHost", "127.0.0.1:" + std::to_string(server.server.port())}};
    Journey j("full-screen-screens", options);
    ASSERT_TRUE(j.start({server.url("/fruit")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Fruit"; })) << j.log();
    const int width = 480, height = 800;
    const Box topBar{0, 0, width, 42};
    bool fullScreen = eventually([&] { return j.window().share(kGreen, topBar) > 0.9; });
    j.screenshot("full-screen");
    ASSERT_TRUE(fullScreen);
    const Rgb red{176, 0, 0};
    auto buttonX = [&](int index) { return static_cast<int>(width / 7.0 * index + width / 14.0); };
    const int buttonY = height - 18;

    // The bar's strip above its field.
    const Box barAboveField{0, 0, width, 5};
    j.click(buttonX(0), buttonY);  // "Enter URL"
    EXPECT_TRUE(eventually([&] { return j.window().share(red, barAboveField, 30) > 0.8; }));
    const Box firstRow{0, 42, width, 45};
    EXPECT_TRUE(eventually([&] { return j.shows("Fruit", firstRow); })) << j.readText(firstRow);  // the visit
    j.screenshot("address-screen-red");
    j.click(width - 20, 21);  // its close button
    ASSERT_TRUE(eventually([&] { return j.window().share(kGreen, topBar) > 0.9; }));

    j.click(buttonX(1), buttonY);  // "Search Engine / Find in Page"
    EXPECT_TRUE(eventually([&] { return j.window().share(red, barAboveField, 30) > 0.8; }));
    j.screenshot("search-screen-red");
    ASSERT_TRUE(eventually([&] { return j.clickText("Find in Page"); })) << j.readText();
    j.click(width / 2, 21);  // back into the search field
    pause(300ms);
    j.type("kiw");
    const Box list{0, 42, width, 200};
    std::optional<Box> suggestion;
    ASSERT_TRUE(eventually([&] { return (suggestion = j.find("kiwi", list)).has_value(); })) << j.readText(list);
    j.screenshot("suggestion");
    j.click(suggestion->x + suggestion->width / 2, suggestion->y + suggestion->height / 2);
    // The screen closes and the page marks what was found.
    const Rgb yellow{0xff, 0xff, 0x00}, orange{0xff, 0xa5, 0x00};
    EXPECT_TRUE(eventually([&] {
        Picture shown = j.window();
        return shown.share(kGreen, topBar) > 0.9 && shown.share(yellow) + shown.share(orange) > 0.001;
    }));
    j.screenshot("found");
    ASSERT_TRUE(j.running()) << j.log();
    EXPECT_EQ(j.stop(), 0);
}

// Fifteen tabs on a tablet: clicks at one point of the strip, on a tab in full sight, keep that tab current; the strip
// does not move and no tab closes.
TEST(TopBarJourney, ClicksOnATabInSightNeverMoveTheStrip) {
    Server server;
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["displayTabs"] = true;
    Journey j("fifteen-tabs", options);
    ASSERT_TRUE(j.start({server.url("/p1")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Page 1"; })) << j.log();
    for (int n = 2; n <= 15; ++n) {
        std::map<std::string, Box> shown;
        ASSERT_TRUE(eventually([&] { return (shown = j.controls()).count("tab.add") > 0; })) << n;
        const Box add = shown.at("tab.add");
        j.click(add.x + add.width / 2, add.y + 15);
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << n << " " << j.windowTitle();
        shown = j.controls();
        const Box field = shown.at("address");
        j.click(field.x + field.width / 2, field.y + field.height / 2);
        pause(300ms);
        j.key("ctrl+a");
        j.type(server.url("/p" + std::to_string(n)));
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Page " + std::to_string(n); }))
            << n << " " << j.windowTitle();
    }
    // The strip settles after the last tab takes its page's title: two readings apart agree.
    std::map<std::string, Box> before;
    ASSERT_TRUE(eventually([&] {
        std::map<std::string, Box> first = j.controls();
        pause(300ms);
        before = j.controls();
        return first.count("tab10") && first.count("tab15") && before.count("tab10") && before.count("tab15") &&
               first.at("tab10").x == before.at("tab10").x && first.at("tab15").x == before.at("tab15").x;
    })) << "tab10 and the new tab15 in sight";
    const Box tab = before.at("tab10");
    ASSERT_GE(tab.x, 0);
    ASSERT_LE(tab.x + tab.width, 1024);
    j.screenshot("fifteen-tabs");
    const int x = tab.x + 40, y = tab.y + tab.height / 2;  // on the title, away from the close button
    for (int click = 1; click <= 4; ++click) {
        j.click(x, y);
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Page 10"; })) << click << " " << j.windowTitle();
        pause(300ms);  // a strip that jumped would have done so by now
        std::map<std::string, Box> now = j.controls();
        ASSERT_TRUE(now.count("tab10") && now.count("tab15")) << click;
        EXPECT_EQ(now.at("tab10").x, tab.x) << click;
        EXPECT_EQ(now.at("tab15").x, before.at("tab15").x) << click;
        j.screenshot("click-" + std::to_string(click));
    }
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace top_bar_journey_test
