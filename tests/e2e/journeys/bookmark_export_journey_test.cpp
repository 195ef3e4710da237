// Bookmark export and import as a person does them on a tablet: a bookmark saved from a page, then Settings, the
// Import / Export page and its Documents row; the bookmark file lands in Documents under the day's name, holding the
// bookmark, and the downloads screen lists it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "Journey.h"
#include "SettingsSupport.h"
#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"
#include "TabletBar.h"
#include "TestSupport.h"

namespace bookmark_export_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kBlue{0x20, 0x40, 0xc0};

// The name the program gives today's file ("QuivenBookmarks_MMddyyyy.html", local day).
std::string todaysFileName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%m%d%Y", &local);
    return std::string("QuivenBookmarks_") + day + ".html";
}

void tap(Journey& j, const std::string& text, const std::string& thenShows, std::optional<Box> in = {}) {
    ASSERT_TRUE(eventually([&] { return j.clickText(text, in); })) << text << "\n" << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows(thenShows); })) << thenShows << "\n" << j.readText();
}

}  // namespace

TEST(BookmarkExportJourney, TheExportedFileIsInDocumentsAndOnTheDownloadsScreen) {
    test::LoopbackHttpServer server;
    server.serve("/offer", "<!DOCTYPE html><html><head><title>Tea page</title></head>"
                           "<body style=\"margin:0;background:#2040c0\"><a href=\"quivenmod:book:Tea%20pageVALUE:" +
                               server.url("/offer") +
                               "\" style=\"display:block;height:200px;font-size:40px;color:white\">Bookmark me</a>"
                               "<div style=\"height:2500px\"></div></body></html>");
    Journey j("bookmark-export", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/offer")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();

    // A bookmark to export: the page's own offer, saved in the editor.
    j.click(150, 190);
    ASSERT_TRUE(eventually([&] { return j.shows("New Bookmark") && j.shows("Location"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Save")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM bookmark WHERE name = 'Tea page'") == 1; }));
    ASSERT_TRUE(eventually([&] { return !j.shows("Location"); })) << j.readText();

    // Settings, then the Import / Export page from the Actions.
    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    for (int i = 0; i < 4 && !j.find("Import/Export Bookmarks"); ++i) {
        j.scroll(500, 500, 5);
        pause(500ms);
    }
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import/Export Bookmarks", "iTunes Sharing"));
    j.screenshot("import-export-page");
    EXPECT_TRUE(j.shows("Import Bookmarks")) << j.readText();
    EXPECT_TRUE(j.shows("Export Bookmarks: E-mail")) << j.readText();

    ASSERT_NO_FATAL_FAILURE(tap(j, "Export Bookmarks: iTunes Sharing", "was saved to the downloads directory"));
    j.screenshot("saved-alert");
    const std::string name = todaysFileName();
    const std::filesystem::path file = j.home() / "Documents" / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string bytes = test::readFile(file);
    EXPECT_TRUE(bytes.starts_with("<!DOCTYPE NETSCAPE-Bookmark-file-1>")) << bytes.substr(0, 80);
    EXPECT_NE(bytes.find("<DT><A HREF=\"" + server.url("/offer") + "\">Tea page</A>\r\n"), std::string::npos) << bytes;
    EXPECT_TRUE(bytes.ends_with("</DL><p>\r\n"));
    // The alert's OK button, white on blue, lies just under its message.
    auto message = j.find("saved to the downloads directory");
    ASSERT_TRUE(message) << j.readText();
    j.click(message->x + message->width / 2, message->y + message->height + 36);
    ASSERT_TRUE(eventually([&] { return !j.shows("was saved"); })) << j.readText();

    // Back to the settings (still scrolled to the Actions), closed; then the downloads screen, which lists the file.
    j.click(kBackX, kBackY);
    ASSERT_TRUE(eventually([&] { return j.shows("Import/Export Bookmarks") && !j.shows("iTunes Sharing"); }))
        << j.readText();
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("Import/Export Bookmarks"); })) << j.readText();
    j.click(j.windowBox().width - 60, 20);
    // The reader drops the underscore and may misread the extension: the name and the day are looked for.
    const std::string day = name.substr(name.find('_') + 1, 8);
    ASSERT_TRUE(eventually([&] { return j.shows("QuivenBookmarks " + day); })) << j.readText();
    j.screenshot("downloads-screen");
    ASSERT_TRUE(j.clickText("Done")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// The import screens from the same page: with no account yet the account form asks for a password twice, and its
// Create button in the bar refuses two that differ.
TEST(BookmarkExportJourney, TheImportRowOpensTheAccountFormWhichRefusesPasswordsThatDiffer) {
    test::LoopbackHttpServer server;
    server.serve("/start", "<!DOCTYPE html><html><head><title>Start</title></head>"
                           "<body style=\"margin:0;background:#2040c0\"></body></html>");
    auto options = JourneyOptions::tablet(1024, 768);
    // No request may leave this machine: the service would be this server, which plays none of it.
    options.settings["bookmarkImportHost"] = "127.0.0.1:" + std::to_string(server.port());
    Journey j("bookmark-import-form", options);
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();

    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    for (int i = 0; i < 4 && !j.find("Import/Export Bookmarks"); ++i) {
        j.scroll(500, 500, 5);
        pause(500ms);
    }
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import/Export Bookmarks", "iTunes Sharing"));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import Bookmarks", "Choose a password"));
    EXPECT_TRUE(j.shows("Create", kNavigationBar)) << j.readText(kNavigationBar);
    EXPECT_TRUE(j.shows("Bookmark Import", kNavigationBar)) << j.readText(kNavigationBar);

    // The two fields lie under the explanation (frames y 90 and 140 under the 44-point bar, x 20 to 300).
    j.click(160, 44 + 90 + 18);
    j.type("first secret");
    j.click(160, 44 + 140 + 18);
    j.type("other secret");
    j.screenshot("account-form");
    ASSERT_TRUE(j.clickText("Create", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return j.shows("The passwords do not match"); })) << j.readText();
    j.screenshot("passwords-differ");
    EXPECT_FALSE(server.saw("/import/import.php"));
    EXPECT_EQ(j.stop(), 0);
}

