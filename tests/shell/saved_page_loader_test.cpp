// Saving pages with the HTTP library against servers on 127.0.0.1, and what the archive scheme answers.
#include "shell/SavedPageLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/ViewSourceViewController.h"
#include "store/AdFilter.h"
#include "store/DataBase.h"
#include "store/FilteredCache.h"
#include "store/WebArchive.h"

namespace quiven {
namespace {

using testing::ElementsAre;
using testing::FloatEq;

// Fixture for saving with the HTTP library: each test gets a fresh home and one loopback server
// with fixed routes; item() adds a record to save into, and save() drives storeCurrentWebPage to
// its end and returns the progress steps it reported.
class SavedPageLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        // Called here and again in TearDown, around the swap of homes, so no statement prepared
        // against one home's database is used in the next.
        DataBase::finalizeStatements();
        // Items' folders in a home whose path holds "sp_", blanks, a letter beyond ASCII and "/./".
        home_ = std::make_unique<test::ScopedHome>(test::kOddFolder / "home");
        // TearDown sets the fetcher back to null, so each test starts and ends without another
        // test's fetcher in place.
        SavedPageLoader::installFetcher();
        server_.serve("/page", "<html><body>page</body></html>");
        server_.serve("/style.css", "p { color: rgb(0, 128, 0) }", "text/css; charset=utf-8");
        server_.serve("/a.png", "PNG-A", "image/png");
        // The archive test expects image/gif for this address, which can only have come from the
        // server's reply.
        server_.serve("/b", "GIF-B", "image/gif");  // no extension: only the server knows the type
        server_.serve("/app.js", "var x;", "application/javascript");
        // An empty body with an image type; the archive test expects it counted in progress but
        // left out of the archive.
        server_.serve("/empty", "", "image/png");
        server_.serve("/doc.txt", "plain words", "text/plain");
        // Every /report address gets these PDF bytes and type, whatever its query, so the
        // PDF-or-text test varies only the address.
        server_.serve("/report", "%PDF-1.4 fake", "application/pdf");
    }
    void TearDown() override {
        // The fetcher is cleared before the home goes, mirroring SetUp's order in reverse.
        SavedPage::setFetcher(nullptr);
        DataBase::finalizeStatements();
        home_.reset();
    }
    // Adds a record named "saved" with the given path and type; a failed add fails the test
    // through EXPECT but the record is still returned.
    static SavedPage item(const std::string& path, int type = SavedPage::kPending) {
        SavedPage p;
        p.setName("saved");
        p.setPath(path);
        p.setType(type);
        EXPECT_TRUE(p.add());
        return p;
    }
    // Saves and waits for the end; the progress steps seen on the way.
    static std::vector<float> save(const SavedPage& p, const std::optional<std::string>& source,
                                   const std::string& resources, SavedPage::HeldResources held = {}) {
        // Held by shared_ptr and captured by value, so a callback that runs after save has
        // returned, as on a timeout, still writes to live storage.
        auto progress = std::make_shared<std::vector<float>>();
        auto ended = std::make_shared<int>(0);
        p.storeCurrentWebPage(source, resources,
                              {[progress](float f) {
                                   // Both callbacks are required to arrive on the main thread, not
                                   // on the thread that fetched.
                                   EXPECT_TRUE(MainQueue::isMainThread());
                                   progress->push_back(f);
                               },
                               [ended] {
                                   EXPECT_TRUE(MainQueue::isMainThread());
                                   ++*ended;
                               }},
                              std::move(held));
        // After the end, the queue runs a moment longer so that a second end call would still be
        // counted and caught by the check for exactly one.
        EXPECT_TRUE(MainQueue::runUntil([&] { return *ended > 0; }, 20));
        MainQueue::runFor(0.05);
        EXPECT_EQ(*ended, 1);
        return *progress;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Copies the bytes of Data into a string one for one, for comparing archived bodies as text.
    static std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

    std::unique_ptr<test::ScopedHome> home_;
    test::LoopbackHttpServer server_;
};

TEST_F(SavedPageLoaderTest, AnArchiveHoldsEveryResourceWithTheTypeItCameWith) {
    auto page = item(server_.url("/page"));
    std::string resources;
    // Each address is preceded by "[[CHUNK]]", so the list begins with the separator and has six
    // entries.
    for (const char* path : {"/a.png", "/b", "/style.css", "/app.js", "/missing.png", "/empty"})
        resources += "[[CHUNK]]" + server_.url(path);
    auto progress = save(page, "<html><body>caf\xC3\xA9</body></html>", resources);
    // Six resources plus the page make seven steps, each reported as done/7: after the third
    // resource 4/7, ending at 1. The missing and empty ones still take a step.
    EXPECT_THAT(progress, ElementsAre(FloatEq(1.f / 7), FloatEq(2.f / 7), FloatEq(3.f / 7), FloatEq(4.f / 7),
                                      FloatEq(5.f / 7), FloatEq(6.f / 7), FloatEq(1.f)));

    auto stored = SavedPage::getFileDownloadData(page.savedPageID());
    EXPECT_EQ(stored->type(), SavedPage::kWebArchive);
    auto file = stored->fileSavePath();
    EXPECT_EQ(file.filename(), "page.webarchive");
    // "bplist00" opens the binary property list format the archive is written in.
    EXPECT_EQ(read(file).substr(0, 8), "bplist00");
    auto archive = WebArchive::readFile(file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->mainResource.url, server_.url("/page"));
    EXPECT_EQ(archive->mainResource.mimeType, "text/html");
    // The source's bytes hold "é" as UTF-8, and the main resource is marked with that encoding.
    EXPECT_EQ(archive->mainResource.textEncodingName, "utf-8");
    EXPECT_EQ(text(archive->mainResource.data), "<html><body>caf\xC3\xA9</body></html>");
    std::vector<std::string> got;
    for (const auto& r : archive->subresources) got.push_back(r.url + " " + r.mimeType + " " + text(r.data));
    // A failed fetch and an empty body are left out.
    EXPECT_THAT(got, ElementsAre(server_.url("/a.png") + " image/png PNG-A", server_.url("/b") + " image/gif GIF-B",
                                 server_.url("/style.css") + " text/css p { color: rgb(0, 128, 0) }",
                                 server_.url("/app.js") + " application/javascript var x;"));
}

// What the page holds (the engine's copy of what it showed) is stored as it is and never asked of the server
// again, which may give it no more; the rest is fetched.
TEST_F(SavedPageLoaderTest, ResourcesThePageHoldsAreStoredWithoutAskingTheServer) {
    auto page = item(server_.url("/page"));
    // Maps an address to the bytes and type the page already holds; /once.webp has no route on the
    // server at all.
    SavedPage::HeldResources held;
    held[server_.url("/a.png")] = {{'s', 'h', 'o', 'w', 'n'}, "image/png"};
    held[server_.url("/once.webp")] = {{'o', 'n', 'c', 'e'}, "image/webp"};
    std::string resources;
    // /a.png is listed twice; the archive holds it once, in the order of first appearance.
    for (const char* path : {"/a.png", "/once.webp", "/b", "/a.png"}) resources += "[[CHUNK]]" + server_.url(path);
    save(page, "<html></html>", resources, std::move(held));
    auto archive = WebArchive::readFile(SavedPage::getFileDownloadData(page.savedPageID())->fileSavePath());
    ASSERT_TRUE(archive);
    std::vector<std::string> got;
    for (const auto& r : archive->subresources) got.push_back(r.url + " " + r.mimeType + " " + text(r.data));
    EXPECT_THAT(got, ElementsAre(server_.url("/a.png") + " image/png shown",
                                 server_.url("/once.webp") + " image/webp once",
                                 server_.url("/b") + " image/gif GIF-B"));
    // The server never saw either held address, so both bodies came from the map, not from a
    // fetch.
    EXPECT_FALSE(server_.saw("/a.png"));
    EXPECT_FALSE(server_.saw("/once.webp"));
    EXPECT_EQ(server_.seen("/b").size(), 1u);
}

// Every fetch the browser makes for a page goes through the page's own filter: what the filter answers in the page
// (an address one of the person's filters blocks, any picture while pictures are off) is not asked of its server, by
// the saving's fetcher, the tab's icon or the source fetched again, at the first address or at any redirect; the rest
// is.
TEST_F(SavedPageLoaderTest, TheBrowsersFetchesForAPageAskNothingItsFilterAnswers) {
    server_.serve("/ads/banner.png", "AD", "image/png");
    server_.serve("/ads/frame", "<html>ad</html>");
    server_.serve("/ads/icon.ico", "ICO", "image/x-icon");
    // Three redirects: /favicon.ico leads into /ads/, /hop reaches it through two hops, and
    // /to-picture ends at a picture.
    for (const auto& [from, to] : {std::pair{"/favicon.ico", "/ads/icon.ico"}, std::pair{"/hop", "/favicon.ico"},
                                   std::pair{"/to-picture", "/a.png"}})
        server_.server().Get(from, [to](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", to);
        });
    AdFilter filter("*/ads/*");
    ASSERT_TRUE(filter.addFilter());
    // Three fetch paths, each reporting only whether it got something back.
    const struct {
        const char* name;
        std::function<bool(const std::string&)> fetched;
    } fetchers[] = {
        {"saving", [](const std::string& url) { return SavedPageLoader::fetch(url).has_value(); }},
        {"icon", [](const std::string& url) { return QuivenBrowserAppDelegate::fetchIcon(url).has_value(); }},
        {"source", [](const std::string& url) { return ViewSourceViewController::fetchSource({url, {}}).has_value(); }},
    };
    const struct {
        const char* path;
        bool adBlock, pictures, fetched;
        // When set, the server is checked for this final address rather than the one asked for.
        // For /hop: /hop, then /favicon.ico, then /ads/icon.ico, which the filter blocks, so
        // nothing is fetched and /ads/icon.ico is never seen.
        const char* last = nullptr;  // where its redirects lead
    } cases[] = {
        {"/ads/banner.png", true, true, false}, {"/ads/frame", true, true, false}, {"/a.png", true, true, true},
        {"/page", true, true, true},            {"/ads/frame", false, true, true}, {"/a.png", true, false, false},
        {"/page", true, false, true},
        {"/favicon.ico", true, true, false, "/ads/icon.ico"},
        {"/hop", true, true, false, "/ads/icon.ico"},
        {"/favicon.ico", false, true, true, "/ads/icon.ico"},
        {"/to-picture", true, false, false, "/a.png"},
    };
    auto& defaults = UserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        defaults.setBool("enableAdBlock", c.adBlock);
        defaults.setBool("displayImage", c.pictures);
        // Rebuilds the filters after the two settings change, so each case is judged by its own
        // settings.
        FilteredCache::updateFilters();
        for (const auto& f : fetchers) {
            // Clears the server's record before each fetcher, so saw() reflects that fetcher
            // alone.
            server_.forget();
            EXPECT_EQ(f.fetched(server_.url(c.path)), c.fetched) << f.name << " " << c.path << " " << c.adBlock;
            EXPECT_EQ(server_.saw(c.last ? c.last : c.path), c.fetched) << f.name << " " << c.path << " " << c.adBlock;
        }
    }
    // Turns ad blocking off and pictures back on and rebuilds the filters, so the last case's
    // settings do not remain in force.
    defaults.setBool("enableAdBlock", false);
    defaults.setBool("displayImage", true);
    FilteredCache::updateFilters();
}

