// The social-network session, its sharer and its web dialogs against a loopback social network (dialog pages,
// graph and REST API, sign-in) that checks what it is sent with its own code. Dialog pages open in the real engine.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "http/CookieStorage.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/services/social/ShareFacebook.h"
#include "sharing/services/social/SocialSettings.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// One part of a multipart body as the server read it.
struct Part {
    std::string name, filename, type, content;
};

// The social network: sign-in, dialog pages, graph and REST API, all on one loopback server.
class Social {
public:
    Social() {
        auto& s = server_.server();
        s.Get("/dialog/oauth", [this](const httplib::Request& req, httplib::Response& res) {
            record("oauth", req);
            if (failSignIn == kHangUp) return server_.hangUp(req);
            if (failSignIn) {
                res.status = failSignIn;
                return res.set_content("server error", "text/plain");
            }
            if (req.get_param_value("client_id") != "418605937214" || req.get_param_value("type") != "user_agent" ||
                req.get_param_value("scope") != "publish_stream,offline_access" || req.get_param_value("sdk") != "2")
                return void(res.status = 400);
            const std::string redirect = req.get_param_value("redirect_uri");
            if (redirect == "fbconnect://success") return res.set_redirect("fbconnect://success#access_token=tok-dialog&expires_in=0");
            if (redirect != "fb418605937214quiven://authorize" || req.get_param_value("local_client_id") != "quiven")
                return void(res.status = 400);
            const std::string state = req.get_param_value("state");
            res.set_redirect(redirect + (denySignIn ? "#error=access_denied&state=" + state
                                                    : "#access_token=tok1&expires_in=3600&state=" + state));
        });
        s.Get("/dialog/feed", [this](const httplib::Request& req, httplib::Response& res) {
            record("feed", req);
            if (req.get_param_value("access_token") != validToken)
                return res.set_redirect("fbconnect://success?error_code=190&error_msg=Session%20has%20expired");
            res.set_redirect("fbconnect://success?post_id=77");
        });
        s.Get("/dialog/redirect-success", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("fbconnect://success?post_id=9");
        });
        s.Get("/dialog/script-cancel", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Leaving</title></head><body><script>"
                            "setTimeout(function(){ location.href = 'fbconnect://cancel'; }, 300);</script></body></html>",
                            "text/html");
        });
        s.Get("/dialog/cancel-error", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><script>location.href = "
                            "'fbconnect://cancel?error_code=368&error_msg=Blocked%20for%20now';</script></body></html>",
                            "text/html");
        });
        s.Get("/dialog/links", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Share this page</title></head><body><a id=\"out\" href=\"" +
                                server_.url("/elsewhere") + "\">elsewhere</a></body></html>",
                            "text/html");
        });
        s.Get("/elsewhere", [this](const httplib::Request& req, httplib::Response& res) {
            record("elsewhere", req);
            res.set_content("away", "text/plain");
        });
        // The server's own reader refuses a multipart body that is not well formed (no closing boundary, say).
        s.Post("/me/photos", [this](const httplib::Request& req, httplib::Response& res) {
            Photo photo{req.get_header_value("Content-Type"), req.get_header_value("User-Agent"), {},
                        std::map<std::string, std::string>(req.params.begin(), req.params.end())};
            for (const auto& [key, file] : req.files) photo.parts.push_back({file.name, file.filename, file.content_type, file.content});
            {
                std::lock_guard lock(mutex_);
                photos_.push_back(photo);
            }
            res.status = replyStatus;
            res.set_content(replyBody, "application/json");
        });
        s.Get("/method/auth.expireSession", [this](const httplib::Request& req, httplib::Response& res) {
            record("expire", req);
            res.set_content("true", "application/json");
        });
    }

    struct Photo {
        std::string contentType, userAgent;
        std::vector<Part> parts;
        std::map<std::string, std::string> query;
    };
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    int port() const { return server_.port(); }
    std::string url(const std::string& path) const { return server_.url(path); }
    // The parameters of each request seen on a route, in order.
    std::vector<std::map<std::string, std::string>> seen(const std::string& route) {
        std::lock_guard lock(mutex_);
        return seen_[route];
    }
    std::vector<Photo> photos() {
        std::lock_guard lock(mutex_);
        return photos_;
    }

    std::atomic<bool> denySignIn{false};
    // The sign-in page answered with this status, or with kHangUp closed without a reply.
    static constexpr int kHangUp = -1;
    std::atomic<int> failSignIn{0};
    std::string validToken = "tok1";
    std::atomic<int> replyStatus{200};
    std::string replyBody = "{\"id\":\"1\"}";

