// Tabs on the engine's test double in a real container view: creating, switching, closing, unloading under memory
// pressure, bookmark folders, the tab views' actions and the saved tab list.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "common/BrowserUserAgents.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "downloads/DownloadList.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/TabController.h"
#include "shell/TabTableViewController.h"
#include "store/AdFilter.h"
#include "store/AllowedDomains.h"
#include "store/Bookmark.h"
#include "store/DataBase.h"
#include "store/FilteredCache.h"
#include "store/History.h"

// Every flush to the disk in this program passes here on its way to the kernel, so that a test can tell which thread
// waited for the saved tab list to reach the disk.
std::atomic<int> tabListFlushes{0}, tabListFlushesOnTheMainThread{0};
extern "C" int fsync(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        if (std::strstr(target, "savedTabs")) {
            ++tabListFlushes;
            if (quiven::MainQueue::isMainThread()) ++tabListFlushesOnTheMainThread;
        }
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace quiven {
namespace {

using test::fakeOf;

struct RecordingDelegate : TabControllerDelegate {
    int tabsChangedCount = 0;
    int currentChanged = 0;
    int focus = 0;
    bool fullScreen = false;
    Rect webViewFrameMake() override { return {0, 40, 800, 560}; }
    bool isFullScreen() override { return fullScreen; }
    void tabsChanged(TabController&) override { ++tabsChangedCount; }
    void currentTabChanged(TabController&) override { ++currentChanged; }
    void setFocusOnAddressBar() override { ++focus; }
};

class TabsTest : public test::ShellSettingsTest {
protected:
    void SetUp() override {
        ShellSettingsTest::SetUp();
        container = std::make_shared<View>(Rect{0, 0, 800, 600});
        clock = 1000;
        Tab::setClock([this] { return clock; });
        makeController();
    }
    void TearDown() override {
        tabs.reset();
        Tab::setClock(nullptr);
        ShellSettingsTest::TearDown();
    }
    void makeController() {
        tabs = std::make_unique<TabController>(*container, [] { return std::make_unique<FakeWebView>(); }, &delegate);
    }
    // Opens tabs for the addresses (the first one in a new controller's first tab), each used one second later.
    void open(std::initializer_list<std::string> urls) {
        for (const auto& url : urls) {
            clock += 1;
            tabs->newTabWithURL(url);
        }
    }
    std::string addressAt(size_t i) { return tabs->tabs()[i]->address().value_or("<none>"); }
    std::vector<std::string> addresses() {
        std::vector<std::string> out;
        for (size_t i = 0; i < tabs->count(); ++i) out.push_back(addressAt(i));
        return out;
    }
    Array savedTabs() { return savedTabsStore().dictionaryForKey(kSavedTabs).value_or(Dictionary{})["tabs"].isArray()
                                   ? savedTabsStore().dictionaryForKey(kSavedTabs)->find("tabs")->asArray()
                                   : Array{}; }
    long savedIndex() {
        return savedTabsStore().dictionaryForKey(kSavedTabs).value_or(Dictionary{})["indexOfCurrentTab"].toInteger();
    }

    std::shared_ptr<View> container;
    RecordingDelegate delegate;
    std::unique_ptr<TabController> tabs;
    double clock = 0;
};

TEST_F(TabsTest, NewTabsLoadTheirAddressAndBecomeCurrent) {
    open({"a.test", "http://b.test/", "c.test"});
    ASSERT_EQ(tabs->count(), 3u);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 2);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"a.test", "http://b.test/", "c.test"}));
    EXPECT_EQ(fakeOf(*tabs->getCurrentTab()).loads().back().request.url, "http://c.test");
    EXPECT_EQ(tabs->currentTab()->title(), "Loading...");
    // Only the current web view is on screen; every web view lies in the container behind its controls.
    for (size_t i = 0; i < 3; ++i) {
        auto& wv = *tabs->tabs()[i]->webViewController();
        EXPECT_EQ(wv.superview(), container.get());
        EXPECT_EQ(wv.frame().x >= 0, i == 2) << i;
        EXPECT_EQ(wv.isParked(), i != 2) << i;
        EXPECT_EQ(tabs->tabs()[i]->selected(), i == 2) << i;
        EXPECT_EQ(tabs->tabs()[i]->tabViewId(), 10001 + static_cast<long>(i));
    }
    EXPECT_EQ(tabs->getCurrentTab()->frame(), (Rect{0, 40, 800, 560}));
    // A tab that loads nothing, and a background tab that does not become current.
    tabs->newTabWithURL(std::nullopt);
    EXPECT_TRUE(fakeOf(*tabs->getCurrentTab()).loads().empty());
    tabs->backgroundTabWithURL("d.test");
    EXPECT_EQ(tabs->indexOfCurrentTab(), 3);
    EXPECT_TRUE(tabs->tabs()[4]->webViewController()->isParked());
    EXPECT_EQ(tabs->count(), 5u);
    // A prepared request (a page's new window) keeps its headers.
    URLRequest request{"http://popup.test/", {{"Referer", "http://c.test/"}}};
    tabs->newTabWithRequest(request);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 5);
    EXPECT_EQ(fakeOf(*tabs->getCurrentTab()).loads().back().request.header("Referer"), "http://c.test/");
    EXPECT_EQ(addressAt(5), "http://popup.test/");
    EXPECT_EQ(tabs->currentTab()->title(), "Loading...");
}

