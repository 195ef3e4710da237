// The OAuth sharer against an OAuth provider on 127.0.0.1 that checks every signature with its own code; the
// authorization page opens in the real engine and sends it to the callback. One engine for the whole program.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "sharing/core/OAuthSharer.h"
#include "sharing/core/ShareActivityIndicator.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// Runs one end-to-end test of an OAuth 1.0 sharer against a loopback provider that issues tokens,
// serves the authorization page and accepts signed "add" posts. The test writes the provider's
// base URL, key and secret into user defaults, and each LoopbackOAuthSharer reads them when it is
// constructed, so the defaults must be set before the first share. The stages then run in order
// and share state: the in-memory keychain, the engine's cookies and the provider's tallies. That
// shared state is why later counts are cumulative (authorize is 2 by the cancel stage) and why
// each stage starts from where the previous one left the keychain.
const char* kConsumerKey = "ck-loop";
// Contains '+' and '/', so the signature only matches if both sides encode the secret the same way
// when building the signing key.
const char* kConsumerSecret = "cs+loop/1";

// The provider: request token, authorization page, access token, and a signed "add" of the service.
class Provider {
public:
    Provider() {
        auto& s = server_.server();
        // The request-token call has no token yet, so it is checked with an empty token secret and
        // must carry the exact callback URL.
        s.Post("/request_token", [this](const httplib::Request& req, httplib::Response& res) {
            if (!check(req, res, "")) return;
            if (valueOf(oauthHeaderValues(req), "oauth_callback") != callback()) return refuse(res, "no callback");
            // rt%2B1 decodes to rt+1, the token the authorize and access-token handlers compare
            // against.
            res.set_content("oauth_token=rt%2B1&oauth_token_secret=rts&oauth_callback_confirmed=true",
                            "application/x-www-form-urlencoded");
        });
        s.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
            tally_.add("authorize");
            // get_param_value gives the decoded value, so the sharer has to pass rt+1 encoded for
            // it to read back as rt+1 here.
            if (req.get_param_value("oauth_token") != "rt+1") return refuse(res, "unknown request token");
            // The page has no link or redirect, so the authorization view stays on screen for the
            // cancel stage.
            if (holdAuthorization) {
                res.set_content("<html><body><h1>Allow Quiven?</h1></body></html>", "text/html");
                return;
            }
            if (showPIN) {
                res.set_content("<html><body>Your PIN: <span id=\"oauth_pin\">4711</span></body></html>", "text/html");
                return;
            }
            // Signed in: a cookie of the service, then back to the program with the verifier.
            res.set_header("Set-Cookie", "signin=yes; Path=/");
            // The cookie lets the test later prove the page ran in the shared engine session; the
            // redirect carries token and verifier that the sharer must read from the URL.
            res.set_redirect(callback() + "?oauth_token=rt%2B1&oauth_verifier=ver1");
        });
        // Only counted; the test expects 0, because the sharer reads the callback URL instead of
        // loading it.
        s.Get("/oauth/callback", [this](const httplib::Request&, httplib::Response& res) {
            tally_.add("callback");
            res.set_content("the program should never load this", "text/plain");
        });
        s.Post("/access_token", [this](const httplib::Request& req, httplib::Response& res) {
            const auto oauth = oauthHeaderValues(req);
            const std::string token = valueOf(oauth, "oauth_token");
            // rt+1 marks the first exchange: signed with the request-token secret rts, it must
            // carry verifier ver1 and yields at1, ats/ (from ats%2F) and session handle sh1.
            if (token == "rt+1") {
                if (!check(req, res, "rts")) return;
                if (valueOf(oauth, "oauth_verifier") != "ver1") return refuse(res, "no verifier");
                res.set_content("oauth_token=at1&oauth_token_secret=ats%2F&oauth_session_handle=sh1",
                                "application/x-www-form-urlencoded");
            } else {
                // Any other token is treated as a refresh; the reply has no session handle, which
                // the test sees as that key leaving the keychain.
                if (!check(req, res, "ats/")) return;  // a refresh, with the access token
                res.set_content("oauth_token=at2&oauth_token_secret=ats2", "application/x-www-form-urlencoded");
            }
        });
        s.Post("/add", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string token = valueOf(oauthHeaderValues(req), "oauth_token");
            // The secret follows the token: at2 after a refresh, ats/ otherwise. Each accepted add
            // is recorded as "token url".
            if (!check(req, res, token == "at2" ? "ats2" : "ats/")) return;
            std::lock_guard lock(mutex_);
            added_.push_back(token + " " + req.get_param_value("url"));
            res.set_content("done", "text/plain");
        });
        // Records the Cookie header of each load, so the test can see what the engine's session
        // sends.
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            cookies_.push_back(req.get_header_value("Cookie"));
            res.set_content("<html><body>echo</body></html>", "text/html");
        });
    }

    std::string url(const std::string& path) const { return server_.url(path); }
    std::string callback() const { return server_.url("/oauth/callback"); }
    int seen(const std::string& what) { return tally_.of(what); }
    std::vector<std::string> added() {
        std::lock_guard lock(mutex_);
        return added_;
    }
    std::vector<std::string> cookies() {
        std::lock_guard lock(mutex_);
        return cookies_;
    }
    // Atomic because the handlers run on server threads while the test flips these flags.
    std::atomic<bool> holdAuthorization{false};
    std::atomic<bool> showPIN{false};
    // Changing this makes every signature check fail; the last stage relies on that.
    std::string consumerSecret = kConsumerSecret;

