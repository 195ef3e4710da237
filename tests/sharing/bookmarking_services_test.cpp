// The bookmarking services against their loopback fake, which checks every login and signature itself: the
// basic-auth service's login check, form and add; the OAuth service's signed add, its token renewal and its web
// sign-in. Each reply must become the right report: finished, a new login, or the error the user reads.
#include <gtest/gtest.h>

#include "BookmarkingFake.h"
#include "ServiceSharerTest.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/services/bookmarking/ShareDelicious.h"
#include "sharing/services/bookmarking/SharePinboard.h"

namespace bookmarking_services_test {
using namespace quiven;
using namespace quiven::test;

namespace {

using Reply = BookmarkingFake::Reply;
using Params = std::multimap<std::string, std::string>;

// An address whose query holds an escaped "&": it must reach the service as written.
const char* kPage = "http://example.com/read?a=1&q=b%26c";

// Gives each test a fresh fake, owned as a member, so requests and scripts recorded by one test
// never reach the next; the loops inside a test call forget() between cases for the same reason.
class BookmarkingServicesTest : public ServiceSharerTest {
protected:
    // The base SetUp runs first because it shows the window, swaps in the memory keychain and
    // installs the manual clock; only then are both services' API hosts, the login host and the
    // consumer pair pointed at the loopback fake.
    void SetUp() override {
        ServiceSharerTest::SetUp();
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString(SharePinboard::kAPIHostSetting, fake_.host());
        defaults.setString(ShareDelicious::kAPIHostSetting, fake_.host());
        defaults.setString(ShareDelicious::kLoginHostSetting, fake_.host());
        defaults.setString(ShareDelicious::kConsumerKeySetting, fake_.consumerKey);
        defaults.setString(ShareDelicious::kConsumerSecretSetting, fake_.consumerSecret);
        fake_.callback = std::string("http://") + ShareDelicious::kCallbackHostDefault + "/oauthcallback";
    }

    static std::string indicatorText() {
        auto indicator = ShareActivityIndicator::existingIndicator();
        if (!indicator || indicator->targetAlpha() == 0 || !indicator->subMessageLabel()) return "";
        const std::string centre = indicator->centerMessageLabel() ? indicator->centerMessageLabel()->text() + " " : "";
        return centre + indicator->subMessageLabel()->text();
    }
    // Keeps the order the fake saw, so a test can compare the exact sequence of endpoints hit,
    // renewals included.
    static std::vector<std::string> paths(const std::vector<BookmarkingFake::Request>& requests) {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.path);
        return out;
    }
    // Row 0 of section 0 is the user and row 1 the password; each field is cleared first, so a
    // second try on the same form replaces the earlier text rather than adding to it, and the
    // right bar button submits.
    static void logIn(ShareFormController& form, const std::string& user, const std::string& password) {
        auto userField = form.cellAt({0, 0})->getTextField();
        auto passwordField = form.cellAt({0, 1})->getTextField();
        userField->clear();
        userField->typeText(user);
        passwordField->clear();
        passwordField->typeText(password);
        form.navigationItem().rightBarButtonItem()->tap();
    }

