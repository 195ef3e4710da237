// The tab's web view on the engine's test double: launching typed addresses, the navigation policy, load counting,
// progress, text size, the long-press string, forms, certificates and logins.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "settings/FontSetting.h"
#include "shell/LoginHandOver.h"
#include "shell/PageScripts.h"
#include "shell/SavedPageLoader.h"
#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "store/AllowedDomains.h"
#include "store/FormFields.h"
#include "store/History.h"
#include "store/SavedPage.h"

namespace quiven {
namespace {

// A compression proxy on this machine (nothing is fetched: the web view is the fake).
constexpr const char* kTranscoder = "http://127.0.0.1:8123/gwt/x?u=";

using test::fakeOf;
using test::NotificationRecorder;

class WebViewControllerTest : public test::ShellSettingsTest {
protected:
    void SetUp() override {
        ShellSettingsTest::SetUp();
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
    }
    FakeWebView& fake() { return fakeOf(*controller); }
    std::string lastLoad() { return fake().loads().empty() ? std::string() : fake().loads().back().request.url; }
    // A page load as the engine reports it: the navigation is allowed, then start and finish.
    void visit(const std::string& url, const std::string& title = "Page") {
        fake().startLoad(url);
        fake().finishLoad(title);
    }
    bool evaluated(const std::string& script) {
        for (const auto& s : fake().evaluatedScripts())
            if (s.find(script) != std::string::npos) return true;
        return false;
    }
    std::shared_ptr<WebViewController> controller;
};

// The test's home moved to a path of the kind a person's home may have (test::kOddFolder: "sp_", blanks,
// brackets, a letter beyond ASCII, "/./"); the home before comes back at the end.
class OddHome {
public:
    OddHome() {
        DataBase::finalizeStatements();
        home_.emplace(test::kOddFolder / "home");
    }
    ~OddHome() {
        DataBase::finalizeStatements();
        home_.reset();
    }
    const std::filesystem::path& path() const { return home_->path(); }

private:
    std::optional<test::ScopedHome> home_;
};

TEST_F(WebViewControllerTest, TypedAddressesLoadAsTheRulesSay) {
    struct Case {
        std::string typed;
        bool addDotCom;
        bool compression;
        std::string loads;       // empty: nothing loads
        std::string currentUrl;  // what the tab then considers its address
        std::string transcoder = kTranscoder;  // the compression proxy's setting
    };
    const std::string proxy = kTranscoder;
    const Case cases[] = {
        {"example", true, false, "http://example.com", "example.com"},
        {"example", false, false, "http://example", "example"},
        {"example.org/news", true, false, "http://example.org/news", "example.org/news"},
        {"host/path", true, false, "http://host/path", "host/path"},
        {"", true, false, "about:blank", ""},
        {"https://secure.test/a", false, false, "https://secure.test/a", "https://secure.test/a"},
        {"ftp://files.test/f", false, false, "ftp://files.test/f", "ftp://files.test/f"},
        {"sms:12345", false, false, "sms:12345", "sms:12345"},
        {"tel:12345", false, false, "tel:12345", "tel:12345"},
        {"data:text/html,hi", false, false, "data:text/html,hi", "data:text/html,hi"},
        {"localhost:8080/x", false, false, "http://localhost:8080/x", "localhost:8080/x"},
        {"http://b\xC3\xBC" "cher.test/seite", false, false, "http://xn--bcher-kva.test/seite",
         "http://b\xC3\xBC" "cher.test/seite"},
        // The compression proxy takes plain http addresses only.
        {"http://plain.test/a?b=1", false, true, proxy + "http://plain.test/a?b=1", "http://plain.test/a?b=1"},
        {"plain.test/a b", false, true, proxy + "plain.test/a%20b", "plain.test/a b"},
        {"https://secure.test/a", false, true, "https://secure.test/a", "https://secure.test/a"},
        // Without a proxy set, compression wraps nothing.
        {"http://plain.test/a?b=1", false, true, "http://plain.test/a?b=1", "http://plain.test/a?b=1", ""},
        {"plain.test/a", false, true, "http://plain.test/a", "plain.test/a", ""},
    };
    UserDefaults::standardUserDefaults().setString("TLD_SUFFIX", ".com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        UserDefaults::standardUserDefaults().setBool("addDotCom", c.addDotCom);
        UserDefaults::standardUserDefaults().setBool("useCompression", c.compression);
        UserDefaults::standardUserDefaults().setString(NavigationSites::kTranscoderPrefixKey, c.transcoder);
        size_t before = fake().loads().size();
        controller->launchURL(c.typed);
        ASSERT_EQ(fake().loads().size(), before + 1);
        EXPECT_EQ(lastLoad(), c.loads);
        EXPECT_EQ(controller->currentUrl(), c.currentUrl);
    }
}

TEST_F(WebViewControllerTest, ScriptAddressesRunInThePageAndRefusedAddressesLoadNothing) {
    controller->setCurrentUrl("http://page.test/");
    controller->launchURL("javascript:document.title%3D'x'");
    EXPECT_TRUE(fake().loads().empty());
    EXPECT_EQ(fake().evaluatedScripts().back(), "javascript:document.title='x'");
    EXPECT_EQ(controller->currentUrl(), "http://page.test/");

    BetterWebView::setAddressFilter([](const std::string& url) { return url.find("ads.test") != std::string::npos; });
    controller->launchURL("http://ads.test/banner");
    EXPECT_TRUE(fake().loads().empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message(), "URL Blocked by Ad Block Filter");
    EXPECT_EQ(alerts()[0]->buttonTitleAtIndex(0), "OK");
}

// A host name the conversion refuses is never handed on (the engine would read its bytes as another name and reach
// that): nothing loads or stops, the tab stays on the page it shows, and the person is told which name, at once or
// when the tab shows.
TEST_F(WebViewControllerTest, AnAddressWhoseHostCannotBeConvertedLoadsNothingAndSaysWhy) {
    struct Host : WebViewHost {
        bool shown = true;
        bool isShown(const WebViewController&) override { return shown; }
    } host;
    controller->setHost(&host);
    const std::string name = "caf\xC3\xA9." + std::string(70, 'a') + ".example";
    const std::string told = "The address was not opened: its host name \"" + name + "\" is not valid.";
    visit("http://shown.test/");
    const std::size_t loads = fake().loads().size();
    const int stops = fake().stopCount();
    for (const std::string& typed : {"http://" + name + "/", name + "/x", "http://a@b@" + name + ":81/x"}) {
        SCOPED_TRACE(typed);
        NotificationRecorder recorder({kLoadingStopped});
        controller->launchURL(typed);
        EXPECT_EQ(fake().loads().size(), loads);
        EXPECT_EQ(fake().stopCount(), stops);
        EXPECT_EQ(controller->currentUrl(), "http://shown.test/");
        // The window hears that nothing loads, so the tab's "Loading..." goes back to the page's title.
        ASSERT_EQ(recorder.named(kLoadingStopped).size(), 1u);
        EXPECT_EQ(recorder.named(kLoadingStopped)[0].userInfo["DidErrorOccur"].toString(), "YES");
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->message(), told);
        alerts()[0]->clickButtonAtIndex(0);
    }
    host.shown = false;
    controller->launchURL("http://" + name + "/");
    EXPECT_TRUE(alerts().empty());
    host.shown = true;
    controller->tellHeldFailure();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message(), told);
    alerts()[0]->clickButtonAtIndex(0);

    // A name that converts is the one the engine reads: the user part ends at the last "@".
    controller->launchURL("http://a@b@b\xC3\xBC" "cher.example/");
    EXPECT_EQ(lastLoad(), "http://a@b@xn--bcher-kva.example/");
    controller->setHost(nullptr);
}