// With the service's host setting left as it came (a placeholder), the account form's Create names the setting
// instead of sending the password anywhere, and no account is made.
TEST(BookmarkExportJourney, CreatingAnAccountWithTheServiceUnsetNamesTheSetting) {
    test::LoopbackHttpServer server;
    server.serve("/start", "<!DOCTYPE html><html><head><title>Start</title></head>"
                           "<body style=\"margin:0;background:#2040c0\"></body></html>");
    Journey j("bookmark-import-unset", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();

    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    for (int i = 0; i < 4 && !j.find("Import/Export Bookmarks"); ++i) {
        j.scroll(500, 500, 5);
        pause(500ms);
    }
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import/Export Bookmarks", "iTunes Sharing"));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import Bookmarks", "Choose a password"));
    j.click(160, 44 + 90 + 18);
    j.type("tea&cake");
    j.click(160, 44 + 140 + 18);
    j.type("tea&cake");
    ASSERT_TRUE(j.clickText("Create", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return j.shows("Address Not Set"); })) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.shows("bookmarkImportHost"); })) << j.readText();
    EXPECT_FALSE(j.shows("Could not connect")) << j.readText();
    j.screenshot("import-host-unset");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("Address Not Set"); })) << j.readText();
    // Still the account form: no account, no code.
    EXPECT_TRUE(j.shows("Choose a password")) << j.readText();
    EXPECT_EQ(storedValue(j, "importUsername"), "");
    EXPECT_EQ(j.stop(), 0);
}

