// Every screen the browser puts over its window closes as a person expects, in the phone's layout and the tablet's:
// by its own Close, Done or Cancel (a popover, which has none, by a click outside it) and by Escape, after which the
// window answers again (the address field takes a typed address, which loads). And every entry of the menus of a
// link, a picture and a picture that is a link does what it says: the page opens where it says, the file is saved
// under its own name, the address is copied. The real program on a display of its own, driven through the X server,
// checked on the screen, in the server's log and in the files it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"
#include "TestSupport.h"

namespace screens_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const Rgb kPale{0xf4, 0xf0, 0xe0};

std::string page(const std::string& title, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title +
           "</title></head><body style=\"margin:0;background:#f4f0e0\">" + body + "</body></html>";
}

JourneyOptions layout(const std::string& formFactor) {
    return formFactor == "phone" ? JourneyOptions::phone(400, 720) : JourneyOptions::tablet(1024, 768);
}

std::pair<int, int> middle(Box b) { return {b.x + b.width / 2, b.y + b.height / 2}; }

// The browser's own buttons where each layout puts them: the tablet's in its top bar, the phone's settings and action
// buttons at the right end of its tool bar (the fifth and fourth of five), its bookmark button at the top left.
std::optional<Box> browserButton(const Journey& j, const std::string& name) {
    if (j.isTablet() || name == "bookmarks" || name == "tab1") return j.control(name);
    const Box window = j.windowBox();
    const int slot = name == "settings" ? 4 : name == "action" ? 3 : name == "tabs" ? 2 : -1;
    if (slot < 0) return std::nullopt;
    return Box{24 + slot * (window.width - 48) / 4 - 20, window.height - 42, 40, 40};
}

// A press on one of the browser's buttons, made again until `shown` holds (one made before the window took input
// opened nothing).
bool pressButton(Journey& j, const std::string& name, const std::function<bool()>& shown) {
    const std::optional<Box> button = browserButton(j, name);
    if (!button) return false;
    auto [x, y] = middle(*button);
    return j.press(x, y, shown);
}

// The button's menu, and in it the entry.
bool choose(Journey& j, const std::string& button, const std::string& entry) {
    return pressButton(j, button, [&] { return j.find(entry).has_value(); }) && j.clickText(entry);
}

// A press held on the first tab: its menu.
bool holdTheTab(Journey& j) {
    const std::optional<Box> tab = j.control("tab1");
    if (!tab) return false;
    auto [x, y] = middle(*tab);
    for (int attempt = 0; attempt < 3; ++attempt) {
        j.mouseDown(x, y);
        pause(1300ms);  // the hold itself
        j.mouseUp();
        if (eventually([&] { return j.shows("Reorder Tabs"); })) return true;
    }
    return false;
}

// Types an address into the address field and loads it: the window answers the keyboard and the pointer.
void loadByTyping(Journey& j, const test::LoopbackHttpServer& server, const std::string& path) {
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field) << j.log();
    auto [x, y] = middle(*field);
    j.click(x, y);
    j.key("ctrl+a");
    j.type(server.url(path));
    j.key("Return");
    EXPECT_TRUE(eventually([&] { return server.saw(path); })) << path << "\n" << j.readText();
}

// A screen, how a person opens it and what shows while it is up.
struct Screen {
    std::string name;
    std::function<bool(Journey&)> open;
    // Shows while the screen is up: a text, or a named control of the program when the screen has no words of its
    // own (a slider, a field).
    std::string text, control;
    // Its own button that closes it ("" for a popover, which has none: a click outside it).
    std::string button;
    // Where that button is (the reader finds light words on a dark bar only in a box of the bar): the window's top
    // bar when none is given.
    std::function<Box(const Journey&)> area = {};
    // A picture button instead, at this place of the window.
    std::function<std::pair<int, int>(const Journey&)> pictureButton = {};
    // The screens it was opened from, the nearest first: each shows again in turn, Escape closing it.
    std::vector<std::string> under = {};
};

