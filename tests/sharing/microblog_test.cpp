// The microblog client and its screens against a loopback microblog, shortener and image host that check every
// signature with their own code (SharingTestSupport.h). The sign-in's authorize page opens in the real engine.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "MicroblogFake.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "http/HttpFormDataRequest.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "sharing/core/ShareMenu.h"
#include "sharing/core/SharerRegistry.h"
#include "sharing/services/SharerServices.h"
#include "sharing/services/microblog/MicroblogSettings.h"
#include "sharing/services/microblog/OAuth.h"
#include "sharing/services/microblog/RootViewController.h"
#include "sharing/services/microblog/ShareTwitter.h"
#include "sharing/services/microblog/TwitterLoginViewController.h"
#include "sharing/services/microblog/TwitterRequest.h"
#include "sharing/services/microblog/TwitterViewController.h"
#include "sharing/services/microblog/UploadMedia.h"

namespace microblog_test {
using namespace quiven;
using namespace quiven::test;

namespace {

class MicroblogTest : public UiTest {
protected:
    // Each test starts from an empty in-memory keychain and points every microblog host setting
    // (site, API, shortener and image host) at the one loopback fake, so no request leaves the
    // machine and each test's stored sign-in begins empty.
    void SetUp() override {
        keychain_ = &Keychain::useMemoryKeychain();
        keychain_->clear();
        // These defaults persist for the rest of the process. Tests that change one of them, such
        // as the API host, put it back themselves.
        auto& d = UserDefaults::standardUserDefaults();
        for (const char* key : {MicroblogSettings::kHostKey, MicroblogSettings::kAPIHostKey,
                                MicroblogSettings::kShortenerHostKey, MicroblogSettings::kImageHostKey})
            d.setString(key, service_.host());
        d.setString(MicroblogSettings::kConsumerKeyKey, kMicroblogKey);
        d.setString(MicroblogSettings::kConsumerSecretKey, kMicroblogSecret);
        // The image host's key is checked later: the fake records it in its upload entry as "image
        // key=imagehost-key-1".
        d.setString(MicroblogSettings::kImageHostAPIKeyKey, "imagehost-key-1");
        window_ = showWindow({0, 0, 900, 700});
    }
    // Screens are cleared before the window closes, so any sharer, modal or alert a test left open
    // goes away with it.
    void TearDown() override {
        clearScreens();
        window_->close();
    }