private:
    // Our own check of the signature: consumer, token and timestamp, then HMAC-SHA1 over our own base string.
    bool check(const httplib::Request& req, httplib::Response& res, const std::string& tokenSecret) {
        // Every attempt is tallied under its path, but "verified <path>" only after both checks
        // pass; on false the refusal is already written.
        tally_.add(req.path);
        const auto oauth = oauthHeaderValues(req);
        if (const std::string why = oauthHeaderRefusal(oauth, kConsumerKey); !why.empty()) return refuse(res, why), false;
        if (!signatureHolds(req, url(req.path), oauth, consumerSecret, tokenSecret)) return refuse(res, "bad signature"), false;
        tally_.add("verified " + req.path);
        return true;
    }
    LoopbackHttpServer server_;
    std::mutex mutex_;
    Tally tally_;
    std::vector<std::string> added_;
    std::vector<std::string> cookies_;
};

// A service that logs in with OAuth: its addresses and consumer key are settings, the secret comes with them here.
class LoopbackOAuthSharer : public OAuthSharer {
public:
    // The settings are read here, so defaults written after construction do not reach this
    // instance.
    LoopbackOAuthSharer() : OAuthSharer("ShareOAuthLoopback") {
        setConsumerKey(Share::serviceSetting("ShareOAuthLoopbackConsumerKey", ""));
        setSecretKey(Share::serviceSetting("ShareOAuthLoopbackConsumerSecret", ""));
        const std::string base = Share::serviceSetting("ShareOAuthLoopbackBase", "https://oauth.invalid");
        setRequestURL(base + "/request_token");
        setAuthorizeURL(base + "/authorize");
        setAuthorizeCallbackURL(base + "/oauth/callback");
        setAccessURL(base + "/access_token");
    }
    std::string sharerTitle() const override { return "Loopback OAuth"; }
    bool canShareURL() const override { return true; }
    void tokenRequestModifyRequest(OAMutableURLRequest& r) override {
        // The provider refuses a request token without oauth_callback equal to its callback URL.
        r.setOAuthParameterName("oauth_callback", authorizeCallbackURL());
    }
    void tokenAccessModifyRequest(OAMutableURLRequest& r) override {
        // The verifier comes from the callback URL's query; without it no parameter is added and
        // the provider refuses the exchange.
        if (auto it = authorizeResponseQueryVars().find("oauth_verifier"); it != authorizeResponseQueryVars().end())
            r.setOAuthParameterName("oauth_verifier", it->second);
    }
    bool send() override {
        if (!validateItem()) return false;
        sendDidStart();
        // Signed with the consumer and the stored access token; url and title go as POST
        // parameters.
        auto request = std::make_shared<OAMutableURLRequest>(Share::serviceSetting("ShareOAuthLoopbackBase", "") + "/add",
                                                             consumer(), accessToken());
        request->setHTTPMethod("POST");
        request->setParameters({{"url", item().URL().value_or("")}, {"title", item().title().value_or("")}});
        // Both handlers capture self, so the sharer stays alive until the fetch ends even after
        // callers drop it.
        auto self = std::static_pointer_cast<LoopbackOAuthSharer>(shared_from_this());
        OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
            request,
            [self](const OAServiceTicket& t, const Data&) {
                // A response the ticket marks as failed is handled as needing a new login, while a
                // transport error goes to the error path.
                if (t.didSucceed)
                    self->sendDidFinish();
                else
                    self->sendDidFailShouldRelogin();
            },
            [self](const OAServiceTicket&, const std::optional<Error>& e) {
                self->sendDidFailWithError(e.value_or(Share::error("failed")));
            })
            ->start();
        return true;
    }
};