TEST_F(SavedPageLoaderTest, APageWithoutResourcesIsOneStep) {
    auto page = item(server_.url("/page"));
    // An empty resource list leaves only the page's own step, reported as 1.
    EXPECT_THAT(save(page, "<html></html>", ""), ElementsAre(FloatEq(1.f)));
    auto archive = WebArchive::readFile(SavedPage::getFileDownloadData(page.savedPageID())->fileSavePath());
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->subresources.empty());
}

// With no source, nothing is reported as progress; the address is fetched again and stored as a
// PDF or as text.
TEST_F(SavedPageLoaderTest, APageWithoutSourceIsFetchedAgainAsPdfOrText) {
    struct Case {
        std::string path;
        int type;
        const char* file;
        const char* contents;
    } cases[] = {
        {"/report?name=x.pdf", SavedPage::kPDF, "page.pdf", "%PDF-1.4 fake"},
        {"/doc.txt", SavedPage::kText, "page.txt", "plain words"},
        {"/report?name=X.PDF", SavedPage::kText, "page.txt", "%PDF-1.4 fake"},
    };
    for (const auto& c : cases) {
        auto page = item(server_.url(c.path));
        EXPECT_TRUE(save(page, std::nullopt, "").empty());
        auto stored = SavedPage::getFileDownloadData(page.savedPageID());
        EXPECT_EQ(stored->type(), c.type) << c.path;
        EXPECT_EQ(stored->fileSavePath().filename(), c.file) << c.path;
        EXPECT_EQ(read(stored->fileSavePath()), c.contents) << c.path;
    }
    // A failed fetch writes nothing, and the sheet still goes.
    auto gone = item(server_.url("/missing.pdf"));
    // Given an empty source, the item is still typed kPDF from its address, but the missing path
    // leaves no page.pdf, and the end callback still runs.
    save(gone, "", "");
    auto stored = SavedPage::getFileDownloadData(gone.savedPageID());
    EXPECT_EQ(stored->type(), SavedPage::kPDF);
    EXPECT_FALSE(std::filesystem::exists(stored->createDirectoryForFile() / "page.pdf"));
}

