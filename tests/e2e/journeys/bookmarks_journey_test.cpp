// History and bookmarks as a new user meets them: pages visited show under today in the history screen with their
// site's icon and open from there; a bookmark made with the editor in a new folder shows in the bookmark list and,
// on a tablet, on the bookmark bar, and a tap on it loads the page; a bookmark a page offers is saved, edited, moved
// into a folder with the folder picker and deleted.
#include <gtest/gtest.h>

#include "Journey.h"
#include "SettingsSupport.h"
#include "LoopbackHttpServer.h"
#include "TabletBar.h"

namespace bookmarks_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kBlue{0x20, 0x40, 0xc0}, kGreen{0x20, 0xa0, 0x40}, kMagenta{0xe0, 0x20, 0xe0};

std::string colourPage(const std::string& title, const std::string& colour) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\"><div style=\"height:2500px\"></div></body></html>";
}

struct Site {
    Site() {
        server.serve("/first", colourPage("First page", "#2040c0"));
        server.serve("/second", colourPage("Second page", "#20a040"));
        server.serve("/favicon.ico", pngSquare(kMagenta, 16), "image/png");
        // A page that offers itself as a bookmark through the browser's own command link, across its top.
        server.serve("/offer", "<!DOCTYPE html><html><head><title>Blue page</title></head>"
                               "<body style=\"margin:0;background:#2040c0\"><a href=\"quivenmod:book:Blue%20pageVALUE:" +
                                   server.url("/offer") +
                                   "\" style=\"display:block;height:200px;font-size:40px;color:white\">Bookmark me</a>"
                                   "<div style=\"height:2500px\"></div></body></html>");
    }
    std::string url(const std::string& path) const { return server.url(path); }
    test::LoopbackHttpServer server;
};

// Where the layouts put things: the bookmark button (tablet: 97, 2, 40 x 36; phone: 7, 2, 34 x 38) and the address
// field; on the tablet the list hangs in a 320-wide popover at the window's left.
Box bookmarkButton(const Journey& j) { return j.isTablet() ? Box{97, 2, 40, 36} : Box{7, 2, 34, 38}; }
void click(Journey& j, Box b) { j.click(b.x + b.width / 2, b.y + b.height / 2); }
Box listArea(const Journey& j) {
    return j.isTablet() ? Box{0, 20, 330, j.windowBox().height - 20} : Box{0, 0, j.windowBox().width, j.windowBox().height};
}

// The list's navigation bar alone: its white-on-black texts read surely only by themselves.
Box navBar(const Journey& j) { return j.isTablet() ? Box{0, 22, 330, 44} : Box{0, 0, j.windowBox().width, 44}; }

void typeAddress(Journey& j, const std::string& url) {
    j.click(j.isTablet() ? 400 : 150, 21);
    pause(300ms);
    j.key("ctrl+a");
    j.type(url);
    j.key("Return");
}

// Opens the bookmark list with the bookmark button.
void openBookmarks(Journey& j) {
    click(j, bookmarkButton(j));
    ASSERT_TRUE(eventually([&] { return j.shows("Saved Webpages", listArea(j)); })) << j.readText();
}

// Clicks a text of the list (waiting for it) and waits for the next screen's text.
void tap(Journey& j, const std::string& text, const std::string& next) {
    ASSERT_TRUE(eventually([&] { return j.clickText(text, listArea(j)); })) << text << "\n" << j.readText(listArea(j));
    ASSERT_TRUE(eventually([&] { return j.shows(next, listArea(j)); })) << next << "\n" << j.readText(listArea(j));
}

// The list's Edit / Done button, at the right end of its navigation bar (white on dark reads unsurely, so it is
// found where it lies), and the text it shows next.
void toggleEditing(Journey& j, const std::string& next) {
    if (j.isTablet())
        j.click(286, 47);
    else
        j.click(j.windowBox().width - 40, 22);
    ASSERT_TRUE(eventually([&] { return j.shows(next, navBar(j)); })) << next << "\n" << j.readText(navBar(j));
}

// Clicks an editor's text field and types. The fields are the form's first rows, 44 high, right above the
// "Location" header (whose bold text reads more surely than a pale placeholder): row 1 is the one next to it.
void fill(Journey& j, int rowAboveLocation, const std::string& text) {
    std::optional<Box> location;
    ASSERT_TRUE(eventually([&] { return (location = j.find("Location", listArea(j))).has_value(); }))
        << j.readText(listArea(j));
    j.click(location->x + 60, location->y + location->height / 2 - 34 - 44 * (rowAboveLocation - 1));
    pause(300ms);
    j.key("ctrl+a");
    j.type(text);
}