TEST_F(TabsTest, SwitchingClampsAndWrapsAround) {
    open({"a.test", "b.test", "c.test"});
    struct Case {
        long from, to, current;
    };
    const Case cases[] = {{2, 0, 0}, {0, 7, 2}, {0, -1, 2}, {1, 1, 1}};
    for (auto c : cases) {
        tabs->switchTab(c.from);
        int before = delegate.currentChanged;
        tabs->switchTab(c.to);
        EXPECT_EQ(tabs->indexOfCurrentTab(), c.current) << c.from << "->" << c.to;
        EXPECT_EQ(delegate.currentChanged - before, c.from == c.current ? 0 : 1);
    }
    tabs->switchTab(2);
    tabs->nextTab();
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    tabs->prevTab();
    EXPECT_EQ(tabs->indexOfCurrentTab(), 2);
    tabs->prevTab();
    EXPECT_EQ(tabs->indexOfCurrentTab(), 1);
    EXPECT_EQ(tabs->getCurrentTab()->frame().x, 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(tabs->tabs()[i]->webViewController()->isParked(), i != 1) << i;
}

TEST_F(TabsTest, ClosingNeverLeavesZeroTabsAndKeepsTheCurrentTabRight) {
    open({"only.test"});
    tabs->deleteTab(0);
    ASSERT_EQ(tabs->count(), 1u);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    EXPECT_EQ(addressAt(0), "<none>");  // a new blank tab
    EXPECT_TRUE(fakeOf(*tabs->getCurrentTab()).loads().empty());

    open({"b.test", "c.test"});
    tabs->switchTab(0);
    tabs->deleteTab(0);  // the former second tab becomes current at 0
    EXPECT_EQ(addresses(), (std::vector<std::string>{"b.test", "c.test"}));
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    open({"d.test"});
    tabs->deleteTab(0);  // before the current tab
    EXPECT_EQ(addresses(), (std::vector<std::string>{"c.test", "d.test"}));
    EXPECT_EQ(tabs->indexOfCurrentTab(), 1);
    EXPECT_EQ(tabs->tabs()[1]->tabViewId(), 10002);

    // A closed web view is blanked and released a little later.
    EXPECT_GT(tabs->webViewsBeingReleased(), 0u);
    EXPECT_TRUE(MainQueue::runUntil([&] { return tabs->webViewsBeingReleased() == 0; }, 3));

    open({"e.test", "f.test"});
    tabs->closeAllBut(10000 + 5);  // out of range
    EXPECT_EQ(tabs->count(), 4u);
    tabs->closeAllBut(10000 + 2);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"d.test"}));
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    tabs->deleteTabId(10000);  // out of range
    EXPECT_EQ(tabs->count(), 1u);
    tabs->clearTabs();
    ASSERT_EQ(tabs->count(), 1u);
    EXPECT_EQ(addressAt(0), "<none>");
}

TEST_F(TabsTest, MemoryPressureUnloadsTheLeastRecentlyUsedTabWhichReloadsWhenShown) {
    open({"a.test"});
    tabs->resetLastUsed();  // only the current tab
    EXPECT_FALSE(tabs->tabs()[0]->needToReload());

    open({"b.test", "c.test", "d.test"});
    tabs->switchTab(1);  // b used last but for the current
    clock += 1;
    tabs->switchTab(3);
    tabs->resetLastUsed();
    EXPECT_TRUE(tabs->tabs()[0]->needToReload());
    EXPECT_EQ(tabs->tabs()[0]->webViewController(), nullptr);
    tabs->resetLastUsed();
    EXPECT_TRUE(tabs->tabs()[2]->needToReload());
    tabs->resetLastUsed();
    EXPECT_TRUE(tabs->tabs()[1]->needToReload());
    tabs->resetLastUsed();  // all others already unloaded
    EXPECT_FALSE(tabs->tabs()[3]->needToReload());
    tabs->resetTabAtIndex(3);  // never the current one
    EXPECT_NE(tabs->getCurrentTab(), nullptr);

    // Unloaded tabs keep their place in the saved list.
    tabs->saveTabPosition();
    EXPECT_EQ(savedTabs(), (Array{"a.test", "b.test", "c.test", "d.test"}));
    EXPECT_EQ(savedIndex(), 3);
    // And the thumbnail of an unloaded tab is never asked for.
    std::optional<bool> drawn;
    tabs->tabs()[0]->updatePreviewImageAlways([&](bool d) { drawn = d; });
    EXPECT_EQ(drawn, false);

    tabs->switchTab(0);
    ASSERT_NE(tabs->getCurrentTab(), nullptr);
    EXPECT_FALSE(tabs->tabs()[0]->needToReload());
    EXPECT_EQ(fakeOf(*tabs->getCurrentTab()).loads().back().request.url, "http://a.test");
    EXPECT_EQ(tabs->getCurrentTab()->frame().x, 0);
}

TEST_F(TabsTest, TheSavedListBringsBackTheTabsAndTheCurrentOne) {
    open({"http://one.test/", "http://two.test/", "http://three.test/"});
    tabs->switchTab(1);
    tabs->newTabWithURL(std::nullopt);  // a tab without an address is left out
    tabs->switchTab(1);
    tabs->saveTabPosition();
    EXPECT_EQ(savedTabs(), (Array{"http://one.test/", "http://two.test/", "http://three.test/"}));
    EXPECT_EQ(savedIndex(), 1);

    // A restart: a new controller with its first tab takes the first address into that tab.
    tabs.reset();
    EXPECT_TRUE(container->subviews().empty());
    makeController();
    tabs->newTabWithURL(std::nullopt);
    tabs->reloadSavedTabs();
    EXPECT_EQ(addresses(), (std::vector<std::string>{"http://one.test/", "http://two.test/", "http://three.test/"}));
    EXPECT_EQ(tabs->indexOfCurrentTab(), 1);
    EXPECT_EQ(fakeOf(*tabs->getCurrentTab()).loads().back().request.url, "http://two.test/");

    // Private mode with session clearing keeps no list.
    UserDefaults::standardUserDefaults().setBool("privateMode", true);
    UserDefaults::standardUserDefaults().setBool("PM_ClearSession", true);
    tabs->saveTabPosition();
    EXPECT_FALSE(savedTabsStore().hasKey(kSavedTabs));
}