    BookmarkingFake fake_;
};

// Walks the whole basic-auth flow on one form: a refused login, then an accepted one, then the
// bookmark form and its add.
TEST_F(BookmarkingServicesTest, BasicAuthServiceChecksTheLoginThenSendsTheBookmarkForm) {
    SharerNotifications notes;
    Sharer::shareItem<SharePinboard>(ShareItem::URL(kPage, "Cats & dogs"));

    ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }));
    auto login = shownForm();
    EXPECT_EQ(login->title(), "Login");
    EXPECT_EQ(login->sections().at(0).footer, "Create an account at https://pinboard.invalid");

    // A refused login: the service's 401 is said once, and the same form stays for another try.
    logIn(*login, fake_.username, "wrong");
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(shownAlert(), "Error: Could not authenticate you. Please relogin.");
    // Dismissing with the cancel button closes the alert without taking any of its actions, so the
    // form can be checked as it stands.
    for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    EXPECT_EQ(shownForm(), login);
    EXPECT_EQ(Share::currentHelper().pendingView(), nullptr) << "no second login form waits behind this one";
    // A refused login stores nothing in the keychain.
    EXPECT_FALSE(Share::getAuthValueForKey("username", "SharePinboard"));

    // The right login is checked with basic credentials (a name and password holding "@" and ":"), then stored.
    logIn(*login, fake_.username, fake_.password);
    // The login form is done only when a different form is on top; waiting for any form would pass
    // at once on the old one.
    ASSERT_TRUE(waitFor([&] { return shownForm() && shownForm() != login; }));
    auto checks = fake_.requests("/v1/posts/get");
    // Two checks reached the service: the refused try, which the fake did not accept, and the
    // right one.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_FALSE(checks[0].credentialsAccepted);
    EXPECT_EQ(checks[1].basicUser, "ada@home");
    EXPECT_EQ(checks[1].basicPassword, "p:w+1@x");
    EXPECT_EQ(Share::getAuthValueForKey("password", "SharePinboard"), "p:w+1@x");

    // The bookmark form: Title, Tags, Notes and the Shared switch, off.
    auto form = shownForm();
    EXPECT_EQ(form->navigationItem().rightBarButtonItem()->title(), "Send to Pinboard");
    std::vector<std::string> labels;
    for (const auto& field : form->sections().at(0).rows) labels.push_back(field.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Title", "Tags", "Notes", "Shared"}));
    // The title comes from the shared item, the other text fields start empty and the Shared
    // switch starts off as "0".
    EXPECT_EQ(form->formValues(), (Dictionary{{"title", "Cats & dogs"}, {"tags", ""}, {"text", ""}, {"shared", "0"}}));
    form->cellAt({0, 1})->getTextField()->typeText("pets fun");
    form->cellAt({0, 2})->getTextField()->typeText("1+1=2");
    // Turns the Shared switch on, so the add must carry shared "yes".
    form->cellAt({0, 3})->toggle()->toggle();
    form->navigationItem().rightBarButtonItem()->tap();

    // Three notifications in all: "fail" from the refused login, then "start" and "finish" for the
    // add.
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 3; }));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"fail", "start", "finish"})) << "the refused login, then the add";
    EXPECT_EQ(indicatorText(), "\u2713 Saved!");
    auto adds = fake_.requests("/v1/posts/add");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_TRUE(adds[0].credentialsAccepted);
    EXPECT_EQ(adds[0].method, "GET");
    // The url must arrive exactly as kPage, with its escaped "&" intact and not split into extra
    // parameters; the "&" in the title must likewise survive as part of the description.
    EXPECT_EQ(adds[0].params, (Params{{"url", kPage},
                                      {"description", "Cats & dogs"},
                                      {"tags", "pets fun"},
                                      {"extended", "1+1=2"},
                                      {"shared", "yes"}}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// The login is kept only when the service said yes to it: a service that fails or cannot be reached has checked
// nothing, and the form stays for another try.
TEST_F(BookmarkingServicesTest, BasicAuthServiceKeepsOnlyALoginItAccepted) {
    // A port nothing listens on, so the "no reply" case fails to connect instead of getting an
    // answer.
    const int closedPort = LoopbackHttpServer::unusedPort();
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: nothing listens
        std::string alert;
    };
    const std::string unreachable = "Error: Pinboard could not be reached. Please try again later.";
    const Case cases[] = {
        {"no reply", std::nullopt, unreachable},
        {"a server error", Reply{500, "", {}}, unreachable},
        {"a busy gateway", Reply{503, "try later", {}}, unreachable},
        {"a refusal", Reply{401, "401 Forbidden", {}}, "Error: Could not authenticate you. Please relogin."},
    };
    // Each case clears the fake and points the API host either at the fake, which plays the
    // scripted reply for the login check, or at the closed port.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.forget();
        UserDefaults::standardUserDefaults().setString(
            SharePinboard::kAPIHostSetting, c.reply ? fake_.host() : "127.0.0.1:" + std::to_string(closedPort));
        if (c.reply) fake_.script("/v1/posts/get", {*c.reply});
        Sharer::shareItem<SharePinboard>(ShareItem::URL(kPage, "Page"));
        ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }));
        auto login = shownForm();
        logIn(*login, fake_.username, fake_.password);
        ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 20));
        EXPECT_EQ(shownAlert(), c.alert);
        // When nothing listens, the fake records no check at all.
        EXPECT_EQ(fake_.requests("/v1/posts/get").size(), c.reply ? 1u : 0u);
        EXPECT_FALSE(Share::getAuthValueForKey("username", "SharePinboard"));
        EXPECT_FALSE(Share::getAuthValueForKey("password", "SharePinboard"));
        EXPECT_EQ(shownForm(), login) << "the form stays for another try";
        // Puts screens away and lets pending timers fire, as TearDown does, so one case's
        // leftovers cannot leak into the next.
        clearScreens();
        clock_.advance(5);
    }
}

