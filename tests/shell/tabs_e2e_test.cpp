// Tabs on the real engine with pages served on 127.0.0.1: three tabs survive a restart with the same current tab,
// a visited page is in the history, and a site's text size survives a reload.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "TestSupport.h"
#include "platform/ui/AlertView.h"
#include "store/AllowedDomains.h"
#include "common/BaseURL.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"
#include "platform/web/WebContext.h"
#include "settings/FontSetting.h"
#include "shell/TabController.h"
#include "store/History.h"

namespace quiven {
namespace {

constexpr double kTimeout = quiven::test::kWait;

// Every tab's web view gets the container's full 800x600 rectangle at the origin, so the shown
// tab's frame has x equal to 0.
struct Delegate : TabControllerDelegate {
    Rect webViewFrameMake() override { return {0, 0, 800, 600}; }
};

class TabsEndToEnd : public test::UiTest {
protected:
    // Runs once for the whole suite, so every test shares one web context and one loopback server.
    // The /long page is tall enough to scroll to 200. The /links page holds a link with a blank
    // target. Each of /one, /two and /three has the title "Page <name>" and a paragraph with id
    // 't' that textHeight measures.
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
        server_ = new test::LoopbackHttpServer();
        server_->serve("/long", "<html><body><div style='height:5000px'>long</div></body></html>");
        server_->serve("/links", "<html><body><a id='blank' href='/two' target='_blank'>two</a></body></html>");
        for (const char* name : {"one", "two", "three"})
            server_->serve(std::string("/") + name,
                           std::string("<html><head><title>Page ") + name + "</title></head><body><p id='t'>" + name +
                               " text</p></body></html>");
    }
    // Deleted in the reverse order of their creation in SetUpTestSuite.
    static void TearDownTestSuite() {
        delete server_;
        delete context_;
    }
    void SetUp() override {
        container_ = std::make_shared<View>(Rect{0, 0, 800, 600});
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, 800, 600);
        gtk_window_set_child(window_, container_->widget());
        gtk_window_present(window_);
        // Records each web view whose load ended with "DidErrorOccur" set to "NO". A view may be
        // pushed more than once, and entries are never removed except by clearing stopped_.
        NotificationCenter::defaultCenter().addObserver(this, kLoadingStopped, [this](const Notification& n) {
            auto* webView = std::any_cast<WebViewController*>(n.object);
            if (n.userInfo["DidErrorOccur"].toString() == "NO") stopped_.push_back(webView);
            // As the main view controller does.
            if (tabs_ && webView->loadinRequestCount() == 0) tabs_->updateTitle(webView);
        });
        makeTabs();
    }
    void TearDown() override {
        // The observer is removed before the controller goes, so no load notification reaches the
        // callback while the tabs are being torn down.
        NotificationCenter::defaultCenter().removeObserver(this);
        tabs_.reset();
        gtk_window_set_child(window_, nullptr);
        gtk_window_destroy(window_);
    }
    void makeTabs() {
        // The factory captures nothing: it reads the static context_, so each new or restored tab
        // gets its web view from the same shared context.
        tabs_ = std::make_unique<TabController>(*container_, [] { return context_->createWebView(); }, &delegate_);
    }
    // Waits until the web view has reported a successful end of its load of that address.
    void waitForPage(WebViewController* webView, const std::string& url) {
        // All three conditions must hold at once. Any earlier successful stop of the same view
        // satisfies the first one, which is why tests clear stopped_ before they reload a page in
        // a view that has already loaded.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return std::find(stopped_.begin(), stopped_.end(), webView) != stopped_.end() &&
                       webView->webView().url() == url && !webView->isLoading();
            },
            kTimeout))
            << url;
    }
    // Turns the script's result string into a number with atof, so "200" gives 200.0. A
    // non-numeric result gives 0, and the callback's error is ignored.
    double evaluate(WebViewController* webView, const std::string& script) {
        std::string result;
        bool done = false;
        webView->webView().evaluateJavaScript(script, [&](const std::string& r, const std::optional<Error>&) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, kTimeout)) << script;
        return std::atof(result.c_str());
    }
    // Only meaningful on /one, /two and /three, the pages that carry the element with id 't'.
    double textHeight(WebViewController* webView) {
        return evaluate(webView, "document.getElementById('t').getBoundingClientRect().height");
    }
    // Builds the full loopback address, including the server's port, so the result can be compared
    // exactly with webView().url().
    std::string url(const char* path) { return server_->url(path); }

    static WebContext* context_;
    static test::LoopbackHttpServer* server_;
    std::shared_ptr<View> container_;
    GtkWindow* window_ = nullptr;
    Delegate delegate_;
    std::unique_ptr<TabController> tabs_;
    std::vector<WebViewController*> stopped_;
};