TEST_F(WebViewControllerTest, PolicyDecidesEachNavigation) {
    using K = NavigationEffect::Kind;
    struct Case {
        const char* name;
        NavigationInput in;
        bool allow;
        std::optional<K> effect;
        std::string effectText;
        bool clearsScripts;
    };
    auto nav = [](std::optional<std::string> url, NavigationType type = NavigationType::Other) {
        NavigationInput in;
        in.url = std::move(url);
        in.type = type;
        in.currentUrl = "http://site.test/page";
        return in;
    };
    auto with = [](NavigationInput in, auto change) {
        change(in);
        return in;
    };
    const std::string portal = NavigationSites::kSearchPortal;
    const Case cases[] = {
        {"no address", nav(std::nullopt), true, std::nullopt, "", true},
        {"no address while loading", with(nav(std::nullopt), [](auto& i) { i.loadCount = 1; }), true, std::nullopt, "", false},
        {"saved page file", nav("file:///lib/sp_12/index.html"), false, K::SavedPageCheck, "file:///lib/sp_12/index.html", false},
        {"command clicked", with(nav("quivenmod:book:NVALUE:http%3A%2F%2Fa.test"), [](auto& i) { i.userGesture = true; }),
         false, K::PostCommand, "quivenmod:book:NVALUE:http://a.test", false},
        {"command from a script", nav("quivenmod:book:NVALUE:http://a.test"), false, std::nullopt, "", false},
        {"blank frame of the portal from the portal",
         with(nav("about:blank"), [&](auto& i) { i.currentUrl = "http://" + portal + "/x"; i.referer = "http://" + portal + "/y"; }),
         false, std::nullopt, "", false},
        {"blank frame of the portal from elsewhere",
         with(nav("about:blank"), [&](auto& i) { i.currentUrl = "http://" + portal + "/x"; i.referer = "http://other.test/"; }),
         true, std::nullopt, "", true},
        {"blank frame with the keyboard fix",
         with(nav("about:blank"), [](auto& i) { i.keyboardFix = true; i.referer = "http://site.test/page#top"; }),
         false, std::nullopt, "", false},
        {"blank frame without the keyboard fix", with(nav("about:blank"), [](auto& i) { i.referer = "http://site.test/page"; }),
         true, std::nullopt, "", true},
        {"script link", nav("javascript:go(%22x%22)"), false, K::EvaluateScript, "go(\"x\")", false},
        {"mail link", nav("mailto:someone@mail.test"), false, K::OpenExternal, "mailto:someone@mail.test", false},
        {"store link", nav(std::string(NavigationSites::kStoreHostPrefix) + "/us/app/id1"), false, K::OpenExternal,
         std::string(NavigationSites::kStoreHostPrefix) + "/us/app/id1", false},
        {"transcoder result", nav(std::string(NavigationSites::kMobileTranscoderPrefix) + "r?u=http://t.test/"), false,
         K::PostLoadURL, "http://t.test/", false},
        {"transcoder search", nav(std::string(NavigationSites::kMobileTranscoderPrefix) + "searchredirect.aspx?u=x"), true,
         std::nullopt, "", true},
        {"after a marker", with(nav("http://next.test/"), [](auto& i) { i.openNextInNewPage = true; }), false, K::OpenNewTab,
         "http://next.test/", false},
        {"marker of the page itself", nav("http://site.test/pageNeWpAgE2134"), false, K::ArmNewPageTimer, "", false},
        {"marker of another page", nav("NEWPAGE:http://other.test/NeWpAgE2134/"), false, K::OpenNewTab, "http://other.test/", false},
        {"window-opening rewrite", nav("newpage:BACK:http://other.test/"), false, K::OpenNewTab, "http://other.test/", false},
        {"link clicked", nav("http://other.test/", NavigationType::LinkClicked), true, K::AskLinkTarget, "http://other.test/", true},
        {"secure load", nav("https://other.test/"), true, K::AskLinkTarget, "https://other.test/", true},
        {"plain load", nav("http://other.test/"), true, std::nullopt, "", true},
        {"link while loading", with(nav("http://other.test/", NavigationType::LinkClicked), [](auto& i) { i.loadCount = 2; }),
         true, std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigationDecision d = NavigationPolicy::decide(c.in);
        EXPECT_EQ(d.allow, c.allow);
        if (c.effect) {
            ASSERT_FALSE(d.effects.empty());
            EXPECT_EQ(d.effects.front().kind, *c.effect);
            EXPECT_EQ(d.effects.front().text, c.effectText);
        } else {
            EXPECT_TRUE(d.effects.empty());
        }
        EXPECT_EQ(d.clearInsertedJavaScript, c.clearsScripts);
    }
    // A store link leaves the tab's address as one that is not its own.
    EXPECT_EQ(NavigationPolicy::decide(nav(std::string(NavigationSites::kStoreHostPrefix) + "/app/x")).setCurrentUrl, "INVALID");
    // The proxy is taken off the address the tab keeps.
    auto proxied = with(nav(std::string(kTranscoder) + "http%3A%2F%2Fa.test", NavigationType::LinkClicked),
                        [](auto& i) { i.transcoderPrefix = kTranscoder; });
    EXPECT_EQ(NavigationPolicy::decide(proxied).currentUrlUnlessBlank, "http%3A%2F%2Fa.test");
}

TEST_F(WebViewControllerTest, LinksWithBlankTargetOpenANewTabOnlyWhenNothingLoads) {
    NotificationRecorder recorder({kLoadURL});
    controller->setCurrentUrl("http://site.test/page");
    NavigationAction click;
    click.request.url = "http://other.test/a";
    click.type = NavigationType::LinkClicked;
    fake().setScriptResult(PageScripts::linkTargetOf(click.request.url), "_blank");

    auto decision = fake().navigate(click);
    EXPECT_FALSE(decision->answered());  // waits for the page's answer
    fake().answerScripts();
    EXPECT_EQ(decision->allowed(), false);
    ASSERT_EQ(recorder.named(kLoadURL).size(), 1u);
    EXPECT_EQ(recorder.named(kLoadURL)[0].userInfo["URL"].toString(), "http://other.test/a");
    EXPECT_EQ(recorder.named(kLoadURL)[0].userInfo["NewTab"].toInteger(), 1);

    // A link without a target is followed, and its address becomes the tab's.
    NavigationAction plain = click;
    plain.request.url = "http://other.test/b";
    decision = fake().navigate(plain);
    fake().answerScripts();
    EXPECT_EQ(decision->allowed(), true);
    EXPECT_EQ(controller->currentUrl(), "http://other.test/b");

    // While a load is counted the target is not asked for.
    fake().startLoad("http://other.test/b");
    decision = fake().navigate(click);
    EXPECT_EQ(decision->allowed(), true);
    EXPECT_EQ(recorder.named(kLoadURL).size(), 1u);
}

TEST_F(WebViewControllerTest, AMarkerOfThePageItselfSendsTheNextNavigationToANewTabForHalfASecond) {
    NotificationRecorder recorder({kLoadURL});
    controller->setCurrentUrl("http://site.test/page?id=1");
    NavigationAction marker;
    marker.request.url = "http://site.test/pageNeWpAgE2134";
    EXPECT_EQ(fake().navigate(marker)->allowed(), false);
    EXPECT_TRUE(recorder.named(kLoadURL).empty());

    NavigationAction next;
    next.request.url = "http://site.test/opened";
    next.type = NavigationType::LinkClicked;
    EXPECT_EQ(fake().navigate(next)->allowed(), false);
    ASSERT_EQ(recorder.named(kLoadURL).size(), 1u);
    EXPECT_EQ(recorder.named(kLoadURL)[0].userInfo["URL"].toString(), "http://site.test/opened");
    EXPECT_EQ(fake().reloadCount(), 1);

    EXPECT_EQ(fake().navigate(marker)->allowed(), false);
    MainQueue::runUntil([&] { return !controller->openNextInNewPage(); }, 2);
    EXPECT_FALSE(controller->openNextInNewPage());
    auto decision = fake().navigate(next);
    fake().answerScripts();
    EXPECT_EQ(decision->allowed(), true);
    EXPECT_EQ(recorder.named(kLoadURL).size(), 1u);
}

TEST_F(WebViewControllerTest, LoadCountingReportsOneStartAndOneStopOverFrames) {
    NotificationRecorder recorder({kLoadingStarted, kLoadingStopped});
    fake().startLoad("http://frames.test/");
    fake().startLoad("http://frames.test/frame1");
    fake().startLoad("http://frames.test/frame2");
    EXPECT_EQ(controller->loadinRequestCount(), 3);
    fake().finishLoad();
    fake().finishLoad();
    EXPECT_TRUE(recorder.named(kLoadingStopped).empty());
    fake().finishLoad("Frames");
    ASSERT_EQ(recorder.named(kLoadingStarted).size(), 1u);
    ASSERT_EQ(recorder.named(kLoadingStopped).size(), 1u);
    const Notification stopped = recorder.named(kLoadingStopped)[0];
    EXPECT_EQ(stopped.userInfo["DidErrorOccur"].toString(), "NO");
    EXPECT_EQ(std::any_cast<WebViewController*>(stopped.object), controller.get());
    EXPECT_EQ(stopped.userInfo["objID"].toInteger(), reinterpret_cast<std::intptr_t>(controller.get()));

    // A stray end at zero keeps the count at zero and still reports.
    fake().finishLoad();
    EXPECT_EQ(controller->loadinRequestCount(), 0);
    EXPECT_EQ(recorder.named(kLoadingStopped).size(), 2u);
}

TEST_F(WebViewControllerTest, ASuccessfulLoadIsRecordedInHistoryAndAFailedOneIsNot) {
    NotificationRecorder recorder({kLoadingStopped});
    visit("http://history.test/visited", "Visited");
    auto found = History::getHistoryForToken("history.test/visited");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name(), "Visited");
    EXPECT_EQ(controller->currentUrl(), "http://history.test/visited");

    // The engine may tell the title after the end of the load: the row takes it then, and only its own page's.
    fake().startLoad("http://history.test/late");
    fake().setTitle("");
    fake().finishLoad();
    ASSERT_EQ(History::getHistoryForToken("history.test/late").size(), 1u);
    EXPECT_EQ(History::getHistoryForToken("history.test/late")[0].name(), "http://history.test/late");
    fake().setTitle("Late title");
    EXPECT_EQ(History::getHistoryForToken("history.test/late")[0].name(), "Late title");
    EXPECT_EQ(History::getHistoryForToken("late tit").size(), 1u) << "suggested by its new title";
    fake().startLoad("http://history.test/next");
    fake().setTitle("Next page");
    fake().finishLoad();
    EXPECT_EQ(History::getHistoryForToken("history.test/late")[0].name(), "Late title");

    for (const char* url : {"about:blank", "file:///tmp/page.html"}) visit(url);
    fake().startLoad("http://history.test/failed");
    fake().failLoad(Error{kURLErrorDomain, kWebErrorCannotFindHost, "A server with the specified hostname could not be found.", {}});
    EXPECT_TRUE(History::getHistoryForToken("history.test/failed").empty());
    EXPECT_TRUE(History::getHistoryForToken("file:///tmp").empty());
    EXPECT_EQ(recorder.named(kLoadingStopped).back().userInfo["DidErrorOccur"].toString(), "YES");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Could Not Complete Request");
    EXPECT_EQ(alerts()[0]->message(), "A server with the specified hostname could not be found.");
}

TEST_F(WebViewControllerTest, QuietFailuresAndTheNoConnectionAlertOncePerLaunch) {
    struct Host : WebViewHost {
        std::vector<std::string> shown;
        void showNoConnectionAlert(const std::string& m) override { shown.push_back(m); }
    } host;
    controller->setHost(&host);
    for (long long code : {kWebErrorCancelled, kWebErrorFrameLoadInterrupted, kWebErrorPlugInHandledLoad}) {
        fake().startLoad("http://quiet.test/");
        fake().failLoad(Error{kURLErrorDomain, code, "quiet", {}});
    }
    controller->setIsClosing(true);
    fake().startLoad("http://quiet.test/");
    fake().failLoad(Error{kURLErrorDomain, kWebErrorCannotFindHost, "closing", {}});
    EXPECT_TRUE(alerts().empty());
    controller->setIsClosing(false);

    Error offline{kURLErrorDomain, kWebErrorNotConnectedToInternet, "The Internet connection appears to be offline.", {}};
    fake().startLoad("http://a.test/");
    fake().startLoad("http://a.test/frame");
    fake().failLoad(offline);
    fake().failLoad(offline);
    EXPECT_EQ(host.shown.size(), 1u);
    controller->launchURL("http://b.test/");
    fake().startLoad("http://b.test/");
    fake().failLoad(offline);
    EXPECT_EQ(host.shown.size(), 2u);
    controller->setHost(nullptr);
}

