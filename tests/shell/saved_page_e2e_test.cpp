// A page on 127.0.0.1 with a style sheet and two images, saved as a web archive from a tab on the real engine and
// shown again after its server has gone; a page an earlier release stored as its HTML, shown again, and made again
// from its text when a site it reached is no longer trusted. The home's path is one that trips code reading paths as
// text.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <map>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "TestSupport.h"
#include "common/TextUtil.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"
#include "platform/web/WebContext.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/SavedPageLoader.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/WebArchive.h"

namespace quiven {
namespace {

constexpr double kPageTimeout = quiven::test::kWait;

// A 2x2 PNG.
std::string smallPng() {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00,
        0x03, 0x73, 0x42, 0x49, 0x54, 0x08, 0x08, 0x08, 0xdb, 0xe1, 0x4f, 0xe0, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44,
        0x41, 0x54, 0x08, 0x99, 0x63, 0x34, 0x4e, 0x3b, 0xc3, 0xc0, 0xc0, 0xc0, 0xc4, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
        0x00, 0x00, 0x10, 0x4d, 0x01, 0x69, 0xb2, 0x94, 0x12, 0xd3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44,
        0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

class SavedPageEndToEnd : public test::UiTest {
protected:
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
        SavedPageLoader::install(*context_);
    }
    static void TearDownTestSuite() { delete context_; }

    void SetUp() override {
        DataBase::finalizeStatements();
        // A home whose path holds "/./", which the engine writes out of the addresses it hands back.
        home_ = std::make_unique<test::ScopedHome>(test::kOddFolder / "home");
        SavedPageLoader::installFetcher();
        WebViewController::setSavedPageLookup([](long long id) -> std::optional<WebViewController::SavedPageRecord> {
            auto item = SavedPage::getFileDownloadData(static_cast<int>(id));
            if (!item) return std::nullopt;
            return WebViewController::SavedPageRecord{item->type(), item->fileSavePath().string(), id, item->path()};
        });
        container_ = std::make_shared<View>(Rect{0, 0, 800, 600});
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, 800, 600);
        gtk_window_set_child(window_, container_->widget());
        gtk_window_present(window_);
        NotificationCenter::defaultCenter().addObserver(this, kLoadingStopped, [this](const Notification& n) {
            auto* webView = std::any_cast<WebViewController*>(n.object);
            if (n.userInfo["DidErrorOccur"].toString() == "NO") stopped_.push_back(webView->webView().url());
        });
        // The browser's own tabs, so that a page is saved through the tab the main view hands over.
        live_ = std::make_unique<LiveBrowserTabs>(*container_, [] { return context_->createWebView(); });
        live_->setWebFrameMaker([] { return Rect{0, 0, 800, 600}; });
        tabs_ = &live_->tabController();
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        tabs_ = nullptr;
        live_.reset();
        gtk_window_set_child(window_, nullptr);
        gtk_window_destroy(window_);
        SavedPage::setFetcher(nullptr);
        WebViewController::setSavedPageLookup(nullptr);
        DataBase::finalizeStatements();
        home_.reset();
    }
    void waitForPage(const std::string& url) {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                auto* tab = tabs_->getCurrentTab();
                return tab && std::find(stopped_.begin(), stopped_.end(), url) != stopped_.end() &&
                       tab->webView().url() == url && !tab->isLoading();
            },
            kPageTimeout))
            << url;
    }
    std::string script(const std::string& js) {
        std::string result;
        bool done = false;
        tabs_->getCurrentTab()->webView().evaluateJavaScript(js, [&](const std::string& r, const std::optional<Error>&) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, kPageTimeout));
        return result;
    }
    // How often the page shows `text`, its frames' documents included, as the find bar counts it.
    unsigned matches(const std::string& text) {
        std::optional<unsigned> count;
        tabs_->getCurrentTab()->webView().countMatches(text, FindOptions{}, [&](unsigned n) { count = n; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return count.has_value(); }, kPageTimeout));
        return count.value_or(0);
    }
    // Waits until every image of the page has finished, loaded or not.
    std::string imageWidths() {
        MainQueue::runUntil([&] { return script("Array.from(document.images).every(i => i.complete)") == "true"; },
                            kPageTimeout);
        return script("Array.from(document.images).map(i => i.naturalWidth).join(',')");
    }
    // The colour of the page's pixel, from a snapshot of what the engine shows.
    std::array<int, 3> pixel(int x, int y) {
        auto file = home_->path() / "shot.png";
        bool done = false;
        tabs_->getCurrentTab()->webView().snapshotToFile(file.string(), [&](const std::optional<Error>&) { done = true; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, kPageTimeout));
        GdkPixbuf* shot = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        if (!shot) return {-1, -1, -1};
        const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                          x * gdk_pixbuf_get_n_channels(shot);
        std::array<int, 3> rgb{p[0], p[1], p[2]};
        g_object_unref(shot);
        return rgb;
    }

    // Saves the current tab's page as `item` (named, not yet added), as the browser does, and reads back the archive
    // it became; none if either failed.
    std::optional<WebArchive> saveShownPage(SavedPage& item) {
        if (!item.add()) return std::nullopt;
        bool ended = false;
        SavedPageLoader::storeCurrentPage(*live_->getCurrentTab(), item, {nullptr, [&] { ended = true; }});
        if (!MainQueue::runUntil([&] { return ended; }, kPageTimeout)) return std::nullopt;
        auto stored = SavedPage::getFileDownloadData(item.savedPageID());
        if (!stored) return std::nullopt;
        return WebArchive::readFile(stored->fileSavePath());
    }

    static WebContext* context_;
    std::unique_ptr<test::ScopedHome> home_;
    std::shared_ptr<View> container_;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<LiveBrowserTabs> live_;
    TabController* tabs_ = nullptr;
    std::vector<std::string> stopped_;
};