private:
    void record(const std::string& route, const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        seen_[route].emplace_back(req.params.begin(), req.params.end());
    }
    LoopbackHttpServer server_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::map<std::string, std::string>>> seen_;
    std::vector<Photo> photos_;
};

// What a dialog told its delegate, in order.
struct DialogRecorder : SocialDialogDelegate {
    std::vector<std::string> calls;
    bool openOutside = true;
    void dialogDidComplete(SocialDialog&) override { calls.push_back("complete"); }
    void dialogCompleteWithUrl(SocialDialog&, const std::string& url) override { calls.push_back("complete " + url); }
    void dialogDidNotCompleteWithUrl(SocialDialog&, const std::string& url) override { calls.push_back("not complete " + url); }
    void dialogDidNotComplete(SocialDialog&) override { calls.push_back("not complete"); }
    void dialogDidFailWithError(SocialDialog&, const Error& e) override {
        calls.push_back("failed " + std::to_string(e.code) + " " + e.userInfo["error_msg"].toString());
    }
    bool dialogShouldOpenURLInExternalBrowser(SocialDialog&, const std::string& url) override {
        calls.push_back("outside? " + url);
        return openOutside;
    }
};

struct SessionRecorder : SocialSessionDelegate {
    std::vector<std::string> calls;
    void fbDidLogin() override { calls.push_back("login"); }
    void fbDidNotLogin(bool cancelled, const std::optional<Error>& error) override {
        calls.push_back(cancelled ? "cancelled" : "not login" + (error ? ": " + error->description : std::string()));
    }
};

class SocialTest : public UiTest {
protected:
    void SetUp() override {
        keychain_ = &Keychain::useMemoryKeychain();
        keychain_->clear();
        registerSocialSharers();
        auto& d = UserDefaults::standardUserDefaults();
        for (const char* key : {SocialSettings::kDialogHostKey, SocialSettings::kGraphHostKey, SocialSettings::kRESTHostKey,
                                SocialSettings::kLoginHostKey})
            d.setString(key, service_.host());
        d.removeObjectForKey(ShareFacebook::kStoredItemKey);
        Share::setConnectivityCheck([] { return true; });
        // The desktop: no application for the network's own scheme; the browser takes web addresses.
        setSocialURLOpener([this](const std::string& url) {
            opened_.push_back(url);
            return url.rfind("http", 0) == 0;
        });
        window_ = showWindow({0, 0, 900, 700});
    }
    void TearDown() override {
        clearScreens();
        // The activity display fades out before the program ends.
        if (auto indicator = ShareActivityIndicator::existingIndicator()) indicator->hide();
        MainQueue::runFor(0.6);
        setSocialURLOpener(nullptr);
        Share::setConnectivityCheck(nullptr);
        window_->close();
    }

    // Plays the desktop's browser: loads the sign-in address the program opened and returns where the network
    // sends it back to.
    std::string browserSignIn(const std::string& address) {
        httplib::Client client("127.0.0.1", service_.port());
        const std::string path = address.substr(address.find("/dialog/"));
        auto res = client.Get(path.c_str());
        if (!res || res->status != 302) return "";
        return res->get_header_value("Location");
    }
    static std::string stateOf(const std::string& address) {
        const std::size_t at = address.find("state=");
        return at == std::string::npos ? "" : address.substr(at + 6, 32);
    }
    std::string defaultsFileText() {
        UserDefaults::standardUserDefaults().synchronize();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(Paths::preferences())) all += readFile(entry.path());
        return all;
    }
    static bool parked() { return UserDefaults::standardUserDefaults().hasKey(ShareFacebook::kStoredItemKey); }
    static std::shared_ptr<SocialDialog> shownDialog() {
        auto dialog = ShareFacebook::facebook().fbDialog();
        return dialog && dialog->isShowing() ? dialog : nullptr;
    }

    Social service_;
    MemoryKeychain* keychain_ = nullptr;
    std::shared_ptr<Window> window_;
    std::vector<std::string> opened_;
};