// A login the user cancelled while its check was under way: its answer changes nothing, not even the sharing screen
// shown by then.
TEST_F(BookmarkingServicesTest, ACancelledLoginsAnswerIsDropped) {
    Sharer::shareItem<SharePinboard>(ShareItem::URL(kPage, "Page"));
    ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }));
    auto login = shownForm();
    logIn(*login, fake_.username, fake_.password);
    // Cancel is tapped right after submitting, while the check is still under way.
    login->navigationItem().leftBarButtonItem()->tap();  // Cancel, before the answer is in
    ASSERT_TRUE(waitFor([] { return Share::currentHelper().currentView() == nullptr; }));

    // The next sharing screen: a new share's login.
    Sharer::shareItem<SharePinboard>(ShareItem::URL(kPage, "Page"));
    ASSERT_TRUE(waitFor([] { return Share::currentHelper().currentView() != nullptr; }));
    auto next = Share::currentHelper().currentView();
    // Gives the late answer a second on the main queue to arrive and, if it were not dropped, to
    // act on the new screen.
    MainQueue::runFor(1.0);  // time for an answer that must change nothing

    EXPECT_EQ(Share::currentHelper().currentView(), next) << "the answer closed a screen it does not own";
    EXPECT_FALSE(Share::getAuthValueForKey("username", "SharePinboard"));
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << shownAlert();
    EXPECT_EQ(indicatorText(), "");
}

// One scripted exchange for an auto-shared add and what must follow from it.
struct ReplyCase {
    const char* name;
    // Played in turn for the add path; once they run out, the fake gives its own answer, which
    // matters for the renewal cases.
    std::vector<Reply> replies;  // played in turn for the add
    std::vector<std::string> requests;
    std::vector<std::string> notifications;
    std::string alert;   // "title: message", or ""
    bool loginAgain;     // the login form comes back
};

// With stored credentials and auto-share on, no form appears and no login check is made: the only
// request expected is the add itself.
TEST_F(BookmarkingServicesTest, BasicAuthServiceRepliesBecomeReports) {
    const ReplyCase cases[] = {
        {"done", {{200, "<result code=\"done\" />", {}}}, {"/v1/posts/add"}, {"start", "finish"}, "", false},
        {"a refused login asks for it again, once", {{401, "401 Forbidden", {}}}, {"/v1/posts/add"},
         {"start", "fail"}, "Error: Could not authenticate you. Please relogin.", true},
        {"a reply other than done", {{200, "<result code=\"item already exists\" />", {}}}, {"/v1/posts/add"},
         {"start", "fail"}, "Error: There was an error saving to Pinboard", false},
        {"a server error", {{500, "", {}}}, {"/v1/posts/add"}, {"start", "fail"},
         "Error: There was an error saving to Pinboard", false},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.forget();
        fake_.script("/v1/posts/add", c.replies);
        Share::setAuthValue(fake_.username, "username", "SharePinboard");
        Share::setAuthValue(fake_.password, "password", "SharePinboard");
        UserDefaults::standardUserDefaults().setBool("SharePinboard_shouldAutoShare", true);
        SharerNotifications notes;

        Sharer::shareItem<SharePinboard>(ShareItem::URL(kPage, "Page"));
        // Waits for the expected count, then runs the queue a little longer so an extra
        // notification or a stray alert would still be caught.
        ASSERT_TRUE(waitFor([&] { return notes.seen.size() == c.notifications.size(); }));
        MainQueue::runFor(0.1);

        EXPECT_EQ(notes.seen, c.notifications);
        EXPECT_EQ(paths(fake_.requests()), c.requests);
        const auto adds = fake_.requests("/v1/posts/add");
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_EQ(adds[0].params, (Params{{"url", kPage}, {"description", "Page"}, {"tags", ""}, {"extended", ""},
                                          {"shared", "no"}}));
        EXPECT_EQ(shownAlert(), c.alert);
        auto form = shownForm();
        // Only a refused login brings the Login form back; every other outcome leaves no form up.
        EXPECT_EQ(form && form->title() == "Login", c.loginAgain);
        clearScreens();
        clock_.advance(5);
    }
}