TEST_F(SavedPageLoaderTest, ArchiveAddressesMapBackToTheSavedOnes) {
    struct Case {
        const char* saved;
    } cases[] = {{"http://127.0.0.1:8080/dir/page.html?q=1&r=2"}, {"https://example.test/"}, {"http://h"},
                 {"http://h:1/a/b/c.png"}};
    for (const auto& c : cases) {
        std::string local = SavedPageLoader::archiveURL(42, c.saved);
        EXPECT_EQ(local.rfind("quiven-saved://42-", 0), 0u) << local;
        auto back = SavedPageLoader::savedURL(local);
        ASSERT_TRUE(back) << local;
        EXPECT_EQ(back->first, 42);
        std::string expected = c.saved;
        if (expected == "http://h") expected += "/";
        EXPECT_EQ(back->second, expected);
    }
    // Each of these is either another scheme or a malformed archive address, and none maps back.
    for (const char* bad : {"http://127.0.0.1/", "quiven-saved://x-00/", "quiven-saved://1-zz/", "quiven-saved://-/",
                            "quiven-saved://1-abc/"})
        EXPECT_EQ(SavedPageLoader::savedURL(bad), std::nullopt) << bad;
}

TEST_F(SavedPageLoaderTest, TheSchemeServesArchivedBytesWithLocalAddresses) {
    auto page = item(server_.url("/page"));
    // An absolute style sheet, a relative picture, an archived absolute picture and an absolute
    // address that is not in the archive.
    std::string html = "<html><head><link rel='stylesheet' href='" + server_.url("/style.css") +
                       "'></head><body><img src='a.png'><img src='" + server_.url("/b") +
                       "'><img src='http://127.0.0.1:1/elsewhere.png'></body></html>";
    save(page, html, "[[CHUNK]]" + server_.url("/a.png") + "[[CHUNK]]" + server_.url("/b") + "[[CHUNK]]" +
                         server_.url("/style.css"));
    int id = page.savedPageID();

    auto main = SavedPageLoader::serve(SavedPageLoader::archiveURL(id, server_.url("/page")));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->mimeType, "text/html");
    EXPECT_NE(main->bytes.find("href='" + SavedPageLoader::archiveURL(id, server_.url("/style.css")) + "'"),
              std::string::npos);
    EXPECT_NE(main->bytes.find("<img src='a.png'>"), std::string::npos);  // relative stays relative
    EXPECT_NE(main->bytes.find(SavedPageLoader::archiveURL(id, server_.url("/b"))), std::string::npos);
    EXPECT_NE(main->bytes.find("http://127.0.0.1:1/elsewhere.png"), std::string::npos);  // not archived

    auto image = SavedPageLoader::serve(SavedPageLoader::archiveURL(id, server_.url("/b")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mimeType, "image/gif");
    EXPECT_EQ(image->bytes, "GIF-B");
    // A "#top" fragment does not stop the lookup from finding the style sheet.
    auto css = SavedPageLoader::serve(SavedPageLoader::archiveURL(id, server_.url("/style.css")) + "#top");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->mimeType, "text/css");

    // An address not archived, an id with no item, and an item of another type with the same saved
    // path all get nothing.
    EXPECT_EQ(SavedPageLoader::serve(SavedPageLoader::archiveURL(id, server_.url("/nothing.png"))), std::nullopt);
    EXPECT_EQ(SavedPageLoader::serve(SavedPageLoader::archiveURL(id + 1, server_.url("/page"))), std::nullopt);
    // Another item's address never reaches this archive.
    auto other = item(server_.url("/page"), SavedPage::kHTMLOnly);
    EXPECT_EQ(SavedPageLoader::serve(SavedPageLoader::archiveURL(other.savedPageID(), server_.url("/page"))),
              std::nullopt);
}