    // Writes the settings out first, then joins the raw text of every file in the preferences
    // folder. Tests can then look for secrets in what really reached disk, not just in memory.
    std::string defaultsFileText() {
        UserDefaults::standardUserDefaults().synchronize();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(Paths::preferences())) all += readFile(entry.path());
        return all;
    }
    // Sign-in state as a finished PIN sign-in leaves it.
    void storeSignIn() {
        OAuth oAuth;
        oAuth.setOauth_token("at1");
        oAuth.setOauth_token_secret("ats1");
        oAuth.setOauth_token_authorized(true);
        oAuth.setScreen_name("quivenuser");
        oAuth.saveOAuthTwitterContextToUserDefaults();
    }
    // Returns null when nothing is shown or the shown view is some other sharer, because the
    // dynamic cast fails.
    static std::shared_ptr<ShareTwitter> shownSharer() {
        return std::dynamic_pointer_cast<ShareTwitter>(Share::currentHelper().currentView());
    }
    static std::shared_ptr<TwitterViewController> shownComposer() {
        auto sharer = shownSharer();
        // Returns null both when no microblog sharer is up and when it has no controllers yet.
        // Callers can poll it inside waitFor without crashing.
        if (!sharer || sharer->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<TwitterViewController>(sharer->viewControllers().front());
    }
    // Opens the composer for a page through the sharer, as the share menu does.
    std::shared_ptr<TwitterViewController> openComposer(const std::string& url, const std::string& title) {
        // The composer is read back from the sharer's first controller right away. Callers assert
        // it is non-null before using it.
        Sharer::startShare(std::make_shared<ShareTwitter>(), ShareItem::URL(url, title), true);
        return shownComposer();
    }
    // Only the newest alert is described, as "title | message". With no alert the result is empty,
    // which keeps the failure text of an assertion short.
    static std::string lastAlert() {
        auto alerts = AlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->title() + " | " + alerts.back()->message();
    }

    // The fake is built with the fixture, before SetUp runs, so its host is known when the
    // settings are written.
    MicroblogFake service_;
    // Points at the process-wide memory keychain returned by useMemoryKeychain. The fixture does
    // not own it.
    MemoryKeychain* keychain_ = nullptr;
    std::shared_ptr<Window> window_;
};

TEST_F(MicroblogTest, ShareMenuComposerPinSignInAndPostOfTheShortenedPage) {
    // Fills the share menu's service list; without it, row 1 would not hold the microblog.
    registerSharerServices();
    const std::string page = "https://example.com/articles/2024/long-story?q=a%20b&r=2";
    auto menu = std::make_shared<ShareMenu>();
    menu->setItem(ShareItem::URL(page, "A story"));
    Share::currentHelper().showViewController(menu);
    // Section 1 of the menu's table holds the services. at() throws if the section is missing,
    // which fails the test at once.
    const auto services = menu->tableData().at(1);
    const auto twitter = std::find_if(services.begin(), services.end(), [](auto& r) { return r.name == "Twitter"; });
    ASSERT_NE(twitter, services.end()) << "the share menu lists the microblog";
    // The row index is the found row's distance from the start of section 1.
    menu->tableView()->tapRowAtIndexPath({1, static_cast<std::size_t>(twitter - services.begin())});
    ASSERT_TRUE(waitFor([&] { return shownComposer() != nullptr; }));
    auto composer = shownComposer();
    EXPECT_EQ(composer->title(), "Twitter");
    EXPECT_EQ(composer->navigationItem().rightBarButtonItem()->title(), "Post");
    EXPECT_EQ(composer->navigationItem().leftBarButtonItem()->title(), "Cancel");

    // The long address went to the shortener whole (its "&" escaped), and its answer stands in the message.
    ASSERT_TRUE(waitFor([&] { return composer->twitterMessageText()->text() == "A story - https://s.example/abc"; }))
        << composer->twitterMessageText()->text();
    // The whole address, query string included, went to the shortener exactly once.
    EXPECT_EQ(service_.shortened(), (std::vector<std::string>{page}));
    EXPECT_EQ(composer->charCount()->text(), "109 characters left");

    // Post without a sign-in: the PIN sign-in comes up over the composer.
    composer->navigationItem().rightBarButtonItem()->tap();
    auto signInNav = std::dynamic_pointer_cast<NavigationController>(shownSharer()->modalViewController());
    ASSERT_TRUE(signInNav);
    auto popup = std::dynamic_pointer_cast<TwitterLoginPopup>(signInNav->viewControllers().front());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title(), "Sign In");
    // Before a PIN can exist, the field and the Sign In button are disabled, and the button is
    // drawn at half opacity.
    EXPECT_FALSE(popup->pinField()->isEnabled());
    EXPECT_FALSE(popup->signInButton()->isEnabled());
    EXPECT_EQ(popup->signInButton()->alpha(), 0.5);

    // Get PIN: request token, then the authorize page of that token in the engine, on its own screen.
    popup->getPinButton()->tap();
    // The authorize page is pushed as a second controller once the request token arrives.
    ASSERT_TRUE(waitFor([&] { return signInNav->viewControllers().size() == 2; }, 10));
    // The fake counts request-token calls whose signature it could verify; exactly one is
    // expected.
    EXPECT_EQ(service_.seen("verified /oauth/request_token"), 1);
    EXPECT_EQ(popup->navigationItem().rightBarButtonItem()->title(), "See PIN >");
    ASSERT_TRUE(waitFor([&] { return service_.seen("authorize rt1") == 1 && !popup->webView()->isLoading(); },
                        kWait));
    // The PIN is read from the loaded page by script, as a person would read it. The callback
    // fills pinOnPage later, so the next line polls until it is non-empty.
    std::string pinOnPage;
    popup->webView()->evaluateJavaScript("document.getElementById('oauth_pin').textContent",
                                         [&](const std::string& r, const std::optional<Error>&) { pinOnPage = r; });
    ASSERT_TRUE(waitFor([&] { return !pinOnPage.empty(); }, kWait));

    // Back to the PIN entry ("Enter PIN"), which is now open for the PIN; "See PIN >" shows the same page again.
    EXPECT_TRUE(signInNav->navigationBar().isBackButtonShown());
    // Going back to the PIN entry is what opens the field and the button; the next lines check
    // both, with the alpha back to 1.0.
    signInNav->navigationBar().tapBackButton();
    ASSERT_EQ(signInNav->viewControllers().size(), 1u);
    EXPECT_TRUE(popup->pinField()->isEnabled());
    EXPECT_TRUE(popup->signInButton()->isEnabled());
    EXPECT_EQ(popup->signInButton()->alpha(), 1.0);
    // The pointer is kept so that showing the page a second time can be checked to reuse the same
    // web view and not build a new one.
    WebView* pageView = popup->webView();
    popup->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(signInNav->viewControllers().size(), 2u);
    EXPECT_EQ(popup->webView(), pageView) << "the page and its holder are made once";
    // The page is popped without animation so the PIN field is on top again at once.
    signInNav->popViewControllerAnimated(false);