// The whole import with the desktop's secret service keeping the password: an account made on the account form,
// then an import from the service (played on 127.0.0.1) into a new "Imported bookmarks" folder.
TEST(BookmarkExportJourney, AnAccountIsMadeAndItsBookmarksImported) {
    test::LoopbackHttpServer server;
    server.serve("/start", "<!DOCTYPE html><html><head><title>Start</title></head>"
                           "<body style=\"margin:0;background:#2040c0\"></body></html>");
    std::mutex mutex;
    std::vector<std::map<std::string, std::string>> forms;
    server.server().Post("/import/import.php", [&](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> form;
        for (const auto& [name, value] : req.params) form[name] = value;
        {
            std::lock_guard lock(mutex);
            forms.push_back(form);
        }
        if (form["a"] == "create") res.set_content("K7QX2", "text/plain");
        else if (form["a"] == "get" && form["code"] == "K7QX2" && form["p"] == "tea&cake")
            res.set_content("<DL><p>\n<DT><H3 FOLDED>Tools</H3>\n<DL><p>\n"
                            "\t<DT><A HREF=\"http://127.0.0.1/kettle\">Kettle &amp; Pot</A>\n</DL><p>\n</DL><p>\n",
                            "text/html");
        else res.set_content("Error: unknown account", "text/plain");
    });
    auto options = JourneyOptions::tablet(1024, 768);
    options.settings["bookmarkImportHost"] = "127.0.0.1:" + std::to_string(server.port());
    test::TempDir keyringDir;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    options.environment = keyring.environment();
    Journey j("bookmark-import", options);
    ASSERT_TRUE(j.start({server.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; })) << j.log();

    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    for (int i = 0; i < 4 && !j.find("Import/Export Bookmarks"); ++i) {
        j.scroll(500, 500, 5);
        pause(500ms);
    }
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import/Export Bookmarks", "iTunes Sharing"));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Import Bookmarks", "Choose a password"));
    j.click(160, 44 + 90 + 18);
    j.type("tea&cake");
    j.click(160, 44 + 140 + 18);
    j.type("tea&cake");
    ASSERT_TRUE(j.clickText("Create", kNavigationBar)) << j.readText(kNavigationBar);
    // The import form, with the code the service gave.
    ASSERT_TRUE(eventually([&] { return j.shows("Account code") && j.shows("K7QX2"); })) << j.readText();
    j.screenshot("import-form");
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM bookmark WHERE id > 1"), 0);

    const Box form{0, 44, 1024, 724};
    ASSERT_TRUE(j.clickText("Import Bookmarks", Box{0, 150, 1024, 120})) << j.readText(form);
    // "The bookmarks were successfully imported (2 items)." over two lines.
    ASSERT_TRUE(eventually([&] { return j.shows("successfully"); })) << j.readText();
    j.screenshot("imported");
    EXPECT_TRUE(j.shows("2 items")) << j.readText();
    EXPECT_EQ(j.sqlRows("SELECT b.name, b.url, p.name FROM bookmark b JOIN bookmark p ON p.id = b.parent "
                        "WHERE b.type = 1"),
              (std::vector<std::vector<std::string>>{{"Kettle & Pot", "http://127.0.0.1/kettle", "Tools"}}));
    EXPECT_EQ(j.sqlValue("SELECT p.name FROM bookmark b JOIN bookmark p ON p.id = b.parent WHERE b.name = 'Tools'"),
              "Imported bookmarks");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(forms.size(), 2u);
        EXPECT_EQ(forms[0], (std::map<std::string, std::string>{{"a", "create"}, {"u", "ab"}, {"p", "tea&cake"}}));
    }
    // The password went to the keychain, never into the settings file.
    EXPECT_EQ(test::readFile(j.defaultsFile()).find("tea&amp;cake"), std::string::npos);
    EXPECT_EQ(test::readFile(j.defaultsFile()).find("tea&cake"), std::string::npos);
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace bookmark_export_journey_test