WebContext* SavedPageEndToEnd::context_ = nullptr;

TEST_F(SavedPageEndToEnd, AWebArchiveShowsWithItsImagesAfterTheServerHasGone) {
    auto server = std::make_unique<test::LoopbackHttpServer>();
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect width='100' height='100' "
        "fill='rgb(255,0,0)'/></svg>";
    server->serve("/dir/page.html",
                  "<html><head><link rel='stylesheet' href='style.css'></head><body>"
                  "<img id='red' src='/img/red.svg'><img id='small' src='" + server->url("/img/small.png") +
                  "'><p id='t'>Saved text</p></body></html>");
    server->serve("/dir/style.css",
                  "body { margin: 0; background: rgb(0, 0, 255) } #red { position: absolute; left: 0; top: 0 }"
                  " #small { width: 40px; height: 40px; position: absolute; left: 200px; top: 0 }",
                  "text/css");
    server->serve("/img/red.svg", svg, "image/svg+xml");
    server->serve("/img/small.png", smallPng(), "image/png");
    const std::string url = server->url("/dir/page.html");
    tabs_->newTabWithURL(url);
    waitForPage(url);
    ASSERT_EQ(imageWidths(), "100,2");

    SavedPage item;
    item.setName("Saved");
    item.setPath(url);
    ASSERT_TRUE(item.add());
    std::vector<float> progress;
    bool ended = false;
    SavedPageLoader::storeCurrentPage(*live_->getCurrentTab(), item,
                                      {[&](float f) { progress.push_back(f); }, [&] { ended = true; }});
    ASSERT_TRUE(MainQueue::runUntil([&] { return ended; }, kPageTimeout));
    EXPECT_EQ(progress.size(), 4u);  // the empty piece, two images, one style sheet
    auto stored = SavedPage::getFileDownloadData(item.savedPageID());
    ASSERT_EQ(stored->type(), SavedPage::kWebArchive);
    auto archive = WebArchive::readFile(stored->fileSavePath());
    ASSERT_TRUE(archive);
    std::map<std::string, std::string> types;
    for (const auto& r : archive->subresources) types[r.url] = r.mimeType;
    EXPECT_EQ(types, (std::map<std::string, std::string>{{server->url("/dir/style.css"), "text/css"},
                                                          {server->url("/img/red.svg"), "image/svg+xml"},
                                                          {server->url("/img/small.png"), "image/png"}}));

    // A web page cannot reach into saved pages.
    const std::string local = SavedPageLoader::archiveURL(item.savedPageID(), url);
    server->serve("/probe", "<html><body><img src='" + SavedPageLoader::archiveURL(item.savedPageID(),
                                                                               server->url("/img/red.svg")) +
                                "'></body></html>");
    tabs_->getCurrentTab()->launchURL(server->url("/probe"));
    waitForPage(server->url("/probe"));
    EXPECT_EQ(imageWidths(), "0");

    // Offline: the server is gone, and the page opens from the saved item in a tab of its own.
    server.reset();
    tabs_->newTabWithURL(std::nullopt);
    tabs_->getCurrentTab()->loadSavedPage(item.savedPageID());
    waitForPage(local);
    EXPECT_EQ(imageWidths(), "100,2");
    EXPECT_EQ(script("document.getElementById('t').textContent"), "Saved text");
    EXPECT_EQ(script("getComputedStyle(document.body).backgroundColor"), "rgb(0, 0, 255)");
    auto red = pixel(50, 50);
    auto blue = pixel(400, 300);
    EXPECT_TRUE(red[0] > 200 && red[1] < 50 && red[2] < 50) << red[0] << "," << red[1] << "," << red[2];
    EXPECT_TRUE(blue[0] < 50 && blue[1] < 50 && blue[2] > 200) << blue[0] << "," << blue[1] << "," << blue[2];

    // The engine's address of the archive stays inside it: the tab stands for the stored file, history holds
    // neither, and opening the file's address (a reload, the saved tab list) shows the saved page again.
    const std::string file = fileURL(stored->fileSavePath().string());
    EXPECT_EQ(tabs_->getCurrentTab()->currentUrl(), file);
    EXPECT_EQ(tabs_->getCurrentTab()->getUrl(), file);
    EXPECT_EQ(tabs_->tabs().back()->address(), file);
    EXPECT_TRUE(History::getHistoryForToken(SavedPageLoader::kScheme).empty());
    EXPECT_TRUE(History::getHistoryForToken("page.webarchive").empty());
    stopped_.clear();
    tabs_->lauchURLInCurrentTab(file);
    waitForPage(local);
    EXPECT_EQ(script("document.getElementById('t').textContent"), "Saved text");
    EXPECT_EQ(tabs_->getCurrentTab()->currentUrl(), file);
}