Box topBar(const Journey& j) { return {0, 0, j.windowBox().width, 44}; }
Box bottomBar(const Journey& j) { return {0, j.windowBox().height - 44, j.windowBox().width, 44}; }
Box wholeWindow(const Journey& j) { return {0, 0, j.windowBox().width, j.windowBox().height}; }
// The bar of the popover at the right end of the tablet's top bar (the downloads button's).
Box rightPopoverBar(const Journey& j) { return {j.windowBox().width - 420, 20, 420, 50}; }

bool isUp(const Journey& j, const Screen& s) {
    return s.control.empty() ? j.shows(s.text) : j.controls().count(s.control) > 0;
}

// A click on the screen's own button (or, for a popover, outside it); false when the button does not show.
bool pressItsButton(Journey& j, const Screen& s) {
    if (s.pictureButton) {
        auto [x, y] = s.pictureButton(j);
        j.click(x, y);
    } else if (s.button.empty()) {
        j.click(j.windowBox().width / 2, j.windowBox().height - 30);  // the page, outside the popover
    } else {
        return j.clickText(s.button, s.area ? s.area(j) : topBar(j));
    }
    return true;
}

// Each screen opened twice, closed once by its own button and once by Escape; each time the window answers after.
void closeEveryScreen(Journey& j, const test::LoopbackHttpServer& server, const std::vector<Screen>& screens) {
    int loads = 0;
    for (const Screen& s : screens) {
        for (bool escape : {false, true}) {
            const std::string step = s.name + (escape ? " by Escape" : " by its button");
            SCOPED_TRACE(step);
            if (!s.open(j) || !eventually([&] { return isUp(j, s); })) {
                ADD_FAILURE() << "did not open\n" << j.readText();
                j.screenshot(s.name + "-not-opened");
                continue;
            }
            if (!escape) j.screenshot(s.name);
            if (escape)
                j.key("Escape");
            else
                EXPECT_TRUE(eventually([&] { return pressItsButton(j, s); })) << s.button << "\n" << j.readText();
            if (!eventually([&] { return !isUp(j, s); })) {
                ADD_FAILURE() << "did not close\n" << j.readText();
                j.screenshot(s.name + (escape ? "-escape" : "-button") + "-stayed");
                // The other way, so that the next screen starts from the window.
                if (escape) pressItsButton(j, s);
                for (int i = 0; i < 2 && isUp(j, s); ++i) j.key("Escape");
                continue;
            }
            for (const std::string& under : s.under) {
                EXPECT_TRUE(eventually([&] { return j.shows(under); })) << under << "\n" << j.readText();
                j.key("Escape");
                EXPECT_TRUE(eventually([&] { return !j.shows(under); })) << under << "\n" << j.readText();
            }
            loadByTyping(j, server, "/page/" + std::to_string(++loads));
        }
    }
}

class ScreensJourney : public testing::TestWithParam<std::string> {};

}  // namespace