TEST_F(WebViewControllerTest, ProgressStepsShrinkAndAreSharedBetweenLoadingTabs) {
    const std::pair<double, double> steps[] = {{0.01, 0.1}, {0.2, 0.05}, {0.5, 0.02}, {0.7, 0.01},
                                               {0.85, 0.005}, {0.95, 0.001}, {0.98, 0}, {1.0, 0}};
    for (auto [p, step] : steps) EXPECT_DOUBLE_EQ(WebViewController::progressStep(p), step) << p;

    struct Host : WebViewHost {
        long loading = 2;
        long webViewLoadingCount() override { return loading; }
    } host;
    controller->setHost(&host);
    fake().startLoad("http://progress.test/");
    EXPECT_DOUBLE_EQ(controller->progressView().progress(), 0.01);
    NotificationCenter::defaultCenter().postNotificationName(kCachedRequest, nullptr, Dictionary{{"URL", "http://x/"}});
    EXPECT_DOUBLE_EQ(controller->progressView().progress(), 0.01 + 0.1 / 2);
    host.loading = 0;  // counted as one
    NotificationCenter::defaultCenter().postNotificationName(kCachedRequest);
    EXPECT_DOUBLE_EQ(controller->progressView().progress(), 0.06 + 0.05);
    // A request reported by this view's page reaches the handler installed at start-up.
    std::vector<std::string> reported;
    WebViewController::setRequestReportHandler(
        [&](WebViewController& view, const RequestReport& r) { reported.push_back(view.currentUrl() + " " + r.url); });
    controller->setCurrentUrl("http://progress.test/");
    fake().reportRequest(RequestReport{"http://progress.test/a.png", RequestOutcome::Passed, false});
    EXPECT_EQ(reported, std::vector<std::string>{"http://progress.test/ http://progress.test/a.png"});
    WebViewController::setRequestReportHandler(nullptr);
    controller->setHost(nullptr);
}

TEST_F(WebViewControllerTest, TextSizeLadders) {
    const std::pair<int, int> up[] = {{25, 50}, {50, 63}, {63, 75}, {75, 88}, {88, 100}, {100, 150}, {150, 200},
                                      {175, 200}, {200, 250}, {250, 300}};
    for (auto [from, to] : up) EXPECT_EQ(WebViewController::largerTextSize(from), to) << from;
    const std::pair<int, std::optional<int>> down[] = {{300, 250}, {200, 150}, {175, 100}, {150, 100}, {100, 88},
                                                       {88, 75},   {75, 63},   {63, 50},   {50, 25},   {25, std::nullopt},
                                                       {120, std::nullopt}};
    for (auto [from, to] : down) EXPECT_EQ(WebViewController::smallerTextSize(from), to) << from;

    controller->increaseFont();
    EXPECT_EQ(controller->fontSizePercent(), 150);
    EXPECT_DOUBLE_EQ(fake().textZoom(), 1.5);
    for (int i = 0; i < 6; ++i) controller->decreaseFont();
    EXPECT_EQ(controller->fontSizePercent(), 25);
    controller->decreaseFont();
    EXPECT_EQ(controller->fontSizePercent(), 25);
    EXPECT_DOUBLE_EQ(fake().textZoom(), 0.25);
}

TEST_F(WebViewControllerTest, ASiteSizeIsShownAndKeptInStepAfterTheLoad) {
    FontSetting::addFont("sized.test", 175);
    visit("http://sized.test/article");
    EXPECT_EQ(controller->fontSizePercent(), 175);
    EXPECT_DOUBLE_EQ(fake().textZoom(), 1.75);
    // Stepping starts from the size shown.
    controller->increaseFont();
    EXPECT_EQ(controller->fontSizePercent(), 200);

    // The next site without a size shows the page's own size again.
    NavigationAction next;
    next.request.url = "http://plain.test/";
    fake().navigate(next);
    visit("http://plain.test/");
    EXPECT_EQ(controller->fontSizePercent(), 100);
    EXPECT_DOUBLE_EQ(fake().textZoom(), 1.0);
}

TEST_F(WebViewControllerTest, LongPressStrings) {
    struct Case {
        std::string image, link, temp;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"", "", "", std::nullopt},
        {"http://i.test/a.png", "", "", "IMG[[TYPE]]http://i.test/a.png"},
        {"", "http://l.test/", "", "A[[TYPE]]http://l.test/"},
        {"http://i.test/a.png", "http://l.test/", "", "IMG[[TYPE]]http://i.test/a.png[[CHUNK]]A[[TYPE]]http://l.test/"},
        {"", "NEWPAGE:http://l.test/", "", "A[[TYPE]]http://l.test/"},
        {"", "http://l.test/", "http://sheet.test/", "A[[TYPE]]http://sheet.test/"},
        {"", "http://l.test/", "JavaScript", "A[[TYPE]]http://l.test/"},
        {"", "", "data:text/plain,x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebViewController::linkOrImageString(c.image, c.link, c.temp), c.result) << c.image << c.link << c.temp;

    std::optional<std::string> got = "unset";
    bool called = false;
    fake().setScriptResult(PageScripts::resource("zds.js") + "\n" + PageScripts::contextMenuURLsAt(3, 4) +
                               ";(quiven_ContextualMenuImageURL||'')+'\\n'+(quiven_ContextualMenuLinkURL||'')",
                           "http://i.test/a.png\nhttp://l.test/");
    controller->getLinkOrImage(3, 4, [&](std::optional<std::string> r) {
        called = true;
        got = r;
    });
    fake().answerScripts();
    ASSERT_TRUE(called);
    EXPECT_EQ(got, "IMG[[TYPE]]http://i.test/a.png[[CHUNK]]A[[TYPE]]http://l.test/");
}

TEST_F(WebViewControllerTest, TextsFromOutsideCannotBreakOutOfTheirScriptLiteral) {
    const std::pair<std::string, std::string> literals[] = {
        {"plain", "'plain'"},
        {"it's", "'it\\'s'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\"q\"", "'\\\"q\\\"'"},
        {"a\nb\rc", "'a\\nb\\rc'"},
        {"</script><script>x()</script>", "'\\x3C/script\\x3E\\x3Cscript\\x3Ex()\\x3C/script\\x3E'"},
        {"line\xE2\x80\xA8sep\xE2\x80\xA9", "'line\\u2028sep\\u2029'"},
        {std::string("nul\0x", 5), "'nul\\x00x'"},
        {"\xC3\xA9t\xC3\xA9", "'\xC3\xA9t\xC3\xA9'"},
    };
    for (const auto& [text, literal] : literals) EXPECT_EQ(PageScripts::literal(text), literal);

    // Saved form data goes into the page as one literal.
    visit("http://forms.test/login");
    std::string hostile = "');alert(document.cookie);('";
    ASSERT_TRUE(FormFields::addField("http://forms.test/login", hostile));
    controller->fillForm(false);
    EXPECT_TRUE(evaluated("QuivenWeb_SetFormsData('\\');alert(document.cookie);(\\'');"));
    // A link's address asked for its target.
    EXPECT_EQ(PageScripts::linkTargetOf("http://x.test/'+alert(1)+'"), "zeb_nw('http://x.test/\\'+alert(1)+\\'')");
}

TEST_F(WebViewControllerTest, FormsAreSavedAndFilledPerPage) {
    visit("http://forms.test/signup");
    EXPECT_FALSE(controller->canAutoFill());
    controller->fillForm(true);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "No saved forms found.");
    EXPECT_EQ(alerts()[0]->message(), "To save a form, fill out the form then press save.");

    const std::string data = R"([{"f":0,"n":"user","t":"text","v":"me"}])";
    fake().setScriptResult(PageScripts::resource("sf.js") + "\nQuivenWeb_GetFormsData();QuivenWeb_FormsData", data);
    std::optional<bool> saved;
    controller->saveForm([&](bool ok) { saved = ok; });
    fake().answerScripts();
    EXPECT_EQ(saved, true);
    EXPECT_TRUE(controller->canAutoFill());
    EXPECT_EQ(FormFields::fieldsForPath("http://forms.test/signup"), data);
}

TEST_F(WebViewControllerTest, AnAcceptedCertificateIsRememberedWithItsFingerprint) {
    auto untrusted = [](const std::string& fingerprint) {
        return Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate for this server is invalid.",
                     Dictionary{{"host", "tls.test"}, {"certificateFingerprint", fingerprint}}};
    };
    const std::string first(64, 'a'), second(64, 'b');
    controller->launchURL("https://tls.test/");
    fake().refuseCertificate("tls.test");
    fake().startLoad("https://tls.test/");
    fake().failLoad(untrusted(first));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "This Connection is Untrusted");
    EXPECT_EQ(alerts()[0]->message(), "The certificate for https://tls.test is untrusted.   Do you want to continue?");
    EXPECT_EQ(alerts()[0]->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alerts()[0]->buttonTitleAtIndex(1), "Continue");
    size_t loads = fake().loads().size();
    alerts()[0]->clickButtonAtIndex(1);
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://tls.test/", first));
    EXPECT_EQ(fake().acceptedCertificateHosts().size(), 1u);
    ASSERT_EQ(fake().loads().size(), loads + 1);
    EXPECT_EQ(lastLoad(), "https://tls.test/");

    // The same certificate again, once the page showed, loads without asking; another one asks again.
    visit("https://tls.test/");
    fake().startLoad("https://tls.test/");
    fake().failLoad(untrusted(first));
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(fake().acceptedCertificateHosts().size(), 2u);
    fake().startLoad("https://tls.test/");
    fake().failLoad(untrusted(second));
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(0);
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://tls.test/", second));
    EXPECT_EQ(fake().acceptedCertificateHosts().size(), 2u);
}

