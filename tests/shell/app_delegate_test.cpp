/*
 * Checks the browser's app delegate through its launch, hand-over, lifecycle, shake, passcode,
 * brightness and damaged-store paths. Most tests use the AppDelegateTest fixture: it installs a
 * RecordingMain as the delegate's main screen through the factory, and launch() runs the start-up
 * against it. callsAfter() then shows exactly which screen methods one lifecycle event caused.
 * Some tests build the real browser view over fake web views instead. The database and preference
 * files are damaged on disk before launch() so the start-up rescue and its notices can be checked.
 * rows() reads the results back through a separate read-only SQLite connection.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../platform/ui/UiTestSupport.h"
#include "TestSupport.h"
#include "common/QuivenStrings.h"
#include "LoopbackHttpServer.h"
#include "http/CookieStorage.h"
#include "http/HttpRequest.h"
#include "http/ui/HttpAuthenticationDialog.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "sharing/core/SharerRegistry.h"
#include "sharing/services/social/ShareFacebook.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"
#include "platform/ui/Slider.h"
#include "shell/AdjustBrightnessViewController.h"
#include "shell/BrightnessViewController.h"
#include "shell/ColoredUINavigationController.h"
#include "settings/SearchEngineSettingsView.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/NavigationPolicy.h"
#include "shell/Passcode.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/ReleaseMigrations.h"
#include "store/AdFilter.h"
#include "store/Bookmark.h"
#include "store/DataBase.h"
#include "store/FilteredCache.h"
#include "store/History.h"
#include "store/IconFetcher.h"
#include "store/Statement.h"
#include "common/BrowserUserAgents.h"
#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "platform/web/WebContext.h"
#include "shell/SavedPageLoader.h"
#include "shell/SuggestionFetcher.h"

#include <sys/utsname.h>

using namespace quiven;
using quiven::test::UiTest;

namespace {

// Shorthand for the standard settings store, which the delegate reads and the tests set before
// each event.
UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// A main screen that records what the delegate asks of it, and on which thread.
class RecordingMain : public ViewController, public MainViewControllerInterface {
public:
    // Returns itself, so screens the delegate presents modally on the main screen can be read back
    // with modalViewController().
    ViewController& viewController() override { return *this; }
    // Only this override records the calling thread, so onMain gets one entry per LoadURL delivery
    // and none for the other notifications.
    void loadURL(const Notification& n) override {
        onMain.push_back(MainQueue::isMainThread());
        loads.push_back(n.userInfo);
        calls.push_back("loadURL");
    }
    void loadingStarted(const Notification&) override { calls.push_back("loadingStarted"); }
    void loadingStopped(const Notification&) override { calls.push_back("loadingStopped"); }
    void gestureOccured(const Notification&) override { calls.push_back("gestureOccured"); }
    void saveState() override { calls.push_back("saveState"); }
    void clearTabs() override { calls.push_back("clearTabs"); }
    void didReceiveMemoryWarning() override { calls.push_back("memoryWarning"); }
    void handleShakeGesture() override { calls.push_back("shake"); }
    void reDraw() override { calls.push_back("reDraw"); }
    void loadBookmarkFolder() override { calls.push_back("loadBookmarkFolder"); }
    void topBarTextFieldLostFocusAnimation(bool) override { calls.push_back("topBarLostFocus"); }
    void topBarClear() override { calls.push_back("topBarClear"); }
    void showStartupOptions() override { calls.push_back("showStartupOptions"); }
    // Stores the lock state instead of appending to calls, so lock changes never show up in the
    // lists that callsAfter() compares.
    void setLocked(bool on) override { locked = on; }

    // Names of the screen methods called, in order; callsAfter() empties it before each event.
    std::vector<std::string> calls;
    bool locked = false;
    // The userInfo of each loadURL call; callsAfter() does not clear it, so tests read the newest
    // entry with back().
    std::vector<Dictionary> loads;
    std::vector<bool> onMain;
};

class AppDelegateTest : public UiTest {
protected:
    // Prepared statements are finalized first, so none from an earlier test's database is reused
    // against this test's file. The factory hands out the recorder, and no window is made, so
    // launch() needs no display of its own.
    void SetUp() override {
        DataBase::finalizeStatements();
        main = std::make_shared<RecordingMain>();
        delegate.setMakesWindow(false);
        delegate.setMainViewControllerFactory([this](QuivenBrowserAppDelegate&) { return main; });
    }
    void TearDown() override {
        // A rescue begun at launch ends against this test's home.
        EXPECT_TRUE(MainQueue::runUntil([] { return !DataBase::rescueUnderWay(); }, 60));
        // Done again after the rescue has ended, so statements prepared during this test do not
        // outlive its home.
        DataBase::finalizeStatements();
    }

    // Runs the whole start-up on the shared application; each call is a separate launch of this
    // one delegate.
    void launch() { delegate.applicationDidFinishLaunching(Application::sharedApplication()); }
    // ASSERT_TRUE here returns only from this helper, so callers must check HasFatalFailure()
    // before going on.
    static void addBookmarks(int count) {
        for (int i = 0; i < count; ++i) {
            Bookmark b;
            b.setName("kept " + std::to_string(i));
            b.setUrl("http://127.0.0.1/" + std::to_string(i));
            b.setType(Bookmark::kLink);
            ASSERT_TRUE(b.addBookmark());
        }
    }
    // Only the calls made during the event are returned, because the list is emptied before it
    // runs.
    std::vector<std::string> callsAfter(const std::function<void(Application&)>& event) {
        main->calls.clear();
        event(Application::sharedApplication());
        return main->calls;
    }

    test::ScopedHome home;
    std::shared_ptr<RecordingMain> main;
    QuivenBrowserAppDelegate delegate;
};

// Returns the first column of the first result row, or -1 when the file cannot be opened, the SQL
// does not prepare, or no row comes back. It opens its own read-only connection, so it sees what
// is on disk and not the delegate's open handle.
long long rows(const std::filesystem::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    // sqlite3_close_v2 and sqlite3_finalize accept a null handle, so the failure paths need no
    // separate checks.
    sqlite3_close_v2(h);
    return n;
}

}  // namespace

TEST(SchemeURL, RewritesTheAddressAfterTheScheme) {
    struct Case {
        std::string url;
        bool repairHttps;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"quiven://www.example.com/a?b=c", true, "http://www.example.com/a?b=c"},
        {"quiven://http//example.com/x", false, "http://example.com/x"},
        {"quiven://http://127.0.0.1:8080/x", false, "http://127.0.0.1:8080/x"},
        {"quiven://HTTPS://Example.com/", true, "HTTPS://Example.com/"},
        {"quiven://https//example.com/", true, "https://example.com/"},
        {"quiven://https//example.com/", false, "https//example.com/"},
        {"quiven://example.com/http//y", false, "http://example.com/http://y"},
        {"quiven://", false, "http://"},
        {"quiven:example.com", true, std::nullopt},
    };
    // On failure the message names both the input and the repair flag, because the same address
    // appears with both settings.
    for (const Case& c : cases)
        EXPECT_EQ(QuivenBrowserAppDelegate::bookmarkletAddress(c.url, c.repairHttps), c.address)
            << c.url << " repair " << c.repairHttps;
}

// The two open entry points differ only in the https repair; both open the address in a new tab
// with the search bar reset. The address is not left in "bookmarkletURL" for a later start.
TEST_F(AppDelegateTest, SchemeURLOpensInANewTabAndOtherSchemesAreAcceptedAndIgnored) {
    launch();
    Application& app = Application::sharedApplication();
    EXPECT_TRUE(delegate.applicationOpenURL(app, "quiven://https//example.com/p", "other"));
    ASSERT_EQ(main->loads.size(), 1u);
    // Only the handle-open form mends "https//"; the platform calls the other one.
    EXPECT_EQ(main->loads[0]["URL"], Value("https//example.com/p"));
    EXPECT_EQ(main->loads[0]["NewTab"], Value(1));
    EXPECT_EQ(main->loads[0]["resetSB"], Value(1));
    EXPECT_FALSE(defaults().hasKey("bookmarkletURL"));

    EXPECT_TRUE(delegate.applicationHandleOpenURL(app, "quiven://https//example.com/p"));
    ASSERT_EQ(main->loads.size(), 2u);
    EXPECT_EQ(main->loads[1]["URL"], Value("https://example.com/p"));

    for (const char* ignored : {"quiven:nothing", "fb418605937214quiven://authorize#token=x", "mailto:a@b.c"})
        EXPECT_TRUE(delegate.applicationOpenURL(app, ignored, "")) << ignored;
    EXPECT_EQ(main->loads.size(), 2u);
}

// A later start's address a tab would refuse is refused before any tab is made: one whose host cannot be converted,
// with the host it names (its controls escaped, so the later start can show it), and one the person's ad-block filter
// blocks, judged as the tab would load it (through the compression proxy when that is on); so is the address a
// "quiven" URL carries. Others pass.
TEST_F(AppDelegateTest, AHandedOverAddressATabWouldRefuseIsRefusedBeforeAnyTab) {
    launch();
    Application& app = Application::sharedApplication();
    // The sign-in scheme is declared as this program's own, so its callback address counts as one
    // of ours and is not refused.
    app.setURLSchemes({QuivenBrowserAppDelegate::kURLScheme, "fb418605937214quiven"});
    defaults().setBool("enableAdBlock", true);
    AdFilter filter("*adverts*");
    ASSERT_TRUE(filter.addFilter());
    // Pushes the stored filters to the delegate; without this step the new "*adverts*" rule would
    // not be in force for the hand-over check.
    AdFilter::updateAppDelegate();
    // The NUL is built by length, because a literal would end the string at it. An empty refusal
    // text means the address is accepted.
    const std::string nul(1, '\0'), blocked = "the address is blocked by the ad block filter";
    // An empty proxy means compression stays off for that case.
    const struct {
        std::string given, refusal;
        std::string proxy = "";
    } cases[] = {
        {"http://a b.example/", "the host name \"a b.example\" is not valid"},
        {"a b.example/page", "the host name \"a b.example\" is not valid"},
        {"http://control\x01host.example/", "the host name \"control%01host.example\" is not valid"},
        {"http://good.example" + nul + ".evil/", "the host name \"good.example%00.evil\" is not valid"},
        {"quiven://http//a b.example/", "the host name \"a b.example\" is not valid"},
        {"http://caf\xC3\xA9.example/ein weg", ""},
        {"example.org", ""},
        {"quiven://example.org/a", ""},
        {"quiven:nothing", ""},
        {"fb418605937214quiven://authorize#access_token=x", ""},
        {"http://127.0.0.1:9/adverts/a", blocked},
        {"127.0.0.1:9/adverts", blocked},
        {"quiven://http//127.0.0.1:9/adverts/a", blocked},
        {"http://127.0.0.1:9/page", ""},
        {"http://127.0.0.1:9/page", blocked, "http://adverts.test/gwt?u="},
        {"https://127.0.0.1:9/page", "", "http://adverts.test/gwt?u="},
    };
    // Both settings are set on every case, so no case inherits the proxy of the one before it.
    for (const auto& c : cases) {
        // The https case with the proxy set is accepted even though the proxy's own address
        // matches the filter, while the same page over http is refused.
        defaults().setBool("useCompression", !c.proxy.empty());
        defaults().setString(NavigationSites::kTranscoderPrefixKey, c.proxy);
        EXPECT_EQ(delegate.applicationRefusesHandOver(app, c.given), c.refusal) << c.given << " " << c.proxy;
    }
}

// The sign-in callback finishes the session only when its state matches the one this program sent,
// and it never loads a page.
TEST_F(AppDelegateTest, TheSocialNetworksSchemeSignsInOnlyForASignInOfThisProgram) {
    launch();
    Application& app = Application::sharedApplication();
    // The start-up registered the sharing services, so the share menu finds them by name.
    EXPECT_TRUE(SharerRegistry::isRegistered("ShareFacebook"));
    EXPECT_TRUE(SharerRegistry::isRegistered("ShareTwitter"));
    std::vector<std::string> opened;
    // Records each address the session opens, and reports success only for https ones.
    setSocialURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return url.rfind("https://", 0) == 0;
    });
    SocialSession& session = ShareFacebook::facebook();
    // The authorize call opens two addresses, and the second one carries the state parameter.
    session.authorize({"publish_stream"}, nullptr, "quiven");
    ASSERT_EQ(opened.size(), 2u);
    // Takes the 32 characters after "state=", which is the token that the callback must echo back.
    const std::string state = opened[1].substr(opened[1].find("state=") + 6, 32);
    // A callback with a foreign state is still accepted as handled, but it leaves the session
    // invalid.
    EXPECT_TRUE(delegate.applicationOpenURL(app, "fb418605937214quiven://authorize#access_token=evil&state=other", ""));
    EXPECT_FALSE(session.isSessionValid());
    // The scheme is matched without regard to case, and the source application does not matter.
    EXPECT_TRUE(delegate.applicationOpenURL(
        app, "FB418605937214QUIVEN://authorize#access_token=tok&expires_in=60&state=" + state, "browser"));
    EXPECT_TRUE(session.isSessionValid());
    EXPECT_EQ(session.accessToken(), "tok");
    EXPECT_TRUE(main->loads.empty());
    // Clears the hook so later tests open social addresses normally.
    setSocialURLOpener(nullptr);
}

// Whole-number switches decide the four clears. The first two flags appear only in the background
// result, the last two also at termination. Outside private mode, start-up types 1 and 5 set only
// the first flag. In private mode the first two follow the session switch and the start-up type
// adds nothing. For example, case five (private, cookies only, start-up 1) yields just the third
// flag both times.
TEST(PrivacyClears, FollowThePrivateModeSettings) {
    test::ScopedHome home;
    struct Case {
        float privateMode, clearSession, clearCookies, clearCache;
        long long startupType;
        PrivacyClears background, terminate;
    };
    // Switches are floats truncated to whole numbers: 0.5 is off, 2.7 on.
    const Case cases[] = {
        {0, 1, 1, 1, 2, {}, {}},
        {0, 1, 1, 1, 1, {true, false, false, false}, {}},
        {0, 0, 0, 0, 5, {true, false, false, false}, {}},
        {1, 1, 0, 0, 2, {true, true, false, false}, {}},
        {1, 0, 1, 0, 1, {false, false, true, false}, {false, false, true, false}},
        {1, 0, 0, 1, 5, {false, false, false, true}, {false, false, false, true}},
        {2.7f, 1, 1, 1, 0, {true, true, true, true}, {false, false, true, true}},
        {0.5f, 1, 1, 1, 3, {}, {}},
        {1, 0.5f, 0.9f, 0, 1, {}, {}},
    };
    for (const Case& c : cases) {
        defaults().setFloat("privateMode", c.privateMode);
        defaults().setFloat("PM_ClearSession", c.clearSession);
        defaults().setFloat("PM_ClearCookies", c.clearCookies);
        defaults().setFloat("PM_ClearCache", c.clearCache);
        // Written as an integer, unlike the switches, so only the switches go through the float
        // truncation.
        defaults().setInteger("startupType", c.startupType);
        // Puts the whole case in every failure message, because the rows differ by a single field.
        SCOPED_TRACE(testing::Message() << "private " << c.privateMode << " session " << c.clearSession << " cookies "
                                        << c.clearCookies << " cache " << c.clearCache << " startup " << c.startupType);
        EXPECT_EQ(QuivenBrowserAppDelegate::backgroundClears(), c.background);
        EXPECT_EQ(QuivenBrowserAppDelegate::terminateClears(), c.terminate);
    }
}

TEST_F(AppDelegateTest, BackgroundAndTerminateRunThePrivateModeClears) {
    launch();
    int cacheResets = 0;
    // Counts the cache resets instead of emptying a real cache.
    delegate.setFilteredCacheReset([&] { ++cacheResets; });
    defaults().setBool("privateMode", true);
    defaults().setBool("PM_ClearSession", true);
    defaults().setBool("PM_ClearCookies", true);
    defaults().setBool("PM_ClearCache", true);
    CookieStorage& cookies = CookieStorage::sharedHTTPCookieStorage();
    // Max-Age makes this a persistent cookie, so clearing it shows that the clear removes more
    // than session cookies.
    auto cookie = HttpCookie::parse("a=1; Path=/; Max-Age=3600", "http://127.0.0.1/");
    ASSERT_TRUE(cookie);
    cookies.setCookie(*cookie);

    auto calls = callsAfter([&](Application& a) { delegate.applicationDidEnterBackground(a); });
    // The search bar is cleared only when the session is cleared; tabs close in both runs of this
    // test.
    EXPECT_EQ(calls, (std::vector<std::string>{"topBarLostFocus", "clearTabs", "topBarClear"}));
    EXPECT_TRUE(cookies.cookies().empty());
    EXPECT_EQ(cacheResets, 1);

    cookies.setCookie(*cookie);
    defaults().setString("bookmarkletURL", "http://pending.test/");
    // A pending hand-over address is dropped at termination, so a later start does not load it.
    calls = callsAfter([&](Application& a) { delegate.applicationWillTerminate(a); });
    EXPECT_EQ(calls, (std::vector<std::string>{"saveState"}));  // tabs are not closed on terminating
    EXPECT_TRUE(cookies.cookies().empty());
    EXPECT_EQ(cacheResets, 2);
    EXPECT_FALSE(defaults().hasKey("bookmarkletURL"));

    // Outside private mode nothing is cleared, and a start-up on the home page closes the tabs.
    defaults().setBool("privateMode", false);
    defaults().setInteger("startupType", 1);
    cookies.setCookie(*cookie);
    calls = callsAfter([&](Application& a) { delegate.applicationDidEnterBackground(a); });
    EXPECT_EQ(calls, (std::vector<std::string>{"topBarLostFocus", "clearTabs"}));
    // The cookie survives and the cache-reset count stays at 2 once private mode is off.
    EXPECT_EQ(cookies.cookies().size(), 1u);
    EXPECT_EQ(cacheResets, 2);
    // The cookie store is shared by every test, so the cookie is removed here.
    cookies.deleteAllCookies();
}

// Coming to the foreground redraws first, then follows the start-up type: 1 reloads the home page,
// 5 shows the bookmark folder.
TEST_F(AppDelegateTest, ForegroundReloadsTheHomePageOrTheBookmarkFolder) {
    launch();
    defaults().setString("homePage", "http://home.test/");
    defaults().setInteger("startupType", 1);
    auto calls = callsAfter([&](Application& a) { delegate.applicationWillEnterForeground(a); });
    EXPECT_EQ(calls, (std::vector<std::string>{"reDraw", "loadURL"}));
    EXPECT_EQ(main->loads.back()["URL"], Value("http://home.test/"));
    defaults().setInteger("startupType", 5);
    calls = callsAfter([&](Application& a) { delegate.applicationWillEnterForeground(a); });
    EXPECT_EQ(calls, (std::vector<std::string>{"reDraw", "loadBookmarkFolder"}));
    // Resigning active only saves state, and the memory warning is passed on unchanged.
    calls = callsAfter([&](Application& a) { delegate.applicationWillResignActive(a); });
    EXPECT_EQ(calls, (std::vector<std::string>{"saveState"}));
    calls = callsAfter([&](Application& a) { delegate.applicationDidReceiveMemoryWarning(a); });
    EXPECT_EQ(calls, (std::vector<std::string>{"memoryWarning"}));
}

// Posts from a worker thread are run on the main queue, and each post returns only after delivery
// has finished.
TEST_F(AppDelegateTest, NotificationsFromOtherThreadsReachTheMainScreenOnTheMainThreadBeforeThePostReturns) {
    launch();
    std::atomic<int> returned{0};
    std::vector<std::size_t> seenWhenReturned;
    std::thread poster([&] {
        for (const char* name : {"LoadURL", "LoadingStarted", "LoadingStopped"}) {
            NotificationCenter::defaultCenter().postNotificationName(name, {}, Dictionary{{"URL", "http://a.test/"}});
            // Reads how many calls the screen has recorded right after each post returns; 1, 2, 3
            // means every post waited for its delivery.
            seenWhenReturned.push_back(main->calls.size());
            ++returned;
        }
    });
    // The main thread must run its queue here, or the worker's posts could not be delivered and
    // this wait would time out.
    EXPECT_TRUE(MainQueue::runUntil([&] { return returned == 3; }, 10));
    poster.join();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"loadURL", "loadingStarted", "loadingStopped"}));
    EXPECT_EQ(seenWhenReturned, (std::vector<std::size_t>{1, 2, 3}));
    // Only loadURL records its thread, so a single true entry covers the one LoadURL post.
    EXPECT_EQ(main->onMain, std::vector<bool>{true});
    // A post made on the main thread is delivered before postNotificationName returns, with no
    // queue run needed.
    NotificationCenter::defaultCenter().postNotificationName("gestureOccured");
    EXPECT_EQ(main->calls.back(), "gestureOccured");
}

// A first start runs the migrations, stores the defaults and builds the database. A second
// delegate on the same home finds everything in place and changes nothing.
TEST_F(AppDelegateTest, FreshStartMakesTheDatabaseAndTheDefaultsAndTheNextStartMigratesNothing) {
    // Set before launch: the first start turns choice 3 into the stored "UserAgent" text.
    defaults().setInteger("browserUserAgent", 3);
    launch();
    EXPECT_TRUE(delegate.ranMigrations());
    EXPECT_TRUE(delegate.firstTime());
    EXPECT_TRUE(delegate.canFilterMenues());
    EXPECT_EQ(defaults().integerForKey("releaseNumber"), 19);
    EXPECT_EQ(defaults().stringForKey("UserAgent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    std::filesystem::path db = Paths::library() / "HistoryDatabase.sql";
    // A fresh database has a bookmark row with id 1 and three search engines.
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM bookmark WHERE id = 1"), 1);
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM searchEngines"), 3);
    for (const char* table : {"fonts", "formFields", "favicon"})
        EXPECT_EQ(rows(db, std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + table + "'"), 1) << table;

    double askedAt = defaults().doubleForKey("dateToRate");
    // A value the first start did not set; the second start must leave it as stored.
    defaults().setInteger("MT6_Type", 7);
    QuivenBrowserAppDelegate second;
    second.setMakesWindow(false);
    // The second delegate shares the same recorder, so both launches drive one main screen.
    second.setMainViewControllerFactory([this](QuivenBrowserAppDelegate&) { return main; });
    second.applicationDidFinishLaunching(Application::sharedApplication());
    EXPECT_FALSE(second.ranMigrations());
    EXPECT_FALSE(second.firstTime());
    EXPECT_EQ(defaults().doubleForKey("dateToRate"), askedAt);
    EXPECT_EQ(defaults().integerForKey("MT6_Type"), 7);
}

// A database found in Documents is moved to the library; the marker row with 42 proves the old
// content came along.
TEST_F(AppDelegateTest, AnOldDatabaseInDocumentsIsMovedRatherThanReplaced) {
    std::filesystem::path old = Paths::documents() / "HistoryDatabase.sql";
    std::filesystem::create_directories(old.parent_path());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(old.c_str(), &h), SQLITE_OK);
    sqlite3_exec(h, "CREATE TABLE marker (x); INSERT INTO marker VALUES (42);", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    launch();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(rows(Paths::library() / "HistoryDatabase.sql", "SELECT x FROM marker"), 42);
}

TEST_F(AppDelegateTest, OneShakeIsReportedOnceUntilTheDeviceCalmsDown) {
    launch();
    Accelerometer& sensor = Accelerometer::sharedAccelerometer();
    // Launch makes the delegate the accelerometer's receiver.
    ASSERT_EQ(sensor.delegate(), &delegate);
    // Seven samples; the comment below traces which of them count as shakes.
    const Acceleration series[] = {{0, 0, 1}, {1, 1, 1}, {0, 0, 1}, {1, 1, 1}, {1.1, 1.1, 1}, {0, 0.9, 1}, {1, 0, 1}};
    for (const Acceleration& a : series) sensor.deliver(a);
    // Samples reach the delegate through the main queue, in order: once this runs, every one has.
    bool delivered = false;
    MainQueue::post([&] { delivered = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return delivered; }, 5));
    // A shake at the 2nd sample; moving back (3rd, 4th) does not calm it, the small change of the 5th does; the
    // 6th moves on one axis only, and the 7th shakes again.
    EXPECT_EQ(std::count(main->calls.begin(), main->calls.end(), "shake"), 2);
}

// With a stored passcode, launch locks the main screen at once, puts up the lock screen in mode 2,
// and keeps it through background and foreground. Only passcodeVerified() removes it and runs the
// deferred start-up.
TEST_F(AppDelegateTest, PasscodeScreenIsPutUpOnLaunchKeptInTheBackgroundAndVerifiedAway) {
    Passcode::set("1234");
    std::shared_ptr<ViewController> screen;
    delegate.setPasscodeScreenFactory([&](const std::string& stored, int mode) {
        EXPECT_EQ(mode, 2);
        // The screen is given the stored form of the code, so it cannot be empty once a code is
        // set.
        EXPECT_FALSE(stored.empty());
        screen = std::make_shared<ViewController>();
        return screen;
    });
    launch();
    // Locked from the start, before the lock screen comes up.
    EXPECT_TRUE(main->locked);
    // The lock screen comes up later on the main queue, so the test waits for it.
    EXPECT_TRUE(MainQueue::runUntil([&] { return delegate.pwController() != nullptr; }, 5));
    EXPECT_EQ(main->modalViewController(), screen);
    EXPECT_TRUE(main->locked);

    // Going to the background keeps the lock and the same lock screen.
    delegate.applicationDidEnterBackground(Application::sharedApplication());
    EXPECT_TRUE(main->locked);
    EXPECT_TRUE(delegate.pwController());
    EXPECT_EQ(main->modalViewController().get(), delegate.pwController());
    auto calls = callsAfter([&](Application& a) { delegate.applicationWillEnterForeground(a); });
    // A foreground event while locked does not redraw the page behind the lock.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reDraw"), 0);

    // A pending hand-over address and start-up type 6 are both applied only after the code is
    // right.
    defaults().setString("bookmarkletURL", "http://later.test/");
    defaults().setInteger("startupType", 6);
    calls = callsAfter([&](Application&) { delegate.passcodeVerified(); });
    // Verification redraws, asks for the start-up option, and then loads the pending address.
    EXPECT_EQ(calls, (std::vector<std::string>{"reDraw", "showStartupOptions", "loadURL"}));
    EXPECT_EQ(main->loads.back()["URL"], Value("http://later.test/"));
    EXPECT_FALSE(delegate.pwController());
    EXPECT_FALSE(main->modalViewController());
    EXPECT_FALSE(main->locked);
}

// The stored dim value is capped at 0.7 at launch and at 0.85 on adjustBrightness(); for example,
// 0.9 gives 0.7 and then 0.85, while 0.25 is used as is. The overlay never takes touches.
TEST_F(AppDelegateTest, BrightnessOverlayIsCappedAtLaunchAndWhenAdjusted) {
    defaults().setFloat("DimValue", 0.9f);
    launch();
    ASSERT_TRUE(delegate.bc());
    EXPECT_DOUBLE_EQ(delegate.bc()->view()->alpha(), 0.7);
    EXPECT_FALSE(delegate.bc()->view()->isUserInteractionEnabled());
    delegate.adjustBrightness();
    EXPECT_DOUBLE_EQ(delegate.bc()->view()->alpha(), 0.85);
    defaults().setFloat("DimValue", 0.25f);
    delegate.adjustBrightness();
    EXPECT_DOUBLE_EQ(delegate.bc()->view()->alpha(), 0.25);

    // The slider: a stored 0.8 shows as 0.2; moved back to the same place it dims by 0.8; its right end stores 0.
    defaults().setFloat("DimValue", 0.8f);
    // The slider finds the overlay through the application's delegate, so it is set here and
    // cleared at the end of the test.
    Application::sharedApplication().setDelegate(&delegate);
    AdjustBrightnessViewController slider;
    // Loading the view reads the stored value into the slider, shown as 1 minus the dim value.
    slider.view();
    EXPECT_NEAR(slider.slider()->value(), 0.2, 1e-6);
    // Slider 0.2 stores a dim of 1 − 0.2 = 0.8, which is under the 0.85 cap, so the overlay takes
    // it unchanged.
    slider.slider()->slideTo(0.2);
    EXPECT_NEAR(delegate.bc()->view()->alpha(), 0.8, 1e-6);
    slider.slider()->slideTo(1.0);
    EXPECT_EQ(defaults().floatForKey("DimValue"), 0);
    EXPECT_EQ(delegate.bc()->view()->alpha(), 0);
    // The far left dims at most as much as the overlay ever goes.
    slider.slider()->slideTo(0);
    // Slider 0 would mean a dim of 1, which is capped at 0.85.
    EXPECT_NEAR(defaults().floatForKey("DimValue"), 0.85, 1e-6);
    Application::sharedApplication().setDelegate(nullptr);
}

// The main view the delegate makes, over web views of the engine's test double: the tabs' "no connection" failures
// reach its alert, and the screens the delegate holds for other layers are the ones it presents, even when they are
// installed after the main view exists.
TEST_F(AppDelegateTest, TheMainViewReachesTheTabsAlertAndTheScreensOfOtherParts) {
    // The home page used later by the start-up sheet's "Home Page" button.
    defaults().setString("homePage", "http://127.0.0.1:9/home");
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    // The browser view is built over fake web views, so loads and failures are driven by hand.
    auto browser = delegate.makeBrowserViewController([] { return std::make_unique<FakeWebView>(); });
    window->setRootViewController(browser);
    window->makeKeyAndVisible();
    // dynamic_cast on a reference throws if the tab controller is of another kind, which ends the
    // test.
    auto& tabs = dynamic_cast<LiveBrowserTabs&>(browser->tabController()).tabController();
    ASSERT_EQ(tabs.count(), 1u);
    auto& page = static_cast<FakeWebView&>(tabs.getCurrentTab()->webView());

    const Error offline{kURLErrorDomain, kWebErrorNotConnectedToInternet, "The Internet connection appears to be offline.", {}};
    page.failLoad(offline);
    // The second failure comes while the first alert is still up, and it adds no second alert.
    tabs.lauchURLInCurrentTab("http://127.0.0.1:9/again");  // a new launch may tell again, but the alert is up
    page.failLoad(offline);
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Could Not Complete Request");
    EXPECT_EQ(alerts[0]->message(), offline.description);
    // Tag 16 marks the alert as the tabs' failure alert.
    EXPECT_EQ(alerts[0]->tag(), 16);
    alerts[0]->clickButtonAtIndex(0);
    tabs.lauchURLInCurrentTab("http://127.0.0.1:9/later");
    page.failLoad(offline);
    // After the click, the same failure may raise a new alert.
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u) << "dismissed, the alert may show again";
    AlertView::visibleAlerts()[0]->clickButtonAtIndex(0);

    // With no search-engine form of the delegate's, a page's offered engine opens the main view's own form.
    browser->loadURL(Notification{"LoadURL", {}, Dictionary{{"URL", "quivenmod:search:FindVALUE:http://127.0.0.1:9/?q=@search@"},
                                                            {"UserGesture", true}}});
    auto* offered = dynamic_cast<ColoredUINavigationController*>(browser->modalViewController().get());
    ASSERT_TRUE(offered);
    EXPECT_TRUE(dynamic_cast<SearchEngineEditSettingsView*>(offered->topViewController()));
    browser->dismissModalViewControllerAnimated(false);

    // Records each screen the delegate's factories hand out, so the order of presentations can be
    // compared.
    std::vector<std::string> presented;
    auto screen = [&](const std::string& what) {
        presented.push_back(what);
        return std::make_shared<ViewController>();
    };
    // The login screen gets the page address and the challenge's realm from the dictionary.
    delegate.browserScreens().challenge = [&](const Dictionary& info) {
        return screen("login " + info["URL"].toString() + " " + info["challenge"]["realm"].toString());
    };
    delegate.browserScreens().searchEngineEditor = [&](const std::string& n, const std::string& u) { return screen("engine " + n + " " + u); };
    delegate.browserScreens().addBookmark = [&](const std::string& n, const std::string& u) { return screen("bookmark " + n + " " + u); };
    // The screens above are installed after the browser view exists, and the view still uses them.
    tabs.lauchURLInCurrentTab("http://127.0.0.1:9/private");
    // The challenge asks for the realm "Staff" on the page loaded just before.
    page.challenge({"127.0.0.1", 9, "Staff", "Basic", false, false, ""});
    EXPECT_TRUE(browser->modalViewController());
    browser->dismissModalViewControllerAnimated(false);
    for (const char* command : {"quivenmod:search:FindVALUE:http://127.0.0.1:9/?q=@search@",
                                "quivenmod:book:NotesVALUE:http://127.0.0.1:9/notes"}) {
        browser->loadURL(Notification{"LoadURL", {}, Dictionary{{"URL", command}, {"UserGesture", true}}});
        EXPECT_TRUE(browser->modalViewController()) << command;
        browser->dismissModalViewControllerAnimated(false);
    }
    // One entry each for the login, the engine and the bookmark, in the order the commands came.
    EXPECT_EQ(presented, (std::vector<std::string>{"login http://127.0.0.1:9/private Staff",
                                                   "engine Find http://127.0.0.1:9/?q=@search@",
                                                   "bookmark Notes http://127.0.0.1:9/notes"}));

    // Start-up type 6 asks with the main view's own sheet; "Home Page" opens the home page.
    defaults().setInteger("startupType", 6);
    // A second browser view under start-up type 6 asks with its own action sheet, whose button at
    // index 2 opens the home page.
    auto asking = delegate.makeBrowserViewController([] { return std::make_unique<FakeWebView>(); });
    window->setRootViewController(asking);
    // The sheet comes up later on the main queue, so the test waits for it.
    ASSERT_TRUE(waitFor([] { return !ActionSheet::visibleSheets().empty(); }));
    auto sheet = ActionSheet::visibleSheets()[0];
    EXPECT_EQ(sheet->title(), "Startup Options");
    EXPECT_EQ(sheet->tag(), 11);
    ASSERT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Home Page");
    sheet->clickButtonAtIndex(2);
    // didLoadOnStartup() reports that the start-up load has run, and the tab's last load is the
    // home page.
    EXPECT_TRUE(asking->didLoadOnStartup());
    auto& asked = dynamic_cast<LiveBrowserTabs&>(asking->tabController()).tabController();
    EXPECT_EQ(static_cast<FakeWebView&>(asked.getCurrentTab()->webView()).loads().back().request.url,
              "http://127.0.0.1:9/home");
}

// Launching puts the icon download and the HTTP login sheet in place: a visited page's icon reaches its history row,
// and a request that needs a login asks with the sheet.
TEST_F(AppDelegateTest, LaunchInstallsTheIconDownloadAndTheLoginSheet) {
    test::LoopbackHttpServer server;
    // The length is given, so the zero bytes inside the literal are kept; this body is the icon
    // every fetch below must return.
    const std::string icon("\x00\x00\x01\x00 an icon", 13);
    server.serve("/favicon.ico", icon, "image/x-icon");
    // One byte over the limit, so fetchIcon() must give nothing back.
    server.serve("/big/favicon.ico", std::string(QuivenBrowserAppDelegate::kMaxIconBytes + 1, 'x'), "image/x-icon");
    server.server().Get("/missing/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    // A 401 reply with a Basic challenge, to make the request ask for a login.
    server.server().Get("/staff", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Staff\"");
    });
    // Any earlier fetcher is removed, so available() after launch shows that launch installed one.
    IconFetcher::setFetcher(nullptr);
    launch();
    ASSERT_TRUE(IconFetcher::available());

    // What a download answers: the body of a 2xx reply of bounded size, nothing otherwise.
    EXPECT_EQ(QuivenBrowserAppDelegate::fetchIcon(server.url("/favicon.ico")), Data(icon.begin(), icon.end()));
    EXPECT_FALSE(QuivenBrowserAppDelegate::fetchIcon(server.url("/big/favicon.ico")));
    EXPECT_FALSE(QuivenBrowserAppDelegate::fetchIcon(server.url("/missing/favicon.ico")));

    std::vector<Dictionary> completed;
    // Collects the favicon-complete notices sent when a history row's icon arrives.
    NotificationCenter::defaultCenter().addObserver(this, History::kFaviconComplete,
                                                    [&](const Notification& n) { completed.push_back(n.userInfo); });
    History visit;
    visit.setUrl(server.url("/page"));
    visit.setName("Page");
    // Adding the visit starts the icon download for its site.
    visit.addHistory();
    // Waits for both the notice and an idle fetcher, so the stored row is final before it is read.
    ASSERT_TRUE(waitFor([&] { return !completed.empty() && IconFetcher::idle(); }));
    // Removed once the wait is over, so later notices no longer write to the local vector.
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(completed[0]["faviconData"].isData());
    EXPECT_EQ(completed[0]["faviconData"].asData(), Data(icon.begin(), icon.end()));
    // The stored history row carries the same icon bytes as the notice.
    auto rows = History::getHistoryForToken("/page");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].favicon(), Data(icon.begin(), icon.end()));

    // A key window is in place before the request that will raise the login sheet.
    Window window({0, 0, 320, 480});
    window.makeKeyAndVisible();
    auto request = HttpRequest::requestWithURL(server.url("/staff"));
    // Keychain persistence is off and the dialog is allowed, so the 401 goes to the login sheet.
    request->setUseKeychainPersistence(false);
    request->setShouldPresentAuthenticationDialog(true);
    request->startAsynchronous();
    ASSERT_TRUE(waitFor([] { return HttpAuthenticationDialog::sharedDialog() != nullptr; }));
    EXPECT_EQ(HttpAuthenticationDialog::sharedDialog()->request(), request);
    // Cancelling from the sheet ends the request, which then completes.
    HttpAuthenticationDialog::sharedDialog()->cancelAuthenticationFromDialog();
    EXPECT_TRUE(waitFor([&] { return request->complete(); }));
}

// The browser's own requests name it as its pages do: the agent chosen in the settings at the time (a listed one or a
// custom text), else the engine's own; never the HTTP library's text with the machine's kernel version.
TEST_F(AppDelegateTest, EveryRequestOfTheBrowsersOwnCarriesTheChosenUserAgent) {
    test::LoopbackHttpServer server;
    // Four routes, one for each kind of request the browser makes itself: icon, suggestion, saved
    // page and file download.
    server.serve("/favicon.ico", "icon", "image/x-icon");
    server.serve("/suggest", "[\"q\",[]]", "application/json");
    server.serve("/saved.css", "body {}", "text/css");
    server.serve("/file.bin", std::string(1024, 'x'), "application/octet-stream");
    // Clears any fetch hook, so suggestions go out over the network as launch sets them up.
    SuggestionFetcher::setFetch(nullptr);
    launch();
    // The kernel release from uname; no expected agent may contain it.
    struct utsname machine {};
    ::uname(&machine);

    struct Case {
        const char* name;
        long long choice;
        std::string expected;
    };
    defaults().setString(kSTR_CUSTOM_USERAGENT, "Loopback Tester/2.0");
    // Codes 1, 12 and 10 pick a listed agent, the custom text, and the engine's own agent.
    const Case cases[] = {{"a listed agent", 1, *BrowserUserAgents::userAgentForCode(1)},
                          {"a custom agent", 12, "Loopback Tester/2.0"},
                          {"none chosen: the engine's", 10, WebContext::engineUserAgent()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.expected.empty());
        EXPECT_EQ(c.expected.find(machine.release), std::string::npos);
        defaults().setInteger("browserUserAgent", c.choice);
        // Forgets the requests of the case before, so each case checks only its own headers.
        server.forget();

        EXPECT_TRUE(IconFetcher::fetch(server.url("/favicon.ico")));
        bool suggested = false;
        SuggestionFetcher::fetch(server.url("/suggest"), 10, [&](bool ok, Data) { suggested = ok; });
        ASSERT_TRUE(waitFor([&] { return suggested; }));
        EXPECT_TRUE(SavedPageLoader::fetch(server.url("/saved.css")));
        // The download runs on its own, so the test waits until the server has seen its request.
        FileDownload::createAndStartFileDownload("file.bin", server.url("/file.bin"));
        ASSERT_TRUE(waitFor([&] { return server.saw("/file.bin"); }));

        for (const char* path : {"/favicon.ico", "/suggest", "/saved.css", "/file.bin"}) {
            auto seen = server.seen(path);
            ASSERT_FALSE(seen.empty()) << path;
            for (const auto& request : seen) EXPECT_EQ(request.header("User-Agent"), c.expected) << path;
        }
        // Empties the download list so the next case starts with no download left over.
        DownloadList::shared().clear();
    }
    // Removes both settings so later tests do not inherit the custom agent.
    defaults().removeObjectForKey("browserUserAgent");
    defaults().removeObjectForKey(kSTR_CUSTOM_USERAGENT);
}

// A database file of random bytes found at launch is set aside by the store; the user is told once, with the name it
// was kept under, when the window shows; the stores work on the new one.
TEST_F(AppDelegateTest, ADamagedDatabaseIsToldOnceAfterLaunch) {
    // The database folder is made before the file is written into it.
    std::filesystem::create_directories(DataBase::getDBPath().parent_path());
    {
        std::ofstream out(DataBase::getDBPath(), std::ios::binary);
        // 4096 bytes from a fixed formula, so each run writes the same content that cannot be read
        // as a database.
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) ^ (i >> 3)));
    }
    launch();
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
    // Gives any second alert time to come up, so the count below proves there is only one notice.
    MainQueue::runFor(0.2);
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Damaged Browsing Data");
    std::vector<std::filesystem::path> aside;
    // Looks for the set-aside file by its name prefix, because the suffix is made at run time.
    for (const auto& e : std::filesystem::directory_iterator(DataBase::getDBPath().parent_path()))
        if (e.path().filename().string().starts_with("HistoryDatabase.sql.damaged-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(alerts[0]->message().find("\"" + aside[0].filename().string() + "\""), std::string::npos)
        << alerts[0]->message();
    // Nothing of it read: the notice names what was lost.
    EXPECT_NE(alerts[0]->message().find("not all of the bookmarks, history, saved pages, downloads, trusted sites and "
                                        "text sizes could be read"),
              std::string::npos)
        << alerts[0]->message();
    alerts[0]->clickButtonAtIndex(0);
    // The new file works: it was filled with the default search engines.
    EXPECT_EQ(rows(DataBase::getDBPath(), "SELECT COUNT(*) FROM searchEngines") > 0, true);
}

// A database whose bookmarks' root was zeroed: every bookmark still lies on its leaves, is carried from there, and the
// notice says how many rows came from the pages.
TEST_F(AppDelegateTest, ADamagedDatabaseSaysHowManyRowsItsPagesGaveBack) {
    // 300 bookmarks, so the table spans several pages beneath its root.
    addBookmarks(300);
    // Stops here if the helper failed fatally, because its ASSERT returns only from the helper.
    if (HasFatalFailure()) return;
    std::int64_t size = 0, root = 0;
    {
        DataBase::Session db;
        // Reads the page size and the bookmark table's root page number from the live database.
        Statement st(db.handle(), "SELECT (SELECT page_size FROM pragma_page_size), rootpage FROM sqlite_master "
                                  "WHERE name = 'bookmark'");
        ASSERT_TRUE(st.stepRow());
        size = st.int64(0);
        root = st.int64(1);
    }
    // Statements are finalized so that no open handle holds the file while it is overwritten.
    DataBase::finalizeStatements();
    {
        std::fstream f(DataBase::getDBPath(), std::ios::binary | std::ios::in | std::ios::out);
        // Pages are numbered from 1, so page p starts at (p − 1) × size; for example, root 3 with
        // 4096-byte pages starts at byte 8192.
        f.seekp(static_cast<std::streamoff>((root - 1) * size));
        const std::string zeros(static_cast<std::size_t>(size), '\0');
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    launch();
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Damaged Browsing Data");
    EXPECT_NE(alerts[0]->message().find("Of what was carried over, 300 entries were read from pages the damage had "
                                        "cut off."),
              std::string::npos)
        << alerts[0]->message();
    alerts[0]->clickButtonAtIndex(0);
    // id > 1 leaves out the row with id 1 that a fresh database already holds, so all 300
    // bookmarks are counted.
    EXPECT_EQ(rows(DataBase::getDBPath(), "SELECT COUNT(*) FROM bookmark WHERE id > 1"), 300);
}

// The parts some change of which, made while the damaged file was replaced, could not be carried into the new one (the
// store names them in its notice) are named to the person with the rest.
TEST_F(AppDelegateTest, ChangesThatCouldNotBeKeptAreNamedInTheNotice) {
    launch();
    // A fixed set-aside name, because no file is damaged here; only the notice is driven.
    const auto aside = DataBase::getDBPath().parent_path() / "HistoryDatabase.sql.damaged-20260105-120000";
    // Posts the store's set-aside notice by hand, with an empty unreadable list, no rows from
    // pages, and two parts whose changes were lost.
    NotificationCenter::defaultCenter().postNotificationName(
        DataBase::kDatabaseSetAside, {},
        Dictionary{{"path", aside.string()},
                   {"unreadable", Value(Array{})},
                   {"fromPages", Value(std::int64_t{0})},
                   {"notKept", Value(Array{Value("bookmarks"), Value("trusted sites")})}});
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The two lost parts are joined with "and" in the notice.
    EXPECT_NE(alerts[0]->message().find("Some changes made to the bookmarks and trusted sites while the new file was "
                                        "made could not be kept."),
              std::string::npos)
        << alerts[0]->message();
    alerts[0]->clickButtonAtIndex(0);
}

// A file of an earlier release (no write-ahead log) whose bookmarks are damaged: the store does not serve from it while
// the new one is built off the window's thread, so what launch reads of it (the stored downloads, the ad filters)
// comes back empty. Once the new file serves, the delegate reads them again: the download is listed, the filter in
// force.
TEST_F(AppDelegateTest, WhatLaunchReadWhileTheDamagedFileWasReplacedIsReadAgain) {
    // Ad blocking is on, so the reloaded filters are checked as in force.
    defaults().setBool("enableAdBlock", true);
    const auto file = DataBase::getDBPath();
    int download = 0;
    {
        addBookmarks(300);
        if (HasFatalFailure()) return;
        AdFilter::getEnabledFilters();  // the table, with the default list
        AdFilter filter("*adverts*");
        ASSERT_TRUE(filter.addFilter());
        // A finished download is stored so launch has something to list.
        auto task = std::make_shared<FileDownload>(0);
        task->setName("kept.bin");
        task->setPath("http://127.0.0.1:9/kept.bin");
        task->setStatus(FileDownload::kFinished);
        ASSERT_TRUE(task->add());
        download = task->fileDownloadID();
    }
    // The page size is read before finalizing, through rows()'s own connection.
    const long long pageSize = rows(file, "PRAGMA page_size");
    DataBase::finalizeStatements();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // Switches the file out of write-ahead logging, so the damage below lands on the main file as
    // it would in an earlier release.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Takes the third leaf page of the bookmark table in tree order, which damages some bookmarks
    // but leaves the table's root readable.
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT pageno FROM dbstat WHERE name = 'bookmark' AND pagetype = 'leaf' "
                                      "ORDER BY path LIMIT 1 OFFSET 2",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const long long leaf = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(raw);
    {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        // The same page-offset rule as above: (page − 1) × page size.
        f.seekp(static_cast<std::streamoff>((leaf - 1) * pageSize));
        const std::string zeros(static_cast<std::size_t>(pageSize), '\0');
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }

    launch();
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
    // The download appears only after the delegate reads the new file again; the first read during
    // the rescue came back empty.
    ASSERT_TRUE(waitFor([&] { return DownloadList::shared().taskWithID(download) != nullptr; }));
    EXPECT_EQ(DownloadList::shared().taskWithID(download)->name(), "kept.bin");
    EXPECT_TRUE(FilteredCache::shouldFilterURL("http://127.0.0.1:9/adverts/a.png"));
    // An address that does not match the rule passes, so the filter is not blocking everything.
    EXPECT_FALSE(FilteredCache::shouldFilterURL("http://127.0.0.1:9/kept.bin"));
    // Every notice is dismissed so none is left for the fixture's teardown.
    for (const auto& alert : AlertView::visibleAlerts()) alert->clickButtonAtIndex(0);
    DownloadList::shared().clear();
}

// A saved-tabs file that cannot be read, and a passcode file holding a hash this program never writes (two billion
// iterations: minutes for every code typed), are set aside and each told once after launch, with the name it was
// kept under; the passcode's notice says that the lock is off, and nothing is locked.
TEST_F(AppDelegateTest, ADamagedPasscodeOrSavedTabsFileIsToldAtLaunch) {
    const auto prefs = Paths::preferences();
    std::filesystem::create_directories(prefs);
    // An iteration count of two billion with salt and digest filler of fixed lengths, which the
    // loader must set aside instead of using.
    const std::string hash = "pbkdf2_sha256$2000000000$" + std::string(32, 'a') + "$" + std::string(64, 'b');
    ASSERT_TRUE(PropertyList::writeFile(Value(Dictionary{{"passcode", hash}}), prefs / "passcode.plist",
                                        PropertyList::Format::Xml));
    // A truncated plist that stops inside a dict, so it cannot be parsed.
    test::writeFile(prefs / "savedTabs.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>");
    // Turns true if a lock screen is ever made, which must not happen here.
    bool lockScreen = false;
    delegate.setPasscodeScreenFactory([&](const std::string&, int) {
        lockScreen = true;
        return std::make_shared<ViewController>();
    });
    launch();
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() >= 2; }));
    // Gives any third alert time to come up, so the count of exactly two holds.
    MainQueue::runFor(0.3);
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    std::map<std::string, std::string> told;
    // The notices are keyed by title, because their order is not checked.
    for (const auto& alert : alerts) told[alert->title()] = alert->message();
    // Finds the set-aside file by prefix and returns its quoted name; it returns "(none)" when no
    // such file exists.
    auto keptAs = [&](const std::string& prefix) {
        for (const auto& e : std::filesystem::directory_iterator(prefs))
            if (e.path().filename().string().starts_with(prefix)) return "\"" + e.path().filename().string() + "\"";
        return std::string("(none)");
    };
    ASSERT_EQ(told.count("Passcode Lock Off"), 1u);
    EXPECT_NE(told["Passcode Lock Off"].find("the passcode lock is off"), std::string::npos);
    EXPECT_NE(told["Passcode Lock Off"].find(keptAs("passcode.plist.damaged-")), std::string::npos);
    ASSERT_EQ(told.count("Saved Tabs Lost"), 1u);
    EXPECT_NE(told["Saved Tabs Lost"].find(keptAs("savedTabs.plist.damaged-")), std::string::npos);
    EXPECT_FALSE(main->locked);
    EXPECT_FALSE(lockScreen);
    EXPECT_FALSE(delegate.pwController());
    for (const auto& alert : alerts) alert->clickButtonAtIndex(0);
}


// A locked start whose restored tab cannot load shows nothing of the page before the code is right: neither its
// failure, nor a certificate question, nor the login it asks for covers the lock screen (each would name the site and
// take the keyboard from the code's field). Once the code is right they show, the alerts over the login, oldest
// first, the newest with the keyboard.
TEST_F(AppDelegateTest, NothingOfAPageShowsOverThePasscodeLock) {
    // The one tab that is restored; every failure below comes from loading it.
    const std::string restored = "http://127.0.0.1:9/members";
    Passcode::set("1234");
    // A later start: the tabs of the session before come back.
    defaults().setInteger("releaseNumber", ReleaseMigrations::kCurrentRelease);
    defaults().setBool("defaultsInitialized", true);
    defaults().setInteger("startupType", 2);
    savedTabsStore().setObject("savedTabs", Dictionary{{"tabs", Array{restored}}, {"indexOfCurrentTab", 0}});
    std::shared_ptr<QuivenBrowserViewController> browser;
    // The real browser view is built and kept, so its tabs and modal screens can be inspected.
    delegate.setMainViewControllerFactory([&](QuivenBrowserAppDelegate& d) {
        browser = d.makeBrowserViewController([] { return std::make_unique<FakeWebView>(); });
        return browser;
    });
    std::shared_ptr<ViewController> lock;
    delegate.setPasscodeScreenFactory([&](const std::string&, int) { return lock = std::make_shared<ViewController>(); });
    std::vector<std::string> logins;
    // Records each login request instead of presenting a real form.
    delegate.browserScreens().challenge = [&](const Dictionary& info) {
        logins.push_back(info["URL"].toString() + " " + info["challenge"]["realm"].toString());
        return std::make_shared<ViewController>();
    };
    launch();
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 720});
    window->setRootViewController(browser);
    window->makeKeyAndVisible();
    // Waits for the lock screen, which is put up later on the main queue.
    ASSERT_TRUE(MainQueue::runUntil([&] { return delegate.pwController() != nullptr; }, 5));
    ASSERT_EQ(browser->modalViewController(), lock);

    auto& tabs = dynamic_cast<LiveBrowserTabs&>(browser->tabController()).tabController();
    ASSERT_EQ(tabs.count(), 1u);
    ASSERT_EQ(tabs.currentTab()->address(), restored);
    auto& page = static_cast<FakeWebView&>(tabs.getCurrentTab()->webView());
    page.startLoad(restored);
    // The first failure: the host refuses the connection.
    page.failLoad(Error{kURLErrorDomain, kWebErrorCannotConnectToHost, "Could not connect to 127.0.0.1: Connection refused", {}});
    page.startLoad(restored);
    // The second: the certificate is refused, then the load fails as untrusted, with the host and
    // fingerprint that the certificate alert uses.
    page.refuseCertificate("127.0.0.1");
    page.failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                        Dictionary{{"host", "127.0.0.1"}, {"certificateFingerprint", std::string(64, 'e')}}});
    page.startLoad(restored);
    // The third: a login challenge, after which the load is cancelled.
    auto challenge = page.challenge({"127.0.0.1", 9, "Members", "Basic", false, false, ""});
    page.failLoad(Error{kURLErrorDomain, kWebErrorCancelled, "Load request cancelled", {}});
    // Runs the queue for a while, so any delivery that was going to show something has had the
    // chance to.
    MainQueue::runFor(0.2);
    // On failure, the message names the first alert that got through.
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << AlertView::visibleAlerts()[0]->title();
    EXPECT_TRUE(logins.empty());
    EXPECT_EQ(browser->modalViewController(), lock);
    // The window title stays the program's name and shows nothing of the page while locked.
    EXPECT_EQ(window->title(), "Quiven");

    delegate.passcodeVerified();
    auto alerts = AlertView::visibleAlerts();
    // After verification, the held failures come out oldest first: the connection error, then the
    // certificate question.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]->title(), "Could Not Complete Request");
    EXPECT_EQ(alerts[0]->message(), "Could not connect to 127.0.0.1: Connection refused");
    EXPECT_EQ(alerts[1]->title(), "This Connection is Untrusted");
    for (const auto& alert : alerts) {
        ASSERT_TRUE(alert->alertView());
        EXPECT_EQ(alert->alertView()->window(), window.get());
    }
    // The newest alert has the keyboard: focus is on its button at index 1.
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window->nativeWindow())), alerts[1]->nativeButtonAtIndex(1));
    EXPECT_EQ(logins, std::vector<std::string>{restored + " Members"});
    ASSERT_TRUE(browser->modalViewController());
    // The login screen is now presented, in place of the lock screen.
    EXPECT_NE(browser->modalViewController(), lock);
    // The alerts are dismissed and the login screen closed, so nothing is left for later tests.
    alerts[1]->clickButtonAtIndex(0);
    alerts[0]->clickButtonAtIndex(0);
    browser->dismissModalViewControllerAnimated(false);
}