// Taps the Location row under its header and picks a folder there; the editor comes back showing it.
void pickFolder(Journey& j, const std::string& folder) {
    auto location = j.find("Location", listArea(j));
    ASSERT_TRUE(location);
    j.click(location->x + 40, location->y + location->height + 24);
    ASSERT_TRUE(eventually([&] { return j.clickText(folder, listArea(j)); })) << j.readText(listArea(j));
    ASSERT_TRUE(eventually([&] { return j.shows("Location", listArea(j)) && j.shows(folder, listArea(j)); }));
}

std::string historyTable(const Journey& j) {
    return j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*'").value_or("");
}

}  // namespace

// Two pages visited, then the history screen from the bookmark list: today's day holds both, each with the site's
// icon, and a tap on one loads it again.
TEST(BookmarksJourney, TodaysPagesShowInTheHistoryAndOpenFromThere) {
    Site site;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("history-" + options.formFactor, options);
        ASSERT_TRUE(j.start({site.url("/first")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();
        typeAddress(j, site.url("/second"));
        ASSERT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.3; }));
        // Both visits are stored with their titles, and the site's icon with them.
        ASSERT_TRUE(eventually([&] {
            std::string table = historyTable(j);
            return !table.empty() && j.sqlCount("SELECT COUNT(*) FROM " + table +
                                                " WHERE name IN ('First page', 'Second page') AND favicon_id > 0") == 2;
        })) << j.log();
        EXPECT_TRUE(site.server.saw("/favicon.ico"));
        const std::string today = j.sqlValue("SELECT created FROM " + historyTable(j) + " LIMIT 1").value_or("?");

        openBookmarks(j);
        j.screenshot("bookmark-list");
        tap(j, "History", today);
        j.screenshot("days");
        tap(j, today, "Second page");
        EXPECT_TRUE(j.shows("First page", listArea(j))) << j.readText(listArea(j));
        j.screenshot("todays-pages");
        // Each row shows the icon in front of its name.
        for (const char* name : {"First page", "Second page"}) {
            auto row = j.find(name, listArea(j));
            ASSERT_TRUE(row) << name;
            Box icon{std::max(0, row->x - 34), row->y - 6, 28, row->height + 18};
            EXPECT_GT(j.window().share(kMagenta, icon, 30), 0.2) << name;
        }

        ASSERT_TRUE(j.clickText("First page", listArea(j)));
        EXPECT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; }));
        EXPECT_TRUE(eventually([&] { return !j.shows("Second page", listArea(j)); })) << "the list closed";
        j.screenshot("first-page-again");
        EXPECT_EQ(j.stop(), 0);
    }
}