TEST_F(SocialTest, SignInThroughTheSchemeIsTakenOnlyForThisProgramsSignInAndSharesTheParkedPage) {
    SharerNotifications notes;
    const ShareItem page = ShareItem::URL("http://example.com/read?a=1&b=%20", std::nullopt);
    EXPECT_FALSE(Sharer::isServiceAuthorized<ShareFacebook>());
    Sharer::shareItem<ShareFacebook>(page);

    // Not signed in: the page is parked, the network's application is tried, then the desktop's browser.
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0].rfind("fbauth2://authorize?", 0), 0u) << opened_[0];
    EXPECT_EQ(opened_[1].rfind(service_.url("/dialog/oauth?"), 0), 0u) << opened_[1];
    EXPECT_NE(opened_[1].find("redirect_uri=fb418605937214quiven%3A%2F%2Fauthorize"), std::string::npos) << opened_[1];
    const std::string state = stateOf(opened_[1]);
    ASSERT_EQ(state.size(), 32u);
    EXPECT_EQ(stateOf(opened_[0]), state);
    ASSERT_TRUE(parked());
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey(ShareFacebook::kStoredItemKey)->find("URL")->asString(),
              "http://example.com/read?a=1&b=%20");

    // Answers no sign-in of this program asked for: dealt with, and nothing else happens.
    for (const char* forged : {"fb418605937214quiven://authorize#access_token=evil&expires_in=3600",
                               "fb418605937214quiven://authorize#access_token=evil&state=0123456789abcdef0123456789abcdef",
                               "fb418605937214quiven://authorize?access_token=evil&state="}) {
        EXPECT_TRUE(ShareFacebook::handleOpenURL(forged)) << forged;
        EXPECT_FALSE(ShareFacebook::facebook().isSessionValid()) << forged;
    }
    EXPECT_FALSE(ShareFacebook::handleOpenURL("fb1other://authorize#access_token=evil&state=" + state));
    EXPECT_TRUE(parked());
    EXPECT_EQ(keychain_->size(), 0u);
    EXPECT_TRUE(notes.seen.empty());

    // The browser signs in and comes back with the state: signed in, and the parked page goes through the feed
    // dialog (in the engine), titled by its address.
    const std::string answer = browserSignIn(opened_[1]);
    ASSERT_EQ(answer, "fb418605937214quiven://authorize#access_token=tok1&expires_in=3600&state=" + state);
    EXPECT_TRUE(ShareFacebook::handleOpenURL(answer));
    EXPECT_TRUE(ShareFacebook::facebook().isSessionValid());
    EXPECT_FALSE(parked());
    EXPECT_EQ(keychain_->items().at({"SHARE_AUTH_ShareFacebook", "kShareFacebookAccessToken"}), "tok1");
    const double expiry = std::stod(keychain_->items().at({"SHARE_AUTH_ShareFacebook", "kShareFacebookExpiryDate"}));
    EXPECT_NEAR(expiry, Date::now().secondsSince1970 + 3600, 60);
    EXPECT_EQ(defaultsFileText().find("tok1"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 1; }, kWait));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"finish"}));
    const auto feed = service_.seen("feed");
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].at("link"), "http://example.com/read?a=1&b=%20");
    EXPECT_EQ(feed[0].at("name"), "http://example.com/read?a=1&b=%20") << "no title: the address";
    EXPECT_EQ(feed[0].at("app_id"), "418605937214");
    EXPECT_EQ(feed[0].at("redirect_uri"), "fbconnect://success");
    EXPECT_EQ(feed[0].at("display"), "touch");
    EXPECT_FALSE(feed[0].contains("actions")) << "a link to the product's placeholder site";
    EXPECT_TRUE(waitFor([] { return shownDialog() == nullptr; }, kWait));

    // The same answer again is not taken: its sign-in is over.
    ShareFacebook::flushAccessToken();
    EXPECT_TRUE(ShareFacebook::handleOpenURL(answer));
    EXPECT_FALSE(ShareFacebook::facebook().isSessionValid());

    // A text with a token the network no longer takes: the dialog ends with error 190, the token is dropped and a
    // new sign-in starts, with the text parked; no success is reported.
    keychain_->set("SHARE_AUTH_ShareFacebook", "kShareFacebookAccessToken", "tok-old");
    keychain_->set("SHARE_AUTH_ShareFacebook", "kShareFacebookExpiryDate", std::to_string(Date::now().secondsSince1970 + 999));
    opened_.clear();
    notes.seen.clear();
    UserDefaults::standardUserDefaults().setString("productSiteHost", "quiven.example.org");
    Sharer::shareText<ShareFacebook>("hello there");
    ASSERT_TRUE(waitFor([&] { return opened_.size() == 2; }, kWait));
    UserDefaults::standardUserDefaults().removeObjectForKey("productSiteHost");
    EXPECT_EQ(service_.seen("feed").back().at("message"), "hello there");
    // With the product's site set, its link goes along.
    EXPECT_EQ(service_.seen("feed").back().at("actions"),
              "{\"name\":\"Get Quiven Web Browser\",\"link\":\"https://quiven.example.org/\"}");
    EXPECT_EQ(keychain_->size(), 0u);
    EXPECT_TRUE(parked());
    EXPECT_NE(stateOf(opened_[1]), state);
    MainQueue::runFor(0.3);
    EXPECT_TRUE(notes.seen.empty()) << notes.seen.front();

    // A refused sign-in drops the parked text; a later answer is not taken either.
    service_.denySignIn = true;
    const std::string denied = browserSignIn(opened_[1]);
    EXPECT_NE(denied.find("#error=access_denied&state="), std::string::npos);
    EXPECT_TRUE(ShareFacebook::handleOpenURL(denied));
    EXPECT_FALSE(parked());
    EXPECT_TRUE(ShareFacebook::handleOpenURL("fb418605937214quiven://authorize#access_token=late&state=" + stateOf(opened_[1])));
    EXPECT_FALSE(ShareFacebook::facebook().isSessionValid());
}

