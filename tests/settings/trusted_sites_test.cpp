// Removing a trusted site in the settings, against the real engine: when the engine cannot be made to refuse the
// site's secure sockets, the person removing it is told.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "SettingsTest.h"
#include "ShownWebView.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/web/WebContext.h"
#include "settings/StoredDataViewers.h"
#include "store/AllowedDomains.h"

namespace trusted_sites_test {
using namespace quiven;
using namespace quiven::test;

namespace {

constexpr double kTimeout = quiven::test::kWait;

struct Loads : WebViewDelegate {
    std::vector<Error> failures;
    int ended = 0;
    void webViewDidFinishLoad(WebView&) override { ++ended; }
    void didFailLoadWithError(WebView&, const Error& e) override {
        failures.push_back(e);
        ++ended;
    }
};

class TrustedSitesTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = std::make_unique<WebContext>(configuration);
        shown_ = std::make_unique<ShownWebView>(*context_, 640, 480);
        shown_->view().setDelegate(&loads_);
        host_.engine = context_.get();
    }
    void TearDown() override {
        host_.engine = nullptr;
        shown_->view().setDelegate(nullptr);
        shown_.reset();
        context_.reset();
        SettingsTest::TearDown();
    }
    // Accepts the certificate the engine refuses for the host's page, as "Continue" does (a dropped handshake names
    // no host: loaded again).
    bool accept(const std::string& url) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            loads_.failures.clear();
            const int ended = loads_.ended;
            shown_->view().loadRequest(URLRequest{url, {}});
            if (!MainQueue::runUntil([&] { return loads_.ended > ended; }, kTimeout)) return false;
            if (!loads_.failures.empty() && loads_.failures[0].userInfo.contains("host")) break;
        }
        return shown_->view().allowCertificateForSite(url);
    }

    TempDir dir_;
    SelfSignedCertificate certificate_{dir_.path()};
    LoopbackHttpServer secure_{certificate_.certificate.string(), certificate_.key.string()};
    std::unique_ptr<WebContext> context_;
    std::unique_ptr<ShownWebView> shown_;
    Loads loads_;
};

// Removing the site by its row, or every site with "Clear": the person is told either way.
struct Removal {
    const char* name;
    bool all;
    const char* sites;  // as the message names them (none: the site's key)
    friend void PrintTo(const Removal& removal, std::ostream* out) { *out << removal.name; }
};

class TrustedSitesRemovalTest : public TrustedSitesTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(TrustedSitesRemovalTest, RemovingASiteWhoseSocketsCannotBeRefusedSaysSo) {
    ASSERT_TRUE(accept(secure_.url("/page")));
    // The engine's folder of rule lists, made with the first one, takes no other from now on.
    std::filesystem::path folder;
    for (const auto& entry : std::filesystem::directory_iterator(Paths::tmp()))
        if (entry.path().filename().string().starts_with("socket-rules-")) folder = entry.path();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !std::filesystem::is_empty(folder); }, kTimeout));
    UnwritableFolder unwritable(folder);
    if (!unwritable.ok()) GTEST_SKIP() << unwritable.why();
    // Another site accepted now: its list fails at once, and again when the site is removed.
    LogCapture log;
    const std::string site = secure_.url("/page").replace(8, 9, "localhost");
    ASSERT_TRUE(accept(site));
    const std::string key = AllowedDomains::siteKey(site);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return log.contains("the socket rules for " + key.substr(8) + " do not compile"); }, kTimeout));
    ASSERT_TRUE(AllowedDomains::addDomain(site, std::string(64, 'c')));

    auto sites = std::make_shared<TrustedCertificateSettings>();
    sites->reload();
    ASSERT_EQ(sites->dataSourceArray().at(0).rows.size(), 1u);
    if (GetParam().all)
        sites->didPressClearButton();
    else
        sites->rowAt({0, 0}).remove();
    EXPECT_TRUE(AllowedDomains::getInitialDataToDisplay().empty());
    ASSERT_TRUE(MainQueue::runUntil([] { return !AlertView::visibleAlerts().empty(); }, kTimeout)) << "not told";
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Secure Sockets Not Blocked");
    EXPECT_EQ(alertMessages(),
              std::vector<std::string>{std::string("The browser could not block secure sockets (WebSockets) to ") +
                                       (GetParam().sites ? GetParam().sites : key) +
                                       ". Until it is started again, pages may still open them with the certificate "
                                       "accepted before."});
}

INSTANTIATE_TEST_SUITE_P(Ways, TrustedSitesRemovalTest,
                         ::testing::Values(Removal{"OneRow", false, nullptr},
                                           Removal{"Clear", true, "the sites that were trusted"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace trusted_sites_test