// A folder made with "New Folder", a bookmark made with "New Bookmark" and put in it under Location: the list shows
// it inside the folder, where a tap loads it. On the tablet the folder is chosen for the bookmark bar in the
// settings, the bar shows the bookmark, and a tap on the bar loads it.
TEST(BookmarksJourney, ABookmarkInANewFolderShowsInTheListAndOnTheTabletsBar) {
    Site site;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("bookmark-" + options.formFactor, options);
        ASSERT_TRUE(j.start({site.url("/first")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();

        openBookmarks(j);
        tap(j, "New Folder", "Location");
        fill(j, 1, "Work");
        ASSERT_TRUE(j.clickText("Save", listArea(j))) << j.readText(listArea(j));
        ASSERT_TRUE(eventually([&] { return j.shows("Work", listArea(j)) && j.shows("Saved Webpages", listArea(j)); }));
        const std::string work = j.sqlValue("SELECT id FROM bookmark WHERE name = 'Work' AND type = 0").value_or("");
        ASSERT_FALSE(work.empty());

        tap(j, "New Bookmark", "Location");
        fill(j, 2, "Green news");
        fill(j, 1, site.url("/second"));
        j.screenshot("bookmark-typed");
        pickFolder(j, "Work");
        j.screenshot("location-chosen");
        ASSERT_TRUE(j.clickText("Save", listArea(j)));
        ASSERT_TRUE(eventually([&] { return j.shows("Saved Webpages", listArea(j)); }));
        EXPECT_EQ(j.sqlValue("SELECT url FROM bookmark WHERE name = 'Green news' AND parent = " + work),
                  std::optional<std::string>(site.url("/second")));
        EXPECT_FALSE(j.shows("Green news", listArea(j)));  // it lies in the folder

        tap(j, "Work", "Green news");
        j.screenshot("in-the-folder");
        if (!j.isTablet()) {
            ASSERT_TRUE(j.clickText("Green news", listArea(j)));
            EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.3; }));
            EXPECT_FALSE(j.shows("Saved Webpages"));
            j.screenshot("loaded-from-the-list");
            EXPECT_EQ(j.stop(), 0);
            continue;
        }

        // Tablet: the bar, switched on and given the folder in the settings.
        j.click(700, 400);  // outside the popover, which closes
        ASSERT_TRUE(eventually([&] { return !j.shows("Green news", listArea(j)); }));
        // The settings button: its quick menu's last row opens the settings.
        ASSERT_NO_FATAL_FAILURE(openSettings(j));
        std::optional<Box> row;
        for (int i = 0; i < 20 && !(row = j.find("Display Bookmark Bar")); ++i) j.scroll(500, 400, 5);
        ASSERT_TRUE(row) << j.readText();
        j.click(j.windowBox().width - 64, row->y + row->height / 2);  // its switch, at the row's right end
        pause(500ms);
        ASSERT_TRUE(j.clickText("Folder for Bookmark Bar")) << j.readText();
        ASSERT_TRUE(eventually([&] { return j.clickText("Work"); })) << j.readText();
        ASSERT_TRUE(eventually([&] { return j.shows("Folder for Bookmark Bar: Work"); })) << j.readText();
        j.screenshot("bar-chosen");
        ASSERT_TRUE(j.clickText("Close", Box{0, 0, 200, 44}));
        const Box bar{0, 42, 600, 30};
        ASSERT_TRUE(eventually([&] { return j.shows("Green news", bar); })) << j.readText(bar);
        j.screenshot("bookmark-bar");
        ASSERT_TRUE(j.clickText("Green news", bar));
        EXPECT_TRUE(eventually([&] { return j.window().share(kGreen) > 0.3; }));
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Second page"; })) << j.windowTitle();
        j.screenshot("loaded-from-the-bar");
        EXPECT_EQ(j.stop(), 0);
    }
}