    // The PIN: access token, the sign-in goes, the post is sent and the composer closes.
    popup->pinField()->typeText(pinOnPage);
    popup->signInButton()->tap();
    // On timeout, the newest alert is printed to show why nothing was posted.
    ASSERT_TRUE(waitFor([&] { return service_.statuses().size() == 1; }, 10)) << lastAlert();
    EXPECT_EQ(service_.statuses()[0], "A story - https://s.example/abc");
    EXPECT_EQ(service_.seen("verified /oauth/access_token"), 1);
    ASSERT_TRUE(waitFor([&] { return Share::currentHelper().currentView() == nullptr; }));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());

    // The sign-in is kept: token and secret in the keychain, nothing secret in the settings file.
    const auto items = keychain_->items();
    EXPECT_EQ(items.at({"SHARE_AUTH_ShareTwitter", "oauth_token"}), "at1");
    EXPECT_EQ(items.at({"SHARE_AUTH_ShareTwitter", "oauth_token_secret"}), "ats1");
    const std::string settings = defaultsFileText();
    EXPECT_EQ(settings.find("ats1"), std::string::npos);
    // The trailing "<" means only a value ending exactly in at1 before markup is matched, so the
    // screen name and other text cannot trip it.
    EXPECT_EQ(settings.find("at1<"), std::string::npos);
    // The non-secret screen name must still be in the settings, which shows the file was really
    // written.
    EXPECT_NE(settings.find("quivenuser"), std::string::npos);

    // A later composer posts at once. Its count follows the typing; 141 characters are refused with an alert,
    // 140 go.
    composer = openComposer("http://a.example/", "Short");
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->twitterMessageText()->text(), "Short - http://a.example/");
    EXPECT_TRUE(service_.shortened().size() == 1) << "a 17-character address is not shortened";
    composer->twitterMessageText()->setText("");
    composer->twitterMessageText()->typeText(std::string(139, 'x') + "\xC3\xA9\xC3\xA9");  // two 2-byte letters
    // 139 ASCII letters plus two accented letters make 141 characters but 143 bytes. The count
    // reads -1, so it counts characters, not bytes.
    EXPECT_EQ(composer->charCount()->text(), "-1 characters left");
    composer->navigationItem().rightBarButtonItem()->tap();
    // The over-long text is refused locally, before any sign-in or transfer starts.
    EXPECT_EQ(lastAlert(), " | Error: The tweet must be less then 140 characters");
    EXPECT_EQ(AlertView::visibleAlerts().back()->buttonTitleAtIndex(0), "Could Not Complete Request");
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
    EXPECT_EQ(shownSharer()->modalViewController(), nullptr) << "nothing is sent, no sign-in";
    // The loop turns briefly so that a post sent by mistake would have time to reach the fake
    // before the count is checked.
    MainQueue::runFor(0.3);
    EXPECT_EQ(service_.statuses().size(), 1u);
    composer->twitterMessageText()->setText(std::string(139, 'x') + "\xC3\xA9");
    // The text was set directly, not typed, so the count is refreshed by an explicit call before
    // its label is read.
    composer->updateCharCount();
    // 139 letters plus one accented letter is exactly 140 characters: 0 left, and the post goes.
    EXPECT_EQ(composer->charCount()->text(), "0 characters left");
    composer->navigationItem().rightBarButtonItem()->tap();
    // The stored sign-in from the first post is reused, so no PIN screen comes up.
    EXPECT_EQ(shownSharer()->modalViewController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return service_.statuses().size() == 2; }, 10)) << lastAlert();
    EXPECT_EQ(service_.statuses()[1], std::string(139, 'x') + "\xC3\xA9");
    EXPECT_TRUE(waitFor([&] { return Share::currentHelper().currentView() == nullptr; }));

    // Log-out of the service forgets the sign-in.
    Share::logoutOfService("ShareTwitter");
    // Log-out emptied the keychain, and a fresh OAuth loaded from the settings no longer counts as
    // authorized.
    EXPECT_EQ(keychain_->size(), 0u);
    OAuth after;
    after.loadOAuthTwitterContextFromUserDefaults();
    EXPECT_FALSE(after.oauth_token_authorized());
    // Removes the ShareTwitter registration this test made.
    SharerRegistry::unregisterSharer("ShareTwitter");
}