// A crash loses nothing of what the user did with the tabs: each change is on its way to the disk by the next turn of
// the loop, with no page load or orderly end needed. The window never waits for the disk meanwhile: the file is
// flushed by another thread (under a busy disk a flush took up to a third of a second, and held back the picture of
// the tab switched to). The way out still writes before it returns.
TEST_F(TabsTest, SwitchingClosingAndMovingTabsAreSavedAtOnce) {
    open({"http://one.test/", "http://two.test/", "http://three.test/"});
    const int flushed = tabListFlushes, flushedOnTheMainThread = tabListFlushesOnTheMainThread;
    auto onFile = [&] {
        auto stored = PropertyList::readFile(savedTabsStore().file());
        return stored && stored->isDictionary() ? (*stored)[kSavedTabs] : Value();
    };
    auto savedAs = [&](Array list, long index) {
        return MainQueue::runUntil([&] {
            return savedTabs() == list && savedIndex() == index && onFile()["tabs"] == Value(list) &&
                   onFile()["indexOfCurrentTab"].toInteger() == index;
        }, 10);
    };
    tabs->switchTab(0);
    EXPECT_TRUE(savedAs({"http://one.test/", "http://two.test/", "http://three.test/"}, 0)) << savedIndex();
    tabs->nextTab();
    EXPECT_TRUE(savedAs({"http://one.test/", "http://two.test/", "http://three.test/"}, 1)) << savedIndex();
    tabs->moveTab(1, 2);
    EXPECT_TRUE(savedAs({"http://one.test/", "http://three.test/", "http://two.test/"}, 2)) << savedIndex();
    tabs->deleteCurrentTab();
    EXPECT_TRUE(savedAs({"http://one.test/", "http://three.test/"}, 1)) << savedIndex();
    // The stored file is what a new process reads.
    UserDefaults reread(savedTabsStore().file());
    EXPECT_EQ(reread.dictionaryForKey(kSavedTabs).value_or(Dictionary{})["indexOfCurrentTab"].toInteger(), 1);
    EXPECT_GT(tabListFlushes, flushed);
    EXPECT_EQ(tabListFlushesOnTheMainThread, flushedOnTheMainThread);
    tabs->switchTab(0);
    tabs->saveTabPosition();
    EXPECT_EQ(onFile()["indexOfCurrentTab"].toInteger(), 0);
}

// Bringing the tabs back is no visit: their loads add no history row, while what the user opens in them afterwards
// is recorded as usual.
TEST_F(TabsTest, RestoredTabsAddNoHistoryRows) {
    savedTabsStore().setObject(kSavedTabs, Dictionary{{"tabs", Array{"http://restore.test/a", "http://restore.test/b"}},
                                                      {"indexOfCurrentTab", 1}});
    tabs->newTabWithURL(std::nullopt);
    tabs->reloadSavedTabs();
    ASSERT_EQ(tabs->count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto& fake = fakeOf(*tabs->tabs()[i]->webViewController());
        ASSERT_FALSE(fake.loads().empty());
        fake.startLoad(fake.loads().back().request.url);
        fake.setTitle("Restored");
        fake.finishLoad();
    }
    EXPECT_TRUE(History::getHistoryForToken("restore.test").empty());
    EXPECT_EQ(addresses(), (std::vector<std::string>{"http://restore.test/a", "http://restore.test/b"}));

    // What the user opens in a restored tab afterwards is a visit.
    auto& first = fakeOf(*tabs->tabs()[0]->webViewController());
    tabs->switchTab(0);
    tabs->lauchURLInCurrentTab("http://restore.test/typed");
    first.startLoad("http://restore.test/typed");
    first.finishLoad();
    EXPECT_EQ(History::getHistoryForToken("restore.test/typed").size(), 1u);
    auto& second = fakeOf(*tabs->tabs()[1]->webViewController());
    second.startLoad("http://restore.test/link");
    second.finishLoad();
    EXPECT_EQ(History::getHistoryForToken("restore.test/link").size(), 1u) << "a link followed after the restore";
}

TEST_F(TabsTest, TheSavedListKeepsThePageATabShows) {
    DownloadList::shared().clear();
    // Nothing listens on port 9 of loopback: a download started here fails to connect, but it is started.
    const std::string page = "http://127.0.0.1:9/page";
    open({page});
    auto& fake = fakeOf(*tabs->getCurrentTab());
    fake.startLoad(page);
    fake.finishLoad("Page");
    const size_t loads = fake.loads().size();

    // Return in an empty address field asks for nothing.
    for (const char* empty : {"", "   ", "\t"}) tabs->lauchURLInCurrentTab(empty);
    EXPECT_EQ(fake.loads().size(), loads);
    EXPECT_EQ(addressAt(0), page);

    // A link whose answer becomes a download leaves the page on screen: the tab still stands for the page.
    NavigationAction link{URLRequest{"http://127.0.0.1:9/file.zip", {}}, NavigationType::LinkClicked, true, true, ""};
    auto decision = fake.navigate(link);
    fake.answerScripts();  // the link's target: not a new window
    ASSERT_EQ(decision->allowed(), true);
    fake.refuseResponse({"http://127.0.0.1:9/file.zip", "application/zip", "", true});
    EXPECT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    tabs->saveTabPosition();
    EXPECT_EQ(savedTabs(), (Array{page}));
    EXPECT_EQ(addressAt(0), page);
    DownloadList::shared().clear();
}

