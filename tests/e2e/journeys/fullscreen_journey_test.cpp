// Full screen as a person meets it: a page loads and the browser goes full screen by itself, the floating buttons
// show the actions chosen for them and run them when pressed, the quick-scroll pad moves the page to where it is
// touched, a typing field of the page brings the Save/Fill bar, a button's action is chosen in the settings, a
// tablet's regular-screen buttons work outside full screen and the downloads button opens its screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TabletBar.h"

namespace fullscreen_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kRed{0xd0, 0x20, 0x20}, kGreen{0x20, 0xa0, 0x40}, kYellow{0xf0, 0xe0, 0x40}, kBlue{0x20, 0x40, 0xc0};

std::string colourPage(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\">" + body + "<div style=\"height:2000px\"></div></body></html>";
}

// 6000 pixels long; its title tells how far it is scrolled ("Y" and the offset).
constexpr int kLongPage = 6000;
std::string longPage() {
    return "<!DOCTYPE html><html><head><title>Y0</title></head><body style=\"margin:0;background:#f0e040\">"
           "<div style=\"height:" +
           std::to_string(kLongPage) +
           "px\"></div><script>addEventListener('scroll',function(){document.title='Y'+Math.round(scrollY);});"
           "</script></body></html>";
}

// A long page whose last 20 pixels are a blue link to a page too short to scroll.
std::string endingPage() {
    return "<!DOCTYPE html><html><head><title>Ending page</title></head><body style=\"margin:0;background:#f0e040\">"
           "<div style=\"height:3000px\"></div><a href=\"/short\" style=\"display:block;height:20px;"
           "background:#2040c0\"></a></body></html>";
}

struct Server {
    Server() {
        server.serve("/ending", endingPage());
        server.serve("/short", "<!DOCTYPE html><html><head><title>Short page</title></head>"
                               "<body style=\"margin:0;background:#20a040\"><p>Short</p></body></html>");
        server.serve("/red", colourPage("Red page", "#d02020",
                                        "<a href=\"/green\" style=\"display:block;font-size:48px;padding:20px;"
                                        "color:white\">Go green</a>"));
        server.serve("/green", colourPage("Green page", "#20a040"));
        server.serve("/long", longPage());
        server.serve("/form", colourPage("Form page", "#20a040",
                                         "<form><input name=\"who\" style=\"font-size:30px;width:300px;"
                                         "margin:100px 40px\"></form>"));
    }
    std::string url(const std::string& path) { return server.url(path); }
    test::LoopbackHttpServer server;
};

// A browser past its first start, going full screen after every load, its floating buttons opaque: back
// (1), new tab (2), none (3 to 6), enter/exit full screen (7); the quick-scroll pad shown with page up and page
// down.
JourneyOptions fullScreenOptions(JourneyOptions o) {
    o.settings = {{"releaseNumber", 19LL},        {"defaultsInitialized", true}, {"autoFullScreen", true},
                  {"fullScreenTransparency", 1.0}, {"fs1_ButtonType", 2LL},       {"fs2_ButtonType", 17LL},
                  {"fs3_ButtonType", 0LL},         {"fs4_ButtonType", 0LL},       {"fs5_ButtonType", 0LL},
                  {"fs6_ButtonType", 0LL},         {"fs7_ButtonType", 1LL},       {"fs_colorTheme", 0LL},
                  {"showScrollbar", true},         {"qs1_ButtonType", 43LL},      {"qs2_ButtonType", 42LL},
                  {"QS_trans", 1.0},               {"qs_colorTheme", 0LL}};
    return o;
}

// Where the layout puts things in full screen, where the page takes the whole window: the seven 32-point floating
// buttons spread evenly along the bottom edge, the quick-scroll pad along the right edge (a 26-point button at
// each end, the strip between them).
struct FullScreenPlaces {
    int width, height;
    int buttonX(int index) const {  // 0-based
        double slot = width / 7.0;
        return static_cast<int>(std::floor(slot * index + (slot - 32) / 2)) + 16;
    }
    int buttonY() const { return height - 18; }
    Box button(int index) const { return {buttonX(index) - 16, height - 34, 32, 32}; }
    int padX() const { return width - 15; }
    int padHeight() const { return height - 41; }
    int stripTop() const { return 5 + 28; }
    int stripHeight() const { return padHeight() - 56; }
    int upY() const { return 5 + 13; }
    int downY() const { return 5 + padHeight() - 13; }
};