TEST_F(MicroblogTest, RefusedPostsAndFailedSignInsKeepTheComposerOpen) {
    // Starts signed in, so each Post goes straight to the status update and not to the PIN screen.
    storeSignIn();
    auto composer = openComposer("http://a.example/", "Page");
    ASSERT_TRUE(composer);

    // The service refuses the status: an alert, and the composer stays with its text.
    composer->twitterMessageText()->setText("please refuse me");
    composer->navigationItem().rightBarButtonItem()->tap();
    // A loading sheet is shown as soon as Post is tapped, before the reply comes.
    ASSERT_TRUE(composer->loadingActionSheet());
    EXPECT_EQ(composer->loadingActionSheet()->title(), "Posting To Twitter...");
    EXPECT_EQ(composer->loadingActionSheet()->tag(), 1);
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 10));
    // The fake answers this text with HTTP 403. The alert names the status code, and the loading
    // sheet is gone afterwards.
    EXPECT_EQ(lastAlert(), "Could Not Complete Request | Twitter refused the post (HTTP status 403).");
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    EXPECT_EQ(shownComposer(), composer);
    EXPECT_EQ(composer->twitterMessageText()->text(), "please refuse me");
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);

    // No service at all: the transfer's own error.
    UserDefaults::standardUserDefaults().setString(MicroblogSettings::kAPIHostKey, "127.0.0.1:1");
    composer->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 10));
    EXPECT_EQ(AlertView::visibleAlerts().back()->title(), "Could Not Complete Request");
    // Only the alert title is fixed here. The message comes from the transfer's error and is just
    // checked to be non-empty.
    EXPECT_NE(AlertView::visibleAlerts().back()->message(), "");
    EXPECT_EQ(shownComposer(), composer);
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
    UserDefaults::standardUserDefaults().setString(MicroblogSettings::kAPIHostKey, service_.host());

    // A sign-in the service no longer takes is forgotten, so the next Post asks for a new one.
    keychain_->set("SHARE_AUTH_ShareTwitter", "oauth_token_secret", "revoked");
    // The old composer is released and the screens cleared, then a new composer is opened with the
    // changed keychain entry in place.
    composer = nullptr;
    clearScreens();
    composer = openComposer("http://a.example/", "Page");
    composer->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 10));
    EXPECT_EQ(lastAlert(), "Could Not Complete Request | Twitter did not accept your sign-in. Post again to sign in again.");
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
    // The rejected sign-in was removed from the keychain, so the next Post below brings up the
    // sign-in screen.
    EXPECT_EQ(keychain_->size(), 0u);
    composer->navigationItem().rightBarButtonItem()->tap();
    auto signInNav = std::dynamic_pointer_cast<NavigationController>(shownSharer()->modalViewController());
    ASSERT_TRUE(signInNav);
    auto popup = std::dynamic_pointer_cast<TwitterLoginPopup>(signInNav->viewControllers().front());

    // A refused request token (no PIN was typed yet): said as a refusal, and Get PIN can be pressed again.
    service_.refuseRequestToken = true;
    popup->getPinButton()->tap();
    EXPECT_FALSE(popup->getPinButton()->isEnabled());
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 10));
    EXPECT_EQ(lastAlert(), "Login Error | Twitter did not sign you in. Please try again later.");
    EXPECT_TRUE(popup->getPinButton()->isEnabled());
    // A refused request token never reaches the authorize page, so the navigation stack keeps one
    // controller.
    EXPECT_EQ(signInNav->viewControllers().size(), 1u) << "no authorize page";
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);

    // A wrong PIN: the "see pin" text, and the screen stays for another try; Cancel puts it away.
    service_.refuseRequestToken = false;
    popup->getPinButton()->tap();
    ASSERT_TRUE(waitFor([&] { return signInNav->viewControllers().size() == 2; }, 10));
    // The authorize page is popped to reach the PIN field; "1234" is a PIN the fake does not
    // accept.
    signInNav->popViewControllerAnimated(false);
    popup->pinField()->typeText("1234");
    popup->signInButton()->tap();
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 10));
    EXPECT_EQ(lastAlert(), "Token request failed | Please re-enter the pin.  You can click see pin on the top right to "
                           "verify it");
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
    // After a wrong PIN the sign-in stays up with nothing stored. The left button (Cancel) then
    // removes only the sign-in and leaves the composer.
    EXPECT_EQ(shownSharer()->modalViewController(), signInNav);
    EXPECT_EQ(keychain_->size(), 0u);
    popup->navigationItem().leftBarButtonItem()->tap();
    EXPECT_EQ(shownSharer()->modalViewController(), nullptr);
    EXPECT_EQ(shownComposer(), composer);
    EXPECT_TRUE(service_.statuses().empty());

    // Cancel closes the composer.
    composer->navigationItem().leftBarButtonItem()->tap();
    EXPECT_TRUE(waitFor([] { return Share::currentHelper().currentView() == nullptr; }));
}

