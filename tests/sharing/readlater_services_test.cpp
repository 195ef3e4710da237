// The read-later sharers and the feed-reader sharer against their loopback fake, which checks logins, keys,
// tokens and sessions itself: each login check and each reply must become the right report (finished, a new
// login, or the error the user reads).
#include <gtest/gtest.h>

#include "ReadLaterFake.h"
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
#include "sharing/services/readlater/ShareGoogleReader.h"
#include "sharing/services/readlater/ShareInstapaper.h"
#include "sharing/services/readlater/ShareReadItLater.h"

namespace readlater_services_test {
using namespace quiven;
using namespace quiven::test;

namespace {

using Reply = ReadLaterFake::Reply;
using Params = std::multimap<std::string, std::string>;

// The three sharers under test; idOf and share map ReadingList to ShareInstapaper, ReadLater to
// ShareReadItLater and FeedReader to ShareGoogleReader.
enum class Service { ReadingList, ReadLater, FeedReader };

// The page address holds a raw '&' and an encoded "%26", and the title holds '&', double quotes
// and '#', so every check that compares a parameter with kPage or kTitle shows the value arrived
// exactly as given, neither decoded nor re-escaped.
const char* kPage = "http://example.com/read?a=1&q=b%26c";
const char* kTitle = "Cats & \"dogs\" #1";

// The id is both the account under which Share stores the login values and the prefix of the
// "_shouldAutoShare" default.
const char* idOf(Service s) {
    return s == Service::ReadingList ? "ShareInstapaper" : s == Service::ReadLater ? "ShareReadItLater" : "ShareGoogleReader";
}

class ReadLaterServicesTest : public ServiceSharerTest {
protected:
    // The base fixture's SetUp runs first; then every sharer's host setting points at the loopback
    // fake, and the read-later key is set to the fake's own key so the fake's key check passes.
    void SetUp() override {
        ServiceSharerTest::SetUp();
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString(ShareInstapaper::kHostSetting, fake_.host());
        defaults.setString(ShareReadItLater::kAPIHostSetting, fake_.host());
        defaults.setString(ShareReadItLater::kAPIKeySetting, fake_.apiKey);
        defaults.setString(ShareGoogleReader::kHostSetting, fake_.host());
    }

    // "" when no form is shown, "login" for a form titled Login, and "share" for any other form.
    static std::string shownScreen() {
        auto form = shownForm();
        return !form ? "" : form->title() == "Login" ? "login" : "share";
    }
    // Paths in the order the fake received them, compared whole against a case's expected list.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : fake_.requests()) out.push_back(r.path);
        return out;
    }
    // The feed reader keeps its login under "email" and the others under "username". Auto-share is
    // switched on, so a share with this stored login goes out without a form.
    void storeLogin(Service s) {
        const std::string id = idOf(s);
        Share::setAuthValue(s == Service::FeedReader ? fake_.email : fake_.username,
                            s == Service::FeedReader ? "email" : "username", id);
        Share::setAuthValue(fake_.password, "password", id);
        UserDefaults::standardUserDefaults().setBool(id + "_shouldAutoShare", true);
    }
    static void share(Service s, const ShareItem& item) {
        switch (s) {
            case Service::ReadingList: Sharer::shareItem<ShareInstapaper>(item); break;
            case Service::ReadLater: Sharer::shareItem<ShareReadItLater>(item); break;
            case Service::FeedReader: Sharer::shareItem<ShareGoogleReader>(item); break;
        }
    }
    // Every request the fake saw carries these values (a subset of its parameters).
    static void expectParams(const ReadLaterFake::Request& r, const Params& expected) {
        // Only the listed names are checked; any other parameters the request carries are ignored.
        for (const auto& [name, value] : expected) {
            auto range = r.params.equal_range(name);
            // An empty expected value also passes when the parameter is absent, so {"snippet", ""}
            // accepts both a missing snippet and an empty one.
            if (value.empty() && range.first == range.second) continue;
            // ASSERT_NE leaves only this helper, not the calling test, and only the first value of
            // a repeated name is compared.
            ASSERT_NE(range.first, range.second) << r.path << " has no " << name;
            EXPECT_EQ(range.first->second, value) << r.path << " " << name;
        }
    }
    // Runs between the cases of one loop: the advanced fake clock and a short run of the main
    // queue let pending scheduled work end, and each next case counts the fake's requests from
    // zero.
    void cleanUp() {
        clearScreens();
        clock_.advance(5);
        MainQueue::runFor(0.05);
        Keychain::useMemoryKeychain();
        fake_.forget();
    }