// An expiry the program cannot count with (from a genuine sign-in answer, or from the settings of an earlier
// version) is held at the ends of the range: the keychain gets a number it can read back, and after a restart the
// sign-in is valid exactly when the expiry lies ahead.
TEST_F(SocialTest, ExpiriesOutOfRangeAreClampedAndReadBackAfterARestart) {
    SocialSession& session = ShareFacebook::facebook();
    auto sharer = std::make_shared<ShareFacebook>();
    const auto storedExpiry = [&] {
        return keychain_->items().at({"SHARE_AUTH_ShareFacebook", ShareFacebook::kExpiryDateKey});
    };
    // What a new start of the program knows: the keychain and the settings, not the session.
    const auto restart = [&] {
        session.setAccessToken(std::nullopt);
        session.setExpirationDate(std::nullopt);
    };
    const std::string distantFuture = std::to_string(static_cast<long long>(SocialSession::kDistantFuture));
    const struct {
        const char* expiresIn;
        std::string stored;
        bool valid;
    } answers[] = {
        {"9223372036854775807", distantFuture, true},
        {"123456789012345678901234567890", distantFuture, true},
        {"-9223372036854775808", "0", false},
    };
    for (const auto& c : answers) {
        SCOPED_TRACE(c.expiresIn);
        keychain_->clear();
        opened_.clear();
        session.authorize({"publish_stream", "offline_access"}, sharer, SocialSettings::localAppId());
        ASSERT_EQ(opened_.size(), 2u);
        EXPECT_TRUE(ShareFacebook::handleOpenURL("fb418605937214quiven://authorize#access_token=tok1&expires_in=" +
                                                 std::string(c.expiresIn) + "&state=" + stateOf(opened_[1])));
        EXPECT_EQ(storedExpiry(), c.stored);
        restart();
        EXPECT_EQ(sharer->isAuthorized(), c.valid);
    }

    // An earlier version kept the token and its expiry date in the settings.
    const struct {
        double date;
        std::string stored;
        bool valid;
    } settings[] = {
        {std::nan(""), "0", false},
        {1e300, distantFuture, true},
        {-1e300, "0", false},
        {std::numeric_limits<double>::infinity(), distantFuture, true},
    };
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const auto& c : settings) {
        SCOPED_TRACE(c.date);
        keychain_->clear();
        restart();
        defaults.setString(ShareFacebook::kAccessTokenKey, "tok-old");
        defaults.setObject(ShareFacebook::kExpiryDateKey, Date{c.date});
        EXPECT_EQ(sharer->isAuthorized(), c.valid);
        EXPECT_EQ(storedExpiry(), c.stored);
        EXPECT_FALSE(defaults.hasKey(ShareFacebook::kAccessTokenKey));
        restart();
        EXPECT_EQ(sharer->isAuthorized(), c.valid);
    }
    ShareFacebook::flushAccessToken();
}