// Pictures served as plain servers do (their length given, "no-store", and, as this server does with every reply,
// the connection closed after it) and only once: the page shows them, and saving stores them as the engine holds
// them, never asking the server again, however the page came to show: loaded, or shown again by Back from a page of
// its own site or of another (whose page process is another) as the engine kept it.
TEST_F(SavedPageEndToEnd, ThePicturesShownAreSavedThoughTheServerWillNotGiveThemAgain) {
    enum class Reached { Loaded, BackFromItsSite, BackFromAnotherSite };
    for (Reached reached : {Reached::Loaded, Reached::BackFromItsSite, Reached::BackFromAnotherSite}) {
        SCOPED_TRACE(static_cast<int>(reached));
        test::LoopbackHttpServer server;
        auto once = [](std::string body, std::string type) {
            auto served = std::make_shared<std::atomic<int>>(0);
            return [body, type, served](const httplib::Request&, httplib::Response& res) {
                res.set_header("Cache-Control", "no-store");
                if (++*served > 1) {
                    res.status = 410;
                    return;
                }
                res.set_content(body, type);
            };
        };
        const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect width='100' "
                                "height='100' fill='rgb(255,0,0)'/></svg>";
        server.server().Get("/pictures/red.svg", once(svg, "image/svg+xml"));
        server.server().Get("/pictures/small.png", once(smallPng(), "image/png"));
        server.server().Get("/album", once("<html><body><img src='pictures/red.svg'><img src='" +
                                               server.url("/pictures/small.png") + "'></body></html>",
                                           "text/html"));
        server.serve("/elsewhere", "<html><body><img src='/pictures/other.png'>Elsewhere</body></html>");
        server.serve("/pictures/other.png", smallPng(), "image/png");
        const std::string url = server.url("/album");
        tabs_->newTabWithURL(url);
        waitForPage(url);
        ASSERT_EQ(imageWidths(), "100,2");
        ASSERT_EQ(server.seen("/pictures/red.svg").size(), 1u);
        if (reached != Reached::Loaded) {
            std::string away = server.url("/elsewhere");
            if (reached == Reached::BackFromAnotherSite)
                away = "http://localhost:" + std::to_string(server.port()) + "/elsewhere";
            tabs_->getCurrentTab()->launchURL(away);
            waitForPage(away);
            ASSERT_EQ(imageWidths(), "2");
            stopped_.clear();
            tabs_->getCurrentTab()->webView().goBack();
            waitForPage(url);
            ASSERT_EQ(imageWidths(), "100,2");
            ASSERT_EQ(server.seen("/album").size(), 1u) << "shown as the engine kept it";
        }

        SavedPage item;
        item.setName("Album");
        item.setPath(url);
        auto archive = saveShownPage(item);
        ASSERT_TRUE(archive);
        std::map<std::string, std::pair<std::string, std::string>> stored;
        for (const auto& r : archive->subresources)
            stored[r.url] = {r.mimeType, std::string(r.data.begin(), r.data.end())};
        EXPECT_EQ(stored, (std::map<std::string, std::pair<std::string, std::string>>{
                              {server.url("/pictures/red.svg"), {"image/svg+xml", svg}},
                              {server.url("/pictures/small.png"), {"image/png", smallPng()}}}));
        EXPECT_EQ(server.seen("/pictures/red.svg").size(), 1u);
        EXPECT_EQ(server.seen("/pictures/small.png").size(), 1u);

        // Shown again with both pictures, and nothing asked of the server.
        server.forget();
        tabs_->newTabWithURL(std::nullopt);
        tabs_->getCurrentTab()->loadSavedPage(item.savedPageID());
        waitForPage(SavedPageLoader::archiveURL(item.savedPageID(), url));
        EXPECT_EQ(imageWidths(), "100,2");
        EXPECT_TRUE(server.seen().empty());
    }
}

