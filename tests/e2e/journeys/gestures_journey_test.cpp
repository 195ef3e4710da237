// Gestures as a person makes them with the mouse: a press held on a link opens the link menu, whose choices act
// on that link; one held on a tab opens the tab menu, whose "Reorder Tabs" list moves tabs by dragging its rows; one
// held on a bookmark-bar button opens its link in a new tab; one held on the browser's own buttons over the page stays
// a click.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Journey.h"
#include "LoopbackHttpServer.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kLinkBlue{0x20, 0x40, 0xd0};
const Rgb kTargetGreen{0x20, 0xa0, 0x40};

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(GesturesJourney, HoldingTheMouseOnALinkOffersItAndOpensItInANewTab) {
    test::LoopbackHttpServer server;
    server.serve("/links",
                 "<!DOCTYPE html><html><head><title>Links</title></head><body style=\"margin:0;background:#fff\">"
                 "<a href=\"/target\" style=\"display:block;margin:60px;padding:60px;font-size:40px;color:#fff;"
                 "background:#2040d0\">Hold me</a></body></html>");
    server.serve("/target", "<!DOCTYPE html><html><head><title>Target</title></head>"
                            "<body style=\"margin:0;background:#20a040\"><div style=\"height:2000px\"></div></body></html>");
    Journey j("gestures-hold-link", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/links")})) << j.failure() << "\n" << j.log();
    std::optional<std::pair<int, int>> link;
    ASSERT_TRUE(eventually([&] { return (link = j.window().centreOf(kLinkBlue)).has_value(); })) << j.log();
    j.screenshot("page-with-link");

    // A press held for a second: the menu of the link, titled with its address, and the page did not follow it.
    j.mouseDown(link->first, link->second);
    pause(1300ms);
    j.mouseUp();
    ASSERT_TRUE(eventually([&] { return j.shows("Open in New Tab"); })) << j.readText() << "\n" << j.log();
    j.screenshot("link-menu");
    // The menu's title is the link (the reader may take its slash for a space).
    EXPECT_TRUE(j.shows("127.0.0.1:" + std::to_string(server.port())) && j.shows("target")) << j.readText();
    EXPECT_TRUE(j.shows("Open in Background Tab")) << j.readText();
    EXPECT_FALSE(server.saw("/target"));

    ASSERT_TRUE(j.clickText("Open in New Tab")) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.window().share(kTargetGreen) > 0.3; })) << j.log();
    j.screenshot("target-in-new-tab");
    EXPECT_EQ(server.seen("/target").size(), 1u);
    EXPECT_FALSE(j.shows("Open in New Tab"));

    // A press held on the first page's tab offers the tab menu; "Close Tab" closes that tab and keeps the other.
    Box strip{0, 40, j.windowBox().width, 36};
    std::optional<Box> tab = j.find("Links", strip);
    ASSERT_TRUE(tab) << j.readText(strip);
    j.mouseDown(tab->x + tab->width / 2, tab->y + tab->height / 2);
    pause(1300ms);
    j.mouseUp();
    ASSERT_TRUE(eventually([&] { return j.shows("Close Other Tabs"); })) << j.readText();
    j.screenshot("tab-menu");
    ASSERT_TRUE(j.clickText("Close Tab")) << j.readText();
    EXPECT_TRUE(eventually([&] { return !j.shows("Links", strip) && j.shows("Target", strip); }))
        << j.readText(strip);
    j.screenshot("tab-closed");
    EXPECT_TRUE(j.window().share(kTargetGreen) > 0.3);

    // The page that stayed is the one kept in the saved tab list.
    EXPECT_EQ(j.stop(), 0);
    std::string saved = fileText(j.defaultsFile().parent_path() / "savedTabs.plist");
    EXPECT_EQ(saved.find(server.url("/links")), std::string::npos);
    EXPECT_NE(saved.find(server.url("/target")), std::string::npos);
}