    // One fake serves every case of a test, so its scripts and records must be forgotten between
    // cases.
    ReadLaterFake fake_;
};

struct LoginCase {
    const char* name;
    Service service;
    std::string password;        // typed into the login form
    // Empty means the fake answers by its own checks; a scripted reply overrides them.
    std::vector<Reply> replies;  // scripted for the login check
    std::string loginPath;
    std::string alert;           // "title: message", or ""
    std::string screen;          // what is shown afterwards: "login", "share" or ""
    // Whether a password is in the keychain afterwards.
    bool stored;
};

TEST_F(ReadLaterServicesTest, LoginsAreCheckedWithTheServiceBeforeTheyAreStored) {
    // The password holds ':', '+', a space and '&', all of which form encoding changes; the
    // parameter check compares with c.password, so it must arrive decoded intact. "wrong" with no
    // scripted reply is refused by the fake's own check.
    const std::string right = "p:w+1 &x";
    const LoginCase cases[] = {
        {"reading list: accepted, then saved at once", Service::ReadingList, right, {}, "/api/authenticate", "", "",
         true},
        {"reading list: refused", Service::ReadingList, "wrong", {}, "/api/authenticate",
         "Login Error: Sorry, Instapaper did not accept your credentials. Please try again.", "login", false},
        {"reading list: a server error", Service::ReadingList, right, {{500, "", {}}}, "/api/authenticate",
         "Login Error: Sorry, Instapaper encountered an error. Please try again.", "login", false},
        {"read later: accepted, then sent at once", Service::ReadLater, right, {}, "/v2/auth", "", "", true},
        // A refused login comes with the service's reason.
        {"read later: refused", Service::ReadLater, "wrong", {}, "/v2/auth", "Login Error: User was not found.",
         "login", false},
        {"read later: refused without a reason", Service::ReadLater, right, {{401, "", {}}}, "/v2/auth",
         "Login Error: Incorrect username and password", "login", false},
        {"read later: the service's reason", Service::ReadLater, right, {{403, "", {{"X-Error", "Rate limit exceeded"}}}},
         "/v2/auth", "Login Error: Rate limit exceeded", "login", false},
        {"read later: a failure without a reason", Service::ReadLater, right, {{503, "", {}}}, "/v2/auth",
         "Login Error: The service encountered an error. Please try again later.", "login", false},
        {"feed reader: accepted, then its form", Service::FeedReader, right, {}, "/accounts/ClientLogin", "", "share",
         true},
        {"feed reader: refused", Service::FeedReader, "wrong", {}, "/accounts/ClientLogin",
         "Login Error: Incorrect username and password", "login", false},
        {"feed reader: another error", Service::FeedReader, right, {{403, "Error=CaptchaRequired\nUrl=x=y\n", {}}},
         "/accounts/ClientLogin", "Login Error: CaptchaRequired", "login", false},
        {"feed reader: no reply text", Service::FeedReader, right, {{500, "", {}}}, "/accounts/ClientLogin",
         "Login Error: There was an error logging into Google Reader", "login", false},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.script(c.loginPath, c.replies);
        const std::string id = idOf(c.service);
        // Auto-share is off, yet the reading-list and read-later cases still send at once after
        // login, while the feed reader stops at its own form (screen "share").
        UserDefaults::standardUserDefaults().setBool(id + "_shouldAutoShare", false);
        share(c.service, ShareItem::URL(kPage, kTitle));

        // Nothing is stored after cleanUp, so each share first asks for a login.
        ASSERT_TRUE(waitFor([] { return shownScreen() == "login"; }));
        auto login = shownForm();
        // The read-later footer names a fixed sign-up address; the other two name the fake's host
        // over http.
        EXPECT_EQ(login->sections().at(0).footer,
                  "Create a free account at " +
                      (c.service == Service::ReadLater ? "https://readitlater.invalid" : "http://" + fake_.host()));
        const std::string user = c.service == Service::FeedReader ? fake_.email : fake_.username;
        // Row 0 takes the user and row 1 the password; the right bar button sends the form.
        login->cellAt({0, 0})->getTextField()->typeText(user);
        login->cellAt({0, 1})->getTextField()->typeText(c.password);
        login->navigationItem().rightBarButtonItem()->tap();
        // The outcome is waited for only after the login check has reached the fake.
        ASSERT_TRUE(waitFor([&] { return !fake_.requests(c.loginPath).empty(); }));
        // The answer ends in the expected alert and screen; a loaded machine may take a while to show both.
        waitFor([&] { return shownAlert() == c.alert && shownScreen() == c.screen; }, 15);
        // A short extra run lets any follow-up (a second alert, the page going out) start before
        // the checks.
        MainQueue::runFor(0.2);

        const auto checks = fake_.requests(c.loginPath);
        // Exactly one login check per case, even on a refusal.
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].method, "POST");
        // The feed reader posts the ClientLogin fields; the other two post plain username and
        // password.
        if (c.service == Service::FeedReader)
            expectParams(checks[0], {{"service", "reader"}, {"source", "Sharing-Quiven Web Browser-0.2.1"},
                                     {"Email", user}, {"Passwd", c.password}, {"accountType", "GOOGLE"}});
        else
            expectParams(checks[0], {{"username", user}, {"password", c.password}});
        // The read-later check also carries the key set in SetUp.
        if (c.service == Service::ReadLater) expectParams(checks[0], {{"apikey", fake_.apiKey}});
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_EQ(shownScreen(), c.screen);
        // A refused login keeps the very same form object, with its typed text, for another try.
        if (c.screen == "login") {
            EXPECT_EQ(shownForm(), login) << "the same form stays for another try";
        }
        EXPECT_EQ(Share::getAuthValueForKey("password", id).has_value(), c.stored);
        // After an accepted login the page follows, so there are two requests: the check and the
        // send. The feed reader instead stops at its form, so nothing more is sent.
        if (c.stored && c.service != Service::FeedReader) {
            EXPECT_TRUE(waitFor([&] { return fake_.requests().size() == 2; })) << "the page goes once logged in";
        }
        cleanUp();
    }
}