// A frame's document is saved as it came, byte for byte, and shows again offline: a frame of the page's own site
// or of another, on a page loaded or shown again by Back. The engine keeps no copy of a frame's document, so it is
// asked for again: a frame whose server now refuses, or whose document was empty, is left out of the archive (never
// a stand-in byte), and the saved page still shows, its frame empty.
TEST_F(SavedPageEndToEnd, AFrameIsSavedWithTheDocumentItShowed) {
    enum class Frame { OwnSite, OwnSiteShownByBack, AnotherSite, ServerNowRefuses, EmptyDocument };
    for (Frame frame : {Frame::OwnSite, Frame::OwnSiteShownByBack, Frame::AnotherSite, Frame::ServerNowRefuses,
                        Frame::EmptyDocument}) {
        SCOPED_TRACE(static_cast<int>(frame));
        test::LoopbackHttpServer server;
        const std::string document =
            frame == Frame::EmptyDocument
                ? ""
                : "<html><body style='margin:0;background:rgb(0,160,0)'><p id='f'>In the frame</p></body></html>";
        auto served = std::make_shared<std::atomic<int>>(0);
        server.server().Get("/frame.html", [document, frame, served](const httplib::Request&, httplib::Response& res) {
            if (++*served > 1 && frame == Frame::ServerNowRefuses) {
                res.status = 410;
                return;
            }
            res.set_content(document, "text/html");
        });
        // Its own site's frame by a relative address, another's by its full one.
        const std::string frameURL = frame == Frame::AnotherSite
                                         ? "http://localhost:" + std::to_string(server.port()) + "/frame.html"
                                         : server.url("/frame.html");
        server.serve("/framed", "<html><body style='margin:0'><p id='t'>Around the frame</p><iframe src='" +
                                    (frame == Frame::AnotherSite ? frameURL : "frame.html") +
                                    "' style='border:0;position:absolute;left:0;top:100px;width:400px;"
                                    "height:200px'></iframe></body></html>");
        server.serve("/elsewhere", "<html><body>Elsewhere</body></html>");
        const std::string url = server.url("/framed");
        tabs_->newTabWithURL(url);
        waitForPage(url);
        if (frame == Frame::OwnSiteShownByBack) {
            tabs_->getCurrentTab()->launchURL(server.url("/elsewhere"));
            waitForPage(server.url("/elsewhere"));
            stopped_.clear();
            tabs_->getCurrentTab()->webView().goBack();
            waitForPage(url);
        }
        // The frame's green, as the engine draws it.
        auto frameShows = [&] {
            auto p = pixel(200, 200);
            return p[0] < 60 && p[1] > 120 && p[2] < 60;
        };
        ASSERT_EQ(matches("In the frame"), document.empty() ? 0u : 1u);
        ASSERT_EQ(frameShows(), !document.empty());

        SavedPage item;
        item.setName("Framed");
        item.setPath(url);
        auto archive = saveShownPage(item);
        ASSERT_TRUE(archive);
        std::map<std::string, std::string> stored;
        for (const auto& r : archive->subresources) stored[r.url] = std::string(r.data.begin(), r.data.end());
        const bool kept = frame != Frame::ServerNowRefuses && frame != Frame::EmptyDocument;
        std::map<std::string, std::string> expected;
        if (kept) expected[frameURL] = document;
        EXPECT_EQ(stored, expected);

        // Offline: nothing is asked of the server, and the frame shows what was saved of it.
        server.forget();
        tabs_->newTabWithURL(std::nullopt);
        tabs_->getCurrentTab()->loadSavedPage(item.savedPageID());
        waitForPage(SavedPageLoader::archiveURL(item.savedPageID(), url));
        EXPECT_EQ(script("document.getElementById('t').textContent"), "Around the frame");
        EXPECT_EQ(matches("In the frame"), kept ? 1u : 0u);
        EXPECT_EQ(frameShows(), kept);
        EXPECT_TRUE(server.seen().empty());
    }
}

