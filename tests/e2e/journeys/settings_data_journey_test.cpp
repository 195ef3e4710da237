// Settings over stored data as a person uses them on a tablet: an ad-block filter added on its page keeps an image
// from being fetched (by the page, and by the page's saving) and an address it blocks from opening a tab, a search
// engine of one's own answers the search field, and a cookie deleted in the cookie viewer is gone from the engine,
// and "Clear All" without a keyring names what stayed. Each is checked where it matters: by the loopback server or on
// the screen.
#include <gtest/gtest.h>

#include <mutex>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SettingsSupport.h"
#include "TabletBar.h"
#include "TestSupport.h"
#include "store/WebArchive.h"

namespace settings_data_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:#2060d0\">" +
           body + "</body></html>";
}

// Taps a row (or button) by its text and waits for a text of what it opens.
void tap(Journey& j, const std::string& text, const std::string& thenShows, std::optional<Box> in = {}) {
    ASSERT_TRUE(eventually([&] { return j.clickText(text, in); })) << text << "\n" << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows(thenShows); })) << thenShows << "\n" << j.readText();
}

// Back buttons up to the settings root, then its "Close".
void backToTheBrowser(Journey& j) {
    for (int level = 0; level < 5 && !j.shows("General Settings"); ++level) {
        j.click(kBackX, kBackY);
        pause(700ms);
    }
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("General Settings"); })) << j.readText();
}

// Switches ad blocking on and adds a filter of one's own on the settings' ad-block pages, then goes back to the
// browser.
void addAdBlockFilter(Journey& j, const std::string& pattern) {
    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Ad Block Settings", "Enable Ad Block"));
    auto enable = j.find("Enable Ad Block");
    ASSERT_TRUE(enable) << j.readText();
    j.click(kSwitchX, enable->y + enable->height / 2);
    ASSERT_NO_FATAL_FAILURE(tap(j, "Edit Ad Block Filters", "Revert to Default Filters"));
    ASSERT_NO_FATAL_FAILURE(tap(j, "New Filter", "Save"));
    pause(500ms);
    j.type(pattern);
    j.screenshot("filter-typed");
    ASSERT_TRUE(j.clickText("Save", kNavigationBar)) << j.readText(kNavigationBar);
    // Back on the list, which shows the new filter among the preloaded ones, checked.
    ASSERT_TRUE(eventually([&] { return j.shows("Revert to Default Filters"); })) << j.readText();
    j.screenshot("filter-list");
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));
}

}  // namespace

TEST(SettingsDataJourney, AnAdBlockFilterKeepsTheNextLoadFromFetchingTheImage) {
    test::LoopbackHttpServer server;
    server.serve("/page", page("Pictures", "<img src=\"/pictures/blockme.png\"><img src=\"/pictures/keep.png\">"));
    for (const char* image : {"/pictures/blockme.png", "/pictures/keep.png"})
        server.server().Get(image, [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(pngSquare(Rgb{0x20, 0xa0, 0x40}, 2), "image/png");
        });
    Journey j("settings-ad-block", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return server.saw("/pictures/blockme.png") && server.saw("/pictures/keep.png"); }))
        << j.log();

    ASSERT_NO_FATAL_FAILURE(addAdBlockFilter(j, "*blockme*"));

    const std::size_t kept = server.seen("/pictures/keep.png").size();
    ASSERT_TRUE(reloadUntil(j, [&] { return server.seen("/pictures/keep.png").size() > kept; })) << j.log();
    pause(1s);
    j.screenshot("reloaded");
    EXPECT_EQ(server.seen("/pictures/blockme.png").size(), 1u);
    EXPECT_EQ(server.seen("/page").size(), 2u);
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM filter WHERE filter = '*blockme*' AND enabled = 1"), 1);
}

