// "Clear All" and the single clears against the real stores: the history table, the HTTP library's cookie store,
// the engine's cookies, disk cache and local storage (a persistent session under a virtual display), the saved
// form fields with their keychain secrets, and the filtering cache's folder. One engine serves the whole program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "LoopbackHttpServer.h"
#include "ShownWebView.h"
#include "SettingsTest.h"
#include "TestSupport.h"
#include "http/CookieStorage.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebContext.h"
#include "settings/PrivacySettingsView.h"
#include "store/FilteredCache.h"
#include "store/FormFields.h"
#include "store/History.h"

using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;

namespace {

constexpr double kTimeout = quiven::test::kWait;
const std::string kMarker = "cache-marker-5f0c2a91";
const std::string kFormKey = "http://127.0.0.1/form.html";
const std::string kLoginKey = "HTAUTH:http://127.0.0.1:8080/private/";

struct Loads : WebViewDelegate {
    int ended = 0;
    void webViewDidFinishLoad(WebView&) override { ++ended; }
    void didFailLoadWithError(WebView&, const Error&) override { ++ended; }
};

// Whether any file under the folder holds the text (the engine's disk cache keeps small bodies in its records).
bool folderHolds(const fs::path& folder, const std::string& text) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

class PrivacyClearTest : public SettingsTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        WebContext::Configuration configuration;
        configuration.dataDirectory = folder_->path() / "data";
        configuration.cacheDirectory = folder_->path() / "cache";
        context_ = new WebContext(configuration);
        attachment_ = FilteredCache::attach(*context_).release();
        shown_ = new test::ShownWebView(*context_, 640, 480);
        view_ = &shown_->view();
    }
    static void TearDownTestSuite() {
        delete shown_;
        delete attachment_;
        delete context_;
        delete folder_;
    }

    void SetUp() override {
        SettingsTest::SetUp();
        host_.engine = context_;
        view_->setDelegate(&loads_);
        server_.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "visit=1; Max-Age=3600; Path=/");
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content("<html><head><title>page</title><script>localStorage.setItem('kept', 'yes');</script>"
                            "</head><body>" + kMarker + "</body></html>",
                            "text/html");
        });
        server_.serve("/read", "<html><head><script>document.title = localStorage.getItem('kept') || 'none';"
                               "</script></head><body></body></html>");
    }
    void TearDown() override {
        view_->setDelegate(nullptr);
        CookieStorage::sharedHTTPCookieStorage().deleteAllCookies();
        SettingsTest::TearDown();
    }

    void load(const std::string& path) {
        int before = loads_.ended;
        view_->loadRequest(URLRequest{server_.url(path), {}});
        ASSERT_TRUE(MainQueue::runUntil([&] { return loads_.ended > before; }, kTimeout)) << path;
    }
    std::vector<WebCookie> engineCookies() {
        std::optional<std::vector<WebCookie>> cookies;
        context_->getAllCookies([&](std::vector<WebCookie> list, bool) { cookies = std::move(list); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return cookies.has_value(); }, kTimeout));
        return cookies.value_or(std::vector<WebCookie>{});
    }
    // What the page finds in its local storage (its title; "none" when nothing is stored).
    std::string storedInPage() {
        load("/read");
        MainQueue::runUntil([] { return !view_->title().empty(); }, kTimeout);
        return view_->title();
    }
    static std::size_t historyRows() { return History::getHistoryLimit(100).size(); }

    // Everything "Clear All" clears, stored for real.
    void storeEverything() {
        load("/page");
        ASSERT_EQ(engineCookies().size(), 1u);
        ASSERT_TRUE(MainQueue::runUntil([] { return folderHolds(folder_->path() / "cache", kMarker); }, kTimeout))
            << "the page never reached the engine's disk cache";
        ASSERT_EQ(storedInPage(), "yes");
        History visit;
        visit.setUrl(server_.url("/page"));
        visit.setName("page");
        visit.addHistory();
        ASSERT_EQ(historyRows(), 1u);
        HttpCookie cookie;
        cookie.name = "download";
        cookie.value = "1";
        cookie.domain = "127.0.0.1";
        CookieStorage::sharedHTTPCookieStorage().setCookie(cookie);
        ASSERT_TRUE(FormFields::addField(kFormKey, "form value"));
        ASSERT_TRUE(FormFields::addField(kLoginKey, "alice{{CHUNK}}secret"));
        fs::create_directories(FilteredCache::cachePath());
        writeFile(FilteredCache::cachePath() / "entry", "cached");
    }
    static bool secretKept(const std::string& key) {
        return Keychain::shared().get(FormFields::kKeychainService, key).has_value();
    }

    // Presses "Clear All" and answers the question; with OK, waits for the closing message.
    std::string clearAll(PrivacySettingsView& page, long answer) {
        page.clearAllPressed();
        EXPECT_EQ(alertMessages(), std::vector<std::string>{"Delete all private data?"});
        AlertView::visibleAlerts().at(0)->clickButtonAtIndex(answer);
        if (answer == 0) return {};
        EXPECT_TRUE(MainQueue::runUntil([] { return !AlertView::visibleAlerts().empty(); }, kTimeout));
        auto messages = alertMessages();
        dismissAlerts();
        return messages.empty() ? std::string() : messages.front();
    }

    static TempDir* folder_;
    static WebContext* context_;
    static FilteredCache::Attachment* attachment_;
    static test::ShownWebView* shown_;
    static WebView* view_;
    LoopbackHttpServer server_;
    Loads loads_;
};