// An earlier release stored the page's HTML as UTF-16 with its pictures beside it. It shows with its picture, and
// once: the engine writes the home's "/./" out of the address under which the browser loads it, and that load is
// still the page's own, not a new opening of the file to load again.
TEST_F(SavedPageEndToEnd, AStoredHtmlPageShowsOnceWhateverTheSpellingOfItsHome) {
    ASSERT_NE(home_->path().string().find("/./"), std::string::npos);
    SavedPage item;
    item.setName("Old");
    item.setPath("http://127.0.0.1:9/old.html");
    ASSERT_TRUE(item.add());
    ASSERT_EQ(item.type(), SavedPage::kPending);
    const std::u16string page = u"<html><head><title>Old page</title></head><body style='margin:0'><p id='t'>Kept "
                                u"caf\u00e9</p><img src=\"http://[QUIVEN/PATH]1.svg\"></body></html>";
    std::string bytes = "\xFF\xFE";
    for (char16_t u : page) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    test::writeFile(item.fileSavePath(), bytes);
    test::writeFile(item.createDirectoryForFile() / "img_1.svg",
                    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect width='100' "
                    "height='100' fill='rgb(255,0,0)'/></svg>");

    tabs_->newTabWithURL(std::nullopt);
    stopped_.clear();
    tabs_->getCurrentTab()->loadSavedPage(item.savedPageID());
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            auto* tab = tabs_->getCurrentTab();
            return tab && !tab->isLoading() && tab->webView().title() == "Old page" && !stopped_.empty();
        },
        kPageTimeout))
        << stopped_.size() << " loads ended";
    EXPECT_EQ(script("document.getElementById('t').textContent"), "Kept caf\xC3\xA9");
    EXPECT_EQ(imageWidths(), "100");
    EXPECT_EQ(stopped_.size(), 1u);
}