TEST_F(BookmarkingServicesTest, OAuthServiceSignsTheAddAndRenewsAnExpiredTokenOnce) {
    // An expired-token reply as the fake is scripted to send it, with the problem in both the body
    // and the WWW-Authenticate header.
    const Reply expired{401, "oauth_problem=token_expired",
                        {{"WWW-Authenticate", "OAuth oauth_problem=\"token_expired\", realm=\"yahooapis.com\""}}};
    const std::string problem = "Error: There was a problem saving to Delicious.";
    // After one expiry the sharer renews with get_token and repeats the add; after a second expiry
    // it does not renew again, and the add fails.
    const ReplyCase cases[] = {
        {"done", {{200, "<result code=\"done\" />", {}}}, {"/v2/posts/add"}, {"start", "finish"}, "", false},
        {"a reply other than done", {{200, "<result code=\"missing url\" />", {}}}, {"/v2/posts/add"},
         {"start", "fail"}, problem, false},
        {"an expired token is renewed with its session handle, then the add goes again", {expired},
         {"/v2/posts/add", "/oauth/v2/get_token", "/v2/posts/add"}, {"start", "start", "finish"}, "", false},
        {"a token that expires again is renewed only once", {expired, expired},
         {"/v2/posts/add", "/oauth/v2/get_token", "/v2/posts/add"}, {"start", "start", "fail"}, problem, false},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.forget();
        fake_.script("/v2/posts/add", c.replies);
        // The stored access token, secret and session handle the add is signed with; the renewal
        // case expects a new token "at2" to come back.
        Share::setAuthValue("at1", "accessKey", "ShareDelicious");
        Share::setAuthValue("ats1", "accessSecret", "ShareDelicious");
        Share::setAuthValue("sh1", "sessionHandle", "ShareDelicious");
        UserDefaults::standardUserDefaults().setBool("ShareDelicious_shouldAutoShare", true);
        SharerNotifications notes;

        // No title, notes or tags: they go as empty values.
        Sharer::shareItem<ShareDelicious>(ShareItem::URL(kPage));
        ASSERT_TRUE(waitFor([&] { return notes.seen.size() == c.notifications.size(); }));
        MainQueue::runFor(0.1);

        EXPECT_EQ(notes.seen, c.notifications);
        const auto requests = fake_.requests();
        EXPECT_EQ(paths(requests), c.requests);
        // Every request, the renewal included, must pass the fake's own signature check.
        for (const auto& r : requests) EXPECT_TRUE(r.credentialsAccepted) << r.path << " was not signed right";
        const auto adds = fake_.requests("/v2/posts/add");
        ASSERT_FALSE(adds.empty());
        EXPECT_EQ(adds[0].method, "GET");
        EXPECT_EQ(valueOf(adds[0].oauth, "oauth_token"), "at1");
        // A multimap keeps its keys sorted, so the order written here does not matter; a missing
        // title still goes as an empty description.
        EXPECT_EQ(adds[0].params, (Params{{"description", ""}, {"extended", ""}, {"shared", "no"}, {"tags", ""},
                                          {"url", kPage}}));
        // Only when a renewal happened: the repeated add must use the renewed token, and that
        // token must replace "at1" in the keychain.
        if (adds.size() > 1) {
            EXPECT_EQ(valueOf(adds[1].oauth, "oauth_token"), "at2");
            EXPECT_EQ(Share::getAuthValueForKey("accessKey", "ShareDelicious"), "at2");
        }
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_FALSE(shownForm());
        clearScreens();
        clock_.advance(5);
    }
}

// The web sign-in: request token (PLAINTEXT, with the callback), the service's page in the real engine, which sends
// it to the callback (read, never loaded), and the access token for the verifier; then the bookmark goes.
TEST_F(BookmarkingServicesTest, OAuthServiceSignsInThroughItsPage) {
    // No stored tokens, so sharing starts the web sign-in before any form can appear.
    SharerNotifications notes;
    Sharer::shareItem<ShareDelicious>(ShareItem::URL(kPage, "Read me"));
    // A long wait, since the real engine loads the service's page; on timeout the message gives
    // the request count and any alert up.
    ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }, 60)) << paths(fake_.requests()).size() << " requests " << shownAlert();

    // Request token, the page, then the access token, in that order and nothing more before the
    // form shows.
    EXPECT_EQ(paths(fake_.requests()),
              (std::vector<std::string>{"/oauth/v2/get_request_token", "/oauth/v2/request_auth", "/oauth/v2/get_token"}));
    // The sign-in page is fetched by the engine and carries no signature, so it alone is exempt
    // from the signature check.
    for (const auto& r : fake_.requests()) EXPECT_TRUE(r.path == "/oauth/v2/request_auth" || r.credentialsAccepted) << r.path;
    // The tokens from the access-token exchange are stored under the sharer's keys.
    EXPECT_EQ(Share::getAuthValueForKey("accessKey", "ShareDelicious"), "at1");
    EXPECT_EQ(Share::getAuthValueForKey("accessSecret", "ShareDelicious"), "ats1");
    EXPECT_EQ(Share::getAuthValueForKey("sessionHandle", "ShareDelicious"), "sh1");

    auto form = shownForm();
    EXPECT_EQ(form->navigationItem().rightBarButtonItem()->title(), "Send to Delicious");
    EXPECT_EQ(form->formValues(), (Dictionary{{"title", "Read me"}, {"tags", ""}, {"text", ""}, {"shared", "0"}}));
    form->cellAt({0, 1})->getTextField()->typeText("later");
    form->navigationItem().rightBarButtonItem()->tap();
    // One add follows the sign-in: "start" then "finish", with the typed tag and the item's title.
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 2; }, 10));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"start", "finish"}));
    const auto adds = fake_.requests("/v2/posts/add");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_TRUE(adds[0].credentialsAccepted);
    EXPECT_EQ(valueOf(adds[0].params, "description"), "Read me");
    EXPECT_EQ(valueOf(adds[0].params, "tags"), "later");
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

}  // namespace

}  // namespace bookmarking_services_test