FullScreenPlaces places(const Journey& j) { return {j.options().windowWidth, j.options().windowHeight}; }

// Where the quick-scroll pad's orange position mark shows, as a fraction of its strip; none when it does not.
std::optional<double> scrollMark(const Journey& j, const FullScreenPlaces& at) {
    const Picture shown = j.window();
    const int left = at.width - 28, top = at.stripTop();
    long sum = 0, count = 0;
    for (int y = top; y < top + at.stripHeight() + 5; ++y)
        for (int x = left; x < left + 25; ++x) {
            Rgb p = shown.at(x, y);
            if (p.red > 180 && p.red > p.green + 50 && p.green > 60 && p.blue < 100) {
                sum += y;
                ++count;
            }
        }
    if (count < 20) return std::nullopt;
    return static_cast<double>(sum / count - top) / at.stripHeight();
}

// The page reaches the top and the bottom of the window (between the floating buttons): the bars are gone.
bool inFullScreen(const Journey& j, Rgb page) {
    const int width = j.options().windowWidth, height = j.options().windowHeight;
    Picture shown = j.window();
    return shown.share(page, Box{0, 0, width, 40}) > 0.9 && shown.share(page, Box{0, height - 40, width - 30, 40}) > 0.6;
}

int scrolledTo(const Journey& j) {
    std::string title = j.windowTitle();
    return title.size() > 1 && title[0] == 'Y' ? std::atoi(title.c_str() + 1) : -1;
}

}  // namespace

// After a load the browser goes full screen; the chosen buttons show over the page, the empty ones do not, and
// pressing them goes back, opens a new tab and leaves full screen.
TEST(FullScreenJourney, TheFloatingButtonsRunTheirActions) {
    Server server;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        options = fullScreenOptions(options);
        options.settings["fullScreenTransparency"] = 0.5;
        Journey j("floating-buttons-" + options.formFactor, options);
        const FullScreenPlaces at = places(j);
        ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return inFullScreen(j, kRed); })) << j.log();
        // Pictures on the chosen buttons, the plain page where a button has no action.
        for (int b : {0, 1, 6})
            EXPECT_TRUE(eventually([&] { return j.window().share(kRed, at.button(b)) < 0.7; })) << b;
        for (int b : {2, 3, 4, 5}) EXPECT_GT(j.window().share(kRed, at.button(b)), 0.95) << b;
        // Half transparent: the darkest point of a button's black disc lies halfway between the disc and the page.
        for (int b : {0, 1, 6}) {
            const Box box = at.button(b);
            const Picture shown = j.window();
            unsigned darkest = 255;
            for (int y = box.y; y < box.y + box.height; ++y)
                for (int x = box.x; x < box.x + box.width; ++x) darkest = std::min(darkest, shown.at(x, y).red);
            EXPECT_NEAR(static_cast<int>(darkest), (0x10 + 0xd0) / 2, 20) << b;
        }
        j.screenshot("full-screen-" + options.formFactor);

        ASSERT_TRUE(eventually([&] { return j.clickText("Go green"); })) << j.readText();
        ASSERT_TRUE(eventually([&] { return inFullScreen(j, kGreen); }));
        j.click(at.buttonX(0), at.buttonY());  // back
        EXPECT_TRUE(eventually([&] { return inFullScreen(j, kRed); }));
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.windowTitle();
        j.screenshot("back");

        j.click(at.buttonX(1), at.buttonY());  // new tab
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
        j.screenshot("new-tab");

        j.click(at.buttonX(6), at.buttonY());  // exit full screen: the address field shows again
        const Box addressField{j.isTablet() ? 234 : 45, 0, j.isTablet() ? 501 : 270, 42};
        EXPECT_TRUE(eventually([&] { return j.shows("Enter Web Address", addressField); }))
            << j.readText(addressField);
        j.screenshot("full-screen-left");
        EXPECT_EQ(j.stop(), 0);
    }
}

