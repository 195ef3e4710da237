// Request filtering end to end: the real engine under a virtual display, pages on 127.0.0.1, the filter table and
// the rules in the page processes. One context, window and view serve the whole program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "ShownWebView.h"
#include "SelfSignedCertificate.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "store/ui/AdBlockMod.h"
#include "store/AdFilter.h"
#include "store/DataBase.h"
#include "store/FilteredCache.h"

using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = quiven::test::kWait;

// A 2x2 PNG: the real images; substitutes are the 1x1 blank image.
const std::string& twoByTwoPng() {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00,
        0x03, 0x73, 0x42, 0x49, 0x54, 0x08, 0x08, 0x08, 0xdb, 0xe1, 0x4f, 0xe0, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44,
        0x41, 0x54, 0x08, 0x99, 0x63, 0x34, 0x4e, 0x3b, 0xc3, 0xc0, 0xc0, 0xc0, 0xc4, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
        0x00, 0x00, 0x10, 0x4d, 0x01, 0x69, 0xb2, 0x94, 0x12, 0xd3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44,
        0xae, 0x42, 0x60, 0x82};
    static const std::string bytes(reinterpret_cast<const char*>(png), sizeof png);
    return bytes;
}

struct Recorder : WebViewDelegate {
    std::vector<RequestReport> reports;
    int finished = 0, failed = 0;
    std::optional<Error> lastError;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error& e) override {
        ++failed;
        lastError = e;
    }
    void didReportRequest(WebView&, const RequestReport& r) override { reports.push_back(r); }
    const RequestReport* report(const std::string& fragment) const {
        for (const auto& r : reports)
            if (r.url.find(fragment) != std::string::npos) return &r;
        return nullptr;
    }
};

class FilteringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
        attachment_ = FilteredCache::attach(*context_).release();
        shown_ = new test::ShownWebView(*context_, 800, 600);
        view_ = &shown_->view();
    }
    static void TearDownTestSuite() {
        delete shown_;
        delete attachment_;
        delete context_;
    }

    void SetUp() override {
        ASSERT_FALSE(context_->extensionDirectory().empty()) << "the extension was not built next to the tests";
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setBool("enableAdBlock", true);
        defaults.setBool("displayImage", true);
        ASSERT_TRUE(AdFilter::resetFilters());
        FilteredCache::updateFilters();
        FilteredCache::resetCache();
        view_->setDelegate(&recorder_);
        NotificationCenter::defaultCenter().addObserver(this, FilteredCache::kCachedRequestNotification,
                                                        [this](const Notification&) { ++cachedRequests_; });

        server_.serve("/page", page_);
        server_.serve("/ads/show.js", "document.title = 'ad ran';", "text/javascript");
        server_.serve("/app.js", "window.appRan = 1;", "text/javascript");
        server_.serve("/ads/banner.png", twoByTwoPng(), "image/png");
        server_.serve("/content.png", twoByTwoPng(), "image/png");
        server_.server().Post("/ads/submit", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>submitted</title>", "text/html");
        });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        view_->setDelegate(nullptr);
        Recorder idle;
        view_->setDelegate(&idle);
        view_->loadRequest(URLRequest{"about:blank", {}});
        MainQueue::runUntil([&] { return idle.finished + idle.failed > 0; }, kTimeout);
        view_->setDelegate(nullptr);
    }

    void load(const std::string& url) {
        int ended = recorder_.finished + recorder_.failed;
        view_->loadRequest(URLRequest{url, {}});
        ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished + recorder_.failed > ended; }, kTimeout))
            << url;
    }
    // The first load of a site with a certificate nobody vouches for ends in its refusal. On a busy machine the
    // loopback server can drop the engine's handshake first: that failure names no certificate, and the load is
    // simply made again.
    void loadUntilCertificateRefused(const std::string& url) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            recorder_.lastError.reset();
            load(url);
            if (recorder_.lastError && recorder_.lastError->userInfo.contains("host")) return;
        }
        ADD_FAILURE() << "the certificate of " << url << " was never refused";
    }
    // A load that must succeed, made again when such a dropped handshake failed it, or when it reached the network
    // before the certificate's exception did (the two travel by different processes, and the engine says nothing
    // when the exception has arrived).
    void loadUntilLoaded(const std::string& url) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            recorder_.lastError.reset();
            const int failed = recorder_.failed;
            load(url);
            if (recorder_.failed == failed) return;
        }
        ADD_FAILURE() << url << " did not load: "
                      << (recorder_.lastError ? recorder_.lastError->description : std::string("no error"));
    }
    std::string evaluate(const std::string& script) {
        auto result = std::make_shared<std::optional<std::string>>();
        view_->evaluateJavaScript(script, [result](const std::string& r, const std::optional<Error>&) { *result = r; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return result->has_value(); }, kTimeout)) << script;
        return result->value_or("");
    }
    // Image sizes once every image of the page has settled.
    std::string imageWidth(const std::string& id) {
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return evaluate("Array.from(document.images).every(i => i.complete) ? 'y' : 'n'") == "y"; },
            kTimeout));
        return evaluate("document.getElementById('" + id + "').naturalWidth");
    }

    static WebContext* context_;
    static FilteredCache::Attachment* attachment_;
    static test::ShownWebView* shown_;
    static WebView* view_;
    const std::string page_ =
        "<title>start</title><script src='/ads/show.js'></script><script src='/app.js'></script>"
        "<img id=ad src='/ads/banner.png'><img id=ok src='/content.png'>";
    Recorder recorder_;
    int cachedRequests_ = 0;
    LoopbackHttpServer server_;
};