struct SendCase {
    const char* name;
    Service service;
    std::string tags;
    // Scripted replies per path; paths not named are answered by the fake's own checks.
    std::map<std::string, std::vector<Reply>> replies;
    std::vector<std::string> requests;
    std::vector<std::string> notifications;
    std::string alert;
    std::string screen;
};

TEST_F(ReadLaterServicesTest, RepliesBecomeReports) {
    // The read-later send answers a refused login with this text and goes back to the login form,
    // unlike its login check, which shows the service's reason.
    const std::string relogin = "Error: Could not authenticate you. Please relogin.";
    // The feed reader chain is login, token and edit, and a failing step stops the rest: "no
    // token" sees two requests and never reaches the edit.
    const SendCase cases[] = {
        {"reading list: added", Service::ReadingList, "", {}, {"/api/add"}, {"start", "finish"}, "", ""},
        {"reading list: the login was refused", Service::ReadingList, "", {{"/api/add", {{403, "403", {}}}}},
         {"/api/add"}, {"start", "fail"},
         "Error: Sorry, Instapaper did not accept your credentials. Please try again.", "login"},
        {"reading list: a server error", Service::ReadingList, "", {{"/api/add", {{500, "", {}}}}}, {"/api/add"},
         {"start", "fail"}, "Error: The service encountered an error. Please try again later.", ""},
        {"reading list: another failure", Service::ReadingList, "", {{"/api/add", {{404, "", {}}}}}, {"/api/add"},
         {"start", "fail"}, "Error: There was a problem saving to Instapaper.", ""},
        {"read later: sent, no tags", Service::ReadLater, "", {}, {"/v2/send"}, {"start", "finish"}, "", ""},
        {"read later: sent with tags", Service::ReadLater, "cats, pets", {}, {"/v2/send"}, {"start", "finish"}, "",
         ""},
        {"read later: the login was refused", Service::ReadLater, "",
         {{"/v2/send", {{401, "", {{"X-Error", "User was not found."}}}}}}, {"/v2/send"}, {"start", "fail"}, relogin,
         "login"},
        {"read later: the service's reason", Service::ReadLater, "",
         {{"/v2/send", {{503, "", {{"X-Error", "Rate limit exceeded"}}}}}}, {"/v2/send"}, {"start", "fail"},
         "Error: Rate limit exceeded", ""},
        {"read later: a failure without a reason", Service::ReadLater, "", {{"/v2/send", {{500, "", {}}}}},
         {"/v2/send"}, {"start", "fail"}, "Error: The service encountered an error. Please try again later.", ""},
        {"feed reader: login, token, edit", Service::FeedReader, "", {},
         {"/accounts/ClientLogin", "/reader/api/0/token", "/reader/api/0/item/edit"}, {"start", "finish"}, "", ""},
        {"feed reader: the stored login is refused", Service::FeedReader, "",
         {{"/accounts/ClientLogin", {{403, "Error=BadAuthentication\n", {}}}}}, {"/accounts/ClientLogin"},
         {"start", "fail"}, "Error: Incorrect username and password", "login"},
        {"feed reader: no token", Service::FeedReader, "", {{"/reader/api/0/token", {{401, "", {}}}}},
         {"/accounts/ClientLogin", "/reader/api/0/token"}, {"start", "fail"},
         "Error: There was a problem authenticating your account.", ""},
        {"feed reader: the edit fails", Service::FeedReader, "", {{"/reader/api/0/item/edit", {{500, "", {}}}}},
         {"/accounts/ClientLogin", "/reader/api/0/token", "/reader/api/0/item/edit"}, {"start", "fail"},
         "Error: There was a problem saving your note.", ""},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, replies] : c.replies) fake_.script(path, replies);
        // The stored login with auto-share on sends the item at once, with no form.
        storeLogin(c.service);
        // Records the sharer's notifications from now on, in order.
        SharerNotifications notes;
        ShareItem item = ShareItem::URL(kPage, kTitle);
        // Tags are set only when given, so the read-later request carries update_tags only then.
        if (!c.tags.empty()) item.setTags(c.tags);
        share(c.service, item);
        // Wait for the expected count, then run a little longer so that an extra notification
        // would fail the equality check below.
        ASSERT_TRUE(waitFor([&] { return notes.seen.size() == c.notifications.size(); }));
        MainQueue::runFor(0.2);

        EXPECT_EQ(notes.seen, c.notifications);
        EXPECT_EQ(paths(), c.requests);
        const auto requests = fake_.requests();
        // Each request was right by the fake's own checks (a scripted reply refuses it on purpose).
        for (const auto& r : requests) EXPECT_TRUE(r.accepted || !c.replies.empty()) << r.path;
        switch (c.service) {
            case Service::ReadingList:
                expectParams(requests.at(0), {{"url", kPage}, {"username", fake_.username}, {"password", fake_.password}});
                break;
            case Service::ReadLater:
                // "new" is JSON keyed "0": the address goes in unchanged, including its "%26", and
                // the title's quotes are escaped as \" while '&' and '#' stay as they are.
                expectParams(requests.at(0),
                             {{"apikey", fake_.apiKey}, {"username", fake_.username}, {"password", fake_.password},
                              {"new", "{\"0\":{\"url\":\"http://example.com/read?a=1&q=b%26c\",\"title\":"
                                      "\"Cats & \\\"dogs\\\" #1\"}}"}});
                // Without tags no update_tags is sent; with tags it repeats the address under key
                // "0" with the tag text verbatim.
                if (c.tags.empty())
                    EXPECT_EQ(requests.at(0).params.count("update_tags"), 0u);
                else
                    expectParams(requests.at(0),
                                 {{"update_tags",
                                   "{\"0\":{\"url\":\"http://example.com/read?a=1&q=b%26c\",\"tags\":\"cats, pets\"}}"}});
                break;
            case Service::FeedReader:
                expectParams(requests.at(0), {{"Email", fake_.email}, {"Passwd", fake_.password}});
                // The edit is checked only when the chain got that far. Its T is the token the
                // fake handed out, and the empty snippet and share accept absence: a share without
                // the form sends no note and no public choice.
                if (requests.size() == 3)
                    expectParams(requests.at(2), {{"T", "token1"}, {"linkify", "false"}, {"snippet", ""},
                                                  {"srcTitle", "Quiven Web Browser"},
                                                  {"srcUrl", ShareGoogleReader::kSourceLink}, {"title", kTitle},
                                                  {"url", kPage}, {"share", ""}});
                break;
        }
        EXPECT_EQ(shownAlert(), c.alert);
        EXPECT_EQ(shownScreen(), c.screen);
        // A finished share leaves the activity indicator showing a check mark.
        if (c.notifications.back() == "finish") {
            auto indicator = ShareActivityIndicator::existingIndicator();
            ASSERT_TRUE(indicator && indicator->centerMessageLabel());
            EXPECT_EQ(indicator->centerMessageLabel()->text(), "\u2713");
        }
        cleanUp();
    }
}