// A press on the quick-scroll strip scrolls the page to the same fraction of its length; the pad's buttons page
// down and up.
TEST(FullScreenJourney, TheQuickScrollPadScrollsToWhereItIsTouched) {
    Server server;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("quick-scroll-" + options.formFactor, fullScreenOptions(options));
        const FullScreenPlaces at = places(j);
        ASSERT_TRUE(j.start({server.url("/long")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return inFullScreen(j, kYellow); })) << j.log();
        const int most = kLongPage - at.height;  // the page is as high as the window in full screen
        for (double fraction : {0.5, 0.25, 0.9}) {
            j.click(at.padX(), at.stripTop() + static_cast<int>(fraction * at.stripHeight()));
            const int wanted = static_cast<int>(fraction * most);
            EXPECT_TRUE(eventually([&] { return std::abs(scrolledTo(j) - wanted) < most / 50; }))
                << fraction << ": " << j.windowTitle() << ", wanted Y" << wanted;
        }
        j.screenshot("quick-scrolled");
        int before = scrolledTo(j);
        j.click(at.padX(), at.upY());  // page up
        EXPECT_TRUE(eventually([&] { return scrolledTo(j) >= 0 && scrolledTo(j) < before - at.height / 2; }))
            << j.windowTitle() << " from Y" << before;
        before = scrolledTo(j);
        j.click(at.padX(), at.downY());  // page down
        EXPECT_TRUE(eventually([&] { return scrolledTo(j) > before + at.height / 2; }))
            << j.windowTitle() << " from Y" << before;
        EXPECT_EQ(j.stop(), 0);
    }
}

// A click into a typing field of the page brings the Save/Fill bar over the page's bottom, above the floating
// buttons; a click beside the field puts it away.
TEST(FullScreenJourney, ATypingFieldBringsTheSaveFillBar) {
    Server server;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("save-fill-" + options.formFactor, fullScreenOptions(options));
        const FullScreenPlaces at = places(j);
        ASSERT_TRUE(j.start({server.url("/form")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return inFullScreen(j, kGreen); })) << j.log();
        const Box bar{0, at.height - 36 - 44, at.width - 30, 44};  // (clear of the quick-scroll pad)
        EXPECT_FALSE(j.shows("Save", bar));
        j.click(150, 125);  // the field
        EXPECT_TRUE(eventually([&] { return j.shows("Save", bar) && j.shows("Fill", bar); })) << j.readText(bar);
        j.screenshot("save-fill-bar-" + options.formFactor);
        j.click(at.width / 2, at.height / 2);  // the page beside the field
        EXPECT_TRUE(eventually([&] { return j.window().share(kGreen, bar) > 0.95; })) << j.readText(bar);
        j.screenshot("save-fill-bar-gone");
        EXPECT_EQ(j.stop(), 0);
    }
}

// The seventh full-screen button is given "Tabs - Create New" in the settings' chooser: the choice is stored and
// the button opens a new tab in full screen.
TEST(FullScreenJourney, AButtonsActionIsChosenInTheSettings) {
    Server server;
    auto options = fullScreenOptions(JourneyOptions::tablet(1024, 768));
    options.settings["autoFullScreen"] = false;
    Journey j("choose-action", options);
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.log();
    // The settings button: its quick menu's last row opens the settings.
    ASSERT_TRUE(j.press(kSettingsX, kSettingsY, [&] { return j.clickText("Settings", kQuickMenu); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Full Screen Options"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("7: Enter/Exit"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("No Action (Hide Button)"); })) << j.readText();
    j.screenshot("chooser");
    // The choice lies further down the list.
    for (int turn = 0; turn < 12 && !j.find("Tabs - Create New"); ++turn) {
        j.scroll(512, 400, 5);
        pause(300ms);
    }
    ASSERT_TRUE(j.clickText("Tabs - Create New")) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.shows("7: Tabs - Create New"); })) << j.readText();
    for (int level = 0; level < 3 && !j.shows("General Settings"); ++level) {
        j.clickText("Settings", Box{0, 0, 300, 44});
        pause(500ms);
    }
    ASSERT_TRUE(eventually([&] { return j.clickText("Close", Box{0, 0, 1024, 44}); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return !j.shows("General Settings"); })) << j.readText();

    j.screenshot("settings-closed");
    j.click(1024 - 23, 20);  // the top bar's full-screen button, at its right end
    ASSERT_TRUE(eventually([&] { return inFullScreen(j, kRed); }));
    j.screenshot("full-screen-chosen-button");
    const FullScreenPlaces at = places(j);
    j.click(at.buttonX(6), at.buttonY());
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
    EXPECT_EQ(j.stop(), 0);
}