// Tabs brought back whose pages do not come keep their addresses, and only the tab on screen speaks at once: each
// other one tells its failure when it is switched to, once.
TEST_F(TabsTest, RestoredTabsThatFailKeepTheirAddressesAndTellItWhenShown) {
    const std::vector<std::string> saved = {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "https://127.0.0.1:9/c"};
    savedTabsStore().setObject(kSavedTabs, Dictionary{{"tabs", Array{saved[0], saved[1], saved[2]}},
                                                      {"indexOfCurrentTab", 0}});
    tabs->newTabWithURL(std::nullopt);
    tabs->reloadSavedTabs();
    ASSERT_EQ(tabs->count(), 3u);
    ASSERT_EQ(tabs->indexOfCurrentTab(), 0);
    auto fake = [&](size_t i) -> FakeWebView& { return fakeOf(*tabs->tabs()[i]->webViewController()); };
    const Error refused{kURLErrorDomain, kWebErrorCannotConnectToHost, "Connection refused", {}};
    for (size_t i : {1, 2}) fake(i).startLoad(saved[i]);
    fake(1).failLoad(refused);
    fake(2).refuseCertificate("127.0.0.1");
    fake(2).failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                           Dictionary{{"host", "127.0.0.1"}, {"certificateFingerprint", std::string(64, 'e')}}});
    EXPECT_TRUE(alerts().empty()) << "nothing stands in front of the window at start";

    // The tab on screen tells its own failure at once.
    fake(0).startLoad(saved[0]);
    fake(0).failLoad(refused);
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(0);
    tabs->saveTabPosition();
    EXPECT_EQ(savedTabs(), (Array{saved[0], saved[1], saved[2]}));

    tabs->switchTab(1);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Could Not Complete Request");
    EXPECT_EQ(alerts()[0]->message(), "Connection refused");
    alerts()[0]->clickButtonAtIndex(0);
    tabs->switchTab(0);
    tabs->switchTab(1);
    EXPECT_TRUE(alerts().empty()) << "told once";

    tabs->switchTab(2);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "This Connection is Untrusted");
    alerts()[0]->clickButtonAtIndex(0);  // Cancel
    tabs->saveTabPosition();
    EXPECT_EQ(savedTabs(), (Array{saved[0], saved[1], saved[2]}));
    EXPECT_EQ(savedIndex(), 2);
}

// Nothing of a tab out of sight stays over the tab in view (a link handed to the browser switches tabs under an
// alert): the failure or certificate question a tab has up goes with it and comes back when it shows; the question's
// "Continue" then accepts the certificate for that tab's page, and a tab closed takes its question along at once.
TEST_F(TabsTest, ATabsAlertsLeaveWithItAndComeBackWithIt) {
    open({"http://one.test/", "http://two.test/"});
    ASSERT_EQ(tabs->indexOfCurrentTab(), 1);
    auto fake = [&](size_t i) -> FakeWebView& { return fakeOf(*tabs->tabs()[i]->webViewController()); };
    WebViewController& second = *tabs->tabs()[1]->webViewController();
    second.launchURL("http://127.0.0.1:9/x");
    fake(1).startLoad("http://127.0.0.1:9/x");
    fake(1).failLoad(Error{kURLErrorDomain, kWebErrorCannotConnectToHost, "Connection refused", {}});
    ASSERT_EQ(alerts().size(), 1u);
    // Gone while the other tab shows, up again with its own.
    auto awayAndBack = [&] {
        tabs->switchTab(0);
        EXPECT_TRUE(alerts().empty());
        tabs->switchTab(1);
        return alerts();
    };
    auto back = awayAndBack();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->message(), "Connection refused");
    back[0]->clickButtonAtIndex(0);

    auto question = [&](char fingerprint) {
        second.launchURL("https://tls.test/");
        fake(1).refuseCertificate("tls.test");
        fake(1).startLoad("https://tls.test/");
        fake(1).failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "Untrusted",
                               Dictionary{{"host", "tls.test"},
                                          {"address", "https://tls.test/"},
                                          {"certificateFingerprint", std::string(64, fingerprint)}}});
    };
    question('a');
    ASSERT_EQ(alerts().size(), 1u);
    back = awayAndBack();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->message(), "The certificate for https://tls.test is untrusted.   Do you want to continue?");
    const std::size_t loads = fake(1).loads().size();
    back[0]->clickButtonAtIndex(1);
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://tls.test/", std::string(64, 'a')));
    ASSERT_EQ(fake(1).loads().size(), loads + 1);
    EXPECT_EQ(fake(1).loads().back().request.url, "https://tls.test/");
    EXPECT_TRUE(fake(0).acceptedCertificateHosts().empty());

    // The question before a form is sent again goes with its tab and does not come back: the step it asked about was
    // refused, and nothing is sent.
    fake(1).setFormEntry(true);
    NavigationAction resend;
    resend.request.url = "https://tls.test/posted";
    resend.type = NavigationType::FormResubmitted;
    EXPECT_EQ(fake(1).navigate(resend)->allowed(), false);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Send Form Again?");
    EXPECT_TRUE(awayAndBack().empty());
    EXPECT_EQ(fake(1).formsSentAgain(), 0);

    question('b');
    ASSERT_EQ(alerts().size(), 1u);
    tabs->deleteTab(1);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(tabs->count(), 1u);
}