// Returns the view on top of the current navigation stack if it is a ShareOAuthView, else nullptr;
// nothing shown also gives nullptr.
std::shared_ptr<ShareOAuthView> shownAuthorizationView() {
    auto current = Share::currentHelper().currentView();
    auto* nav = current ? current->asNavigationController() : nullptr;
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ShareOAuthView>(nav->viewControllers().back());
}

class SharingOAuthTest : public UiTest {};

TEST_F(SharingOAuthTest, LogInThroughTheWebViewShareRefreshAndLogOut) {
    MemoryKeychain& keychain = Keychain::useMemoryKeychain();
    Provider provider;
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString("ShareOAuthLoopbackBase", provider.url(""));
    defaults.setString("ShareOAuthLoopbackConsumerKey", kConsumerKey);
    defaults.setString("ShareOAuthLoopbackConsumerSecret", kConsumerSecret);
    defaults.setBool("ShareOAuthLoopback_shouldAutoShare", true);
    // Forced online for the whole test and reset at the end.
    Share::setConnectivityCheck([] { return true; });
    auto window = showWindow({0, 0, 900, 700});
    // The query and %20 let the test check that the URL reaches the provider unchanged.
    const ShareItem page = ShareItem::URL("http://example.com/read?a=1&b=%20", "Read me");

    // Not logged in: request token, the authorization page in the web view, the callback, access token, then the
    // share that was waiting.
    EXPECT_FALSE(Sharer::isServiceAuthorized<LoopbackOAuthSharer>());
    SharerNotifications notes;
    Sharer::shareItem<LoopbackOAuthSharer>(page);
    // On timeout the message shows how far the flow got: which provider steps verified, whether
    // the view is up, and any alerts.
    ASSERT_TRUE(waitFor([&] { return provider.added().size() == 1; }, kWait))
        << "request " << provider.seen("verified /request_token") << ", authorize " << provider.seen("authorize")
        << ", access " << provider.seen("verified /access_token") << ", view "
        << (shownAuthorizationView() ? "shown" : "not shown") << ", alerts " << [] {
               std::string all;
               for (const auto& a : AlertView::visibleAlerts()) all += "[" + a->title() + ": " + a->message() + "]";
               return all;
           }();
    // start and finish are the only notifications expected from this share.
    EXPECT_TRUE(waitFor([&] { return notes.seen.size() == 2; }, 5));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(provider.added()[0], "at1 http://example.com/read?a=1&b=%20");
    EXPECT_EQ(provider.seen("verified /request_token"), 1);
    EXPECT_EQ(provider.seen("authorize"), 1);
    EXPECT_EQ(provider.seen("verified /access_token"), 1);
    EXPECT_EQ(provider.seen("callback"), 0) << "the callback is read, never loaded";
    EXPECT_EQ(shownAuthorizationView(), nullptr);
    const auto items = keychain.items();
    // Keychain entries are keyed by service and field; here they must hold the decoded tokens from
    // the access-token reply.
    EXPECT_EQ(items.at({"SHARE_AUTH_ShareOAuthLoopback", "accessKey"}), "at1");
    EXPECT_EQ(items.at({"SHARE_AUTH_ShareOAuthLoopback", "accessSecret"}), "ats/");
    EXPECT_EQ(items.at({"SHARE_AUTH_ShareOAuthLoopback", "sessionHandle"}), "sh1");
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    // The service's sign-in cookie is in the engine's session the authorization page used.
    auto echo = ShareOAuthView::webContext().createWebView();
    echo->loadRequest(URLRequest{provider.url("/echo"), {}});
    ASSERT_TRUE(waitFor([&] { return provider.cookies().size() == 1; }, kWait));
    EXPECT_NE(provider.cookies()[0].find("signin=yes"), std::string::npos) << provider.cookies()[0];

    // A service that finds its token expired refreshes it (no "Authenticating..." display) and sends again.
    {
        // isAuthorized must hold from the keychain alone; the refresh must leave the indicator's
        // existing message untouched.
        auto sharer = std::make_shared<LoopbackOAuthSharer>();
        sharer->setItem(page);
        ASSERT_TRUE(sharer->isAuthorized());
        ShareActivityIndicator::currentIndicator()->displayActivity("Other work");
        sharer->refreshToken();
        EXPECT_EQ(ShareActivityIndicator::currentIndicator()->subMessageLabel()->text(), "Other work");
        // The test drops its pointer at once; the second add must still arrive, signed as at2.
        sharer.reset();
        ASSERT_TRUE(waitFor([&] { return provider.added().size() == 2; }, kWait));
        EXPECT_EQ(provider.added()[1].substr(0, 4), "at2 ");
        EXPECT_EQ(keychain.items().at({"SHARE_AUTH_ShareOAuthLoopback", "accessKey"}), "at2");
        EXPECT_EQ(keychain.items().count({"SHARE_AUTH_ShareOAuthLoopback", "sessionHandle"}), 0u);
    }

    // Log-out: the token leaves the keychain and the service's cookies leave the engine.
    std::make_shared<LoopbackOAuthSharer>()->logout();
    EXPECT_EQ(keychain.size(), 0u);
    EXPECT_FALSE(Sharer::isServiceAuthorized<LoopbackOAuthSharer>());
    // Lets queued main-queue work, such as removing cookies, run before the reload.
    MainQueue::runFor(1);
    echo->reload();
    ASSERT_TRUE(waitFor([&] { return provider.cookies().size() == 2; }, kWait));
    EXPECT_EQ(provider.cookies()[1].find("signin"), std::string::npos) << provider.cookies()[1];

    // Cancelling the authorization page leaves no token and shows nothing.
    provider.holdAuthorization = true;
    Sharer::shareItem<LoopbackOAuthSharer>(page);
    // authorize reaches 2 because the tally is kept from the first stage.
    ASSERT_TRUE(waitFor([&] { return provider.seen("authorize") == 2 && shownAuthorizationView(); }, kWait));
    auto view = shownAuthorizationView();
    ASSERT_TRUE(view->navigationItem().leftBarButtonItem());
    // The left bar button cancels; the view must close with no alert and no token stored.
    view->navigationItem().leftBarButtonItem()->tap();
    MainQueue::runFor(0.3);
    EXPECT_EQ(shownAuthorizationView(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(keychain.size(), 0u);
    view.reset();

    // A service that shows a PIN instead of going to the callback is set up wrongly for this program.
    provider.holdAuthorization = false;
    provider.showPIN = true;
    defaults.setString(ShareOAuthView::kPINPageHostKey, "127.0.0.1");
    Sharer::shareItem<LoopbackOAuthSharer>(page);
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, kWait));
    EXPECT_EQ(AlertView::visibleAlerts().back()->title(), "Authorize Error");
    EXPECT_NE(AlertView::visibleAlerts().back()->message().find("callback url"), std::string::npos);
    EXPECT_EQ(shownAuthorizationView(), nullptr);
    EXPECT_EQ(keychain.size(), 0u);
    clearScreens();

    // A refused request token ends with its own alert.
    provider.consumerSecret = "changed";
    Sharer::shareItem<LoopbackOAuthSharer>(page);
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, kWait));
    auto alert = AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Request Error");
    EXPECT_EQ(alert->message(), "There was a problem requesting authorization from Loopback OAuth");
    EXPECT_EQ(keychain.size(), 0u);

    // Closes alerts and screens, drops the echo view and restores the connectivity check before
    // the window goes.
    clearScreens();
    echo.reset();
    Share::setConnectivityCheck(nullptr);
    window->close();
}

}  // namespace