// A site accepted before is loaded again unasked once: refused again with the same certificate (the engine did not
// take it), the person is asked instead of the tab loading for ever; "Continue" loads once more. A page shown, or an
// address given, makes the next refusal load again once.
TEST_F(WebViewControllerTest, AnAcceptedSiteRefusedAgainIsAskedAboutInsteadOfLoadedForEver) {
    const std::string fingerprint(64, 'f');
    ASSERT_TRUE(AllowedDomains::addDomain("https://tls.test./", fingerprint));
    const Error refused{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                        Dictionary{{"host", "tls.test."},
                                   {"address", "https://tls.test./page"},
                                   {"certificateFingerprint", fingerprint}}};
    fake().refuseCertificate("tls.test.");
    const auto refuse = [&] {
        fake().startLoad("https://tls.test./page");
        fake().failLoad(refused);
    };
    controller->launchURL("https://tls.test./page");
    std::size_t loads = fake().loads().size();
    refuse();
    EXPECT_TRUE(alerts().empty());
    ASSERT_EQ(fake().loads().size(), ++loads) << "accepted before: loaded again unasked";
    EXPECT_EQ(lastLoad(), "https://tls.test./page");
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        refuse();
        EXPECT_EQ(fake().loads().size(), loads) << "loaded again without the person";
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->message(), "The certificate for https://tls.test. is untrusted.   Do you want to continue?");
        alerts()[0]->clickButtonAtIndex(1);
        EXPECT_EQ(fake().loads().size(), ++loads) << "Continue loads once more";
    }
    // Continue, then the page shows: the next refusal loads again once.
    refuse();
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(1);
    ++loads;
    visit("https://tls.test./page", "Page");
    refuse();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(fake().loads().size(), ++loads);
    refuse();
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(0);
    // Refused: nothing more is raised until the person acts; an address given is that, and loads again once.
    controller->launchURL("https://tls.test./page");
    loads = fake().loads().size();
    refuse();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(fake().loads().size(), loads + 1);
}

// A certificate question is asked only about a site it can be accepted for, listed and withdrawn: when the engine
// names no certificate (a handshake cut short) or the host is none a site is known by (reached by a link, or read by
// the engine's network layer as another host), the tab says why and nothing is accepted, stored or loaded.
TEST_F(WebViewControllerTest, NoQuestionIsAskedWithoutACertificateAndASiteToAcceptItFor) {
    const std::string page = "http://shown.test/page", fingerprint(64, 'c');
    const std::string invalid = "The address was not opened: its host name \"%s\" is not valid.";
    auto refusedHost = [&](const std::string& host) {
        std::string message = invalid;
        return message.replace(message.find("%s"), 2, host);
    };
    struct Case {
        std::string name, tabAddress;
        Dictionary userInfo;
        std::string message;
    };
    const Case cases[] = {
        {"a host no site is known by", "https://good.example;evil.example/x",
         Dictionary{{"host", "good.example;evil.example"},
                    {"address", "https://good.example;evil.example/x"},
                    {"certificateFingerprint", fingerprint}},
         refusedHost("good.example;evil.example")},
        {"an address the engine could not read", "https://127.0.0.1;evil.example:8443/", Dictionary{},
         "The certificate is invalid."},
        {"a handshake cut short", "https://tls.test/",
         Dictionary{{"host", "tls.test"}, {"address", "https://tls.test/"}}, "The certificate is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
        visit(page, "Shown");
        controller->setCurrentUrl(c.tabAddress);
        fake().refuseCertificate("good.example;evil.example");
        fake().refuseCertificate("tls.test");
        const std::size_t loads = fake().loads().size();
        const auto listed = AllowedDomains::getInitialDataToDisplay();
        fake().startLoad(c.tabAddress);
        fake().failLoad(
            Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.", c.userInfo});
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->title(), "Could Not Complete Request");
        EXPECT_EQ(alerts()[0]->message(), c.message);
        EXPECT_EQ(alerts()[0]->numberOfButtons(), 1);
        alerts()[0]->clickButtonAtIndex(0);
        EXPECT_EQ(controller->currentUrl(), page);
        EXPECT_EQ(fake().loads().size(), loads);
        EXPECT_TRUE(fake().acceptedCertificateHosts().empty());
        EXPECT_EQ(AllowedDomains::getInitialDataToDisplay(), listed);
    }
}

// However often its loads fail, behind the lock or in sight, a tab has one failure and one certificate question up
// at most: the newest takes the older one's place, and the question left is the one that is answered.
TEST_F(WebViewControllerTest, ATabHasOneFailureAndOneCertificateQuestionAtMost) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "behind the lock" : "in sight");
        AlertView::setHeld(held);
        controller->launchURL("https://tls.test/");
        fake().refuseCertificate("tls.test");
        for (int i = 0; i < 5; ++i) {
            fake().startLoad("http://refused.test/" + std::to_string(i));
            fake().failLoad(Error{kURLErrorDomain, kWebErrorCannotConnectToHost, "Refused " + std::to_string(i), {}});
        }
        for (const char fingerprint : {'a', 'b'}) {
            fake().startLoad("https://tls.test/");
            fake().failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "Untrusted",
                                  Dictionary{{"host", "tls.test"},
                                             {"address", "https://tls.test/"},
                                             {"certificateFingerprint", std::string(64, fingerprint)}}});
        }
        AlertView::setHeld(false);
        ASSERT_EQ(alerts().size(), 2u);
        EXPECT_EQ(alerts()[0]->message(), "Refused 4");
        EXPECT_EQ(alerts()[1]->title(), "This Connection is Untrusted");
        const std::size_t loads = fake().loads().size();
        alerts()[1]->clickButtonAtIndex(1);
        EXPECT_TRUE(AllowedDomains::domainAccepted("https://tls.test/", std::string(64, 'b')));
        EXPECT_EQ(fake().loads().size(), loads + 1);
        alerts()[0]->clickButtonAtIndex(0);
        EXPECT_TRUE(alerts().empty());
        AllowedDomains::deleteAll();
    }
}

// A page that fails over and over (its script sends it where nothing answers, four times a second), or steps back to
// a posted page as often, would bring its alert or question back at once, over the tab's close button. Once the
// person has answered a failure of the tab, refused its certificate or to send a form again, the tab's later failures
// and questions are not raised, in sight or held out of it, until the person acts in the tab: then the next one is
// told again.
TEST_F(WebViewControllerTest, AnAnsweredFailureIsNotRaisedAgainUntilThePersonActsInTheTab) {
    struct Host : WebViewHost {
        bool shown = true;
        bool isShown(const WebViewController&) override { return shown; }
    } host;
    const std::string page = "http://shown.test/page";
    const Error refused{kURLErrorDomain, kWebErrorCannotConnectToHost, "Connection refused", {}};
    const Error untrusted{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                          Dictionary{{"host", "tls.test"},
                                     {"address", "https://tls.test/"},
                                     {"certificateFingerprint", std::string(64, 'f')}}};
    // A navigation the page starts by itself, or the person through it (a click), and its load failing.
    auto fails = [&](const std::string& url, const Error& error, NavigationType type, bool gesture) {
        fake().navigate({URLRequest{url, {}}, type, true, gesture, ""});
        fake().answerScripts();
        fake().startLoad(url);
        fake().failLoad(error);
    };
    auto pageFails = [&](const std::string& url, const Error& error) {
        fails(url, error, NavigationType::Other, false);
    };
    // The page stepping back to a posted page (history.back() in its script, or in a click's handler).
    auto stepsBackToAForm = [&](bool gesture) {
        NavigationAction resend{URLRequest{"http://shown.test/posted", {}}, NavigationType::FormResubmitted, true,
                                gesture, ""};
        EXPECT_EQ(fake().navigate(resend)->allowed(), false);
    };
    struct Act {
        const char* name;
        std::function<void()> failAfter;  // the act, and its load failing
    };
    const Act acts[] = {
        {"an address typed", [&] {
             controller->launchURL("http://127.0.0.1:9/typed");
             fake().startLoad("http://127.0.0.1:9/typed");
             fake().failLoad(refused);
         }},
        {"a link clicked", [&] { fails("http://127.0.0.1:9/clicked", refused, NavigationType::LinkClicked, true); }},
        {"Back", [&] {
             controller->goBack();
             fails("http://127.0.0.1:9/before", refused, NavigationType::BackForward, false);
         }},
    };
    const std::vector<std::pair<std::string, std::function<void()>>> answered = {
        {"failure answered", [&] { pageFails("http://127.0.0.1:9/1", refused); }},
        {"certificate refused", [&] { pageFails("https://tls.test/", untrusted); }},
        {"form not sent again", [&] { stepsBackToAForm(false); }},
    };
    for (const auto& [answer, asks] : answered) {
        for (const auto& act : acts) {
            SCOPED_TRACE(answer + ", then " + act.name);
            controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
            controller->setHost(&host);
            host.shown = true;
            fake().refuseCertificate("tls.test");
            fake().setFormEntry(true);
            visit(page, "Shown");
            asks();
            ASSERT_EQ(alerts().size(), 1u);
            alerts()[0]->clickButtonAtIndex(0);

            NotificationRecorder recorder({kLoadingStopped});
            for (int i = 2; i < 5; ++i) {
                pageFails("http://127.0.0.1:9/" + std::to_string(i), refused);
                stepsBackToAForm(false);
            }
            pageFails("https://tls.test/", untrusted);
            EXPECT_TRUE(alerts().empty());
            EXPECT_EQ(fake().formsSentAgain(), 0);
            EXPECT_EQ(controller->currentUrl(), page);
            ASSERT_FALSE(recorder.named(kLoadingStopped).empty());
            EXPECT_EQ(recorder.named(kLoadingStopped).back().userInfo["DidErrorOccur"].toString(), "YES");
            host.shown = false;
            pageFails("http://127.0.0.1:9/5", refused);
            host.shown = true;
            controller->tellHeldFailure();
            EXPECT_TRUE(alerts().empty());
            EXPECT_FALSE(AllowedDomains::domainAccepted("https://tls.test/", std::string(64, 'f')));

            act.failAfter();
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_EQ(alerts()[0]->message(), "Connection refused");
            alerts()[0]->clickButtonAtIndex(0);
            // A click in the page that steps back to the form is the person's too.
            stepsBackToAForm(true);
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_EQ(alerts()[0]->title(), "Send Form Again?");
            alerts()[0]->clickButtonAtIndex(0);
            controller->setHost(nullptr);
        }
    }
}