// The tabs inside the browser as the program runs them: the application delegate hands the pages' load events to
// the main view, which writes the saved tab list. Pages are played by the engine's test double.
class TabsInTheBrowserTest : public test::ShellSettingsTest {
protected:
    void SetUp() override {
        ShellSettingsTest::SetUp();
        DataBase::finalizeStatements();
        home = std::make_unique<test::ScopedHome>();
        app = std::make_unique<QuivenBrowserAppDelegate>();
        app->setMakesWindow(false);
        app->setMainViewControllerFactory([this](QuivenBrowserAppDelegate& made) {
            browser = made.makeBrowserViewController([] { return std::make_unique<FakeWebView>(); });
            return browser;
        });
        app->applicationDidFinishLaunching(Application::sharedApplication());
        window = std::make_shared<Window>(Rect{0, 0, 800, 600});
        window->setRootViewController(browser);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        browser.reset();
        window.reset();
        app.reset();
        DataBase::finalizeStatements();
        home.reset();
        ShellSettingsTest::TearDown();
    }
    TabController& tabs() { return dynamic_cast<LiveBrowserTabs&>(browser->tabController()).tabController(); }
    // The saved tab list as the program left it in its file.
    static Array savedTabs() {
        auto list = PropertyList::readFile(Paths::preferences() / "savedTabs.plist");
        Value tabs = list && list->isDictionary() ? (*list)["savedTabs"]["tabs"] : Value();
        return tabs.isArray() ? tabs.asArray() : Array{};
    }

    std::unique_ptr<test::ScopedHome> home;
    std::unique_ptr<QuivenBrowserAppDelegate> app;
    std::shared_ptr<QuivenBrowserViewController> browser;
    std::shared_ptr<Window> window;
};