// The screens of the browser's own buttons and menus: the settings menu and what it opens, the action menu and what
// it opens, the bookmarks, the downloads and a new download, the tab menu and its reorder list.
TEST_P(ScreensJourney, EveryScreenOfTheBrowsersMenusClosesByItsButtonAndByEscape) {
    test::LoopbackHttpServer server;
    server.serve("/page/.*", page("Pale page"));
    JourneyOptions options = layout(GetParam());
    // The action menu's entries that open screens: Add as Bookmark, Share Webpage, Save Webpage, View Source, Enter
    // URL, Search Engine / Find in Page, Show Downloads.
    options.settings["ActionMenuShownArray"] = std::vector<long long>{33, 32, 31, 28, 25, 20, 26};
    Journey j("screens-" + GetParam(), options);
    ASSERT_TRUE(j.start({server.url("/page/0")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPale) > 0.3; })) << j.log();
    const bool tablet = j.isTablet();
    using Opening = std::function<bool(Journey&)>;
    auto menu = [](std::string button, std::string entry) -> Opening {
        return [button, entry](Journey& j) { return choose(j, button, entry); };
    };
    auto press = [](std::string button, std::string shows) -> Opening {
        return [button, shows](Journey& j) { return pressButton(j, button, [&] { return j.shows(shows); }); };
    };
    auto fieldCancel = [](const Journey& j) { return std::pair{j.windowBox().width - 20, 22}; };
    Opening downloads = tablet ? press("downloads", "Completed Downloads") : menu("action", "Show Downloads");
    const std::string sheetCancel = tablet ? "" : "Cancel";  // a phone's menu is a sheet, a tablet's a popover
    const auto popoverBar = tablet ? rightPopoverBar : topBar;
    std::vector<Screen> screens = {
        {"settings-menu", press("settings", "Save Font for Site"), "Save Font for Site", "", sheetCancel, wholeWindow},
        {"settings", menu("settings", "Settings"), "General Settings", "", "Close"},
        {"identify-browser", menu("settings", "Identify Browser As"), "Wap Device", "", tablet ? "" : "Cancel"},
        {"action-menu", press("action", "Add as Bookmark"), "Add as Bookmark", "", sheetCancel, wholeWindow},
        {"new-bookmark", menu("action", "Add as Bookmark"), "New Bookmark", "", "Cancel"},
        {"share-menu", menu("action", "Share Webpage"), "Share webpage by", "", "cancel", wholeWindow},
        {"save-webpage", menu("action", "Save Webpage"), "WebArchive", "", "Cancel"},
        {"view-source", menu("action", "View Source"), "Syntax", "", "Done"},
        {"enter-url", menu("action", "Enter URL"), "", "screen.field", "", {}, fieldCancel},
        {"search", menu("action", "Search Engine / Find in Page"), "", "screen.field", "", {}, fieldCancel},
        {"downloads", downloads, "Completed Downloads", "", "Done", popoverBar},
        {"new-download",
         [downloads](Journey& j) {
             return downloads(j) && eventually([&] { return j.clickText("New Download"); });
         },
         "Enter the URL", "", "Cancel", topBar, {}, {"Completed Downloads"}},
        {"bookmarks", press("bookmarks", "Saved Webpages"), "Saved Webpages", "", tablet ? "" : "Close", bottomBar},
        {"tab-menu", holdTheTab, "Reorder Tabs", "", sheetCancel, wholeWindow},
        {"reorder-tabs", [](Journey& j) { return holdTheTab(j) && j.clickText("Reorder Tabs"); }, "", "tabs.order",
         tablet ? "" : "Close"},
    };
    if (tablet)
        screens.insert(screens.begin() + 3,
                       Screen{"brightness", menu("settings", "Adjust Brightness"), "", "brightness", ""});
    closeEveryScreen(j, server, screens);
    EXPECT_EQ(j.stop(), 0);
}