// A navigation that would send a form again (Back to a page a form brought, a reload of it) is refused and the person
// asked, once while the question is up. Agreeing goes there again, and that navigation, to that address, goes on
// once; a page that loads meanwhile ends the agreement.
TEST_F(WebViewControllerTest, AFormIsSentAgainOnlyWhenThePersonAgrees) {
    visit("http://forms.test/l1", "L1");
    fake().setFormEntry(true);
    // The person's Back, or (not theirs) the engine going where the person agreed to.
    const auto resend = [&](const std::string& url, bool back = true) {
        if (back) controller->goBack();
        NavigationAction action;
        action.request.url = url;
        action.type = NavigationType::FormResubmitted;
        auto decision = fake().navigate(action);
        fake().answerScripts();  // the policy's question to the page about a link's target
        return decision->allowed();
    };
    const std::string posted = "http://forms.test/posted";

    EXPECT_EQ(resend(posted), false);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Send Form Again?");
    EXPECT_NE(alerts()[0]->message().find(posted), std::string::npos) << alerts()[0]->message();
    EXPECT_EQ(alerts()[0]->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alerts()[0]->buttonTitleAtIndex(1), "Send Again");
    const std::weak_ptr<AlertView> asked = alerts()[0];
    EXPECT_EQ(resend(posted), false);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].get(), asked.lock().get()) << "the question up is put up again";
    alerts()[0]->clickButtonAtIndex(0);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(fake().formsSentAgain(), 0);

    EXPECT_EQ(resend(posted), false);
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(1);
    EXPECT_EQ(fake().formsSentAgain(), 1);
    EXPECT_EQ(resend("http://forms.test/other-form"), false) << "agreed to another address";
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(0);
    EXPECT_EQ(resend(posted, false), true);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(resend(posted), false) << "agreed once";
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(1);
    visit("http://forms.test/l2", "L2");
    EXPECT_EQ(resend(posted), false) << "a page showed since";
    EXPECT_EQ(alerts().size(), 1u);

    // Its entry gone from the engine's history: agreeing goes nowhere, and lets nothing through later.
    fake().setFormEntry(false);
    alerts()[0]->clickButtonAtIndex(1);
    EXPECT_EQ(resend(posted), false);
}

// The question goes, and nothing is sent, when it is answered Cancel, when a page starts loading in its view, when
// its tab closes; a tab out of sight sends nothing and asks nothing; behind the lock it waits for the code.
TEST_F(WebViewControllerTest, AQuestionBeforeAFormIsSentAgainEndsWithoutARequest) {
    struct Host : WebViewHost {
        bool shown = true;
        bool isShown(const WebViewController&) override { return shown; }
    };
    enum class Then { Cancel, PageStarts, TabCloses, OutOfSight, Locked };
    const std::vector<std::pair<std::string, Then>> cases = {
        {"cancelled", Then::Cancel},          {"a page starts loading", Then::PageStarts},
        {"the tab closes", Then::TabCloses},  {"out of sight", Then::OutOfSight},
        {"behind the lock", Then::Locked},
    };
    NavigationAction resend;
    resend.request.url = "http://forms.test/posted";
    resend.type = NavigationType::FormResubmitted;
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        Host host;
        host.shown = then != Then::OutOfSight;
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
        controller->setHost(&host);
        visit("http://forms.test/l1", "L1");
        fake().setFormEntry(true);
        AlertView::setHeld(then == Then::Locked);
        EXPECT_EQ(fake().navigate(resend)->allowed(), false);
        const bool asked = alerts().size() == 1;
        EXPECT_EQ(asked, then != Then::OutOfSight && then != Then::Locked);
        int sent = 0;
        switch (then) {
        case Then::Cancel: alerts()[0]->clickButtonAtIndex(0); break;
        case Then::PageStarts: fake().startLoad("http://forms.test/elsewhere"); break;
        case Then::TabCloses:
            sent = fake().formsSentAgain();
            controller.reset();
            break;
        case Then::OutOfSight: break;
        case Then::Locked:
            AlertView::setHeld(false);
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_EQ(alerts()[0]->title(), "Send Form Again?");
            alerts()[0]->clickButtonAtIndex(0);
            break;
        }
        EXPECT_TRUE(alerts().empty());
        if (controller) {
            EXPECT_EQ(fake().formsSentAgain(), 0);
            controller->setHost(nullptr);
        } else {
            EXPECT_EQ(sent, 0);
        }
    }
}

// A view that goes (its tab closed, the browser ending) takes its certificate question along: a "Continue" left up
// would answer for no tab. Its failure stays told, and answering it reaches the view no more.
TEST_F(WebViewControllerTest, AViewThatGoesTakesItsQuestionAlong) {
    controller->launchURL("https://tls.test/");
    fake().refuseCertificate("tls.test");
    fake().startLoad("http://127.0.0.1:9/x");
    fake().failLoad(Error{kURLErrorDomain, kWebErrorCannotConnectToHost, "Connection refused", {}});
    fake().startLoad("https://tls.test/");
    fake().failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "Untrusted",
                          Dictionary{{"host", "tls.test"},
                                     {"address", "https://tls.test/"},
                                     {"certificateFingerprint", std::string(64, 'a')}}});
    ASSERT_EQ(alerts().size(), 2u);
    std::weak_ptr<WebViewController> gone = controller;
    controller.reset();
    ASSERT_TRUE(gone.expired());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message(), "Connection refused");
    EXPECT_EQ(alerts()[0]->delegate(), nullptr);
    alerts()[0]->clickButtonAtIndex(0);
    EXPECT_TRUE(alerts().empty());
}

// A page a form brought, shown or ended and not loaded again (its failure says so): its reload sends the form again
// once the person agrees, not its address; the page shown by the engine's own reload, which asks. Refused for its
// certificate, "Continue" sends it again too, without a second question. Any other page's reload is no such thing,
// nor is that page's once another page has shown or while one loads.
TEST_F(WebViewControllerTest, AnEndedFormPageIsSentAgainByItsReloadAndByContinue) {
    const std::string posted = "https://forms.test/posted";
    visit(posted, "Posted");
    fake().setFormEntry(true);
    EXPECT_FALSE(controller->sendFormAgain()) << "a page shown";
    fake().setPostedPage(true);
    fake().startLoad("https://forms.test/next");
    EXPECT_FALSE(controller->sendFormAgain()) << "another page loads";
    fake().setPostedPageOnItsWay(true);
    EXPECT_TRUE(controller->sendFormAgain()) << "a form's reply on its way";
    EXPECT_EQ(fake().reloadCount(), 0);
    EXPECT_EQ(fake().loads().size(), 0u);
    fake().setPostedPageOnItsWay(false);
    fake().failLoad(Error{kURLErrorDomain, kWebErrorCancelled, "Stopped", {}});
    ASSERT_TRUE(controller->sendFormAgain()) << "a posted page shown";
    EXPECT_EQ(fake().reloadCount(), 1);
    EXPECT_EQ(fake().formsSentAgain(), 0);
    fake().setPostedPage(false);
    fake().failLoad(Error{kURLErrorDomain, kWebErrorPageProcessEnded, "It was sent with a form.",
                          Dictionary{{kSentWithForm, true}}});
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(0);
    const std::size_t loads = fake().loads().size();
    ASSERT_TRUE(controller->sendFormAgain());
    EXPECT_EQ(fake().formsSentAgain(), 1);
    NavigationAction resend;
    resend.request.url = posted;
    resend.type = NavigationType::FormResubmitted;
    EXPECT_EQ(fake().navigate(resend)->allowed(), false);
    ASSERT_EQ(alerts().size(), 1u);
    alerts()[0]->clickButtonAtIndex(1);
    EXPECT_EQ(fake().formsSentAgain(), 2);
    auto agreed = fake().navigate(resend);
    fake().answerScripts();
    EXPECT_EQ(agreed->allowed(), true);

    // Its site is no longer trusted: the load is refused for its certificate, and Continue goes there again.
    fake().refuseCertificate("forms.test");
    fake().startLoad(posted);
    fake().failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                          Dictionary{{"host", "forms.test"},
                                     {"address", posted},
                                     {"certificateFingerprint", std::string(64, 'e')},
                                     {kSentWithForm, true}}});
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "This Connection is Untrusted");
    alerts()[0]->clickButtonAtIndex(1);
    EXPECT_EQ(fake().acceptedCertificateHosts().size(), 1u);
    EXPECT_EQ(fake().formsSentAgain(), 3);
    EXPECT_EQ(fake().loads().size(), loads) << "its address was fetched";
    agreed = fake().navigate(resend);
    fake().answerScripts();
    EXPECT_EQ(agreed->allowed(), true);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(controller->sendFormAgain()) << "until a page shows";

    fake().finishLoad("Posted");
    EXPECT_FALSE(controller->sendFormAgain());
    // A page that ended for another reason is loaded again by its address.
    fake().failLoad(Error{kURLErrorDomain, kWebErrorPageProcessEnded, "The page stopped unexpectedly.", {}});
    EXPECT_FALSE(controller->sendFormAgain());
    EXPECT_EQ(fake().formsSentAgain(), 4);
}