// A token exchange the service fails (a server error, or the line dropped without a reply) is said as what it is,
// before the PIN and after it; the sign-in screen stays for another try and nothing is stored.
TEST_F(MicroblogTest, SignInFailuresOfTheServiceAreToldAsWhatTheyAre) {
    const std::string unreachable = "Login Error | Twitter could not be reached. Please try again later.";
    const std::string serverError = "Login Error | Twitter reported an error. Please try again later.";
    // knob is a reference to one of the fake's atomic failure settings. This lets one table drive
    // both the request-token and the access-token exchange, and it can be written through even
    // though the array is const.
    const struct {
        const char* what;
        std::atomic<int>& knob;
        int how;
        // The expected alert line, as lastAlert formats it: "title | message".
        std::string said;
    } cases[] = {
        {"request token, 500", service_.failRequestToken, 500, serverError},
        {"request token, 503", service_.failRequestToken, 503, serverError},
        {"request token, no reply", service_.failRequestToken, MicroblogFake::kHangUp, unreachable},
        {"access token, 500", service_.failAccessToken, 500, serverError},
        {"access token, no reply", service_.failAccessToken, MicroblogFake::kHangUp, unreachable},
    };
    auto composer = openComposer("http://a.example/", "Page");
    ASSERT_TRUE(composer);
    // Each case opens the sign-in over the same composer, fails one exchange, checks the alert and
    // the state left behind, then cancels. The next case starts from a clean screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        composer->navigationItem().rightBarButtonItem()->tap();
        auto signInNav = std::dynamic_pointer_cast<NavigationController>(shownSharer()->modalViewController());
        ASSERT_TRUE(signInNav);
        auto popup = std::dynamic_pointer_cast<TwitterLoginPopup>(signInNav->viewControllers().front());
        // The failure is armed only after the sign-in screen is up, so only the exchange under
        // test is affected.
        c.knob = c.how;
        popup->getPinButton()->tap();
        // Comparing addresses tells the access-token cases apart. Those need a request token and a
        // typed PIN before the failing exchange is reached.
        if (&c.knob == &service_.failAccessToken) {
            ASSERT_TRUE(waitFor([&] { return signInNav->viewControllers().size() == 2; }, 10));
            signInNav->popViewControllerAnimated(false);
            popup->pinField()->typeText(kMicroblogPIN);
            popup->signInButton()->tap();
        }
        ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 20));
        EXPECT_EQ(lastAlert(), c.said);
        AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
        // Disarmed right after the alert, so the later cases and the rest of the fixture see a
        // working service.
        c.knob = 0;
        EXPECT_EQ(shownSharer()->modalViewController(), signInNav);
        // Whichever exchange failed, Get PIN is usable again and the keychain is still empty.
        EXPECT_TRUE(popup->getPinButton()->isEnabled());
        EXPECT_EQ(keychain_->size(), 0u);
        popup->navigationItem().leftBarButtonItem()->tap();
        EXPECT_EQ(shownSharer()->modalViewController(), nullptr);
    }
    EXPECT_TRUE(service_.statuses().empty());
}

TEST_F(MicroblogTest, TheShortenerIsAskedOffTheMainThreadAndTheFullAddressStandsInWhenItFails) {
    const std::string page = "https://example.com/a/rather/long/address";
    // With a 0.5 second limit, the case whose reply is delayed by 1500 ms runs out of time and
    // falls back to the full address.
    TwitterViewController::setShortenTimeoutSeconds(0.5);
    struct Case {
        const char* what;
        int status;
        std::string reply;
        int delayMs;
        std::string expected;
    };
    const Case cases[] = {
        {"a short address", 200, " http://s.example/q \n", 0, "http://s.example/q"},
        {"an error page", 500, "https://s.example/err", 0, page},
        {"text that is no address", 200, "<html>rate limited</html>", 0, page},
        {"another scheme", 200, "javascript:alert(1)", 0, page},
        {"no answer in time", 200, "https://s.example/late", 1500, page},
    };
    for (const Case& c : cases) {
        service_.shortenerStatus = c.status;
        service_.shortenerReply = c.reply;
        service_.shortenerDelay = c.delayMs;
        auto composer = openComposer(page, "T");
        ASSERT_TRUE(composer) << c.what;
        // The screen is up and the loop turns while the shortener works.
        EXPECT_EQ(composer->twitterMessageText()->text(), "") << c.what;
        ASSERT_TRUE(waitFor([&] { return !composer->twitterMessageText()->text().empty(); }, 5)) << c.what;
        EXPECT_EQ(composer->twitterMessageText()->text(), "T - " + c.expected) << c.what;
        // The composer is released and the screens cleared so each case opens its own composer.
        composer = nullptr;
        clearScreens();
    }
    service_.shortenerDelay = 0;
    // Restores the longer limit so later composers do not hit a timeout by chance.
    TwitterViewController::setShortenTimeoutSeconds(10);

    // 25 characters are used as they are; 26 go to the shortener.
    const std::size_t before = service_.shortened().size();
    for (const std::string& address : {std::string("http://example.com/abcdef"), std::string("http://example.com/abcdefg")}) {
        auto composer = openComposer(address, "T");
        ASSERT_TRUE(waitFor([&] { return !composer->twitterMessageText()->text().empty(); }, 5));
        composer = nullptr;
        clearScreens();
    }
    // Exactly one of the two addresses reached the shortener, and it was the 26-character one.
    EXPECT_EQ(service_.shortened().size(), before + 1);
    EXPECT_EQ(service_.shortened().back(), "http://example.com/abcdefg");
}