WebContext* TabsEndToEnd::context_ = nullptr;
test::LoopbackHttpServer* TabsEndToEnd::server_ = nullptr;

TEST_F(TabsEndToEnd, ThreeTabsComeBackAfterARestartWithTheSameCurrentTab) {
    const std::vector<std::string> pages = {url("/one"), url("/two"), url("/three")};
    for (const auto& page : pages) {
        tabs_->newTabWithURL(page);
        waitForPage(tabs_->getCurrentTab(), page);
    }
    // Makes the middle tab current before saving, so that a restored index of 1 shows the index
    // really came from the saved list.
    tabs_->switchTab(1);
    tabs_->saveTabPosition();

    // The restart: everything of the first session goes, a new one starts over the same settings.
    tabs_.reset();
    // The old web views are gone, and a new view may reuse a freed address. Clearing the list
    // keeps an old entry from satisfying waitForPage for a new view.
    stopped_.clear();
    // An empty container shows that destroying the controller took every web view out of it.
    ASSERT_TRUE(container_->subviews().empty());
    makeTabs();
    // The new controller is given its first tab before the restore, the same way a new session
    // starts.
    tabs_->newTabWithURL(std::nullopt);
    tabs_->reloadSavedTabs();
    ASSERT_EQ(tabs_->count(), 3u);
    EXPECT_EQ(tabs_->indexOfCurrentTab(), 1);
    for (size_t i = 0; i < pages.size(); ++i) waitForPage(tabs_->tabs()[i]->webViewController().get(), pages[i]);
    EXPECT_EQ(tabs_->getCurrentTab()->frame().x, 0);
    // Tabs that are not shown are parked at a negative x, out of the visible area.
    EXPECT_LT(tabs_->tabs()[0]->webViewController()->frame().x, 0);
    // The tab shows the title even when it follows the end of the load.
    EXPECT_TRUE(MainQueue::runUntil([&] { return tabs_->currentTab()->title() == "Page two"; }, kTimeout));
}

// Switching away and back leaves a page where the person scrolled it.
TEST_F(TabsEndToEnd, APageStaysWhereItWasScrolledAcrossTabSwitches) {
    tabs_->newTabWithURL(url("/long"));
    WebViewController* page = tabs_->getCurrentTab();
    waitForPage(page, url("/long"));
    // Scrolling to 200 is possible only because /long's div is 5000px tall. Each later round
    // checks that the offset is still exactly 200.
    evaluate(page, "window.scrollTo(0, 200)");
    ASSERT_EQ(evaluate(page, "window.scrollY"), 200);
    tabs_->newTabWithURL(url("/one"));
    waitForPage(tabs_->getCurrentTab(), url("/one"));
    // Three rounds catch an offset that survives one switch back but drifts on the next ones.
    for (int round = 0; round < 3; ++round) {
        tabs_->switchTab(0);
        ASSERT_EQ(tabs_->getCurrentTab(), page);
        EXPECT_EQ(evaluate(page, "window.scrollY"), 200) << "round " << round;
        tabs_->switchTab(1);
    }
}

TEST_F(TabsEndToEnd, AVisitedPageIsInTheHistory) {
    tabs_->newTabWithURL(url("/three"));
    waitForPage(tabs_->getCurrentTab(), url("/three"));
    bool found = false;
    // The history is searched by the host token, and then the exact address is matched.
    for (const auto& entry : History::getHistoryForToken("127.0.0.1"))
        if (entry.url() == url("/three")) found = true;
    EXPECT_TRUE(found);
}