// A page that ended (its process ended, or it was refused for its certificate only as it showed) is said to have
// stopped, over the page, in the words of its failure, until another page shows: a load on its way puts that away,
// and one that fails, leaving the page ended, brings it back. The tab stands for the ended page: its address.
TEST_F(WebViewControllerTest, AnEndedPageSaysOnThePageThatItStoppedUntilAnotherShows) {
    const auto said = [&]() -> std::string {
        for (const auto& view : controller->subviews()) {
            if (view->accessibilityIdentifier() != "stoppedPage" || view->isHidden()) continue;
            std::string text;
            for (const auto& line : view->subviews())
                if (auto* label = dynamic_cast<Label*>(line.get())) text += (text.empty() ? "" : " ") + label->text();
            return text;
        }
        return {};
    };
    const std::string why = "This page stopped unexpectedly. It was not loaded again, as it was sent with a form: "
                            "reload it to send the form again.";
    const std::string refused = "https://other.test:8443/page";
    struct Case {
        std::string name, page, words;
        std::function<void()> end;
    };
    const std::vector<Case> cases = {
        {"its process ended", "https://forms.test/posted", why,
         [&] {
             fake().setPageEnded(true);
             fake().failLoad(
                 Error{kURLErrorDomain, kWebErrorPageProcessEnded, why, Dictionary{{kSentWithForm, true}}});
         }},
        {"refused for its certificate as it showed", refused,
         "This page was stopped: the certificate for https://other.test:8443 is untrusted.",
         [&] {
             fake().refuseCertificate("other.test");
             fake().startLoad(refused);
             fake().failLoadAsItShows(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted,
                                            "The certificate for this server is invalid.",
                                            Dictionary{{"host", "other.test"},
                                                       {"address", refused},
                                                       {"certificateFingerprint", std::string(64, 'c')},
                                                       {kEndedPage, true}}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
        visit("https://forms.test/posted", "Posted");
        EXPECT_EQ(said(), "");
        c.end();
        EXPECT_EQ(said(), c.words);
        alerts().at(0)->clickButtonAtIndex(0);
        EXPECT_EQ(said(), c.words) << "answered";
        EXPECT_EQ(controller->currentUrl(), c.page);
        fake().startLoad(c.page);
        EXPECT_EQ(said(), "") << "a load on its way";
        fake().failLoad(Error{kURLErrorDomain, kWebErrorCannotConnectToHost, "Connection refused", {}});
        EXPECT_EQ(said(), c.words) << "the load failed";
        fake().setPageEnded(false);
        fake().startLoad(c.page);
        fake().finishLoad("Shown");
        EXPECT_EQ(said(), "") << "a page shows";
    }
}

// "Continue" on a form refused for its certificate: one held before it was sent (or one the person already agreed to
// send again) goes at once; one that reached its server before the refusal goes again only once the person agrees,
// as any form sent again. Neither fetches its address.
TEST_F(WebViewControllerTest, ContinueOnARefusedFormSendsItAgainOnlyAsAFormSentAgain) {
    const std::string posted = "https://other.test:8443/posted";
    for (const bool reachedServer : {false, true}) {
        SCOPED_TRACE(reachedServer ? "reached its server" : "held");
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
        visit("https://forms.test/form", "Form");
        fake().setFormEntry(true);
        fake().refuseCertificate("other.test");
        Dictionary refused{{"host", "other.test"},
                           {"address", posted},
                           {"certificateFingerprint", std::string(64, reachedServer ? 'd' : 'c')},
                           {kSentWithForm, true}};
        if (reachedServer) refused.set(kFormReachedServer, true);
        fake().startLoad(posted);
        fake().failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "Invalid.", refused});
        ASSERT_EQ(alerts().size(), 1u);
        const std::size_t loads = fake().loads().size();
        alerts()[0]->clickButtonAtIndex(1);
        EXPECT_EQ(fake().formsSentAgain(), 1);
        EXPECT_EQ(fake().loads().size(), loads) << "its address was fetched";
        NavigationAction resend;
        resend.request.url = posted;
        resend.type = NavigationType::FormResubmitted;
        auto decision = fake().navigate(resend);
        fake().answerScripts();
        EXPECT_EQ(decision->allowed(), !reachedServer);
        ASSERT_EQ(alerts().size(), reachedServer ? 1u : 0u);
        if (reachedServer) {
            EXPECT_EQ(alerts()[0]->title(), "Send Form Again?");
            alerts()[0]->clickButtonAtIndex(0);
        }
    }
}

TEST_F(WebViewControllerTest, AfterARestoredPageThatDidNotLoadTheNextVisitIsRecorded) {
    struct Case {
        std::string name;
        int code;  // how the restored load ended
    };
    const std::vector<Case> cases = {{"failed", kWebErrorCannotConnectToHost}, {"stopped", kWebErrorCancelled}};
    for (const auto& c : cases) {
        const std::string restored = "http://restored.test/" + c.name, next = "http://next.test/" + c.name;
        controller->launchRestoredURL(restored);
        fake().startLoad(restored);
        fake().failLoad(Error{kURLErrorDomain, c.code, "The load did not end.", {}});
        // A link clicked in the page (no launch of the browser's own).
        visit(next, "Next");
        EXPECT_EQ(History::getHistoryForToken("next.test/" + c.name).size(), 1u) << c.name;
        EXPECT_TRUE(History::getHistoryForToken("restored.test/" + c.name).empty()) << c.name;
    }
    // A restored page that loads is no new visit; the page after it is.
    controller->launchRestoredURL("http://restored.test/loaded");
    visit("http://restored.test/loaded");
    visit("http://next.test/loaded");
    EXPECT_TRUE(History::getHistoryForToken("restored.test/loaded").empty());
    EXPECT_EQ(History::getHistoryForToken("next.test/loaded").size(), 1u);
}

TEST_F(WebViewControllerTest, RefusingACertificateLeavesTheTabOnThePageItShows) {
    visit("http://shown.test/page", "Shown");
    controller->launchURL("https://tls.test/");
    EXPECT_EQ(controller->currentUrl(), "https://tls.test/");
    fake().refuseCertificate("tls.test");
    fake().startLoad("https://tls.test/");
    fake().failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                          Dictionary{{"host", "tls.test"}, {"certificateFingerprint", std::string(64, 'c')}}});
    ASSERT_EQ(alerts().size(), 1u);
    NotificationRecorder recorder({kLoadingStopped});
    size_t loads = fake().loads().size();
    alerts()[0]->clickButtonAtIndex(0);
    EXPECT_EQ(controller->currentUrl(), "http://shown.test/page");
    EXPECT_EQ(fake().loads().size(), loads);
    ASSERT_EQ(recorder.named(kLoadingStopped).size(), 1u) << "the window hears of the refused load";
    EXPECT_EQ(recorder.named(kLoadingStopped)[0].userInfo["DidErrorOccur"].toString(), "YES");
}

// A load that does not go through takes nothing over: the tab stands for the page the view still shows, for a blank
// page when nothing shows, and a tab brought back keeps the address it stands for.
TEST_F(WebViewControllerTest, AFailedLoadLeavesTheTabOnThePageItShows) {
    const Error refused{kURLErrorDomain, kWebErrorCannotConnectToHost, "Could not connect: Connection refused", {}};
    const Error unknown{kURLErrorDomain, kWebErrorCannotFindHost, "Error resolving \u201cnosuch.invalid\u201d", {}};
    const Error untrusted{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                          Dictionary{{"host", "tls.test"}, {"certificateFingerprint", std::string(64, 'c')}}};
    enum class Before { Page, Nothing, Restored, Unloaded };
    enum class Start { Typed, Link };
    struct Case {
        std::string name;
        Before before;
        Start start;
        std::string failing;
        Error error;
        std::string standsFor;
    };
    const std::string page = "http://shown.test/page", back = "http://back.test/tab";
    const Case cases[] = {
        {"typed, refused", Before::Page, Start::Typed, "http://127.0.0.1:9/x", refused, page},
        {"link, unknown host", Before::Page, Start::Link, "http://nosuch.invalid/", unknown, page},
        {"certificate refused", Before::Page, Start::Typed, "https://tls.test/", untrusted, page},
        {"first load", Before::Nothing, Start::Typed, "http://127.0.0.1:9/x", refused, "about:blank"},
        {"first load, certificate refused", Before::Nothing, Start::Typed, "https://tls.test/", untrusted,
         "about:blank"},
        {"restored", Before::Restored, Start::Typed, back, refused, back},
        {"restored, certificate refused", Before::Restored, Start::Typed, "https://tls.test/", untrusted,
         "https://tls.test/"},
        {"unloaded", Before::Unloaded, Start::Typed, back, unknown, back},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
        if (c.before == Before::Page) visit(page, "Shown");
        if (c.before == Before::Restored)
            controller->launchRestoredURL(c.failing);
        else if (c.before == Before::Unloaded)
            controller->launchTabAddress(c.failing);
        else if (c.start == Start::Typed)
            controller->launchURL(c.failing);
        if (c.start == Start::Link) {
            auto decision = fake().navigate({URLRequest{c.failing, {}}, NavigationType::LinkClicked, true, true, ""});
            fake().answerScripts();  // the link's target: not a new window
            ASSERT_EQ(decision->allowed(), true);
            EXPECT_EQ(controller->currentUrl(), c.failing);
        }
        fake().refuseCertificate("tls.test");
        NotificationRecorder recorder({kLoadingStopped});
        fake().startLoad(c.failing);
        fake().failLoad(c.error);
        ASSERT_EQ(alerts().size(), 1u);
        if (c.error.code == kWebErrorServerCertificateUntrusted) {
            EXPECT_EQ(alerts()[0]->title(), "This Connection is Untrusted");
            EXPECT_EQ(controller->currentUrl(), c.failing) << "while the question is open it is about that address";
        } else {
            EXPECT_EQ(alerts()[0]->message(), c.error.description);
        }
        alerts()[0]->clickButtonAtIndex(0);
        EXPECT_EQ(controller->currentUrl(), c.standsFor);
        ASSERT_FALSE(recorder.named(kLoadingStopped).empty());
        EXPECT_EQ(recorder.named(kLoadingStopped).back().userInfo["DidErrorOccur"].toString(), "YES");
        EXPECT_EQ(controller->getTitle(), c.before == Before::Page ? "Shown" : "");
    }

    // A tab brought back that shows nothing keeps its address through more loads that do not go through (a reload
    // of it, another address typed), until a page shows in it.
    controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
    controller->launchRestoredURL(back);
    for (const std::string& next : {std::string(), back, std::string("http://127.0.0.1:9/other")}) {
        if (!next.empty()) controller->launchURL(next);
        fake().startLoad(next.empty() ? back : next);
        fake().failLoad(refused);
        ASSERT_EQ(alerts().size(), 1u);
        alerts()[0]->clickButtonAtIndex(0);
        EXPECT_EQ(controller->currentUrl(), back) << next;
    }
    visit(page, "Shown");
    controller->launchURL("http://127.0.0.1:9/x");
    fake().startLoad("http://127.0.0.1:9/x");
    fake().failLoad(refused);
    alerts()[0]->clickButtonAtIndex(0);
    EXPECT_EQ(controller->currentUrl(), page);
}