// Records what the client reports, from whichever thread.
struct Recorder : OAuthTwitterCallbacks {
    std::vector<std::string> calls;
    void requestTwitterTokenDidSucceed(OAuth&) override { calls.push_back("request ok"); }
    void requestTwitterTokenDidFail(OAuth&) override { calls.push_back("request failed"); }
    void authorizeTwitterTokenDidSucceed(OAuth&) override { calls.push_back("authorize ok"); }
    void authorizeTwitterTokenDidFail(OAuth&) override { calls.push_back("authorize failed"); }
};

TEST_F(MicroblogTest, ClientSignsWhatTheServiceChecksAndKeepsOnlyTheTokenNames) {
    std::vector<std::string> logged;
    setLogSink([&](const std::string& line) { logged.push_back(line); });
    OAuth oAuth;
    Recorder recorder;
    oAuth.setDelegate(&recorder);

    // A refusal whose body looks like a token reply is still a refusal.
    service_.refuseRequestToken = true;
    // With the fake refusing, the token stays empty even though the body is shaped like a token
    // reply.
    oAuth.synchronousRequestTwitterToken();
    EXPECT_EQ(oAuth.oauth_token(), "");
    service_.refuseRequestToken = false;
    oAuth.synchronousRequestTwitterToken();
    EXPECT_EQ(oAuth.oauth_token(), "rt1");
    EXPECT_EQ(oAuth.oauth_token_secret(), "rts/1");
    EXPECT_FALSE(oAuth.oauth_token_authorized()) << "a reply cannot set the flag";
    // A wrong verifier fails the exchange and leaves the request token and the flag as they were.
    oAuth.synchronousAuthorizeTwitterTokenWithVerifier("0000");
    EXPECT_FALSE(oAuth.oauth_token_authorized());
    EXPECT_EQ(oAuth.oauth_token(), "rt1") << "a failed exchange changes nothing";
    oAuth.synchronousAuthorizeTwitterTokenWithVerifier(kMicroblogPIN);
    // The delegate heard each of the four outcomes once, in the order the calls were made.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"request failed", "request ok", "authorize failed", "authorize ok"}));
    EXPECT_TRUE(oAuth.oauth_token_authorized());
    EXPECT_EQ(oAuth.user_id(), "42");
    EXPECT_EQ(oAuth.screen_name(), "quivenuser");
    // Still signed with the consumer secret of the settings (the reply named another) and HMAC-SHA1.
    EXPECT_TRUE(oAuth.synchronousVerifyTwitterCredentials());

    // Unknown names are logged by name only.
    const auto unknown = std::count_if(logged.begin(), logged.end(), [](const std::string& l) {
        return l.find("Got unknown key from provider response.") != std::string::npos;
    });
    // Exactly three lines report an unknown key. No logged line contains any of the checked words
    // or values.
    EXPECT_EQ(unknown, 3);
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("evil"), std::string::npos) << line;
        EXPECT_EQ(line.find("ats1"), std::string::npos) << line;
        EXPECT_EQ(line.find("callback_confirmed"), std::string::npos) << line;
    }
    // Capture stops here, so later logging does not touch the local vector.
    setLogSink(nullptr);

    // A status with every character that needs escaping: signed, sent in the body, accepted. The header holds only
    // "oauth_" names (the service refuses others), and two signings in one second use two nonces.
    const std::string status = "a&b=c+d e %41 caf\xC3\xA9 \xE2\x9C\x93 ~*";
    const std::string url = service_.url("/1/statuses/update.json");
    const std::string header = oAuth.oAuthHeaderForMethod("POST", url, OAuth::Params{{"status", status}});
    // The nonce of the first signing is kept and compared with the nonce after a second signing of
    // the same request.
    const std::string nonce = oAuth.oauth_nonce();
    oAuth.oAuthHeaderForMethod("POST", url, OAuth::Params{{"status", status}});
    EXPECT_NE(oAuth.oauth_nonce(), nonce);
    // The status is part of the signature but not of the header, which carries only oauth_ names.
    EXPECT_EQ(header.find("status"), std::string::npos) << header;
    // rfind with start 0 succeeds only at position 0, so this checks that the header begins with
    // the realm and then the timestamp.
    EXPECT_EQ(header.rfind("OAuth realm=\"\", oauth_timestamp=\"", 0), 0u) << header;
    auto post = HttpFormDataRequest::requestWithURL(url);
    post->setPostValue(status, "status");
    post->addRequestHeader("Authorization", header);
    // Sent by hand with the header built above. A 200 means the fake accepted both the signature
    // and the escaped body.
    post->startSynchronous();
    // value_or("") keeps the failure message printable when there is no response body.
    EXPECT_EQ(post->responseStatusCode(), 200) << post->responseString().value_or("");
    ASSERT_EQ(service_.statuses().size(), 1u);
    EXPECT_EQ(service_.statuses()[0], status);

    // Saved and loaded again; values an earlier version left in the settings move to the keychain.
    oAuth.saveOAuthTwitterContextToUserDefaults();
    OAuth loaded;
    loaded.loadOAuthTwitterContextFromUserDefaults();
    EXPECT_TRUE(loaded.oauth_token_authorized());
    EXPECT_EQ(loaded.oauth_token_secret(), "ats1");
    // The keychain is emptied so the values written next, straight into the settings, are the only
    // source on load.
    keychain_->clear();
    auto& d = UserDefaults::standardUserDefaults();
    d.setString("oauth_token", "old-token");
    d.setString("oauth_token_secret", "old-secret");
    OAuth migrated;
    migrated.loadOAuthTwitterContextFromUserDefaults();
    EXPECT_EQ(migrated.oauth_token(), "old-token");
    EXPECT_EQ(keychain_->items().at({"SHARE_AUTH_ShareTwitter", "oauth_token_secret"}), "old-secret");
    EXPECT_FALSE(d.hasKey("oauth_token"));
    EXPECT_FALSE(d.hasKey("oauth_token_secret"));
    EXPECT_EQ(defaultsFileText().find("old-secret"), std::string::npos);
}