TEST_F(SocialTest, WebDialogsInTheEngineReportHowTheyEnded) {
    SocialSession& session = ShareFacebook::facebook();
    auto open = [&](const std::string& action) {
        auto recorder = std::make_shared<DialogRecorder>();
        session.dialog(action, {{"extra", "a b&c"}}, recorder);
        return recorder;
    };

    // A redirect to "fbconnect://success": completed, with the address; the panel goes.
    auto r = open("redirect-success");
    auto dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Connect to Facebook");
    EXPECT_EQ(dialog->loadingURL(), service_.url("/dialog/redirect-success") +
                                        "?extra=a%20b%26c&display=touch&sdk=2&redirect_uri=fbconnect%3A%2F%2Fsuccess&"
                                        "app_id=418605937214");
    // The panel fills the phone-sized window but for a margin, over a cover of the whole window.
    EXPECT_EQ(dialog->frame(), (Rect{10, 10, 880, 680}));
    EXPECT_EQ(dialog->modalBackgroundView()->superview(), window_.get());
    ASSERT_TRUE(waitFor([&] { return r->calls.size() == 2; }, kWait));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"complete fbconnect://success?post_id=9", "complete"}));
    EXPECT_TRUE(waitFor([&] { return !dialog->isShowing(); }, kWait));
    EXPECT_EQ(dialog->modalBackgroundView()->superview(), nullptr);

    // A page script going to "fbconnect://cancel": not completed. The title followed the page.
    r = open("script-cancel");
    dialog = shownDialog();
    ASSERT_TRUE(waitFor([&] { return dialog->title() == "Leaving"; }, kWait));
    ASSERT_TRUE(waitFor([&] { return r->calls.size() == 2; }, kWait));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"not complete fbconnect://cancel", "not complete"}));

    // A cancel that carries an error code ends the dialog with that error.
    r = open("cancel-error");
    ASSERT_TRUE(waitFor([&] { return r->calls.size() == 1; }, kWait));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"failed 368 Blocked for now"}));

    // A link clicked in the dialog opens outside; the dialog stays. With a delegate that says no, nothing opens.
    r = open("links");
    dialog = shownDialog();
    ASSERT_TRUE(waitFor([&] { return dialog->title() == "Share this page"; }, kWait));
    opened_.clear();
    dialog->webView()->evaluateJavaScript("document.getElementById('out').click()", [](auto&, auto&) {});
    ASSERT_TRUE(waitFor([&] { return opened_.size() == 1; }, kWait));
    EXPECT_EQ(opened_[0], service_.url("/elsewhere"));
    r->openOutside = false;
    dialog->webView()->evaluateJavaScript("document.getElementById('out').click()", [](auto&, auto&) {});
    ASSERT_TRUE(waitFor([&] { return r->calls.size() == 2; }, kWait));
    MainQueue::runFor(0.5);
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(service_.seen("elsewhere").empty()) << "the dialog itself never went there";
    EXPECT_TRUE(dialog->isShowing());
    // The close button cancels.
    dialog->closeButton()->tap();
    EXPECT_EQ(r->calls.back(), "not complete");
    EXPECT_TRUE(waitFor([&] { return !dialog->isShowing(); }, kWait));

    // The sign-in dialog reads the token from its redirect; "expires_in=0" lasts.
    auto login = std::make_shared<SessionRecorder>();
    session.setSessionDelegate(login);
    session.dialog("oauth", {{"client_id", "418605937214"}, {"scope", "publish_stream,offline_access"}}, nullptr);
    ASSERT_TRUE(waitFor([&] { return login->calls.size() == 1; }, kWait));
    EXPECT_EQ(login->calls, (std::vector<std::string>{"login"}));
    EXPECT_EQ(session.accessToken(), "tok-dialog");
    EXPECT_EQ(session.expirationDate()->secondsSince1970, SocialSession::kDistantFuture);
    EXPECT_TRUE(session.isSessionValid());
    EXPECT_EQ(service_.seen("oauth").back().at("type"), "user_agent");
}

