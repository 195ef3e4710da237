// Saving pages as a person does it: the action menu's "Save Webpage" opens the dialog, Save stores the page under
// a saving alert; with its server gone, the page opens from the bookmark list's "Saved Webpages" with its images
// and style sheet, and again at each reload. A plain-text page is stored as the text it is. Every home lies where a
// person's may: its path holds "sp_" (the saved pages' own folders' prefix), blanks, a letter beyond ASCII and "/./".
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TabletBar.h"
#include "TestSupport.h"

namespace saved_pages_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const Rgb kRed{0xd0, 0x20, 0x20}, kBlue{0x20, 0x40, 0xc0}, kYellow{0xf0, 0xd0, 0x20};

// The journey's options with its home made inside `folder`, under test::kOddFolder.
JourneyOptions inOddHome(JourneyOptions options, const test::TempDir& folder) {
    options.homeFolder = folder.path() / test::kOddFolder;
    return options;
}

// A reply as a plain server gives it: with its length, "no-store" and (as the loopback server closes every connection
// after its reply) "Connection: close"; after `times` replies only "410 Gone", as from a server that gives a picture
// once and never again.
httplib::Server::Handler plainReply(std::string body, std::string type, int times = 1000) {
    auto served = std::make_shared<std::atomic<int>>(0);
    return [body = std::move(body), type = std::move(type), times, served](const httplib::Request&,
                                                                            httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        if (++*served > times)
            res.status = 410;
        else
            res.set_content(body, type);
    };
}

// The bookmark list hangs in a 320-wide popover at the window's left.
Box listArea(const Journey& j) { return Box{0, 20, 330, j.windowBox().height - 20}; }

// The address field (the tablet's, or the phone's narrower one), emptied, and the text typed into it.
void typeIntoAddressField(Journey& j, const std::string& text) {
    j.click(j.isTablet() ? 400 : 150, 21);
    pause(300ms);
    j.key("ctrl+a");
    j.type(text);
}

void typeAddress(Journey& j, const std::string& url) {
    typeIntoAddressField(j, url);
    j.key("Return");
}

// The action menu's "Save Webpage", then the dialog: a name typed into its first row (right above the "Save As:"
// row) and Save at the right end of its bar.
void saveThroughTheDialog(Journey& j, const std::string& name) {
    j.click(kActionX, kActionY);
    // The menu hangs under the button; read by itself (a page behind it may confuse the reader).
    const Box menu{0, 20, 320, 480};
    ASSERT_TRUE(eventually([&] { return j.clickText("Save Webpage", menu); })) << j.readText(menu);
    std::optional<Box> format;
    ASSERT_TRUE(eventually([&] { return (format = j.find("Save As:")).has_value(); })) << j.readText();
    j.screenshot("save-dialog-" + name);
    // (The reader may lose the last letter at the window's edge.)
    EXPECT_TRUE(j.shows("WebArchive") && j.shows("HTML On") && j.shows("Root Folder")) << j.readText();
    j.click(format->x + 40, format->y + format->height / 2 - 44);
    pause(300ms);
    j.key("ctrl+a");
    j.type(name);
    // Save is the bar's right button, clear of the title "Save Webpage" in its middle.
    const int width = j.windowBox().width;
    ASSERT_TRUE(j.clickText("Save", Box{width - 160, 0, 160, 44})) << j.readText(Box{width - 160, 0, 160, 44});
}

}  // namespace