// A stopped load did not go through: the tab stands for the page it shows again (a blank tab when nothing shows, a
// tab brought back for its own address), unless a load asked for meanwhile replaced it, which keeps the address as
// it was given. The saved tab list follows at the stop: it held the address under way (written as the window lost
// the focus during the load) and holds what the tab stands for once the load has stopped.
TEST_F(TabsInTheBrowserTest, AStoppedLoadLeavesTheTabOnThePageItShowsUnlessANewerLoadReplacedIt) {
    const std::string page = "http://127.0.0.1:9/page", slow = "http://127.0.0.1:9/slow";
    const std::string typed = "127.0.0.1:9/Typed Next";  // kept as typed, not as the engine would spell it
    const Error cancelled{kURLErrorDomain, kWebErrorCancelled, "Load request cancelled", {}};
    enum class Before { Page, Nothing, Restored };
    enum class Then { Stop, AskLogin, Replace };
    struct Case {
        const char* name;
        Before before;
        Then then;
        std::string standsFor;
    };
    const Case cases[] = {
        {"stopped", Before::Page, Then::Stop, page},
        {"stopped by the login its page asks for", Before::Page, Then::AskLogin, page},
        {"replaced by a typed address", Before::Page, Then::Replace, typed},
        {"a first load stopped", Before::Nothing, Then::Stop, "about:blank"},
        {"a tab brought back, stopped", Before::Restored, Then::Stop, slow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        app->browserScreens().challenge = [](const Dictionary&) { return std::make_shared<ViewController>(); };
        // One blank tab, alone.
        tabs().newTabWithURL(std::nullopt);
        tabs().deleteTab(0);
        ASSERT_EQ(tabs().count(), 1u);
        WebViewController& tab = *tabs().getCurrentTab();
        FakeWebView& fake = fakeOf(tab);
        if (c.before == Before::Page) {
            fake.startLoad(page);
            fake.finishLoad("Page");
        }
        if (c.before == Before::Restored)
            tab.launchRestoredURL(slow);
        else
            tab.launchURL(slow);
        fake.startLoad(slow);
        ASSERT_EQ(tabs().tabs()[0]->address().value_or(""), slow);
        app->applicationWillResignActive(Application::sharedApplication());
        ASSERT_EQ(savedTabs(), (Array{slow}));

        if (c.then == Then::Stop) tab.didPressStopButton();
        if (c.then == Then::AskLogin) fake.challenge({"127.0.0.1", 9, "Members", "Basic", false, false, ""});
        if (c.then == Then::Replace) tab.launchURL(typed);
        fake.failLoad(cancelled);
        EXPECT_EQ(tabs().tabs()[0]->address().value_or(""), c.standsFor);
        EXPECT_TRUE(alerts().empty()) << "a stop is no failure to tell";
        EXPECT_EQ(savedTabs(), (Array{c.standsFor}));
        if (browser->modalViewController()) browser->dismissModalViewControllerAnimated(false);
    }
}

// An address the ad filter blocks loads nothing and says so, and no tab is left "Loading..." for it: typed in the
// field, the tab stays on the page it shows (title, address, saved entry); opened in a new tab, that tab is blank; a
// tab brought back for it keeps the address it stands for.
TEST_F(TabsInTheBrowserTest, AnAddressTheAdFilterBlocksLeavesNoTabLoading) {
    const std::string page = "http://127.0.0.1:9/page", blocked = "http://127.0.0.1:9/adverts/a";
    enum class Asked { Typed, NewTab, Restored };
    const struct {
        const char* name;
        Asked asked;
        std::string title;
        Array standFor;
    } cases[] = {
        {"typed in the field", Asked::Typed, "Page", {page}},
        {"opened in a new tab", Asked::NewTab, "(Untitled)", {page, "about:blank"}},
        {"a tab brought back", Asked::Restored, "(Untitled)", {page, blocked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        UserDefaults::standardUserDefaults().setBool("enableAdBlock", true);
        AdFilter filter("*adverts*");
        ASSERT_TRUE(filter.addFilter());
        FilteredCache::updateFilters();
        tabs().newTabWithURL(std::nullopt);
        tabs().deleteTab(0);
        if (c.asked == Asked::Restored) {
            savedTabsStore().setObject(kSavedTabs,
                                       Dictionary{{"tabs", Array{page, blocked}}, {"indexOfCurrentTab", 0}});
            tabs().reloadSavedTabs();
        }
        FakeWebView& shown = fakeOf(*tabs().getCurrentTab());
        shown.startLoad(page);
        shown.finishLoad("Page");
        if (c.asked == Asked::Typed) browser->launchInCurrentTab(blocked);
        if (c.asked == Asked::NewTab) browser->newTabWithURL(blocked);

        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->message(), "URL Blocked by Ad Block Filter");
        alerts()[0]->clickButtonAtIndex(0);
        ASSERT_EQ(tabs().count(), c.standFor.size());
        EXPECT_EQ(tabs().tabs()[0]->title(), "Page");
        EXPECT_EQ(tabs().tabs().back()->title(), c.title);
        for (std::size_t i = 0; i < tabs().count(); ++i) {
            EXPECT_EQ(tabs().tabs()[i]->address().value_or(""), c.standFor[i].toString()) << i;
            for (const auto& load : fakeOf(*tabs().tabs()[i]->webViewController()).loads())
                EXPECT_EQ(load.request.url.find("adverts"), std::string::npos) << i;
        }
        app->applicationWillResignActive(Application::sharedApplication());
        EXPECT_EQ(savedTabs(), c.standFor);
    }
}

// A page out of sight that asks for a login asks when its tab shows, once, naming its site; a page that loads in the
// tab before then drops the question. The tab on screen asks at once.
TEST_F(TabsTest, ALoginAskedOutOfSightIsAskedWhenItsTabShows) {
    const std::vector<std::string> saved = {"http://127.0.0.1:9/a", "http://127.0.0.1:9/members", "http://127.0.0.1:9/c"};
    savedTabsStore().setObject(kSavedTabs, Dictionary{{"tabs", Array{saved[0], saved[1], saved[2]}},
                                                      {"indexOfCurrentTab", 0}});
    tabs->newTabWithURL(std::nullopt);
    tabs->reloadSavedTabs();
    ASSERT_EQ(tabs->count(), 3u);
    ASSERT_EQ(tabs->indexOfCurrentTab(), 0);
    auto fake = [&](size_t i) -> FakeWebView& { return fakeOf(*tabs->tabs()[i]->webViewController()); };
    const Error cancelled{kURLErrorDomain, kWebErrorCancelled, "Load request cancelled", {}};
    const AuthenticationChallenge::Info members{"127.0.0.1", 9, "Members", "Basic", false, false, ""};
    test::NotificationRecorder recorder({kChallengeReceived});
    // The engine stops a load whose login is not given at once.
    auto ask = [&](size_t i) {
        fake(i).startLoad(saved[i]);
        auto challenge = fake(i).challenge(members);
        EXPECT_TRUE(challenge->answered());
        fake(i).failLoad(cancelled);
    };
    ask(1);
    ask(2);
    EXPECT_TRUE(recorder.named(kChallengeReceived).empty()) << "nothing stands in front of the window at start";
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(addresses(), saved);

    tabs->switchTab(1);
    ASSERT_EQ(recorder.named(kChallengeReceived).size(), 1u);
    const Notification asked = recorder.named(kChallengeReceived)[0];
    EXPECT_EQ(asked.userInfo["URL"].toString(), saved[1]);
    EXPECT_EQ(asked.userInfo["objID"].toInteger(),
              static_cast<long long>(reinterpret_cast<std::intptr_t>(tabs->tabs()[1]->webViewController().get())));
    EXPECT_EQ(asked.userInfo["challenge"]["host"].toString(), "127.0.0.1");
    EXPECT_EQ(asked.userInfo["challenge"]["port"].toInteger(), 9);
    EXPECT_EQ(asked.userInfo["challenge"]["realm"].toString(), "Members");
    tabs->switchTab(0);
    tabs->switchTab(1);
    EXPECT_EQ(recorder.named(kChallengeReceived).size(), 1u) << "asked once";

    // The third tab's page loaded after all (another way in): its question is old news.
    fake(2).startLoad(saved[2]);
    fake(2).finishLoad("In");
    tabs->switchTab(2);
    EXPECT_EQ(recorder.named(kChallengeReceived).size(), 1u);
    // On screen, a page asks at once.
    ask(2);
    EXPECT_EQ(recorder.named(kChallengeReceived).size(), 2u);
    EXPECT_EQ(addresses(), saved);
}

// A new user agent reaches the current page in the web view it has: a fresh view would start a history of its own.
TEST_F(TabsTest, ANewUserAgentKeepsTheCurrentTabsWebViewAndItsHistory) {
    open({"http://one.test/"});
    WebViewController* webView = tabs->getCurrentTab();
    auto& fake = fakeOf(*webView);
    fake.startLoad("http://one.test/");
    fake.finishLoad("One");
    tabs->lauchURLInCurrentTab("http://two.test/");
    fake.startLoad("http://two.test/");
    fake.finishLoad("Two");
    fake.setHistory(true, false);

    UserDefaults::standardUserDefaults().setInteger("browserUserAgent", 6);
    const std::string wap = BrowserUserAgents::getBrowserUserAgent().value_or("");
    ASSERT_FALSE(wap.empty());
    tabs->changeUAs();
    tabs->resetCurrentTab();
    EXPECT_EQ(tabs->getCurrentTab(), webView);
    EXPECT_EQ(tabs->webViewsBeingReleased(), 0u);
    EXPECT_EQ(fake.userAgent(), wap);
    EXPECT_EQ(fake.loads().back().request.url, "http://two.test/");
    EXPECT_TRUE(tabs->getCurrentTab()->webView().canGoBack());
    EXPECT_EQ(webView->superview(), container.get());
}

TEST_F(TabsTest, ACorruptedOrMissingSavedListRestoresNothing) {
    for (Value stored : {Value("not a dictionary"), Value(Array{"x"}), Value(Dictionary{{"tabs", 7}})}) {
        savedTabsStore().setObject(kSavedTabs, stored);
        tabs.reset();
        makeController();
        tabs->newTabWithURL(std::nullopt);
        tabs->reloadSavedTabs();
        EXPECT_EQ(tabs->count(), 1u) << describe(stored);
    }
    // With no tab at all a blank one is made.
    savedTabsStore().setObject(kSavedTabs, Dictionary{{"tabs", Array{}}, {"indexOfCurrentTab", 4}});
    tabs.reset();
    makeController();
    tabs->reloadSavedTabs();
    ASSERT_EQ(tabs->count(), 1u);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
}

TEST_F(TabsTest, ABookmarkFolderOpensAtMostEightBackgroundTabs) {
    Bookmark folder;
    folder.setName("Many");
    folder.setType(Bookmark::kFolder);
    folder.setParent(0);
    ASSERT_TRUE(folder.addBookmark());
    for (int i = 0; i < 20; ++i) {
        Bookmark link;
        link.setName("Link " + std::to_string(i));
        link.setUrl("http://link" + std::to_string(i) + ".test/");
        link.setType(Bookmark::kLink);
        link.setParent(folder.bookmarkID());
        ASSERT_TRUE(link.addBookmark());
    }
    Bookmark empty;
    empty.setName("Empty");
    empty.setType(Bookmark::kFolder);
    ASSERT_TRUE(empty.addBookmark());

    open({"current.test"});
    tabs->loadBookmarkFolderWithID(folder.bookmarkID());
    EXPECT_EQ(tabs->count(), 9u);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    EXPECT_EQ(addressAt(1), "http://link0.test/");
    EXPECT_EQ(addressAt(8), "http://link7.test/");
    tabs->loadBookmarkFolderWithID(empty.bookmarkID());
    EXPECT_EQ(tabs->count(), 10u);
    EXPECT_EQ(addressAt(9), "<none>");  // a blank tab
}

TEST_F(TabsTest, TabViewActionsOpenCloseAndSelect) {
    auto act = [](long action, long tabView) {
        NotificationCenter::defaultCenter().postNotificationName(kTabViewAction, {},
                                                                 Dictionary{{"action", action}, {"tabView", tabView}});
    };
    UserDefaults::standardUserDefaults().setInteger("NewTabAction", 1);
    UserDefaults::standardUserDefaults().setString("homePage", "http://home.test/");
    act(0, 0);
    ASSERT_EQ(tabs->count(), 1u);
    EXPECT_EQ(addressAt(0), "http://home.test/");

    UserDefaults::standardUserDefaults().setInteger("NewTabAction", 2);
    act(0, 0);
    EXPECT_EQ(tabs->count(), 2u);
    EXPECT_EQ(delegate.focus, 1);  // at once, before anything typed next arrives
    act(1, 10002);

    act(2, 10001);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    act(2, 10009);  // no such tab view
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    act(1, 10002);
    EXPECT_EQ(tabs->count(), 1u);
    act(7, 10001);
    EXPECT_EQ(tabs->count(), 1u);
}

TEST_F(TabsTest, AFaviconReachesTheTabShowingItsPage) {
    open({"http://icon.test/", "http://other.test/"});
    Data icon{0x89, 'P', 'N', 'G'};
    // Posted from the icon worker; the tab takes it on the main thread.
    std::thread worker([&] {
        NotificationCenter::defaultCenter().postNotificationName(
            "faviconComplete", {}, Dictionary{{"url", "http://icon.test/"}, {"faviconData", icon}});
    });
    worker.join();
    EXPECT_TRUE(MainQueue::runUntil([&] { return tabs->tabs()[0]->favicon().has_value(); }, 2));
    EXPECT_EQ(tabs->tabs()[0]->favicon(), icon);
    EXPECT_FALSE(tabs->tabs()[1]->favicon().has_value());
    // Loading again clears it.
    tabs->switchTab(0);
    tabs->lauchURLInCurrentTab("http://icon.test/next");
    EXPECT_FALSE(tabs->tabs()[0]->favicon().has_value());
    EXPECT_EQ(tabs->tabs()[0]->title(), "Loading...");
}

TEST_F(TabsTest, MovingATabKeepsTheCurrentTabCurrent) {
    open({"a.test", "b.test", "c.test", "d.test"});
    tabs->switchTab(1);
    tabs->moveTab(1, 3);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"a.test", "c.test", "d.test", "b.test"}));
    EXPECT_EQ(tabs->indexOfCurrentTab(), 3);
    tabs->moveTab(0, 3);  // across the current tab
    EXPECT_EQ(tabs->indexOfCurrentTab(), 2);
    tabs->moveTab(3, 0);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 3);
    EXPECT_EQ(addressAt(3), "b.test");
    for (size_t i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->tabs()[i]->tabViewId(), 10001 + static_cast<long>(i));
}