// Outside full screen a tablet shows the regular-screen buttons, along the same bottom edge of the page.
TEST(FullScreenJourney, ATabletsRegularScreenButtonsRunTheirActions) {
    Server server;
    auto options = fullScreenOptions(JourneyOptions::tablet(1024, 768));
    options.settings["autoFullScreen"] = false;
    options.settings["regularScreenTransparency"] = 1.0;
    options.settings["rs_colorTheme"] = 0LL;
    for (int b = 1; b <= 7; ++b) options.settings["rs" + std::to_string(b) + "_ButtonType"] = b == 2 ? 17LL : 0LL;
    Journey j("regular-screen-buttons", options);
    const FullScreenPlaces at = places(j);
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.log();
    EXPECT_TRUE(j.shows("/red", Box{234, 0, 501, 42})) << j.readText(Box{234, 0, 501, 42});  // not full screen
    // The title comes before the page is drawn: the red of an empty place says it is, and only then does a place
    // that is not red show a button.
    EXPECT_TRUE(eventually([&] { return j.window().share(kRed, at.button(0)) > 0.95; }));
    EXPECT_TRUE(eventually([&] { return j.window().share(kRed, at.button(1)) < 0.7; }));
    for (int b : {0, 2, 3, 4, 5, 6}) EXPECT_GT(j.window().share(kRed, at.button(b)), 0.95) << b;
    j.screenshot("regular-screen");
    j.click(at.buttonX(1), at.buttonY());
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
    EXPECT_EQ(j.stop(), 0);
}

// A floating button given "Show Downloads" opens the downloads screen from full screen (a popover beside the button
// on a tablet, a screen of its own on a phone); Escape closes it and full screen stays.
TEST(FullScreenJourney, TheDownloadsButtonOpensItsScreenInFullScreen) {
    Server server;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        options = fullScreenOptions(options);
        options.settings["fs4_ButtonType"] = 26LL;
        Journey j("downloads-button-" + options.formFactor, options);
        const FullScreenPlaces at = places(j);
        ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return inFullScreen(j, kRed); })) << j.log();
        EXPECT_TRUE(eventually([&] { return j.window().share(kRed, at.button(3)) < 0.7; }));
        j.click(at.buttonX(3), at.buttonY());
        ASSERT_TRUE(eventually([&] { return j.shows("Pending Downloads"); })) << j.readText();
        j.screenshot("downloads-" + options.formFactor);
        j.key("Escape");
        EXPECT_TRUE(eventually([&] { return !j.shows("Pending Downloads"); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return inFullScreen(j, kRed); }));
        EXPECT_EQ(j.stop(), 0);
    }
}

// At the end of a page its last line lies clear of the floating buttons, above them. The quick-scroll pad marks where
// the page is; a page too short to scroll has no mark (not the last page's), while the pad and its buttons stay.
TEST(FullScreenJourney, ThePagesEndClearsTheButtonsAndThePadMarksOnlyAPageThatScrolls) {
    Server server;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("page-end-" + options.formFactor, fullScreenOptions(options));
        const FullScreenPlaces at = places(j);
        ASSERT_TRUE(j.start({server.url("/ending")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return inFullScreen(j, kYellow); })) << j.log();
        auto markAt = [&](double from, double to) {
            std::optional<double> mark = scrollMark(j, at);
            return mark && *mark >= from && *mark <= to;
        };
        EXPECT_TRUE(eventually([&] { return markAt(0, 0.05); }));

        j.click(at.width / 2, at.height / 2);
        j.key("End");
        const Box lastLine{0, at.height - 34 - 22, at.width - 30, 14};  // just above the buttons
        EXPECT_TRUE(eventually([&] { return j.window().share(kBlue, lastLine) > 0.9; }));
        EXPECT_TRUE(eventually([&] { return markAt(0.95, 1.05); }));
        j.screenshot("page-end-" + options.formFactor);

        j.click(at.width / 2, at.height - 34 - 15);  // the last line: a link to a page too short to scroll
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Short page" && inFullScreen(j, kGreen); }))
            << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return !scrollMark(j, at).has_value(); }));
        // The pad's buttons still show at its ends.
        EXPECT_LT(j.window().share(kGreen, Box{at.width - 28, 5, 26, 26}), 0.7);
        EXPECT_LT(j.window().share(kGreen, Box{at.width - 28, 5 + at.padHeight() - 26, 26, 26}), 0.7);
        j.screenshot("short-page-" + options.formFactor);

        j.click(at.buttonX(0), at.buttonY());  // back: the long page is marked again
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Ending page"; })) << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return scrollMark(j, at).has_value(); }));
        j.click(at.buttonX(1), at.buttonY());  // a new tab, empty: no mark
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return !scrollMark(j, at).has_value(); }));
        j.screenshot("new-tab-" + options.formFactor);
        EXPECT_EQ(j.stop(), 0);
    }
}

}  // namespace fullscreen_journey_test