// The page's two pictures and its style sheet are served once each, as a plain server does (see plainReply): the
// saved page holds what was shown, not what a second request would have brought.
TEST(SavedPagesJourney, AWebArchiveOpensFromTheListWithItsImagesAfterTheServerHasGone) {
    std::optional<test::LoopbackHttpServer> server(std::in_place);
    server->server().Get("/style.css", plainReply("body { background: #f0d020; margin: 0; }", "text/css", 1));
    server->server().Get("/red.png", plainReply(pngSquare(kRed, 320), "image/png", 1));
    server->server().Get("/blue.png", plainReply(pngSquare(kBlue, 320), "image/png", 1));
    // A script the page never runs (so the engine never fetches it): the saving fetches it, and the saving alert
    // stays up until the journey has read it.
    auto alertSeen = std::make_shared<std::atomic<bool>>(false);
    server->server().Get("/later.js", [alertSeen](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !*alertSeen; ++i) std::this_thread::sleep_for(50ms);
        res.set_content("var later = 1;", "text/javascript");
    });
    server->server().Get("/gallery", plainReply("<!DOCTYPE html><html><head><title>Gallery</title>"
                                                "<link rel=\"stylesheet\" href=\"/style.css\">"
                                                "<script type=\"text/x-later\" src=\"/later.js\"></script>"
                                                "</head><body>"
                                                "<img src=\"/red.png\" width=\"320\" height=\"320\">"
                                                "<img src=\"" + server->url("/blue.png") +
                                                    "\" width=\"320\" height=\"320\">"
                                                "<div style=\"height:2000px\"></div></body></html>",
                                                "text/html"));
    test::TempDir folder;
    Journey j("saved-archive", inOddHome(JourneyOptions::tablet(1024, 768), folder));
    ASSERT_TRUE(j.start({server->url("/gallery")})) << j.failure() << "\n" << j.log();
    auto showsGallery = [&] {
        Picture p = j.window();
        return p.share(kRed) > 0.05 && p.share(kBlue) > 0.05 && p.share(kYellow) > 0.05;
    };
    ASSERT_TRUE(eventually(showsGallery)) << j.log();

    saveThroughTheDialog(j, "Holiday");
    EXPECT_TRUE(eventually([&] { return j.shows("Saving Webpage"); })) << j.readText();
    j.screenshot("saving-alert");
    *alertSeen = true;
    // The saving alert comes and goes; the stored row is a web archive with its file.
    EXPECT_TRUE(eventually([&] { return !j.shows("Save As:") && !j.shows("Saving Webpage"); })) << j.readText();
    j.screenshot("saved");
    ASSERT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM savedPage WHERE name = 'Holiday' AND type = 6") == 1; }))
        << j.log();
    const std::string id = j.sqlValue("SELECT id FROM savedPage WHERE name = 'Holiday'").value_or("?");
    EXPECT_TRUE(fs::is_regular_file(j.home() / "Library" / ("sp_" + id) / "page.webarchive"));
    for (const char* picture : {"/red.png", "/blue.png"}) EXPECT_EQ(server->seen(picture).size(), 1u) << picture;

    // The server goes, and the tab leaves the page.
    server.reset();
    typeAddress(j, "about:blank");
    ASSERT_TRUE(eventually([&] { return j.window().share(kRed) < 0.01 && j.window().share(kBlue) < 0.01; }));

    j.click(kBookmarkX, kBookmarkY);
    ASSERT_TRUE(eventually([&] { return j.clickText("Saved Webpages", listArea(j)); })) << j.readText(listArea(j));
    ASSERT_TRUE(eventually([&] { return j.shows("Holiday", listArea(j)); })) << j.readText(listArea(j));
    j.screenshot("saved-list");
    ASSERT_TRUE(j.clickText("Holiday", listArea(j)));
    // The saved page shows from a page process of its own, which a busy machine takes as long to start as the first
    // page's.
    EXPECT_TRUE(eventually(showsGallery)) << j.log();
    EXPECT_TRUE(eventually([&] { return !j.shows("Holiday", listArea(j)); })) << "the list closed";
    j.screenshot("offline-gallery");

    // Every new opening of the saved page's address shows the page, never the archive's bytes as text: the reload
    // button three times, then Return in the address field. Scrolled past the pictures first, the pictures at the
    // top again say that the page was loaded anew.
    auto scrolledPastThePictures = [&] {
        for (int turn = 0; turn < 12 && !(j.window().share(kRed) < 0.01 && j.window().share(kBlue) < 0.01); ++turn)
            j.scroll(500, 500, 5);
        return j.window().share(kRed) < 0.01 && j.window().share(kBlue) < 0.01;
    };
    auto bytesShown = [&] { return j.shows("bplist") || j.shows("WebMainResource"); };
    for (int again = 0; again < 4; ++again) {
        ASSERT_TRUE(scrolledPastThePictures()) << again;
        if (again < 3) {
            ASSERT_TRUE(reloadUntil(j, [&] { return showsGallery() || bytesShown(); })) << again << j.readText();
        } else {
            j.click(kAddressX, kAddressY);
            pause(300ms);
            j.key("Return");
            ASSERT_TRUE(eventually([&] { return showsGallery() || bytesShown(); })) << j.readText();
        }
        EXPECT_FALSE(bytesShown()) << again;
        EXPECT_TRUE(showsGallery()) << again;
    }
    j.screenshot("reloaded-gallery");
    EXPECT_EQ(j.stop(), 0);
}