// The program's own sign-in panel whose page the network fails (an error status, or the line dropped without a
// reply) goes, and the failure is said as what it is; the parked page is dropped. The error page is never shown.
TEST_F(SocialTest, ASignInPageTheNetworkFailsIsToldAsWhatItIs) {
    setSocialURLOpener([](const std::string&) { return false; });
    const struct {
        int how;
        std::string said;
    } cases[] = {
        {500, "Error | Facebook reported an error. Please try again later."},
        {404, "Error | Facebook reported an error. Please try again later."},
        {Social::kHangUp, "Error | Facebook could not be reached. Please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        service_.failSignIn = c.how;
        SharerNotifications notes;
        Sharer::shareItem<ShareFacebook>(ShareItem::URL("http://example.com/page", std::string("Page")));
        auto dialog = shownDialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, kWait));
        auto alert = AlertView::visibleAlerts().back();
        EXPECT_EQ(alert->title() + " | " + alert->message(), c.said);
        EXPECT_EQ(dialog->title(), SocialDialog::kDefaultTitle) << "the error page showed";
        EXPECT_EQ(notes.seen, std::vector<std::string>{"fail"});
        EXPECT_TRUE(waitFor([&] { return !dialog->isShowing(); }, kWait));
        EXPECT_FALSE(parked());
        EXPECT_FALSE(ShareFacebook::facebook().isSessionValid());
        alert->clickButtonAtIndex(0);
    }
    service_.failSignIn = 0;
}

// A redirect that was not followed is no success either, whatever its body says.
TEST(SocialReplies, OnlyASuccessfulStatusMakesABareTrueASuccess) {
    for (int status : {0, 200, 204, 302, 304, 401, 500}) {
        std::optional<Error> error;
        const auto result = SocialRequest::parseJsonResponse(Data{'t', 'r', 'u', 'e'}, status, error);
        const bool ok = status < 300;
        EXPECT_EQ(error.has_value(), !ok) << status;
        EXPECT_EQ(result.has_value(), ok) << status;
    }
}

// Records what a request told its delegate.
struct RequestRecorder : SocialRequestDelegate {
    std::vector<std::string> calls;
    void requestLoading(SocialRequest&) override { calls.push_back("loading"); }
    void requestDidLoad(SocialRequest&, const Value& result) override { calls.push_back("loaded " + describe(result)); }
    void requestDidFailWithError(SocialRequest&, const Error& e) override {
        calls.push_back("failed " + e.domain + " " + std::to_string(e.code) + " " + e.description);
    }
};

// The panel grows from a point past its size, settles at it, and fades away when it goes, on the sharing clock.
TEST_F(SocialTest, ThePanelGrowsIntoPlaceAndFadesWhenItGoes) {
    FakeScheduler clock;
    ShareScheduler::setCurrent(&clock);
    auto r = std::make_shared<DialogRecorder>();
    ShareFacebook::facebook().dialog("links", {}, r);
    auto dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_NEAR(dialog->scale(), 0.001, 1e-9);
    // Past its size in 0.2 s, under it in 0.15 s, at it in another 0.15 s.
    const std::pair<double, double> growth[] = {{0.1, 0.001 + 1.099 / 2}, {0.1, 1.1}, {0.15, 0.9}, {0.15, 1.0}};
    for (const auto& [seconds, scale] : growth) {
        clock.advance(seconds);
        EXPECT_NEAR(dialog->scale(), scale, 1e-6) << clock.now();
    }
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_DOUBLE_EQ(dialog->frame().width, 880);  // the frame itself never changed

    // The close button: the panel fades over 0.3 s, then goes with its cover.
    dialog->closeButton()->tap();
    EXPECT_EQ(r->calls.back(), "not complete");
    clock.advance(0.15);
    EXPECT_GT(dialog->alpha(), 0.3);
    EXPECT_LT(dialog->alpha(), 0.7);
    EXPECT_TRUE(dialog->isShowing());
    clock.advance(0.15);
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(dialog->modalBackgroundView()->superview(), nullptr);
    ShareScheduler::setCurrent(nullptr);
}