// Receives the basic-auth login screen's credentials.
struct CredentialsSink : TwitterCredentialsReceiver {
    std::vector<Dictionary> received;
    // Each Login & Send adds one credentials dictionary, so a refused form shows up as no entry.
    void performPost(const Dictionary& credentials) override { received.push_back(credentials); }
};

TEST_F(MicroblogTest, DemonstrationScreensAndTheBasicAuthPoster) {
    storeSignIn();
    auto demo = std::make_shared<RootViewController>();
    auto nav = std::make_shared<NavigationController>(demo);
    // The demonstration screens are shown modally over the window's root, inside their own
    // navigation controller.
    window_->rootViewController()->presentModalViewController(nav, false);
    EXPECT_EQ(demo->title(), "Hello OAuth-Twitter");
    // The stored sign-in from storeSignIn is what makes the screen show the user, offer Log out
    // and enable Post.
    EXPECT_EQ(demo->signedInAs()->text(), "Logged in as quivenuser.");
    EXPECT_EQ(demo->navigationItem().rightBarButtonItem()->title(), "Log out");
    EXPECT_TRUE(demo->postButton()->isEnabled());
    EXPECT_FALSE(demo->tweets()->isHidden());

    demo->latestTweetsButton()->tap();
    ASSERT_TRUE(waitFor([&] { return demo->tweets()->text() == "first\nsecond\n"; }, 10)) << demo->tweets()->text();
    demo->statusText()->typeText("from the demo");
    demo->includeLocation()->toggle();
    demo->postButton()->tap();
    // The text field is cleared as soon as Post is tapped, before the post reaches the fake.
    EXPECT_EQ(demo->statusText()->text(), "");
    ASSERT_TRUE(waitFor([&] { return service_.statuses().size() == 1; }, 10));
    EXPECT_EQ(service_.statuses()[0], "from the demo @37.33182,-122.03118");

    // The media screen: a picture goes up as the profile image and to the image host.
    demo->uploadMediaButton()->tap();
    auto media = std::dynamic_pointer_cast<UploadMedia>(nav->viewControllers().back());
    ASSERT_TRUE(media);
    EXPECT_EQ(media->title(), "Upload media demo");
    EXPECT_TRUE(media->postButton()->isHidden());
    media->imagePickerControllerDidFinishPickingImage(
        Image::imageWithPixels(8, 8, [](int x, int) { return Color{x / 8.0, 0.5, 0.2, 1}; }, false));
    EXPECT_FALSE(media->postButton()->isHidden());
    media->postProfileImageButton()->tap();
    media->postButton()->tap();
    // Both uploads must be recorded and the result text filled before the uploads are compared.
    ASSERT_TRUE(waitFor([&] { return service_.uploads().size() == 2 && !media->textView()->text().empty(); }, 10))
        << service_.uploads().size();
    auto uploads = service_.uploads();
    // The two uploads may finish in either order, so they are sorted before comparing.
    std::sort(uploads.begin(), uploads.end());
    EXPECT_EQ(uploads, (std::vector<std::string>{"image key=imagehost-key-1",
                                                 "profile myProfileImage.jpg image/jpeg jpeg"}));
    EXPECT_EQ(media->textView()->text(), "Posted image URL: https://img.example/x1");

    nav->popViewControllerAnimated(false);
    demo->navigationItem().rightBarButtonItem()->tap();  // Log out
    EXPECT_EQ(demo->navigationItem().rightBarButtonItem()->title(), "Log in");
    EXPECT_TRUE(demo->tweets()->isHidden());
    EXPECT_FALSE(demo->postButton()->isEnabled());
    // Log out switches the button to Log in, hides the tweets, disables Post and empties the
    // keychain.
    EXPECT_EQ(keychain_->size(), 0u);
    window_->rootViewController()->dismissModalViewControllerAnimated(false);

    // The login form: both values are needed; the password is kept, in the keychain, only with the switch on.
    auto sink = std::make_shared<CredentialsSink>();
    {
        auto login = std::make_shared<TwitterLoginViewController>(sink);
        window_->rootViewController()->presentModalViewController(login, false);
        EXPECT_EQ(login->navigationItem().rightBarButtonItem()->title(), "Login & Send");
        login->username()->typeText("quivenuser");
        login->navigationItem().rightBarButtonItem()->tap();
        // Only the username was filled, so the form is refused with an alert and nothing reaches
        // the receiver.
        EXPECT_EQ(lastAlert(), "Could Not Complete Request | A username and password are required");
        AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
        EXPECT_TRUE(sink->received.empty());
        login->password()->typeText("pa:ss word");
        // The store switch is turned on, so sending also writes the password to the keychain but
        // not to the settings file.
        login->storePassword()->toggle();
        login->navigationItem().rightBarButtonItem()->tap();
        ASSERT_EQ(sink->received.size(), 1u);
        EXPECT_EQ(sink->received[0], (Dictionary{{"username", "quivenuser"}, {"password", "pa:ss word"}}));
        EXPECT_EQ(keychain_->items().at({"SHARE_AUTH_ShareTwitter", "twitterPassword"}), "pa:ss word");
        EXPECT_EQ(defaultsFileText().find("pa:ss word"), std::string::npos);
        window_->rootViewController()->dismissModalViewControllerAnimated(false);
    }
    {
        auto again = std::make_shared<TwitterLoginViewController>(sink);
        window_->rootViewController()->presentModalViewController(again, false);
        // A new login screen fills both fields from what was stored.
        EXPECT_EQ(again->password()->text(), "pa:ss word");
        EXPECT_EQ(again->username()->text(), "quivenuser");
        again->storePassword()->toggle();  // off: the password goes when the screen goes
        window_->rootViewController()->dismissModalViewControllerAnimated(false);
    }
    // Turning the switch off on the second screen removed the stored password when that screen was
    // dismissed.
    EXPECT_EQ(keychain_->size(), 0u);

    // The poster answers the service's challenge with the login once; its text arrives whole, with a length in
    // UTF-8 bytes. A wrong password ends with an error.
    std::vector<std::optional<Error>> results;
    const std::string status = "caf\xC3\xA9 & more=1";
    std::make_shared<TwitterRequest>("quivenuser", "pa:ss word")->statuses_update(status, [&](const std::optional<Error>& e) {
        results.push_back(e);
    });
    ASSERT_TRUE(waitFor([&] { return results.size() == 1; }, 10));
    EXPECT_FALSE(results[0]);
    ASSERT_EQ(service_.basicPosts().size(), 1u);
    // The expected body is built with the same encoder the poster uses. Its byte count is the
    // length the fake reports, twice, after its fixed prefix and the status.
    const std::string body = "status=" + ShareEncode(status);
    EXPECT_EQ(service_.basicPosts()[0],
              "DuRozavErorer|" + status + "|" + std::to_string(body.size()) + "|" + std::to_string(body.size()));
    std::make_shared<TwitterRequest>("quivenuser", "wrong")->statuses_update(status, [&](const std::optional<Error>& e) {
        results.push_back(e);
    });
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }, 10));
    // A wrong password gives an error to the callback. The fake records no second post.
    EXPECT_TRUE(results[1]);
    EXPECT_EQ(service_.basicPosts().size(), 1u);
}

}  // namespace

}  // namespace microblog_test