// An address one's own filter blocks opens no tab. Given to a later start, the running browser refuses it: that start
// ends non-zero saying it was blocked, and nothing of it shows. Typed in the field, it is blocked on screen, and the
// tab stays on its page, under that page's title, not "Loading...".
TEST(SettingsDataJourney, AnAddressTheFilterBlocksOpensNoTabAndLeavesNoneLoading) {
    test::LoopbackHttpServer server;
    server.serve("/page", page("Kept", "<p>kept</p>"));
    server.serve("/adverts/page", page("Adverts", "<p>adverts</p>"));
    Journey j("settings-ad-block-address", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Kept"; })) << j.windowTitle() << "\n" << j.log();
    ASSERT_NO_FATAL_FAILURE(addAdBlockFilter(j, "*adverts*"));
    const Box strip{0, 44, 1024, 26};  // the tablet's tabs, 150 points each, under the top bar
    const Box firstTab{0, 44, 150, 26};

    std::string said;
    EXPECT_EQ(j.startAgain({server.url("/adverts/page")}, &said), 1) << said;
    EXPECT_NE(said.find("(the address is blocked by the ad block filter); nothing was handed over"),
              std::string::npos)
        << said;
    // Refused before anything was made of it: one tab, nothing over it.
    j.screenshot("blocked-hand-over");
    EXPECT_TRUE(j.shows("Kept", firstTab)) << j.readText(strip);
    EXPECT_FALSE(j.shows("Loading", strip)) << j.readText(strip);
    EXPECT_FALSE(j.shows("URL Blocked")) << j.readText();
    EXPECT_EQ(j.windowTitles().size(), 1u);

    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    j.click(field->x + field->width / 2, field->y + field->height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(server.url("/adverts/page"));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("URL Blocked by Ad Block Filter"); })) << j.readText();
    j.screenshot("blocked-typed");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("URL Blocked by Ad Block Filter"); })) << j.readText();
    const bool kept = eventually([&] { return j.shows("Kept", firstTab) && !j.shows("Loading", strip); });
    j.screenshot("tab-kept");
    EXPECT_TRUE(kept) << j.readText(strip);
    EXPECT_EQ(j.windowTitle(), "Kept");
    ASSERT_EQ(j.stop(), 0);
    EXPECT_FALSE(server.saw("/adverts/page"));
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM filter WHERE filter = '*adverts*' AND enabled = 1"), 1);
    // The saved tab list holds the page kept, and no tab for the blocked address.
    auto saved = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    ASSERT_TRUE(saved && saved->isDictionary());
    EXPECT_EQ((*saved)["savedTabs"]["tabs"], Value(Array{server.url("/page")}));
}