// A stored HTML page (the only kind of page made from a string that can reach a site: its script holds a socket to a
// trusted one) whose site is no longer trusted: ended with its socket, and made again from its text, not left empty.
TEST_F(SavedPageEndToEnd, AStoredHtmlPageThatReachedASiteNoLongerTrustedIsMadeAgainFromItsText) {
    test::TempDir folder;
    test::SelfSignedCertificate certificate(folder.path());
    test::LoopbackHttpServer secure(certificate.certificate.string(), certificate.key.string());
    secure.serve("/secure", "<title>secure</title>");
    test::LiveSockets sockets;
    sockets.serve(secure.server(), "/live");
    // The certificate accepted for the session, as the browser does at the person's "Continue".
    {
        struct Ended : WebViewDelegate {
            std::optional<Error> failure;
            void didFailLoadWithError(WebView&, const Error& e) override { failure = e; }
        } ended;
        auto accepting = context_->createWebView();
        accepting->setDelegate(&ended);
        for (int attempt = 0; attempt < 5 && !(ended.failure && ended.failure->userInfo.contains("host")); ++attempt) {
            ended.failure.reset();
            accepting->loadRequest(URLRequest{secure.url("/secure"), {}});
            ASSERT_TRUE(MainQueue::runUntil([&] { return ended.failure.has_value(); }, kPageTimeout));
        }
        ASSERT_TRUE(accepting->allowCertificateForSite(secure.url("/")));
        accepting->setDelegate(nullptr);
    }

    SavedPage item;
    item.setName("Ticker");
    item.setPath("http://127.0.0.1:9/ticker.html");
    ASSERT_TRUE(item.add());
    const std::string socket = secure.url("/live").replace(0, 5, "wss");
    const std::u16string page = u"<html><head><title>Ticker</title></head><body><p id='t'>Kept caf\u00e9</p><script>"
                                u"new WebSocket('" + std::u16string(socket.begin(), socket.end()) +
                                u"');</script></body></html>";
    std::string bytes = "\xFF\xFE";
    for (char16_t u : page) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    test::writeFile(item.fileSavePath(), bytes);
    tabs_->newTabWithURL(std::nullopt);
    tabs_->getCurrentTab()->loadSavedPage(item.savedPageID());
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return tabs_->getCurrentTab()->webView().title() == "Ticker" && sockets.open() == 1; }, kPageTimeout));
    script("window.kept = 'kept'");

    std::optional<bool> refused;
    context_->withdrawCertificate(secure.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused.has_value() && sockets.open() == 0; }, kPageTimeout));
    EXPECT_TRUE(*refused);
    EXPECT_TRUE(MainQueue::runUntil(
        [&] {
            return tabs_->getCurrentTab()->webView().title() == "Ticker" && !tabs_->getCurrentTab()->isLoading() &&
                   script("window.kept") != "kept";
        },
        kPageTimeout))
        << "title \"" << tabs_->getCurrentTab()->webView().title() << "\"";
    EXPECT_EQ(script("document.getElementById('t') && document.getElementById('t').textContent"), "Kept caf\xC3\xA9");
    // Its new socket meets the refusal.
    EXPECT_EQ(sockets.opened(), 1);
}

}  // namespace
}  // namespace quiven