TEST_F(SavedPageLoaderTest, EachArchivedAddressIsRewrittenOnceByTheLongestThatStartsThere) {
    // The archive is written by hand below instead of through save(), to control its exact bytes.
    auto page = item("http://h.test/page", SavedPage::kWebArchive);
    const int id = page.savedPageID();
    // The query's own value contains a as a substring, to show that text already rewritten is not
    // scanned again.
    const std::string a = "http://h.test/a", png = "http://h.test/a.png", query = "http://h.test/q?x=1&y=" + a;
    WebArchive archive;
    archive.mainResource.url = page.path();
    archive.mainResource.mimeType = "text/html";
    const std::string html = "[" + png + "][" + a + "][" + png + "x]" + a + a + "[http://h.test/q?x=1&amp;y=" + a +
                             "][xhttp://h.test/a][http://h.test/b][" + page.path() + "]http://h.test/";
    archive.mainResource.data.assign(html.begin(), html.end());
    for (const std::string& url : {a, png, query, std::string("h.test/relative")}) {
        WebArchiveResource r;
        r.url = url;
        r.mimeType = "text/css";
        r.data = {'x', ':', '/', '/', 'y'};
        archive.subresources.push_back(r);
    }
    // Written to the path the loader reads for this item's type, next to its record.
    ASSERT_TRUE(archive.writeFile(page.createDirectoryForFileNew() / page.fileName()));

    // Local addresses all use this item's id.
    auto local = [&](const std::string& url) { return SavedPageLoader::archiveURL(id, url); };
    auto main = SavedPageLoader::serve(local(page.path()));
    ASSERT_TRUE(main);
    // A shorter address never cuts a longer one, adjacent ones are both rewritten, "&" may be escaped, what was
    // written is not read again (the query's own address stays inside it), and an address within a longer word of
    // letters is still one.
    EXPECT_EQ(main->bytes, "[" + local(png) + "][" + local(a) + "][" + local(png) + "x]" + local(a) + local(a) + "[" +
                               local(query) + "][x" + local(a) + "][http://h.test/b][" + local(page.path()) +
                               "]http://h.test/");
    // A style sheet without any archived address is served as it is.
    auto css = SavedPageLoader::serve(local(a));
    ASSERT_TRUE(css);
    EXPECT_EQ(css->bytes, "x://y");
}

}  // namespace
}  // namespace quiven