// A move of tabs takes no page off the screen: every web view stays in its place in the window (one taken out and
// put back lost what the engine had drawn, and showed nothing until its next load), the current one still shown.
TEST_F(TabsTest, MovingTabsLeavesEveryWebViewInTheWindow) {
    Window window({0, 0, 800, 600});
    window.addSubview(container);
    window.makeKeyAndVisible();
    open({"a.test", "b.test", "c.test"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_widget_get_mapped(tabs->getCurrentTab()->widget()); }, 5));
    int leftTheWindow = 0;
    std::vector<std::pair<GtkWidget*, gulong>> handlers;
    for (const auto& tab : tabs->tabs()) {
        GtkWidget* widget = tab->webViewController()->widget();
        handlers.emplace_back(widget, g_signal_connect(widget, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer count) {
            ++*static_cast<int*>(count);
        }), &leftTheWindow));
    }
    const struct {
        long from, to;
    } moves[] = {{2, 0}, {1, 2}, {2, 0}, {0, 1}};
    for (auto move : moves) {
        tabs->moveTab(move.from, move.to);
        EXPECT_EQ(leftTheWindow, 0) << move.from << " -> " << move.to;
        EXPECT_TRUE(gtk_widget_get_mapped(tabs->getCurrentTab()->widget())) << move.from << " -> " << move.to;
        EXPECT_EQ(tabs->getCurrentTab()->frame().x, 0);
    }
    EXPECT_EQ(addresses(), (std::vector<std::string>{"c.test", "a.test", "b.test"}));
    for (auto [widget, handler] : handlers) g_signal_handler_disconnect(widget, handler);
}