// A view out of sight keeps its failure until it shows; a page that loads after it makes it old news.
TEST_F(WebViewControllerTest, AFailureOutOfSightIsToldWhenTheViewShows) {
    struct Host : WebViewHost {
        bool shown = false;
        bool isShown(const WebViewController&) override { return shown; }
    } host;
    controller->setHost(&host);
    const Error refused{kURLErrorDomain, kWebErrorCannotConnectToHost, "Connection refused", {}};
    controller->launchRestoredURL("http://127.0.0.1:9/a");
    fake().startLoad("http://127.0.0.1:9/a");
    fake().failLoad(refused);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(controller->holdsFailure());
    host.shown = true;
    controller->tellHeldFailure();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message(), "Connection refused");
    alerts()[0]->clickButtonAtIndex(0);
    controller->tellHeldFailure();
    EXPECT_TRUE(alerts().empty()) << "told once";

    host.shown = false;
    fake().startLoad("http://127.0.0.1:9/a");
    fake().failLoad(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate is invalid.",
                          Dictionary{{"host", "tls.test"}, {"certificateFingerprint", std::string(64, 'd')}}});
    EXPECT_TRUE(alerts().empty());
    visit("http://shown.test/later");
    EXPECT_FALSE(controller->holdsFailure());
    host.shown = true;
    controller->tellHeldFailure();
    EXPECT_TRUE(alerts().empty());
    controller->setHost(nullptr);
}

TEST_F(WebViewControllerTest, ATypedLoginAnswersOnlyItsOwnChallenge) {
    NotificationRecorder recorder({kChallengeReceived});
    controller->setCurrentUrl("http://auth.test/private");
    struct Answer {
        std::optional<std::pair<std::string, std::string>> credential;
        CredentialPersistence persistence = CredentialPersistence::None;
        bool answered = false;
    };
    auto ask = [&](AuthenticationChallenge::Info info, Answer& answer) {
        auto c = std::make_shared<AuthenticationChallenge>(
            info, [&answer](std::optional<std::pair<std::string, std::string>> cred, CredentialPersistence p) {
                answer = {cred, p, true};
            });
        controller->didReceiveAuthenticationChallenge(fake(), c);
    };
    AuthenticationChallenge::Info realm{"auth.test", 80, "Members", "Basic", false, false, ""};

    Answer first;
    ask(realm, first);
    ASSERT_TRUE(first.answered);
    EXPECT_FALSE(first.credential);
    ASSERT_EQ(recorder.named(kChallengeReceived).size(), 1u);
    const Notification posted = recorder.named(kChallengeReceived)[0];
    EXPECT_EQ(posted.userInfo["URL"].toString(), "http://auth.test/private");
    EXPECT_EQ(posted.userInfo["challenge"]["realm"].toString(), "Members");
    EXPECT_EQ(posted.userInfo["challenge"]["port"].toInteger(), 80);
    EXPECT_GE(fake().stopCount(), 1);

    LoginHandOver::setLogin(realm, "me", "secret");
    Answer second;
    ask(realm, second);
    ASSERT_TRUE(second.credential);
    EXPECT_EQ(second.credential->first, "me");
    EXPECT_EQ(second.credential->second, "secret");
    EXPECT_EQ(second.persistence, CredentialPersistence::ForSession);
    EXPECT_FALSE(LoginHandOver::pending());

    // Another host, port or realm never gets it, and the typed login is dropped.
    for (auto other : {AuthenticationChallenge::Info{"evil.test", 80, "Members", "Basic", false, false, ""},
                       AuthenticationChallenge::Info{"auth.test", 8080, "Members", "Basic", false, false, ""},
                       AuthenticationChallenge::Info{"auth.test", 80, "Admins", "Basic", false, false, ""}}) {
        LoginHandOver::setLogin(realm, "me", "secret");
        Answer answer;
        ask(other, answer);
        EXPECT_TRUE(answer.answered);
        EXPECT_FALSE(answer.credential) << other.host << other.port << other.realm;
        EXPECT_FALSE(LoginHandOver::pending());
    }
}

// The engine asks again when it refuses the login it was given: the dialog is told so, with the name that was
// refused, but only for the site that login was typed for and only when the engine says it is a second try.
TEST_F(WebViewControllerTest, ARefusedLoginIsReportedWithItsNameToTheNextDialog) {
    LoginHandOver::clear();
    NotificationRecorder recorder({kChallengeReceived});
    controller->setCurrentUrl("http://auth.test/private");
    auto ask = [&](AuthenticationChallenge::Info info) {
        auto c = std::make_shared<AuthenticationChallenge>(
            info, [](std::optional<std::pair<std::string, std::string>>, CredentialPersistence) {});
        controller->didReceiveAuthenticationChallenge(fake(), c);
    };
    const AuthenticationChallenge::Info members{"auth.test", 80, "Members", "Basic", false, false, ""};
    auto again = [](AuthenticationChallenge::Info info) {
        info.retry = true;
        return info;
    };
    auto otherRealm = members;
    otherRealm.realm = "Admins";
    struct Case {
        const char* name;
        AuthenticationChallenge::Info next;  // the challenge after the typed login was handed over
        bool retry;
        std::optional<std::string> refusedUser;
    };
    const Case cases[] = {
        {"refused", again(members), true, "alice"},
        {"a first question of the same site", members, false, std::nullopt},
        {"another realm asking again", again(otherRealm), true, std::nullopt},
    };
    for (const auto& c : cases) {
        LoginHandOver::setLogin(members, "alice", "wrong");
        ask(members);  // answered with the typed login
        recorder.seen.clear();
        ask(c.next);
        ASSERT_EQ(recorder.named(kChallengeReceived).size(), 1u) << c.name;
        const Value posted = recorder.named(kChallengeReceived)[0].userInfo["challenge"];
        EXPECT_EQ(posted["retry"].toBool(), c.retry) << c.name;
        const Value* user = posted.asDictionary().find("refusedUser");
        EXPECT_EQ(user ? std::optional<std::string>(user->toString()) : std::nullopt, c.refusedUser) << c.name;
    }
    // Told once: the engine asking yet again after the dialog was cancelled names nobody.
    LoginHandOver::setLogin(members, "alice", "wrong");
    ask(members);
    ask(again(members));
    recorder.seen.clear();
    ask(again(members));
    EXPECT_EQ(recorder.named(kChallengeReceived)[0].userInfo["challenge"].asDictionary().find("refusedUser"), nullptr);
}

TEST_F(WebViewControllerTest, NewWindowsOpenAsTabsWithTheirAddressCompleted) {
    NotificationRecorder recorder({kLoadURL});
    controller->setCurrentUrl("https://site.test/dir/page.html?q=1");
    controller->postNewWindow("/root.html");
    controller->postNewWindow("relative.html");
    controller->postNewWindow("http://full.test/");
    auto posted = recorder.named(kLoadURL);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].userInfo["URL"].toString(), "https://site.test/root.html");
    EXPECT_EQ(posted[1].userInfo["URL"].toString(), "https://site.test/dir/relative.html");
    EXPECT_EQ(posted[2].userInfo["URL"].toString(), "http://full.test/");

    NavigationAction open;
    open.request.url = "http://popup.test/";
    open.request.setHeader("Referer", "https://site.test/");
    fake().requestNewWindow(open);
    posted = recorder.named(kLoadURL);
    ASSERT_EQ(posted.size(), 4u);
    auto request = WebViewController::requestFromValue(posted[3].userInfo["REQUEST"]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "http://popup.test/");
    EXPECT_EQ(request->header("Referer"), "https://site.test/");

    UserDefaults::standardUserDefaults().setInteger("tabSameDomain", 1);
    fake().requestNewWindow(open);
    EXPECT_EQ(recorder.named(kLoadURL).size(), 4u);
    EXPECT_EQ(lastLoad(), "http://popup.test/");
}

TEST_F(WebViewControllerTest, FilesOpenInTheTabAndMediaInThePlayerPage) {
    controller->loadFileRequest("/home/me/Documents/My Report.pdf");
    EXPECT_EQ(lastLoad(), "file:///home/me/Documents/My%20Report.pdf");

    controller->loadFileRequest("/home/me/Documents/clip\"><b>x()<b>.mp4");
    ASSERT_EQ(fake().loads().back().kind, FakeWebView::Load::Kind::HTML);
    const std::string& html = fake().loads().back().html;
    EXPECT_NE(html.find("<video"), std::string::npos);
    EXPECT_NE(html.find("src=\"file:///home/me/Documents/clip%22%3E%3Cb%3Ex%28%29%3Cb%3E.mp4\""), std::string::npos)
        << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(WebViewControllerTest, SavedPagesLoadFromTheirFolderOnce) {
    std::filesystem::path folder = SavedPage::savedPagesFolder() / "sp_5";
    std::filesystem::create_directories(folder);
    // The page as it was stored: UTF-16 with its images beside it.
    std::u16string page = u"<html><body>caf\u00e9 <img src=\"http://[QUIVEN/PATH]1.png\"></body></html>";
    std::string bytes = "\xFF\xFE";
    for (char16_t u : page) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    test::writeFile(folder / "index.html", bytes);
    std::vector<long long> asked;
    WebViewController::setSavedPageLookup([&](long long id) -> std::optional<WebViewController::SavedPageRecord> {
        asked.push_back(id);
        return WebViewController::SavedPageRecord{0, (folder / "index.html").string(), 0, {}};
    });

    NavigationAction open;
    open.request.url = "file://" + folder.string() + "/index.html";
    EXPECT_EQ(fake().navigate(open)->allowed(), false);
    EXPECT_EQ(asked, std::vector<long long>{5});
    ASSERT_EQ(fake().loads().back().kind, FakeWebView::Load::Kind::HTML);
    EXPECT_EQ(fake().loads().back().html, "<html><body>caf\xC3\xA9 <img src=\"img_1.png\"></body></html>");
    EXPECT_EQ(fake().loads().back().baseURL, fileURL((folder / "index.html").string()));
    // The page's own load passes; every later opening of the file's address shows the page again.
    NavigationAction own;
    own.request.url = fake().loads().back().baseURL;
    EXPECT_EQ(fake().navigate(own)->allowed(), true);
    visit(own.request.url);
    for (int again = 0; again < 3; ++again) {
        size_t loadsBefore = fake().loads().size();
        EXPECT_EQ(fake().navigate(again == 1 ? own : open)->allowed(), false) << again;
        EXPECT_EQ(fake().loads().size(), loadsBefore + 1) << again;
        EXPECT_EQ(fake().loads().back().kind, FakeWebView::Load::Kind::HTML) << again;
        EXPECT_EQ(fake().navigate(own)->allowed(), true) << again;
        visit(own.request.url);
    }
    WebViewController::setSavedPageLookup(nullptr);
}

// The engine hands the page's own load back with its address written its way (letters beyond ASCII and blanks
// escaped, "/./" and "dir/.." gone): it is still the page's own load, let through once, not a new opening of the
// file that would load it again for ever.
TEST_F(WebViewControllerTest, ASavedPageInAnOddHomeLoadsOnceHoweverTheEngineWritesItsAddress) {
    OddHome home;
    ASSERT_NE(home.path().string().find("/./"), std::string::npos);
    const std::filesystem::path folder = SavedPage::savedPagesFolder() / "sp_6";
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "index.html", std::string("\xFF\xFE<\0p\0>\0", 8));
    const std::string file = (folder / "index.html").string();
    WebViewController::setSavedPageLookup([&](long long) -> std::optional<WebViewController::SavedPageRecord> {
        return WebViewController::SavedPageRecord{0, file, 0, {}};
    });
    // Blanks and letters beyond ASCII escaped, brackets left as they are.
    auto escaped = [](const std::string& path) {
        std::string url = "file://";
        for (char c : path)
            url += c == ' ' || static_cast<unsigned char>(c) >= 0x80 ? "%" + hexString(std::string(1, c), true)
                                                                     : std::string(1, c);
        return url;
    };
    const std::string normal = std::filesystem::path(file).lexically_normal().string();
    const std::string throughParent = (folder / ".." / "sp_6" / "index.html").string();
    // Opened by any spelling; its own load comes back as the engine writes it, normalised.
    for (const std::string& opened :
         {escaped(file), fileURL(file), escaped(normal), fileURL(normal), fileURL(throughParent)}) {
        for (const std::string& own : {escaped(normal), fileURL(normal)}) {
            SCOPED_TRACE(opened + " then " + own);
            NavigationAction open;
            open.request.url = opened;
            EXPECT_EQ(fake().navigate(open)->allowed(), false);
            ASSERT_EQ(fake().loads().back().kind, FakeWebView::Load::Kind::HTML);
            EXPECT_EQ(fake().loads().back().baseURL, fileURL(file));
            const size_t loads = fake().loads().size();
            NavigationAction back;
            back.request.url = own;
            EXPECT_EQ(fake().navigate(back)->allowed(), true);
            EXPECT_EQ(fake().loads().size(), loads);
            visit(own);
        }
    }
    WebViewController::setSavedPageLookup(nullptr);
}