// On a tablet, a press held on a bookmark-bar button opens its link in a new tab; the lift that ends the hold does
// not also open it in the page shown, and the button's tap works again afterwards.
TEST(GesturesJourney, HoldingABookmarkBarButtonOpensItInANewTab) {
    test::LoopbackHttpServer server;
    server.serve("/target", "<!DOCTYPE html><html><head><title>Target</title></head>"
                            "<body style=\"margin:0;background:#20a040\">"
                            "<div style=\"height:2000px\"></div></body></html>");
    // A page that offers the target as a bookmark through the browser's own command link.
    server.serve("/offer", "<!DOCTYPE html><html><head><title>Offer</title></head>"
                           "<body style=\"margin:0;background:#fff\">"
                           "<a href=\"quivenmod:book:Bar%20targetVALUE:" + server.url("/target") +
                               "\" style=\"display:block;margin:40px;padding:60px;font-size:40px;color:#fff;"
                               "background:#2040d0\">Keep this</a></body></html>");
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["displayBookmarkBar"] = true;
    Journey j("gestures-hold-bookmark-bar", options);
    ASSERT_TRUE(j.start({server.url("/offer")})) << j.failure() << "\n" << j.log();
    std::optional<std::pair<int, int>> link;
    ASSERT_TRUE(eventually([&] { return (link = j.window().centreOf(kLinkBlue)).has_value(); })) << j.log();

    // The bookmark, saved with the editor the page's link opens, shows on the bar.
    j.click(link->first, link->second);
    ASSERT_TRUE(eventually([&] { return j.shows("New Bookmark") && j.shows("Location"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Save")) << j.readText();
    ASSERT_TRUE(eventually([&] { return !j.shows("Location"); })) << j.readText();
    const Box bar{0, 42, 600, 30};
    std::optional<Box> button;
    ASSERT_TRUE(eventually([&] { return (button = j.find("target", bar)).has_value(); })) << j.readText(bar);
    j.screenshot("bookmark-on-the-bar");

    // Held: a second tab, in front, with the target; the page shown before stays in the first.
    j.mouseDown(button->x + button->width / 2, button->y + button->height / 2);
    pause(1300ms);
    j.mouseUp();
    ASSERT_TRUE(eventually([&] { return j.window().share(kTargetGreen) > 0.3; })) << j.log();
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Target"; })) << j.windowTitle();
    j.screenshot("held-into-a-new-tab");
    pause(1s);
    EXPECT_EQ(server.seen("/target").size(), 1u);

    // The first tab (the strip's left end, under the bar) still shows the page; a tap on the button loads the
    // target there.
    j.click(60, 87);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Offer" && j.window().centreOf(kLinkBlue); }))
        << j.windowTitle();
    j.screenshot("first-tab-kept");
    j.click(button->x + button->width / 2, button->y + button->height / 2);
    EXPECT_TRUE(eventually([&] { return server.seen("/target").size() == 2u; })) << j.log();
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Target" && j.window().share(kTargetGreen) > 0.3; }))
        << j.windowTitle();
    j.screenshot("tapped-in-the-first-tab");
    EXPECT_EQ(j.stop(), 0);
}

// A press held on the browser's own buttons over a page stays a press: the pad's page-down button pages down and a
// floating button opens a new tab, though a link covers the page's top left, where the menu of a press held on the
// page itself comes from.
TEST(GesturesJourney, HoldingABrowserButtonOverThePageClicksIt) {
    test::LoopbackHttpServer server;
    server.serve("/cover",
                 "<!DOCTYPE html><html><head><title>Y0</title></head><body style=\"margin:0;background:#f0e040\">"
                 "<a href=\"/target\" style=\"position:fixed;left:0;top:0;width:500px;height:400px;"
                 "background:#2040d0\"></a><div style=\"height:6000px\"></div><script>addEventListener('scroll',"
                 "function(){document.title='Y'+Math.round(scrollY);});</script></body></html>");
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        // Full screen after the load, the second floating button opening a new tab, the pad paging down below.
        options.settings = {{"releaseNumber", 19LL},         {"defaultsInitialized", true}, {"autoFullScreen", true},
                            {"fullScreenTransparency", 1.0}, {"fs_colorTheme", 0LL},        {"showScrollbar", true},
                            {"qs1_ButtonType", 43LL},        {"qs2_ButtonType", 42LL},      {"QS_trans", 1.0}};
        for (int b = 1; b <= 7; ++b) options.settings["fs" + std::to_string(b) + "_ButtonType"] = b == 2 ? 17LL : 0LL;
        Journey j("gestures-hold-buttons-" + options.formFactor, options);
        const int width = options.windowWidth, height = options.windowHeight;
        const Rgb yellow{0xf0, 0xe0, 0x40};
        ASSERT_TRUE(j.start({server.url("/cover")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] {
            Picture shown = j.window();
            return shown.at(10, 10).near(kLinkBlue) && shown.share(yellow, Box{0, height - 40, width - 30, 40}) > 0.6;
        })) << j.log();
        auto hold = [&](int x, int y) {
            j.mouseDown(x, y);
            pause(1300ms);
            j.mouseUp();
        };

        // On the page the hold offers the link.
        hold(250, 200);
        ASSERT_TRUE(eventually([&] { return j.shows("Open in New Tab"); })) << j.readText();
        j.screenshot("held-link-" + options.formFactor);
        if (!j.clickText("Cancel")) j.key("Escape");  // (a tablet's menu is a popover without the button)
        ASSERT_TRUE(eventually([&] { return !j.shows("Open in New Tab"); })) << j.readText();

        hold(width - 15, 5 + (height - 41) - 13);  // the pad's lower button
        EXPECT_TRUE(eventually([&] { return j.windowTitle() != "Y0"; })) << j.windowTitle();
        EXPECT_FALSE(j.shows("Open in New Tab"));
        j.screenshot("held-page-down-" + options.formFactor);

        const int slot = width / 7;
        hold(slot + slot / 2, height - 18);  // the second floating button
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
        EXPECT_FALSE(j.shows("Open in New Tab"));
        j.screenshot("held-new-tab-" + options.formFactor);
        EXPECT_FALSE(server.saw("/target"));
        EXPECT_EQ(j.stop(), 0);
    }
}

// Three tabs reordered through the tab menu's "Reorder Tabs" list, rows dragged by their handles: the page shown
// (which moves) stays drawn while the list is up, after it closes and after a switch away and back, and so does a tab
// moved behind it; nothing loads again. Each view used to be taken out of the window and put back at every move, and
// on a busy machine drew nothing (the window's white) until its next load.
TEST(GesturesJourney, ReorderingTabsKeepsEveryPageDrawn) {
    const Rgb red{0xd0, 0x20, 0x20}, green{0x20, 0xa0, 0x40}, blue{0x20, 0x40, 0xd0};
    test::LoopbackHttpServer server;
    for (auto [path, title, colour] : {std::tuple{"/red", "Red", "#d02020"}, std::tuple{"/green", "Green", "#20a040"},
                                       std::tuple{"/blue", "Blue", "#2040d0"}})
        server.serve(path, std::string("<!DOCTYPE html><html><head><title>") + title +
                               " page</title></head><body style=\"margin:0;background:" + colour +
                               "\"><div style=\"height:2500px\"></div></body></html>");
    Journey j("gestures-reorder-tabs", JourneyOptions::tablet(1024, 768));
    // The page area right of the list (a popover at the window's left, 320 points wide).
    const Box page{400, 150, 600, 500};
    auto shows = [&](Rgb colour) { return j.window().share(colour, page) > 0.95; };
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return shows(red); })) << j.log();
    ASSERT_EQ(j.startAgain({"quiven://" + server.url("/green")}), 0);
    ASSERT_TRUE(eventually([&] { return shows(green); })) << j.log();
    ASSERT_EQ(j.startAgain({"quiven://" + server.url("/blue")}), 0);
    ASSERT_TRUE(eventually([&] { return shows(blue); })) << j.log();
    // The strip's tabs, 150 points each under the top bar.
    auto tabAt = [](int position) { return Box{150 * (position - 1), 44, 150, 26}; };
    ASSERT_TRUE(eventually([&] { return j.shows("Blue", tabAt(3)); })) << j.readText(tabAt(3));

    j.mouseDown(tabAt(3).x + 60, tabAt(3).y + 13);
    pause(1300ms);
    j.mouseUp();
    ASSERT_TRUE(eventually([&] { return j.shows("Reorder Tabs"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Reorder Tabs")) << j.readText();
    const Box list{0, 30, 330, 300};
    ASSERT_TRUE(eventually([&] { return j.shows("Red page", list) && j.shows("Green page", list) &&
                                        j.shows("Blue page", list); }))
        << j.readText(list);
    j.screenshot("reorder-list");
    // A row is dragged by its handle, at its right end, onto the row whose place it takes, at a hand's pace (a drag
    // released before the toolkit saw it begin drops nothing, and is made again as a person would); then the page
    // shown stays drawn.
    auto move = [&](const std::string& row, const std::string& onto, const std::string& step) {
        std::optional<Box> from, to;
        ASSERT_TRUE(eventually([&] { return (from = j.find(row, list)) && (to = j.find(onto, list)); }))
            << j.readText(list);
        const int handleX = 305, fromY = from->y + 10, toY = to->y + 10;
        auto moved = [&] {
            const std::optional<Box> at = j.find(row, list);
            return at && std::abs(at->y - to->y) < 10;
        };
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            j.mouseDown(handleX, fromY);
            for (int k = 1; k <= 8; ++k) {
                pause(40ms);
                j.moveTo(handleX, fromY + (toY - fromY) * k / 8);
            }
            pause(40ms);
            j.mouseUp();
            done = eventually(moved);
        }
        ASSERT_TRUE(done) << j.readText(list);
        j.screenshot(step);
        EXPECT_FALSE(eventually([&] { return !shows(blue); }, 2s)) << step;
    };
    move("Blue page", "Red page", "shown-tab-moved-first");  // Blue, Red, Green
    move("Green page", "Red page", "other-tab-moved");       // Blue, Green, Red
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("Green page", list); })) << j.readText(list);
    EXPECT_TRUE(eventually([&] { return j.shows("Blue", tabAt(1)) && j.shows("Green", tabAt(2)) &&
                                        j.shows("Red", tabAt(3)); }))
        << j.readText(Box{0, 44, 450, 26});
    EXPECT_FALSE(eventually([&] { return !shows(blue); }, 2s)) << "the list closed";
    j.screenshot("list-closed");

    // Each tab shows its page when chosen, the one moved behind too, and so does the first one again.
    for (auto [position, colour, step] : {std::tuple{3, red, "red"}, std::tuple{2, green, "green-moved"},
                                          std::tuple{1, blue, "blue-again"}}) {
        j.click(tabAt(position).x + 60, tabAt(position).y + 13);
        EXPECT_TRUE(eventually([&] { return shows(colour); })) << step << ": " << describe(j.window().at(700, 400));
        j.screenshot(step);
    }
    for (const char* path : {"/red", "/green", "/blue"}) EXPECT_EQ(server.seen(path).size(), 1u) << path;
    EXPECT_EQ(j.stop(), 0);
}