// The screens a page or a service brings: a site's sign-in question, the list of tabs (with tabs shown as a list),
// each sharing service's first screen (its sign-in form, its authorisation page, the microblog's composer, the social
// network's panel) and the cloud account's sign-in over the settings, every service pointed at a loopback server.
TEST_P(ScreensJourney, EveryScreenOfPagesAndSharingClosesByItsButtonAndByEscape) {
    test::LoopbackHttpServer server;
    server.serve("/page/.*", page("Pale page"));
    server.server().Get("/private", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Members\"");
        res.set_content(page("Members only"), "text/html");
    });
    // The services' sign-in pages say so: the social network's dialog, the bookmarking service's authorisation (after
    // the request token it asks for first).
    const std::string signIn = page("Sign in", "<p style=\"font-size:30px\">Service sign-in</p>");
    server.serve("/dialog/.*", signIn);
    server.serve("/oauth/v2/request_auth", signIn);
    server.server().Post("/oauth/v2/get_request_token", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("oauth_token=rt1&oauth_token_secret=rts1&oauth_callback_confirmed=true",
                        "application/x-www-form-urlencoded");
    });
    test::TempDir keyringDir, desktop;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    JourneyOptions options = layout(GetParam());
    options.environment = keyring.environment();
    // A desktop of its own, with no program for web addresses: the social network's sign-in comes up in the panel.
    fs::create_directories(desktop.path() / "data" / "applications");
    fs::create_directories(desktop.path() / "config");
    options.environment["XDG_DATA_HOME"] = (desktop.path() / "data").string();
    options.environment["XDG_CONFIG_HOME"] = (desktop.path() / "config").string();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const char* key :
         {"ShareFacebookDialogHost", "ShareFacebookGraphHost", "ShareFacebookRESTHost", "ShareFacebookLoginHost",
          "ShareTwitterHost", "ShareTwitterAPIHost", "ShareTwitterShortenerHost", "ShareInstapaperHost",
          "ShareDeliciousAPIHost", "ShareDeliciousLoginHost", "ShareReadItLaterAPIHost", "SharePinboardAPIHost",
          "CloudAPIHost", "CloudContentHost"})
        options.settings[key] = host;
    options.settings["NoteSvcUserStoreURL"] = server.url("/notes/user");
    options.settings["NoteSvcNoteStoreURLBase"] = server.url("/notes/note/");
    options.settings["UseTableViewTabs"] = true;
    // Share Link - Facebook, Share Link - Twitter, Save to Instapaper, Save to Delicious, Save to Read It Later, Save
    // to Pinboard, Save to Evernote.
    options.settings["ActionMenuShownArray"] = std::vector<long long>{22, 23, 34, 36, 40, 41, 45};
    Journey j("screens-sharing-" + GetParam(), options);
    ASSERT_TRUE(j.start({server.url("/page/0")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPale) > 0.3; })) << j.log();
    const bool tablet = j.isTablet();
    auto menu = [](std::string entry) -> std::function<bool(Journey&)> {
        return [entry](Journey& j) { return choose(j, "action", entry); };
    };
    auto login = [&](std::string name, std::string entry) {
        return Screen{name, menu(entry), "Password", "", "Cancel"};
    };
    // The social network's panel: the window less 10 points on a phone, six tenths of it in the middle on a tablet;
    // its close button at the right end of its title bar.
    auto panelClose = [](const Journey& j) {
        const Box window = j.windowBox();
        const int width = j.isTablet() ? window.width * 6 / 10 - 20 : window.width - 20;
        const int height = j.isTablet() ? window.height * 6 / 10 - 20 : window.height - 20;
        const int x = (window.width - width) / 2, y = (window.height - height) / 2;
        return std::pair{x + width - 10 - 13, y + 10 + 13};
    };
    const std::vector<Screen> screens = {
        {"sign-in-question",
         [&server](Journey& j) {
             loadByTyping(j, server, "/private");
             return true;
         },
         "Authentication", "", "Cancel"},
        {"tab-list",
         [tablet](Journey& j) {
             return tablet ? choose(j, "settings", "Show Tabs")
                           : pressButton(j, "tabs", [&] { return j.shows("New Tab"); });
         },
         "New Tab", "", "Close"},
        {"social-panel", menu("Share Link - Facebook"), "Service sign-in", "", "", {}, panelClose},
        {"microblog-composer", menu("Share Link - Twitter"), "characters left", "", "Cancel"},
        login("instapaper", "Save to Instapaper"),
        {"delicious", menu("Save to Delicious"), "Service sign-in", "", "Cancel"},
        login("read-it-later", "Save to Read It Later"),
        login("pinboard", "Save to Pinboard"),
        login("evernote", "Save to Evernote"),
        {"cloud-sign-in",
         [](Journey& j) {
             return choose(j, "settings", "Settings") && eventually([&] { return j.clickText("Dropbox"); }) &&
                    eventually([&] { return j.clickText("Link Account"); });
         },
         "Password", "", "Cancel", {}, {}, {"Link Account", "General Settings"}},
    };
    closeEveryScreen(j, server, screens);
    EXPECT_EQ(j.stop(), 0);
}

namespace {

const Rgb kLinkBlue{0x20, 0x40, 0xd0}, kRed{0xd0, 0x20, 0x20}, kGreen{0x20, 0xa0, 0x40};

// The file of a folder that holds these bytes, once one does.
std::optional<fs::path> fileHolding(const fs::path& folder, const std::string& bytes) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && test::readFile(entry.path()) == bytes) return entry.path();
    return std::nullopt;
}