// A page shown again by the back button, as the engine kept it, is saved with the pictures it shows: its server
// gave the page and each picture once, and is not asked again.
TEST(SavedPagesJourney, APageShownAgainByBackIsSavedWithThePicturesItShows) {
    test::LoopbackHttpServer server;
    const Rgb green{0x20, 0xa0, 0x40};
    const std::string red = pngSquare(kRed, 320), blue = pngSquare(kBlue, 320);
    server.server().Get("/red.png", plainReply(red, "image/png", 1));
    server.server().Get("/blue.png", plainReply(blue, "image/png", 1));
    server.server().Get("/gallery", plainReply("<!DOCTYPE html><html><head><title>Gallery</title></head>"
                                               "<body style=\"margin:0\"><a href=\"/next\">"
                                               "<img src=\"/red.png\" width=\"320\" height=\"320\"></a>"
                                               "<img src=\"/blue.png\" width=\"320\" height=\"320\">"
                                               "</body></html>",
                                               "text/html", 1));
    server.serve("/next", "<!DOCTYPE html><html><head><title>Next</title></head>"
                          "<body style=\"margin:0; background:#20a040\">Next</body></html>");
    test::TempDir folder;
    Journey j("saved-after-back", inOddHome(JourneyOptions::tablet(1024, 768), folder));
    ASSERT_TRUE(j.start({server.url("/gallery")})) << j.failure() << "\n" << j.log();
    auto showsGallery = [&] {
        Picture p = j.window();
        return p.share(kRed) > 0.05 && p.share(kBlue) > 0.05;
    };
    ASSERT_TRUE(eventually(showsGallery)) << j.log();

    // The red picture is the link onward; the top bar's back button (at its left end) comes back.
    ASSERT_TRUE(j.press(150, 200, [&] { return j.window().share(green) > 0.3; })) << j.readText();
    j.screenshot("next-page");
    ASSERT_TRUE(j.press(27, 23, showsGallery)) << j.readText();
    j.screenshot("back-at-gallery");
    ASSERT_EQ(server.seen("/gallery").size(), 1u) << "shown as the engine kept it";

    saveThroughTheDialog(j, "Again");
    ASSERT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM savedPage WHERE name = 'Again' AND type = 6") == 1; }))
        << j.log();
    EXPECT_TRUE(eventually([&] { return !j.shows("Save As:") && !j.shows("Saving Webpage"); })) << j.readText();
    const std::string id = j.sqlValue("SELECT id FROM savedPage WHERE name = 'Again'").value_or("?");
    const fs::path file = j.home() / "Library" / ("sp_" + id) / "page.webarchive";
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(file); }));
    const std::string archive = test::readFile(file);
    EXPECT_NE(archive.find(red), std::string::npos) << "the red picture is in the archive";
    EXPECT_NE(archive.find(blue), std::string::npos) << "the blue picture is in the archive";
    for (const char* picture : {"/red.png", "/blue.png"}) EXPECT_EQ(server.seen(picture).size(), 1u) << picture;
    EXPECT_EQ(j.stop(), 0);
}