// Whether a file is the stored archive is decided by the file itself in this home's saved-page folder: any spelling
// of its address, a link to it, a home whose path holds "sp_"; a copy elsewhere or another file is shown as it is.
TEST_F(WebViewControllerTest, ASavedArchiveShowsAsThePageEachTimeItsFileIsOpened) {
    OddHome home;
    test::TempDir elsewhere;
    const std::filesystem::path folder = SavedPage::savedPagesFolder() / "sp_9";
    const std::filesystem::path archive = folder / "page.webarchive";
    const std::filesystem::path pdf = SavedPage::savedPagesFolder() / "sp_4" / "page.pdf";
    const std::filesystem::path copy = elsewhere.path() / "sp_9" / "page.webarchive";
    for (const auto& file : {archive, pdf, copy, folder / "note.txt"}) {
        std::filesystem::create_directories(file.parent_path());
        test::writeFile(file, "bplist00 stored bytes");
    }
    std::filesystem::create_symlink("page.webarchive", folder / "beside.webarchive");
    std::filesystem::create_symlink(archive, elsewhere.path() / "link.webarchive");
    WebViewController::setSavedPageLookup([&](long long id) -> std::optional<WebViewController::SavedPageRecord> {
        if (id == 9) return WebViewController::SavedPageRecord{SavedPage::kWebArchive, archive, 9, "http://127.0.0.1/a"};
        if (id == 4) return WebViewController::SavedPageRecord{SavedPage::kPDF, pdf, 4, "http://127.0.0.1/b.pdf"};
        return std::nullopt;
    });
    const std::string shownArchive = SavedPageLoader::archiveURL(9, "http://127.0.0.1/a");
    struct Case {
        std::string name;
        std::string url;
        bool allowed;  // false: refused and the archive loads through the browser's scheme
    };
    const std::vector<Case> cases = {
        {"the archive's file", fileURL(archive.string()), false},
        {"the archive's file again", fileURL(archive.string()), false},
        {"the archive's file with a fragment", fileURL(archive.string()) + "#top", false},
        {"with a doubled slash", fileURL(folder.string() + "//page.webarchive"), false},
        {"through its folder's parent", fileURL((folder / ".." / "sp_9" / "page.webarchive").string()), false},
        {"a link beside it", fileURL((folder / "beside.webarchive").string()), false},
        {"a link from elsewhere", fileURL((elsewhere.path() / "link.webarchive").string()), false},
        {"another file in its folder", fileURL((folder / "note.txt").string()), true},
        {"a saved PDF shows as it is", fileURL(pdf.string()), true},
        {"a copy in a folder of that name elsewhere", fileURL(copy.string()), true},
        {"an unknown item", fileURL((SavedPage::savedPagesFolder() / "sp_77" / "page.webarchive").string()), true},
    };
    for (const auto& c : cases) {
        size_t loadsBefore = fake().loads().size();
        NavigationAction open;
        open.request.url = c.url;
        EXPECT_EQ(fake().navigate(open)->allowed(), c.allowed) << c.name;
        if (c.allowed) {
            EXPECT_EQ(fake().loads().size(), loadsBefore) << c.name;
            continue;
        }
        EXPECT_EQ(lastLoad(), shownArchive) << c.name;
        EXPECT_EQ(controller->currentUrl(), fileURL(archive.string())) << c.name;
        visit(shownArchive);
    }
    WebViewController::setSavedPageLookup(nullptr);
}

TEST_F(WebViewControllerTest, AResponseTheEngineCannotShowBecomesADownload) {
    DownloadList::shared().clear();
    // Nothing listens on port 9 of loopback: the task fails to connect, but it was created and listed.
    fake().refuseResponse({"http://127.0.0.1:9/files/archive.zip?x=1", "application/zip", "", true});
    fake().refuseResponse({"http://127.0.0.1:9/frame.bin", "application/octet-stream", "", false});
    fake().refuseResponse({"http://127.0.0.1:9/get?id=7", "application/pdf", "report.pdf", true});
    auto& tasks = DownloadList::shared().activeFileDownloads();
    ASSERT_EQ(tasks.size(), 2u) << "a sub-frame's response is not downloaded";
    EXPECT_EQ(tasks[0]->name(), "report.pdf");
    EXPECT_EQ(tasks[1]->name(), "archive.zip");
    DownloadList::shared().clear();
}

// A download is the person's when the main frame's navigation that asked for its address was: the frames of a busy
// page navigating meanwhile (some of them taken for the main frame's, as the engine cannot always tell) change
// nothing, and a page's own navigation to a file is never the person's.
TEST_F(WebViewControllerTest, ADownloadIsThePersonsByTheMainFramesNavigationThatAskedForIt) {
    const std::string site = "http://127.0.0.1:9";
    auto navigation = [&](const std::string& path, bool gesture, bool mainFrame) {
        NavigationAction action;
        action.request.url = site + path;
        action.userGesture = gesture;
        action.type = gesture ? NavigationType::LinkClicked : NavigationType::Other;
        action.mainFrame = mainFrame;
        return action;
    };
    struct Step {
        enum Kind { Click, Script, Frame, FrameTakenForMain, Launch } kind;
        std::string path;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::string refused;  // the main frame's response that becomes a download
        bool personStarted;
    };
    const Case cases[] = {
        {"a click", {{Step::Click, "/report.bin"}}, "/report.bin", true},
        {"a click, then a frame's navigations",
         {{Step::Click, "/report.bin"}, {Step::Frame, "/tick?n=1"}, {Step::Frame, "/tick?n=2"}}, "/report.bin", true},
        {"a click, then frames' navigations taken for the main frame's",
         {{Step::Click, "/report.bin"}, {Step::FrameTakenForMain, "/tick?n=1"}, {Step::Frame, "/tick?n=2"},
          {Step::FrameTakenForMain, "/tick?n=3"}},
         "/report.bin", true},
        {"a link with a fragment", {{Step::Click, "/report.bin#part"}}, "/report.bin", true},
        {"a click redirected", {{Step::Click, "/get#x"}, {Step::Click, "/report.bin#x"}}, "/report.bin#x", true},
        {"a redirect the engine did not ask about", {{Step::Click, "/get"}}, "/elsewhere.bin", true},
        {"the page's script", {{Step::Script, "/auto.bin"}}, "/auto.bin", false},
        {"the page's script after a click elsewhere",
         {{Step::Click, "/page"}, {Step::Script, "/auto.bin"}, {Step::Frame, "/tick?n=1"}}, "/auto.bin", false},
        {"the page's script to the address the person clicked before",
         {{Step::Click, "/report.bin"}, {Step::Script, "/report.bin"}}, "/report.bin", false},
        {"an address the browser was given, a frame navigating first",
         {{Step::Launch, "/typed.bin"}, {Step::Frame, "/tick?n=1"}, {Step::Script, "/typed.bin"}}, "/typed.bin", true},
    };
    for (const Case& c : cases) {
        controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
        visit(site + "/busy");
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Click: fake().navigate(navigation(step.path, true, true)); break;
            case Step::Script: fake().navigate(navigation(step.path, false, true)); break;
            case Step::Frame: fake().navigate(navigation(step.path, false, false)); break;
            case Step::FrameTakenForMain: fake().navigate(navigation(step.path, false, true)); break;
            case Step::Launch: controller->launchURL(site + step.path); break;
            }
        }
        NotificationRecorder recorder({kDownloadStarted});
        fake().refuseResponse({site + c.refused, "application/octet-stream", "", true});
        auto started = recorder.named(kDownloadStarted);
        ASSERT_EQ(started.size(), 1u) << c.name;
        EXPECT_EQ(started[0].userInfo["UserStarted"].toBool(), c.personStarted) << c.name;
    }
    DownloadList::shared().clear();
}

}  // namespace
}  // namespace quiven