// Requests for a path made by loading it as a page (not as a picture of a page).
std::size_t pageLoads(const test::LoopbackHttpServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const auto& seen : server.seen(path)) n += seen.header("Accept").rfind("text/html", 0) == 0;
    return n;
}

}  // namespace

// Every entry of the menus that a press held on a link, a picture and a picture that is a link brings, each checked by
// what it did; Cancel (a phone's menu has one) and Escape leave the page as it was. After each the window answers:
// the address field takes a typed address, which loads the menus' page again.
//
// The names of the files saved by "Download File" and "Save Image to Files" are each address's last part: a picture
// served as a picture keeps its name, a page ending in ".html" too.
TEST_P(ScreensJourney, EveryEntryOfTheLinkAndPictureMenusDoesWhatItSays) {
    const std::string red = pngSquare(kRed, 100), green = pngSquare(kGreen, 100);
    const std::string linkTarget = page("Link target"), pictureTarget = page("Picture target");
    test::LoopbackHttpServer server;
    server.serve("/menus/.*",
                 page("Menus", "<a href=\"/linked/target.html\" style=\"display:block;margin:20px;height:100px;"
                               "background:#2040d0\"></a>"
                               "<img src=\"/pictures/red.png\" style=\"display:block;margin:20px;width:100px\">"
                               "<a href=\"/linked/from-picture.html\"><img src=\"/pictures/green.png\" "
                               "style=\"display:block;margin:20px;width:100px\"></a>"));
    server.serve("/linked/target.html", linkTarget);
    server.serve("/linked/from-picture.html", pictureTarget);
    server.serve("/pictures/red.png", red, "image/png");
    server.serve("/pictures/green.png", green, "image/png");
    Journey j("menus-" + GetParam(), layout(GetParam()));
    int loads = 0;
    ASSERT_TRUE(j.start({server.url("/menus/" + std::to_string(loads))})) << j.failure() << "\n" << j.log();
    const bool tablet = j.isTablet();
    const fs::path documents = j.home() / "Documents", pictures = j.home() / "Pictures";

    auto opened = [&](const std::string& title) {
        return [&j, title] {
            EXPECT_TRUE(eventually([&] { return j.windowTitle() == title; })) << j.windowTitle();
            EXPECT_FALSE(j.controls().count("tab2")) << "a tab of its own";
        };
    };
    auto inNewTab = [&](const std::string& title) {
        return [&j, title] {
            EXPECT_TRUE(eventually([&] { return j.windowTitle() == title && j.controls().count("tab2"); }))
                << j.windowTitle();
        };
    };
    auto inBackground = [&](const std::string& path) {
        return [&j, &server, path] {
            EXPECT_TRUE(eventually([&] { return j.controls().count("tab2") && pageLoads(server, path) > 0; }));
            EXPECT_EQ(j.windowTitle(), "Menus");
        };
    };
    auto savedAs = [&](const fs::path& folder, const std::string& name, const std::string& bytes) {
        return [&j, folder, name, bytes, pictures] {
            std::optional<fs::path> saved;
            EXPECT_TRUE(eventually([&] { return (saved = fileHolding(folder, bytes)).has_value(); })) << j.log();
            EXPECT_EQ(saved ? saved->filename().string() : std::string(), name);
            if (folder != pictures) return;
            // A picture saved to the pictures says so; OK has the keyboard.
            EXPECT_TRUE(eventually([&] { return j.shows("Image was saved"); })) << j.readText();
            j.key("Return");
            EXPECT_TRUE(eventually([&] { return !j.shows("Image was saved"); })) << j.readText();
        };
    };
    // The copied address, pasted into the address field, loads that address as a page.
    auto copied = [&](const std::string& path) {
        return [&j, &server, path] {
            const std::size_t before = pageLoads(server, path);
            const std::optional<Box> field = j.control("address");
            ASSERT_TRUE(field);
            auto [x, y] = middle(*field);
            j.click(x, y);
            j.key("ctrl+a");
            j.key("ctrl+v");
            j.key("Return");
            EXPECT_TRUE(eventually([&] { return pageLoads(server, path) == before + 1; })) << path;
        };
    };
    auto nothing = [&j] { EXPECT_EQ(j.windowTitle(), "Menus"); };

    struct Entry {
        std::string menu;   // "link", "picture", "picture link"
        std::string entry;  // "" for Escape
        std::function<void()> did;
    };
    std::vector<Entry> entries = {
        {"link", "Open Link", opened("Link target")},
        {"link", "Open in New Tab", inNewTab("Link target")},
        {"link", "Open in Background Tab", inBackground("/linked/target.html")},
        {"link", "Download File", savedAs(documents, "target.html", linkTarget)},
        {"link", "Copy", copied("/linked/target.html")},
        {"link", "", nothing},
        {"picture", "Save Image to Photo App", savedAs(pictures, "red.png", red)},
        {"picture", "Save Image to Files", savedAs(documents, "red.png", red)},
        {"picture", "Copy", copied("/pictures/red.png")},
        {"picture", "", nothing},
        {"picture link", "Open Link", opened("Picture target")},
        {"picture link", "Open in New Tab", inNewTab("Picture target")},
        {"picture link", "Open in Background Tab", inBackground("/linked/from-picture.html")},
        {"picture link", "Save Image to Photo App", savedAs(pictures, "green.png", green)},
        {"picture link", "Save Image to Files", savedAs(documents, "green.png", green)},
        {"picture link", "Download File", savedAs(documents, "from-picture.html", pictureTarget)},
        {"picture link", "Copy", copied("/linked/from-picture.html")},
        {"picture link", "", nothing},
    };
    if (!tablet)
        for (const char* menu : {"link", "picture", "picture link"}) entries.push_back({menu, "Cancel", nothing});

    const std::map<std::string, Rgb> colours{{"link", kLinkBlue}, {"picture", kRed}, {"picture link", kGreen}};
    std::set<std::string> shown;
    for (const Entry& e : entries) {
        const std::string step = e.menu + ": " + (e.entry.empty() ? "Escape" : e.entry);
        SCOPED_TRACE(step);
        std::optional<std::pair<int, int>> at;
        ASSERT_TRUE(eventually([&] {
            return j.windowTitle() == "Menus" && (at = j.window().centreOf(colours.at(e.menu))).has_value();
        })) << j.windowTitle() << "\n" << j.log();
        // The menu, by a press held on it (a hold the page was not yet ready for is made again).
        const std::string first = e.menu == "picture" ? "Save Image to Photo App" : "Open Link";
        bool menu = false;
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            j.mouseDown(at->first, at->second);
            pause(1300ms);  // the hold itself
            j.mouseUp();
            menu = eventually([&] { return j.find(first).has_value(); }, 20s);
        }
        ASSERT_TRUE(menu) << j.readText();
        if (shown.insert(e.menu).second) j.screenshot(e.menu + "-menu");
        if (e.entry.empty())
            j.key("Escape");
        else
            ASSERT_TRUE(j.clickText(e.entry)) << j.readText();
        EXPECT_TRUE(eventually([&] { return !j.find(first); })) << "the menu stayed\n" << j.readText();
        e.did();
        j.screenshot(e.menu + "-" + (e.entry.empty() ? "escape" : e.entry));
        // Back to the menus' page: the downloads screen a started download opened closed, a new tab closed by its
        // cross.
        if (e.entry == "Download File" || e.entry == "Save Image to Files") {
            EXPECT_TRUE(eventually([&] { return j.shows("Completed Downloads"); })) << j.readText();
            j.key("Escape");
            EXPECT_TRUE(eventually([&] { return !j.shows("Completed Downloads"); })) << j.readText();
        }
        if (std::optional<Box> close = j.controls().count("tab2") ? j.control("tab2.close") : std::nullopt) {
            auto [x, y] = middle(*close);
            j.click(x, y);
            EXPECT_TRUE(eventually([&] { return !j.controls().count("tab2"); }));
        }
        loadByTyping(j, server, "/menus/" + std::to_string(++loads));
    }
    EXPECT_EQ(j.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreensJourney, testing::Values("phone", "tablet"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace screens_journey_test