// A blank tab the person opens gives its address field the keyboard at once, unless the settings ask for the home
// page or the bookmark list; in full screen, where the field is hidden, only "Display keyboard" asks for it.
TEST_F(TabsTest, ABlankNewTabAsksForTheAddressFieldAtOnce) {
    struct Case {
        std::optional<long long> choice;  // "NewTabAction" (none: as a first start leaves it)
        bool fullScreen;
        int focus;
    };
    const Case cases[] = {
        {std::nullopt, false, 1}, {0, false, 1}, {2, false, 1}, {1, false, 0}, {3, false, 0},
        {std::nullopt, true, 0},  {0, true, 0},  {2, true, 1},
    };
    for (const Case& c : cases) {
        auto& defaults = UserDefaults::standardUserDefaults();
        if (c.choice)
            defaults.setInteger("NewTabAction", *c.choice);
        else
            defaults.removeObjectForKey("NewTabAction");
        delegate.fullScreen = c.fullScreen;
        delegate.focus = 0;
        NotificationCenter::defaultCenter().postNotificationName(kTabViewAction, {}, Dictionary{{"action", 0}});
        EXPECT_EQ(delegate.focus, c.focus) << c.choice.value_or(-1) << (c.fullScreen ? " full screen" : "");
    }
}

TEST_F(TabsTest, TheTabTableListsClosesAndSelectsTabs) {
    open({"a.test", "b.test", "c.test"});
    tabs->currentTab()->setTitle("");
    TabTableViewController table(*tabs);
    table.view();
    table.viewWillAppear(false);
    TableView& rows = table.tableView();
    ASSERT_EQ(table.numberOfRowsInSection(rows, 0), 3u);
    EXPECT_EQ(table.cellForRowAtIndexPath(rows, {0, 0})->text, "Loading...");
    EXPECT_EQ(table.cellForRowAtIndexPath(rows, {0, 2})->text, "(Untitled)");
    EXPECT_EQ(table.cellForRowAtIndexPath(rows, {0, 0})->reuseIdentifier(), "tabCell");

    auto close = std::dynamic_pointer_cast<Button>(table.cellForRowAtIndexPath(rows, {0, 1})->accessoryView);
    ASSERT_TRUE(close);
    close->tap();
    EXPECT_EQ(addresses(), (std::vector<std::string>{"a.test", "c.test"}));
    EXPECT_EQ(table.numberOfRowsInSection(rows, 0), 2u);

    rows.tapRowAtIndexPath({0, 0});
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    table.didPressNewTabButton();
    EXPECT_EQ(tabs->count(), 3u);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 2);
}

// The list of tabs shows in a navigation controller over the browser: its Close, a chosen row and its New Tab each
// take it away, and the new tab's address field asks for the keyboard as the strip's "+" makes it do.
TEST_F(TabsTest, TheTabListGoesWithEachOfItsChoices) {
    open({"a.test", "b.test"});
    auto root = std::make_shared<ViewController>();
    root->view();
    auto show = [&] {
        auto list = std::make_shared<TabTableViewController>(*tabs);
        root->presentModalViewController(std::make_shared<NavigationController>(list), false);
        return list;
    };
    show()->didPressCloseButton();
    EXPECT_EQ(root->modalViewController(), nullptr) << "Close";
    auto list = show();
    list->tableView().tapRowAtIndexPath({0, 0});
    EXPECT_EQ(tabs->indexOfCurrentTab(), 0);
    EXPECT_EQ(root->modalViewController(), nullptr) << "a row";
    list.reset();
    delegate.focus = 0;
    show()->didPressNewTabButton();
    EXPECT_EQ(root->modalViewController(), nullptr) << "New Tab";
    EXPECT_EQ(tabs->count(), 3u);
    EXPECT_EQ(tabs->indexOfCurrentTab(), 2);
    EXPECT_EQ(delegate.focus, 1);
}

}  // namespace
}  // namespace quiven