TempDir* PrivacyClearTest::folder_ = nullptr;
WebContext* PrivacyClearTest::context_ = nullptr;
FilteredCache::Attachment* PrivacyClearTest::attachment_ = nullptr;
test::ShownWebView* PrivacyClearTest::shown_ = nullptr;
WebView* PrivacyClearTest::view_ = nullptr;

}  // namespace

TEST_F(PrivacyClearTest, ClearAllEmptiesEveryStoreInItsOrderAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(storeEverything());
    auto page = std::make_shared<PrivacySettingsView>();
    page->reloadContent();

    // Cancelled, nothing goes.
    clearAll(*page, 0);
    EXPECT_EQ(historyRows(), 1u);
    EXPECT_EQ(engineCookies().size(), 1u);
    EXPECT_TRUE(secretKept(kLoginKey));

    // The service logins come after history, cookies and caches, and before the form fields.
    struct AtLogOut {
        std::size_t history = 99, httpCookies = 99, forms = 0;
        bool cached = true;
        std::optional<std::vector<WebCookie>> engineCookies;
    } atLogOut;
    host_.onLogOutOfAll = [&] {
        atLogOut.history = historyRows();
        atLogOut.httpCookies = CookieStorage::sharedHTTPCookieStorage().cookies().size();
        atLogOut.cached = folderHolds(folder_->path() / "cache", kMarker) || fs::exists(FilteredCache::cachePath());
        atLogOut.forms = FormFields::getInitialDataToDisplay(false).size() + FormFields::getInitialDataToDisplay(true).size();
        context_->getAllCookies([&](std::vector<WebCookie> list, bool) { atLogOut.engineCookies = std::move(list); });
    };
    EXPECT_EQ(clearAll(*page, 1), "All Private data cleared");
    EXPECT_TRUE(MainQueue::runUntil([&] { return atLogOut.engineCookies.has_value(); }, kTimeout));
    EXPECT_EQ(atLogOut.history, 0u);
    EXPECT_EQ(atLogOut.httpCookies, 0u);
    EXPECT_TRUE(atLogOut.engineCookies && atLogOut.engineCookies->empty());
    EXPECT_FALSE(atLogOut.cached);
    EXPECT_EQ(atLogOut.forms, 2u);

    // Afterwards every store is empty: rows, cookies of both stores, keychain secrets, cache folders, local storage.
    EXPECT_EQ(historyRows(), 0u);
    EXPECT_TRUE(CookieStorage::sharedHTTPCookieStorage().cookies().empty());
    EXPECT_TRUE(engineCookies().empty());
    EXPECT_TRUE(FormFields::getInitialDataToDisplay(false).empty());
    EXPECT_TRUE(FormFields::getInitialDataToDisplay(true).empty());
    EXPECT_FALSE(secretKept(kFormKey));
    EXPECT_FALSE(secretKept(kLoginKey));
    EXPECT_FALSE(folderHolds(folder_->path() / "cache", kMarker));
    EXPECT_FALSE(fs::exists(FilteredCache::cachePath()));
    EXPECT_EQ(storedInPage(), "none");
    EXPECT_EQ(host_.calls, std::vector<std::string>{"log out of all"});
    // Nor does the database hold the visit or the saved forms' keys on the disk, in its file or in its log.
    for (const fs::path& file : {DataBase::getDBPath(), fs::path(DataBase::getDBPath()) += "-wal"})
        for (const std::string& cleared : {server_.url("/page"), kFormKey, kLoginKey})
            EXPECT_EQ(fileBytes(file).find(cleared), std::string::npos) << file.filename() << " holds " << cleared;
}