WebContext* FilteringTest::context_ = nullptr;
FilteredCache::Attachment* FilteringTest::attachment_ = nullptr;
test::ShownWebView* FilteringTest::shown_ = nullptr;
WebView* FilteringTest::view_ = nullptr;

// The default list blocks the page's ad script and ad image; they never reach the server, the image is the blank
// one, the other requests pass, and every request is counted for the progress bar.
TEST_F(FilteringTest, BlocksMatchingRequestsAndCountsEveryRequest) {
    load(server_.url("/page"));
    EXPECT_EQ(recorder_.failed, 0);
    EXPECT_EQ(imageWidth("ad"), "1");
    EXPECT_EQ(imageWidth("ok"), "2");
    EXPECT_EQ(evaluate("document.title"), "start") << "the ad script's substitute is a space";
    EXPECT_EQ(evaluate("String(window.appRan)"), "1");
    EXPECT_FALSE(server_.saw("/ads/show.js"));
    EXPECT_FALSE(server_.saw("/ads/banner.png"));
    EXPECT_TRUE(server_.saw("/app.js"));
    EXPECT_TRUE(server_.saw("/content.png"));

    const char* addresses[] = {"/page", "/ads/show.js", "/app.js", "/ads/banner.png", "/content.png"};
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            for (const char* a : addresses)
                if (!recorder_.report(a)) return false;
            return true;
        },
        kTimeout));
    EXPECT_EQ(recorder_.report("/ads/show.js")->outcome, RequestOutcome::Blocked);
    EXPECT_EQ(recorder_.report("/ads/banner.png")->outcome, RequestOutcome::Blocked);
    EXPECT_EQ(recorder_.report("/app.js")->outcome, RequestOutcome::Passed);
    // One "CachedRequest" for every request the page made.
    EXPECT_TRUE(MainQueue::runUntil([&] { return cachedRequests_ == static_cast<int>(recorder_.reports.size()); },
                                    kTimeout))
        << cachedRequests_ << " / " << recorder_.reports.size();
    EXPECT_GE(cachedRequests_, 5);

    // The typed-address check takes the same decision.
    EXPECT_TRUE(FilteredCache::shouldFilterURL(server_.url("/ads/show.js")));
    EXPECT_FALSE(FilteredCache::shouldFilterURL(server_.url("/page")));
}

// A secure page gets its substitutes too: the browser's own answers are not mixed content.
TEST_F(FilteringTest, SecurePagesAreFilteredAlike) {
    test::TempDir dir;
    test::SelfSignedCertificate certificate(dir.path());
    LoopbackHttpServer secure(certificate.certificate.string(), certificate.key.string());
    secure.serve("/page", page_);
    secure.serve("/ads/show.js", "document.title = 'ad ran';", "text/javascript");
    secure.serve("/app.js", "window.appRan = 1;", "text/javascript");
    secure.serve("/ads/banner.png", twoByTwoPng(), "image/png");
    secure.serve("/content.png", twoByTwoPng(), "image/png");
    loadUntilCertificateRefused(secure.url("/page"));
    ASSERT_TRUE(view_->allowCertificateForSite(secure.url("/")));
    loadUntilLoaded(secure.url("/page"));
    EXPECT_EQ(imageWidth("ad"), "1");
    EXPECT_EQ(imageWidth("ok"), "2");
    EXPECT_EQ(evaluate("document.title"), "start");
    EXPECT_EQ(evaluate("String(window.appRan)"), "1");
    EXPECT_FALSE(secure.saw("/ads/show.js"));
    EXPECT_FALSE(secure.saw("/ads/banner.png"));
}