// A page offers itself as a bookmark: the click on its link opens the link editor on the page's title and address,
// and Save stores it at the top level, where the list (and on the tablet the bar, switched on) shows it. In edit mode
// a tap on it opens "Edit Bookmark": a new name keeps its place; the folder picker moves it into a new folder, out of
// the top level and off the bar; in that folder the row's Delete button removes it from the store.
TEST(BookmarksJourney, ABookmarkFromThePageIsEditedMovedAndDeleted) {
    Site site;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        options.settings["displayBookmarkBar"] = true;
        Journey j("offered-" + options.formFactor, options);
        ASSERT_TRUE(j.start({site.url("/offer")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();
        const Box bar{0, 42, 600, 30};

        // The page's link: the editor, filled in from the page.
        j.click(150, 190);
        ASSERT_TRUE(eventually([&] { return j.shows("New Bookmark") && j.shows("Location"); })) << j.readText();
        EXPECT_TRUE(j.shows("Blue page")) << j.readText();
        j.screenshot("offered-editor");
        ASSERT_TRUE(j.clickText("Save")) << j.readText();
        ASSERT_TRUE(eventually([&] { return !j.shows("Location"); })) << j.readText();
        const std::string id =
            j.sqlValue("SELECT id FROM bookmark WHERE name = 'Blue page' AND parent = 0 AND type = 1").value_or("");
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(j.sqlValue("SELECT url FROM bookmark WHERE id = " + id), std::optional<std::string>(site.url("/offer")));
        const std::string position = j.sqlValue("SELECT position FROM bookmark WHERE id = " + id).value_or("?");
        if (j.isTablet()) {
            EXPECT_TRUE(eventually([&] { return j.shows("Blue page", bar); })) << j.readText(bar);
            j.screenshot("on-the-bar");
        }

        // A folder to move it into, then edit mode.
        openBookmarks(j);
        EXPECT_TRUE(j.shows("Blue page", listArea(j))) << j.readText(listArea(j));
        tap(j, "New Folder", "Location");
        fill(j, 1, "Archive");
        ASSERT_TRUE(j.clickText("Save", listArea(j))) << j.readText(listArea(j));
        ASSERT_TRUE(eventually([&] { return j.shows("Archive", listArea(j)) && j.shows("Blue page", listArea(j)); }));
        const std::string archive = j.sqlValue("SELECT id FROM bookmark WHERE name = 'Archive' AND type = 0").value_or("");
        ASSERT_FALSE(archive.empty());
        toggleEditing(j, "Done");
        j.screenshot("edit-mode");

        // A new name: stored in place.
        tap(j, "Blue page", "Edit Bookmark");
        fill(j, 2, "Blue news");
        ASSERT_TRUE(j.clickText("Save", listArea(j))) << j.readText(listArea(j));
        ASSERT_TRUE(eventually([&] { return j.shows("Blue news", listArea(j)) && j.shows("Done", navBar(j)); }))
            << j.readText(listArea(j));
        EXPECT_EQ(j.sqlValue("SELECT name || ' ' || parent || ' ' || position FROM bookmark WHERE id = " + id),
                  std::optional<std::string>("Blue news 0 " + position));

        // Into the folder with the picker.
        tap(j, "Blue news", "Edit Bookmark");
        pickFolder(j, "Archive");
        j.screenshot("moved-in-the-editor");
        ASSERT_TRUE(j.clickText("Save", listArea(j))) << j.readText(listArea(j));
        ASSERT_TRUE(eventually([&] { return j.shows("Done", navBar(j)) && !j.shows("Edit Bookmark", navBar(j)); }));
        EXPECT_EQ(j.sqlValue("SELECT parent FROM bookmark WHERE id = " + id), std::optional<std::string>(archive));
        EXPECT_TRUE(eventually([&] { return !j.shows("Blue news", listArea(j)); })) << j.readText(listArea(j));

        // In the folder: its Delete button.
        toggleEditing(j, "Edit");
        tap(j, "Archive", "Blue news");
        toggleEditing(j, "Done");
        j.screenshot("folder-in-edit-mode");
        std::optional<Box> row = j.find("Blue news", listArea(j));
        ASSERT_TRUE(row);
        // The red button in front of the row's icon (white on red reads poorly, so it is found by its colour).
        const Box front{0, row->y - 8, row->x - 30, row->height + 16};
        EXPECT_GT(j.window().share(Rgb{0xe0, 0x1b, 0x24}, front, 40), 0.2);
        j.click(row->x - 74, row->y + row->height / 2);
        EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM bookmark WHERE id = " + id) == 0; }));
        EXPECT_TRUE(eventually([&] { return !j.shows("Blue news", listArea(j)); })) << j.readText(listArea(j));
        j.screenshot("deleted");

        if (j.isTablet()) {
            j.click(700, 500);  // outside the popover, which closes
            ASSERT_TRUE(eventually([&] { return !j.shows("Archive", listArea(j)) || j.shows("Archive", bar); }));
            EXPECT_TRUE(eventually([&] { return j.shows("Archive", bar) && !j.shows("Blue", bar); })) << j.readText(bar);
            j.screenshot("the-bar-after");
        }
        EXPECT_EQ(j.stop(), 0);
    }
}

// On a phone the downloads screen has no button of its own on the browser window: the bookmark list's tool bar
// leads there, and the back button returns to the list.
TEST(BookmarksJourney, OnAPhoneTheBookmarkListLeadsToTheDownloads) {
    Site site;
    Journey j("downloads-phone", JourneyOptions::phone(400, 720));
    ASSERT_TRUE(j.start({site.url("/first")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();
    openBookmarks(j);
    // The downloads button lies between "New Folder" and "Close" at the bottom.
    std::optional<Box> folder, close;
    ASSERT_TRUE(eventually([&] { return (folder = j.find("New Folder")) && (close = j.find("Close")); }))
        << j.readText();
    j.click((folder->x + folder->width + close->x) / 2, close->y + close->height / 2);
    ASSERT_TRUE(eventually([&] { return j.shows("Pending Downloads") && j.shows("Completed Downloads"); }))
        << j.readText();
    j.screenshot("downloads-from-the-list");
    j.click(40, 22);  // back
    ASSERT_TRUE(eventually([&] { return j.shows("Saved Webpages"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Close")) << j.readText();
    EXPECT_TRUE(eventually([&] { return !j.shows("Saved Webpages"); })) << j.readText();
    j.screenshot("closed");
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace bookmarks_journey_test