// The feed reader's own form: a note and the Public switch go with the page.
TEST_F(ReadLaterServicesTest, FeedReaderFormSendsTheNoteAndPublicChoice) {
    storeLogin(Service::FeedReader);
    // Turned off after storeLogin turned it on, so the stored login leads to the feed reader's
    // form instead of sending at once.
    UserDefaults::standardUserDefaults().setBool("ShareGoogleReader_shouldAutoShare", false);
    SharerNotifications notes;
    Sharer::shareItem<ShareGoogleReader>(ShareItem::URL(kPage, kTitle));
    ASSERT_TRUE(waitFor([] { return shownScreen() == "share"; }));
    auto form = shownForm();
    std::vector<std::string> labels;
    for (const auto& field : form->sections().at(0).rows) labels.push_back(field.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Note", "Public"}));
    form->cellAt({0, 0})->getTextField()->typeText("worth a read & more");
    // One toggle of the Public switch must produce share=true in the edit.
    form->cellAt({0, 1})->toggle()->toggle();
    form->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(waitFor([&] { return notes.seen.size() == 2; }));
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"start", "finish"}));
    const auto edits = fake_.requests("/reader/api/0/item/edit");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_TRUE(edits[0].accepted);
    expectParams(edits[0], {{"snippet", "worth a read & more"}, {"share", "true"}, {"url", kPage}});
    // The edit is signed with the auth value the fake returned from the stored login's
    // ClientLogin.
    EXPECT_EQ(edits[0].authorization, "GoogleLogin auth=auth1");
}

}  // namespace

}  // namespace readlater_services_test