// A page saved with "Save Webpage" holds nothing the person's filter blocks, and the saving asks for none of it:
// neither a picture the page showed before the filter came (the engine's copy is not kept) nor, once the page is
// loaded again, the picture it no longer asks for. The picture not blocked is kept each time.
TEST(SettingsDataJourney, ASavedPageHoldsNothingTheFilterBlocks) {
    const Rgb green{0x20, 0xa0, 0x40};
    test::LoopbackHttpServer server;
    server.serve("/gallery", page("Gallery", "<img src=\"/ads/banner.png\" width=\"300\" height=\"300\">"
                                             "<img src=\"/keep.png\" width=\"300\" height=\"300\">"));
    for (const char* image : {"/ads/banner.png", "/keep.png"})
        server.server().Get(image, [green](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(pngSquare(green, 300), "image/png");
        });
    Journey j("settings-ad-block-saved-page", JourneyOptions::tablet(1024, 768));
    // Both pictures, or one (the blocked one blank).
    auto picturesShown = [&](int pictures) {
        return eventually([&] {
            const double shown = j.window().share(green);
            return pictures == 2 ? shown > 0.2 : shown > 0.05 && shown < 0.2;
        });
    };
    // Saves the page shown through the action menu's dialog, under the name it offers (the page's title), and gives
    // back the addresses of what the new archive holds beside the page.
    auto save = [&](long long saved) {
        std::vector<std::string> held;
        j.click(kActionX, kActionY);
        const Box menu{0, 20, 320, 480};
        EXPECT_TRUE(eventually([&] { return j.clickText("Save Webpage", menu); })) << j.readText(menu);
        EXPECT_TRUE(eventually([&] { return j.shows("Save As:"); })) << j.readText();
        const Box bar{1024 - 160, 0, 160, 44};
        EXPECT_TRUE(j.clickText("Save", bar)) << j.readText(bar);
        const std::string done =
            "SELECT COUNT(*) FROM savedPage WHERE name = 'Gallery' AND type = 6";
        if (!eventually([&] { return j.sqlCount(done) == saved && !j.shows("Saving Webpage"); })) {
            ADD_FAILURE() << j.readText();
            return held;
        }
        const std::string id = j.sqlValue("SELECT MAX(id) FROM savedPage WHERE name = 'Gallery'").value_or("?");
        const std::optional<WebArchive> archive =
            WebArchive::readFile(j.home() / "Library" / ("sp_" + id) / "page.webarchive");
        EXPECT_TRUE(archive) << id;
        if (archive)
            for (const WebArchiveResource& r : archive->subresources) held.push_back(r.url);
        return held;
    };
    ASSERT_TRUE(j.start({server.url("/gallery")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(picturesShown(2)) << j.log();
    ASSERT_NO_FATAL_FAILURE(addAdBlockFilter(j, "*/ads/*"));

    EXPECT_EQ(save(1), std::vector<std::string>{server.url("/keep.png")});
    j.screenshot("saved-as-shown");
    const std::size_t kept = server.seen("/keep.png").size();
    ASSERT_TRUE(reloadUntil(j, [&] { return server.seen("/keep.png").size() > kept; })) << j.log();
    ASSERT_TRUE(picturesShown(1)) << j.log();
    j.screenshot("reloaded");
    EXPECT_EQ(save(2), std::vector<std::string>{server.url("/keep.png")});
    j.screenshot("saved-after-reload");
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(server.seen("/ads/banner.png").size(), 1u) << "only the page's own request, before the filter";
}

TEST(SettingsDataJourney, ACookieDeletedInTheViewerIsNotSentAgain) {
    test::LoopbackHttpServer server;
    server.server().Get("/visit", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "flavour=oat; Max-Age=3600; Path=/");
        res.set_content(page("Visit", "<p>visited</p>"), "text/html");
    });
    Journey j("settings-cookie-viewer", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/visit")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return server.saw("/visit"); })) << j.log();
    // The cookie is in force: the next request carries it.
    ASSERT_TRUE(reloadUntil(j, [&] { return server.seen("/visit").size() >= 2; })) << j.log();
    ASSERT_EQ(server.seen("/visit").back().header("Cookie"), "flavour=oat");

    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    // The viewers lie at the end of the page.
    for (int i = 0; i < 3 && !j.find("View Cookies"); ++i) {
        j.scroll(500, 500, 10);
        pause(500ms);
    }
    // Listed by "domain path", with "name=value" under it.
    ASSERT_NO_FATAL_FAILURE(tap(j, "View Cookies", "127.0.0.1 /"));
    j.screenshot("cookie-listed");
    auto row = j.find("127.0.0.1");
    ASSERT_TRUE(row) << j.readText();
    // The row's delete button, at its right end.
    j.click(1001, row->y + row->height / 2 + 8);
    ASSERT_TRUE(eventually([&] { return j.shows("No cookies found"); })) << j.readText();
    j.screenshot("cookie-deleted");
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));

    const std::size_t before = server.seen("/visit").size();
    ASSERT_TRUE(reloadUntil(j, [&] { return server.seen("/visit").size() > before; })) << j.log();
    EXPECT_EQ(server.seen("/visit").back().header("Cookie"), "");
    EXPECT_EQ(j.stop(), 0);
}