TEST(SavedPagesJourney, APlainTextPageIsStoredAsItsText) {
    test::LoopbackHttpServer server;
    const std::string text = "Plain notes to read later\nline two\n";
    server.serve("/notes", text, "text/plain");
    test::TempDir folder;
    Journey j("saved-text", inOddHome(JourneyOptions::tablet(1024, 768), folder));
    ASSERT_TRUE(j.start({server.url("/notes")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Plain notes"); })) << j.readText() << j.log();

    saveThroughTheDialog(j, "Notes");
    ASSERT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM savedPage WHERE name = 'Notes' AND type = 3") == 1; }))
        << j.log();
    const std::string id = j.sqlValue("SELECT id FROM savedPage WHERE name = 'Notes'").value_or("?");
    const fs::path file = j.home() / "Library" / ("sp_" + id) / "page.txt";
    EXPECT_TRUE(eventually([&] { return fs::exists(file) && test::readFile(file) == text; }));
    EXPECT_TRUE(eventually([&] { return !j.shows("Save As:") && !j.shows("Saving Webpage"); })) << j.readText();
    j.screenshot("text-saved");
    EXPECT_EQ(j.stop(), 0);
}

TEST(SavedPagesJourney, APdfShownInTheTabIsStoredAsThePdf) {
    // A one-page PDF drawn with cairo.
    std::string pdf;
    {
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
            [](void* out, const unsigned char* data, unsigned int length) {
                static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
            }, &pdf, 300, 300);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, kBlue.red / 255.0, kBlue.green / 255.0, kBlue.blue / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    test::LoopbackHttpServer server;
    server.serve("/paper.pdf", pdf, "application/pdf");
    test::TempDir folder;
    Journey j("saved-pdf", inOddHome(JourneyOptions::tablet(1024, 768), folder));
    ASSERT_TRUE(j.start({server.url("/paper.pdf")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue, std::nullopt, 30) > 0.02; })) << j.log();
    j.screenshot("pdf-shown");

    saveThroughTheDialog(j, "Paper");
    ASSERT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM savedPage WHERE name = 'Paper' AND type = 2") == 1; }))
        << j.log();
    const std::string id = j.sqlValue("SELECT id FROM savedPage WHERE name = 'Paper'").value_or("?");
    const fs::path file = j.home() / "Library" / ("sp_" + id) / "page.pdf";
    EXPECT_TRUE(eventually([&] { return fs::exists(file) && test::readFile(file) == pdf; }));
    j.screenshot("pdf-saved");
    EXPECT_EQ(j.stop(), 0);
}

// A saved web archive opened from the list shows the address of its stored file, never the browser's internal one,
// in the address field; history and the address suggestions hold no internal address; the saved tab list keeps the
// file's address. On both layouts (the phone's action button is the fourth of its tool bar).
TEST(SavedPagesJourney, ASavedPageShowsTheAddressOfItsFileAndLeavesNoInternalAddressBehind) {
    test::LoopbackHttpServer server;
    server.serve("/red.png", pngSquare(kRed, 320), "image/png");
    server.serve("/snapshot", "<!DOCTYPE html><html><head><title>Snapshot</title></head><body style=\"margin:0\">"
                              "<img src=\"/red.png\" width=\"320\" height=\"320\"></body></html>");
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        test::TempDir folder;
        Journey j("saved-address-" + options.formFactor, inOddHome(options, folder));
        const int width = options.windowWidth, height = options.windowHeight;
        ASSERT_TRUE(j.start({server.url("/snapshot")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kRed) > 0.05; })) << j.log();
        const Box topBar{0, 0, width, 42};
        const Box list = j.isTablet() ? listArea(j) : Box{0, 0, width, height};

        // The action menu's "Save Webpage"; in the dialog, the name row right above "Save As:", then Save.
        if (j.isTablet())
            j.click(kActionX, kActionY);
        else
            j.click(width * 73 / 100, height - 22);
        ASSERT_TRUE(eventually([&] { return j.clickText("Save Webpage"); })) << j.readText();
        std::optional<Box> format;
        ASSERT_TRUE(eventually([&] { return (format = j.find("Save As:")).has_value(); })) << j.readText();
        j.screenshot("save-dialog");
        j.click(format->x + 40, format->y + format->height / 2 - 44);
        pause(300ms);
        j.key("ctrl+a");
        j.type("Keepsake");
        ASSERT_TRUE(j.clickText("Save", Box{width - 160, 0, 160, 44})) << j.readText(Box{width - 160, 0, 160, 44});
        ASSERT_TRUE(eventually([&] {
            return j.sqlCount("SELECT COUNT(*) FROM savedPage WHERE name = 'Keepsake' AND type = 6") == 1;
        })) << j.log();
        EXPECT_TRUE(eventually([&] { return !j.shows("Save As:") && !j.shows("Saving Webpage"); })) << j.readText();
        const std::string id = j.sqlValue("SELECT id FROM savedPage WHERE name = 'Keepsake'").value_or("?");

        typeAddress(j, "about:blank");
        ASSERT_TRUE(eventually([&] { return j.window().share(kRed) < 0.01; }));
        j.click(j.isTablet() ? kBookmarkX : 24, kBookmarkY);
        ASSERT_TRUE(eventually([&] { return j.clickText("Saved Webpages", list); })) << j.readText(list);
        ASSERT_TRUE(eventually([&] { return j.clickText("Keepsake", list); })) << j.readText(list);
        // The saved page shows from a page process of its own, which a busy machine takes as long to start as the
        // first page's; the list has gone by then.
        ASSERT_TRUE(eventually([&] { return j.window().share(kRed) > 0.05; })) << j.readText() << j.log();
        EXPECT_TRUE(eventually([&] { return !j.shows("Saved Webpages", list); })) << j.readText(list);
        // The field shows the start of the file's address ("file:///.../sp_<id>/page.webarchive", whole in the saved
        // tabs below). The reader takes a slash of the three for a letter now and then, so only the scheme is read.
        EXPECT_TRUE(eventually([&] { return j.shows("file:", topBar); })) << j.readText(topBar);
        EXPECT_FALSE(j.shows("quiven-saved", topBar)) << j.readText(topBar);
        j.screenshot("saved-page-open");

        // The page's title brings up the suggestions, newest first: only the page as visited on its server.
        typeIntoAddressField(j, "Snapshot");
        // The list's first two rows under the field (the tablet's hangs under its address field).
        const Box suggestions = j.isTablet() ? Box{234, 42, 500, 80} : Box{30, 44, width - 40, 80};
        EXPECT_TRUE(eventually([&] { return j.shows("snapshot", suggestions); })) << j.readText(suggestions);
        EXPECT_FALSE(j.shows("quiven", suggestions)) << j.readText(suggestions);
        EXPECT_FALSE(j.shows("webarchive", suggestions)) << j.readText(suggestions);
        j.screenshot("suggestions");
        j.key("Escape");
        EXPECT_EQ(j.stop(), 0);

        auto table = j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*' "
                                "ORDER BY length(name) DESC, name DESC LIMIT 1");
        ASSERT_TRUE(table);
        EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE url NOT LIKE 'http://127.0.0.1:%'"), 0)
            << "only pages of the server are in the history";
        EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE url = '" + server.url("/snapshot") + "'"), 1);
        const std::string tabs = test::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
        EXPECT_NE(tabs.find("/sp_" + id + "/page.webarchive</string>"), std::string::npos) << tabs;
        EXPECT_EQ(tabs.find("quiven-saved"), std::string::npos) << tabs;
    }
}

}  // namespace saved_pages_journey_test