// The substitutes carry their real type and length.
TEST_F(FilteringTest, SubstitutesHaveTheirRealTypeAndLength) {
    std::string css = test::readFile(Paths::resource(FilteredCache::kReadabilityResource));
    std::string jpeg = test::readFile(Paths::resource(FilteredCache::kBlankImageResource));
    struct Case {
        std::string name, type;
        size_t length;
    } cases[] = {{kBlockedSubstitute, "text/plain", 1},
                 {FilteredCache::kReadabilitySubstitute, "text/css", css.size()},
                 {kBlankImageSubstitute, "image/jpeg", jpeg.size()}};
    for (const auto& c : cases) {
        // The engine takes the document's type from the response.
        load(substituteURL(c.name));
        EXPECT_EQ(evaluate("document.contentType"), c.type) << c.name;
        std::string length = evaluate(
            "(() => { const x = new XMLHttpRequest(); x.open('GET', location.href, false); "
            "x.overrideMimeType('text/plain; charset=x-user-defined'); x.send(); return x.response.length; })()");
        EXPECT_EQ(length, std::to_string(c.length)) << c.name;
    }
}

// A blocked form post goes out, and is not counted.
TEST_F(FilteringTest, BlockedFormPostGoesOutUncounted) {
    server_.serve("/form", "<title>form</title><form method=post action='/ads/submit'><input name=q value=1></form>");
    load(server_.url("/form"));
    recorder_.reports.clear();
    int finished = recorder_.finished;
    evaluate("document.forms[0].submit(); 'sent'");
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
    EXPECT_EQ(evaluate("document.title"), "submitted");
    auto posts = server_.seen("/ads/submit");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    MainQueue::runFor(0.3);
    EXPECT_EQ(recorder_.report("/ads/submit"), nullptr);
}

// A filter added from a page is in force at once, for an image already shown too; a blank one is refused.
TEST_F(FilteringTest, FilterAddedFromThePageTakesEffectAtOnce) {
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto rowsBefore = AdFilter::getFilters().size();
    // The user sees the image first: it is in the engine's caches when it gets blocked.
    load(server_.url("/page"));
    ASSERT_EQ(imageWidth("ok"), "2");
    server_.forget();

    auto dialog = std::make_shared<AdBlockMod>("");
    root->presentModalViewController(dialog, false);
    dialog->didPressSaveButton();
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "Error: filter is blank");
    alerts[0]->clickButtonAtIndex(0);
    EXPECT_EQ(root->modalViewController(), dialog) << "the dialog stays";
    EXPECT_EQ(AdFilter::getFilters().size(), rowsBefore);

    dialog->filter()->setText("*/content.png*");
    dialog->didPressSaveButton();
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(AdFilter::getFilters().size(), rowsBefore + 1);

    load(server_.url("/page"));
    EXPECT_EQ(imageWidth("ok"), "1");
    EXPECT_FALSE(server_.saw("/content.png"));
    EXPECT_TRUE(FilteredCache::shouldFilterURL(server_.url("/content.png")));
    window->close();
}

// With images off every image is blank, blocking off or not; the readability style sheet is always local.
TEST_F(FilteringTest, ImagesOffAndTheLocalStyleSheet) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool("displayImage", false);
    defaults.setBool("enableAdBlock", false);
    FilteredCache::resetCache();
    server_.serve("/reading", std::string("<title>reading</title><link rel=stylesheet href='") +
                                  FilteredCache::kReadabilityStyleSheetURL + "'><img id=ok src='/content.png'>");
    load(server_.url("/reading"));
    EXPECT_EQ(imageWidth("ok"), "1");
    EXPECT_FALSE(server_.saw("/content.png"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return evaluate("getComputedStyle(document.body).backgroundColor") == "rgb(248, 246, 241)"; },
        kTimeout));

    // Blocking off: the ad script runs.
    load(server_.url("/page"));
    EXPECT_TRUE(server_.saw("/ads/show.js"));
    EXPECT_EQ(evaluate("document.title"), "ad ran");
    EXPECT_FALSE(FilteredCache::shouldFilterURL(server_.url("/ads/show.js")));
}

}  // namespace