TEST_F(TabsEndToEnd, ASitesTextSizeSurvivesAReload) {
    tabs_->newTabWithURL(url("/one"));
    WebViewController* webView = tabs_->getCurrentTab();
    waitForPage(webView, url("/one"));
    double normal = textHeight(webView);
    ASSERT_GT(normal, 0);

    // "Save Font for Site": the size shown is stored for the site.
    webView->increaseFont();
    ASSERT_EQ(webView->fontSizePercent(), 150);
    // Stores the size under the page's domain, as the "Save Font for Site" action does.
    ASSERT_TRUE(FontSetting::addFont(BaseURL::domain(webView->currentUrl()), webView->fontSizePercent()));

    // Clears stale successful stops so that the wait below sees the reload and not the first load.
    stopped_.clear();
    tabs_->lauchURLInCurrentTab(url("/one"));
    waitForPage(webView, url("/one"));
    EXPECT_EQ(webView->fontSizePercent(), 150);
    // 150 percent is a text zoom factor of 1.5. The height check below allows a margin down to 1.3
    // times the normal height.
    EXPECT_DOUBLE_EQ(webView->webView().textZoom(), 1.5);
    EXPECT_GT(textHeight(webView), normal * 1.3);
    FontSetting::deleteFont(BaseURL::domain(webView->currentUrl()));
}

TEST_F(TabsEndToEnd, PagesAskForNewTabsThroughTheBrowser) {
    std::vector<Notification> asked;
    // The observer is keyed by &asked and removed at the end, before asked goes out of scope.
    NotificationCenter::defaultCenter().addObserver(&asked, kLoadURL, [&](const Notification& n) { asked.push_back(n); });
    tabs_->newTabWithURL(url("/links"));
    WebViewController* webView = tabs_->getCurrentTab();
    waitForPage(webView, url("/links"));

    // window.open goes through the page script's rewrite and comes back as a complete address.
    webView->webView().evaluateJavaScript("window.open('/three')", nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !asked.empty(); }, kTimeout));
    // The relative '/three' comes back resolved against the page's server address.
    EXPECT_EQ(asked[0].userInfo["URL"].toString(), url("/three"));
    EXPECT_EQ(asked[0].userInfo["NewTab"].toInteger(), 1);

    // A link with a blank target is handed over as a request; the page itself stays.
    webView->webView().evaluateJavaScript("document.getElementById('blank').click()", nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return asked.size() > 1; }, kTimeout));
    // For a blank-target link, the request travels as a value under "REQUEST" and is turned back
    // into a request here.
    auto request = WebViewController::requestFromValue(asked[1].userInfo["REQUEST"]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, url("/two"));
    EXPECT_EQ(webView->webView().url(), url("/links"));
    NotificationCenter::defaultCenter().removeObserver(&asked);
}

// The SHA-256 of a PEM certificate's DER bytes, lower-case hex.
std::string fingerprintOf(const std::filesystem::path& pem) {
    FILE* f = std::fopen(pem.c_str(), "r");
    // A file that cannot be opened leaves x null, and then an empty string is returned.
    X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    // A SHA-256 digest has 32 bytes, so the hex string has 64 characters, which is what the test
    // checks.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    std::string hex;
    if (x && X509_digest(x, EVP_sha256(), md, &n)) {
        // Two hex digits plus the terminator.
        char b[3];
        for (unsigned i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%02x", md[i]);
            hex += b;
        }
    }
    X509_free(x);
    return hex;
}

TEST_F(TabsEndToEnd, AnAcceptedCertificateIsRememberedByItsFingerprint) {
    // The certificate and its key are written into the temporary directory, and the secure server
    // is started with them.
    test::TempDir dir;
    test::SelfSignedCertificate certificate(dir.path());
    test::LoopbackHttpServer secure(certificate.certificate.string(), certificate.key.string());
    secure.serve("/secret", "<html><head><title>Secret</title></head><body>secret</body></html>");
    const std::string page = secure.url("/secret");

    tabs_->newTabWithURL(page);
    WebViewController* webView = tabs_->getCurrentTab();
    ASSERT_TRUE(MainQueue::runUntil([] { return !AlertView::visibleAlerts().empty(); }, kTimeout));
    auto alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "This Connection is Untrusted");
    // Button 1 is the alert's accepting choice, so the load goes ahead and the page's fingerprint
    // is remembered.
    alert->clickButtonAtIndex(1);
    waitForPage(webView, page);
    // The title may follow the end of the load.
    EXPECT_TRUE(MainQueue::runUntil([&] { return webView->getTitle() == "Secret"; }, kTimeout));
    std::string fingerprint = fingerprintOf(certificate.certificate);
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_TRUE(AllowedDomains::domainAccepted(page, fingerprint));
    // The domain is accepted only for the certificate's own fingerprint and not for a different
    // one of the same length.
    EXPECT_FALSE(AllowedDomains::domainAccepted(page, std::string(64, '0')));
}

}  // namespace
}  // namespace quiven
