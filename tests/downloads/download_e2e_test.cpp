// End to end on the real engine: a link to a zip file on 127.0.0.1 is refused by the web view and handed to a
// download, the downloads screen shows it among the finished files, and unzip puts its files in a folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "DownloadTestSupport.h"
#include "common/BaseURL.h"
#include "downloads/DownloadViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "store/ZipArchive.h"

using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;

namespace {

// What the browser does with a response the page cannot show: it downloads it.
struct Browser : WebViewDelegate {
    // Each refused response is kept, whether or not it led to a download, so the test can wait for
    // the first one and check its MIME type.
    std::vector<RefusedResponse> refused;
    int finished = 0;
    void didRefuseResponse(WebView&, const RefusedResponse& r) override {
        refused.push_back(r);
        // Only a refusal of the main frame starts a download. Its name is taken from the refused
        // address, so "/files/bundle.zip" is saved as "bundle.zip" in Documents.
        if (r.mainFrame) FileDownload::createAndStartFileDownload(BaseURL::fileName(r.url), r.url);
    }
    // Counts finished loads. The test waits for the first one before clicking, because until the
    // page is in, the link with id "l" does not exist.
    void webViewDidFinishLoad(WebView&) override { ++finished; }
};

TEST_F(DownloadsTest, ALinkToAZipBecomesADownloadThatUnzips) {
    ASSERT_TRUE(Application::initToolkit());
    // The archive the server offers.
    TempDir source;
    test::writeFile(source.path() / "one.txt", "first file");
    test::writeFile(source.path() / "two.txt", "second file");
    const fs::path archive = source.path() / "bundle.zip";
    {
        ZipArchive zip;
        // The second entry sits under "docs/", so the unzip check below also covers an entry
        // inside a subfolder.
        ASSERT_TRUE(zip.CreateZipFile2(archive.string()));
        ASSERT_TRUE(zip.addFileToZip((source.path() / "one.txt").string(), "one.txt"));
        ASSERT_TRUE(zip.addFileToZip((source.path() / "two.txt").string(), "docs/two.txt"));
        ASSERT_TRUE(zip.CloseZipFile2());
    }
    LoopbackHttpServer server;
    server.serve("/files/bundle.zip", test::readFile(archive), "application/zip");
    server.serve("/", "<html><body><a id='l' href='/files/bundle.zip'>get it</a></body></html>");

    WebContext::Configuration configuration;
    // An ephemeral context keeps the engine's data out of the fresh home the fixture sets up.
    configuration.ephemeral = true;
    WebContext context(configuration);
    auto view = context.createWebView();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 800, 600);
    gtk_window_set_child(window, view->nativeWidget());
    gtk_window_present(window);
    Browser browser;
    view->setDelegate(&browser);

    view->loadRequest(URLRequest{server.url("/"), {}});
    ASSERT_TRUE(MainQueue::runUntil([&] { return browser.finished > 0; }, kWait));
    // The script's result is ignored; the effect of the click is seen only through the delegate's
    // refusal callback.
    view->evaluateJavaScript("document.getElementById('l').click()", [](const std::string&, const std::optional<Error>&) {});
    ASSERT_TRUE(MainQueue::runUntil([&] { return !browser.refused.empty(); }, kWait));
    EXPECT_EQ(browser.refused.front().mimeType, "application/zip");
    // The download runs on its own, so the test polls for the saved file and then compares it byte
    // for byte with the served archive.
    ASSERT_TRUE(MainQueue::runUntil([&] { return fs::exists(documents() / "bundle.zip"); }, kWait));
    EXPECT_EQ(test::readFile(documents() / "bundle.zip"), test::readFile(archive));

    // The downloads screen lists it as finished, and unzips it.
    auto screen = std::make_shared<DownloadViewController>();
    auto nav = std::make_shared<NavigationController>(screen);
    auto uiWindow = std::make_shared<Window>(Rect{0, 0, 480, 640});
    uiWindow->setRootViewController(nav);
    uiWindow->makeKeyAndVisible();
    screen->viewWillAppear(false);
    auto& table = *screen->tableView();
    // Section 0 (pending) is empty because the download has already finished; section 1 lists the
    // finished file.
    EXPECT_EQ(table.numberOfRowsInSection(0), 0u);
    ASSERT_EQ(table.numberOfRowsInSection(1), 1u);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->text, "bundle.zip");
    table.tapRowAtIndexPath({1, 0});
    ASSERT_TRUE(screen->currentAlert());
    screen->currentAlert()->clickButtonAtIndex(0);  // "Unzip"
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen->completedExtractions() == 1; }, 30));
    // The files come out two levels down, in bundle/bundle, both named after the archive without
    // its extension.
    EXPECT_EQ(test::readFile(documents() / "bundle/bundle/one.txt"), "first file");
    EXPECT_EQ(test::readFile(documents() / "bundle/bundle/docs/two.txt"), "second file");
    // Row 0 now names the folder "bundle", which sorts before "bundle.zip".
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->text, "bundle");

    // The delegate is cleared before the view is dropped, so the view no longer points at browser,
    // which lives only until the end of this test.
    view->setDelegate(nullptr);
    view.reset();
    gtk_window_destroy(window);
}

}  // namespace