TEST_F(PrivacyClearTest, AClearThatFailsIsReportedAndTheOthersStillHappen) {
    ASSERT_NO_FATAL_FAILURE(storeEverything());
    // The form-field rows refuse to go.
    {
        DataBase::Session db;
        ASSERT_TRUE(db.exec("CREATE TRIGGER keepForms BEFORE DELETE ON formFields BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    }
    auto page = std::make_shared<PrivacySettingsView>();
    page->reloadContent();
    EXPECT_EQ(clearAll(*page, 1), "Some private data could not be cleared: Saved Form Fields");
    EXPECT_EQ(historyRows(), 0u);
    EXPECT_TRUE(engineCookies().empty());
    EXPECT_EQ(FormFields::getInitialDataToDisplay(false).size(), 1u);

    // The single clears say what happened, each one of its own kind.
    struct Case {
        std::size_t row;
        std::string message;
    };
    load("/page");
    const Case cases[] = {{0, "History is cleared"},
                          {1, "Cookies deleted"},
                          {2, "Cache cleared"},
                          {3, "Saved Form Fields could not be cleared"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        page->clearRow(c.row);
        ASSERT_TRUE(MainQueue::runUntil([] { return !AlertView::visibleAlerts().empty(); }, kTimeout));
        EXPECT_EQ(alertMessages(), std::vector<std::string>{c.message});
        dismissAlerts();
    }
    EXPECT_TRUE(engineCookies().empty());
}

// A desktop without a running keyring (the real secret store, with no session bus to reach it): the deletions it
// refuses are named, the saved form fields whose secrets stayed are kept listed, and the rest is still cleared.
TEST_F(PrivacyClearTest, AKeyringThatRefusesDeletionsIsNamed) {
    ASSERT_NO_FATAL_FAILURE(storeEverything());
    const TempDir noBus;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> savedBus = bus ? std::optional<std::string>(bus) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (noBus.path() / "bus").string()).c_str(), 1);
    Keychain::install(std::make_unique<SecretServiceKeychain>());
    // The browser's log-out deletes each service's stored login from the keychain.
    host_.onLogOutOfAll = [] { Keychain::shared().remove("SHARE_AUTH_ShareLoopback", "password"); };

    auto page = std::make_shared<PrivacySettingsView>();
    page->reloadContent();
    EXPECT_EQ(clearAll(*page, 1), "Some private data could not be cleared: Service logins, Saved Form Fields");
    EXPECT_EQ(historyRows(), 0u);
    EXPECT_TRUE(engineCookies().empty());
    EXPECT_EQ(FormFields::getInitialDataToDisplay(false).size() + FormFields::getInitialDataToDisplay(true).size(), 2u);

    Keychain::useMemoryKeychain();
    if (savedBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