TEST_F(SocialTest, PhotoUploadInAMultipartBodyErrorRepliesAndLogOut) {
    SharerNotifications notes;
    const auto picture = Image::imageWithPixels(6, 4, [](int x, int y) { return Color{x / 6.0, y / 4.0, 0.5, 1}; }, false);

    // Not signed in: the image waits in a file of its own while the user signs in.
    Sharer::shareImage<ShareFacebook>(picture, "My \"caption\"");
    ASSERT_EQ(opened_.size(), 2u);
    const auto stored = UserDefaults::standardUserDefaults().dictionaryForKey(ShareFacebook::kStoredItemKey);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("image"));
    const std::string imagePath = stored->find("imagePath")->asString();
    EXPECT_EQ(std::filesystem::path(imagePath).parent_path(), Paths::caches() / "ShareImage");
    EXPECT_TRUE(std::filesystem::exists(imagePath));

    // Back from the sign-in: the image goes up in the body only, as PNG, in a well-formed multipart body.
    ASSERT_TRUE(ShareFacebook::handleOpenURL(browserSignIn(opened_[1])));
    EXPECT_FALSE(std::filesystem::exists(imagePath));
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 2; }, 20));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"start", "finish"}))
        << (AlertView::visibleAlerts().empty() ? "" : AlertView::visibleAlerts().back()->message());
    ASSERT_EQ(service_.photos().size(), 1u);
    const Social::Photo photo = service_.photos()[0];
    EXPECT_EQ(photo.userAgent, "QuivenSocialConnect");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(photo.contentType.rfind(prefix, 0), 0u) << photo.contentType;
    const std::string boundary = photo.contentType.substr(prefix.size());
    EXPECT_NE(boundary, "0l8rvQhq7uAXtZorNwufIvSaWxIDwwONSirf1e6r") << "a boundary of its own";
    std::map<std::string, Part> byName;
    for (const Part& p : photo.parts) byName[p.name] = p;
    EXPECT_EQ(byName.count(""), 0u) << "every part is named";
    EXPECT_EQ(byName["caption"].content, "My \"caption\"");
    EXPECT_EQ(byName["format"].content, "json");
    EXPECT_EQ(byName["access_token"].content, "tok1");
    const Part& image = byName["picture"];
    EXPECT_EQ(image.filename, "picture");
    EXPECT_EQ(image.type, "image/png");
    auto sent = Image::imageWithData(Data(image.content.begin(), image.content.end()));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->pixelWidth(), 6);
    EXPECT_EQ(sent->pixelAt(5, 3), picture->pixelAt(5, 3));
    // Every text parameter is in the query as well; the image is not.
    EXPECT_EQ(photo.query.at("caption"), "My \"caption\"");
    EXPECT_EQ(photo.query.at("access_token"), "tok1");
    EXPECT_EQ(photo.query.count("picture"), 0u);

    // Replies of the network, as the request's delegate hears them.
    struct Case {
        int status;
        std::string body;
        std::string outcome;
    };
    const Case cases[] = {
        {200, "true", "loaded {result: \"true\"}"},
        {200, "[1,2]", "loaded [1, 2]"},
        {200, "false", "failed facebookErrDomain 10000 This operation can not be completed"},
        {400, "{\"error\":{\"type\":\"OAuthException\",\"message\":\"Invalid token\",\"code\":190}}",
         "failed facebookErrDomain 10000 Invalid token"},
        {200, "{\"error_code\":\"368\",\"error_msg\":\"Blocked\"}", "failed facebookErrDomain 368 Blocked"},
        {200, "{\"id\":\"5\",\"error_reason\":\"user_denied\"}", "failed facebookErrDomain 10000 user_denied"},
        {500, "<html>Internal error</html>", "failed facebookErrDomain 10000 The service answered with status 500"},
        // A refusal whose body happens to be "true" is still a refusal.
        {404, "true", "failed facebookErrDomain 10000 The service answered with status 404"},
        {503, "true", "failed facebookErrDomain 10000 The service answered with status 503"},
    };
    for (const Case& c : cases) {
        service_.replyStatus = c.status;
        service_.replyBody = c.body;
        auto recorder = std::make_shared<RequestRecorder>();
        ShareFacebook::facebook().requestWithGraphPath("me/photos", SocialParams{{"data", Data{1, 2}}}, "POST", recorder);
        ASSERT_TRUE(waitFor([&] { return recorder->calls.size() == 2; }, 10)) << c.body;
        EXPECT_EQ(recorder->calls[0], "loading");
        EXPECT_EQ(recorder->calls[1], c.outcome) << c.body;
    }
    const auto lastPhoto = service_.photos().back();
    for (const Part& p : lastPhoto.parts) {
        if (p.name == "data") {
            EXPECT_EQ(p.type, "content/unknown");
        }
    }

    // The network no longer takes the token: an alert, the token goes and a new sign-in starts with the image parked.
    service_.replyStatus = 400;
    service_.replyBody = "{\"error\":{\"type\":\"OAuthException\",\"message\":\"Session expired\",\"code\":190}}";
    opened_.clear();
    notes.seen.clear();
    Sharer::shareImage<ShareFacebook>(picture, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 2; }, 20));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"start", "fail"}));
    ASSERT_FALSE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(AlertView::visibleAlerts().back()->message(), "Session expired");
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_TRUE(parked());
    EXPECT_EQ(keychain_->size(), 0u);

    // Back from that sign-in the parked image goes up.
    service_.replyStatus = 200;
    service_.replyBody = "{\"id\":\"2\"}";
    notes.seen.clear();
    ASSERT_TRUE(ShareFacebook::handleOpenURL(browserSignIn(opened_[1])));
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 2; }, 20));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"start", "finish"}));

    // Log-out: a parked image, the token, the session (told to the network) and the sign-in cookies go.
    clearScreens();
    CookieStorage& cookies = CookieStorage::sharedHTTPCookieStorage();
    for (const char* setCookie : {"c_user=1; Path=/", "xs=2; Path=/; Secure"})
        if (auto cookie = HttpCookie::parse(setCookie, "https://" + service_.host() + "/")) cookies.setCookie(*cookie);
    ASSERT_EQ(cookies.cookiesForURL("https://" + service_.host() + "/").size(), 2u);
    UserDefaults::standardUserDefaults().setObject(ShareFacebook::kStoredItemKey,
                                                   Dictionary{{"shareType", 3}, {"imagePath", ShareFacebook::storedImagePath(*picture)}});
    const std::string leftOver = UserDefaults::standardUserDefaults().dictionaryForKey(ShareFacebook::kStoredItemKey)->find("imagePath")->asString();
    Share::logoutOfService("ShareFacebook");
    ASSERT_TRUE(waitFor([&] { return !service_.seen("expire").empty(); }, 10));
    EXPECT_EQ(service_.seen("expire")[0].at("access_token"), "tok1");
    EXPECT_FALSE(parked());
    EXPECT_FALSE(std::filesystem::exists(leftOver));
    EXPECT_EQ(keychain_->size(), 0u);
    EXPECT_FALSE(ShareFacebook::facebook().isSessionValid());
    EXPECT_TRUE(cookies.cookiesForURL("https://" + service_.host() + "/").empty());

    // Nobody signed in: a log-out tells the network nothing.
    Share::logoutOfService("ShareFacebook");
    MainQueue::runFor(0.5);  // a call sent would have arrived by now
    EXPECT_EQ(service_.seen("expire").size(), 1u);
}

// A call to a host whose setting is still a placeholder (or empty) is never sent; its delegate hears which setting.
TEST_F(SocialTest, CallsToAnUnsetHostAreRefusedNamingTheSetting) {
    struct Recorder : SocialRequestDelegate {
        std::vector<std::string> failures;
        void requestDidFailWithError(SocialRequest&, const Error& e) override { failures.push_back(e.description); }
    };
    auto& d = UserDefaults::standardUserDefaults();
    d.removeObjectForKey(SocialSettings::kGraphHostKey);
    d.setString(SocialSettings::kRESTHostKey, "");
    auto recorder = std::make_shared<Recorder>();
    ShareFacebook::facebook().requestWithGraphPath("me/feed", SocialParams{}, "POST", recorder);
    ShareFacebook::facebook().requestWithMethodName("auth.expireSession", SocialParams{}, "GET", recorder);
    ASSERT_EQ(recorder->failures.size(), 2u);
    EXPECT_NE(recorder->failures[0].find("the setting \"ShareFacebookGraphHost\""), std::string::npos);
    EXPECT_NE(recorder->failures[1].find("the setting \"ShareFacebookRESTHost\""), std::string::npos);
}

}  // namespace