TEST(SettingsDataJourney, ASearchEngineOfOnesOwnAnswersTheSearchField) {
    test::LoopbackHttpServer server;
    server.serve("/start", page("Start", "<p>start</p>"));
    std::mutex mutex;
    std::vector<std::string> queries;
    server.server().Get("/find", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        queries.push_back(req.get_param_value("q"));
        res.set_content(page("Found", "<p>found</p>"), "text/html");
    });
    Journey j("settings-search-engine", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return server.saw("/start"); })) << j.log();

    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Search Engines", "New"));
    ASSERT_NO_FATAL_FAILURE(tap(j, "New", "URL"));
    // The name field has the keyboard; the address field lies under its header.
    j.type("Loopback");
    auto url = j.find("URL");
    ASSERT_TRUE(url) << j.readText();
    j.click(500, url->y + url->height / 2 + 46);
    j.type(server.url("/find") + "?q=@search@");
    j.screenshot("engine-typed");
    ASSERT_TRUE(j.clickText("Save", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return j.shows("Loopback"); })) << j.readText();
    EXPECT_EQ(j.sqlValue("SELECT url FROM searchEngines WHERE name = 'Loopback' AND displayOrder = 0"),
              server.url("/find") + "?q=@search@");
    j.screenshot("engine-listed");
    ASSERT_TRUE(j.clickText("Close")) << j.readText();
    ASSERT_TRUE(eventually([&] { return !j.shows("Search Engines"); })) << j.readText();

    // The search field lists the engines under it: choose the new one, then search.
    j.click(kSearchX, kSearchY);
    const Box engineList{680, 40, 320, 480};
    ASSERT_TRUE(eventually([&] { return j.clickText("Loopback", engineList); })) << j.readText(engineList);
    j.screenshot("engine-chosen");
    EXPECT_EQ(j.sqlValue("SELECT name FROM searchEngines WHERE selected = 1"), "Loopback");
    j.click(kSearchX, kSearchY);
    j.type("kiwi fruit");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return server.saw("/find"); })) << j.log();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(queries, std::vector<std::string>{"kiwi fruit"});
    }
    j.screenshot("searched");
    EXPECT_EQ(j.stop(), 0);
}

// "Clear All" on a desktop without a running keyring (no session bus to reach one): the browser names what it could
// not clear instead of saying everything went.
TEST(SettingsDataJourney, ClearAllWithoutAKeyringNamesWhatStayed) {
    test::TempDir noBus;
    test::LoopbackHttpServer server;
    server.serve("/start", page("Start", "<p>start</p>"));
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (noBus.path() / "bus").string();
    Journey j("settings-clear-all-no-keyring", options);
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Start"; })) << j.log();

    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    j.screenshot("privacy");
    // "Clear All" is the first row, one row (50 points) above "Clear History"; the reader misses its text on red.
    std::optional<Box> history;
    ASSERT_TRUE(eventually([&] { return (history = j.find("Clear History")).has_value(); })) << j.readText();
    j.click(512, history->y + history->height / 2 - 50);
    const bool asked = eventually([&] { return j.shows("Delete all private data?"); });
    j.screenshot("question");
    ASSERT_TRUE(asked) << j.readText();
    j.key("Return");  // "OK", the default button, has the keyboard (light text on blue, which the reader misses)
    ASSERT_TRUE(eventually([&] { return j.shows("could not be cleared"); })) << j.readText();
    j.screenshot("answer");
    EXPECT_TRUE(j.shows("Service logins")) << j.readText();
    EXPECT_FALSE(j.shows("All Private data cleared")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// "Clear Facebook Session" with nobody signed in: the person is told they are logged out, and the network's hosts
// (all of them on a loopback server here) are asked nothing.
TEST(SettingsDataJourney, ClearingASocialSessionNobodyHasSendsNothing) {
    test::LoopbackHttpServer server;
    server.serve("/start", page("Start", "<p>start</p>"));
    test::LoopbackHttpServer network;
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    const std::string host = "127.0.0.1:" + std::to_string(network.port());
    for (const char* key : {"ShareFacebookDialogHost", "ShareFacebookGraphHost", "ShareFacebookRESTHost",
                            "ShareFacebookLoginHost"})
        options.settings[key] = host;
    Journey j("settings-clear-social-session", options);
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Start"; })) << j.log();

    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    ASSERT_TRUE(scrollTo(j, "Clear Facebook Session")) << j.readText();
    ASSERT_NO_FATAL_FAILURE(tap(j, "Clear Facebook Session", "logged out of Facebook"));
    j.screenshot("logged-out");
    EXPECT_TRUE(network.seen().empty()) << network.seen().front().path;
    EXPECT_EQ(j.stop(), 0);
    EXPECT_TRUE(network.seen().empty());
}

}  // namespace settings_data_journey_test
