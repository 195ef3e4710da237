// The stand-alone read-later client against the read-later fake: its API calls (request and reply to the result
// its delegate hears), and its login and sign-up form with the message over the window, as a user goes through
// them.
#include <gtest/gtest.h>

#include "../platform/ui/UiTestSupport.h"
#include "ReadLaterFake.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "sharing/services/readlater/ReadItLater.h"
#include "sharing/services/readlater/ReadItLaterFull.h"
#include "sharing/services/readlater/ReadItLaterFullView.h"
#include "sharing/services/readlater/ShareReadItLater.h"

namespace readitlater_client_test {
using namespace quiven;
using namespace quiven::test;

namespace {

using Reply = ReadLaterFake::Reply;
using Params = std::multimap<std::string, std::string>;

// A page whose address and title hold what a form must escape.
const char* kPage = "http://example.com/a%20b?x=1&y=2#top";
// If kPage and kTitle were escaped wrongly or twice, their "&", "#", ";", "%" and "+" would split
// or change a form body.
const char* kTitle = "Cats & dogs #1; 100%+";

// Recorder turns each delegate callback into one line of text, so a test can compare a whole
// outcome as a single string.
struct Recorder : ReadItLaterDelegate {
    std::vector<std::string> calls;  // "<callback> <reply> | <error or none>"
    void readItLaterLoginFinished(const std::string& reply, const std::optional<std::string>& error) override {
        add("login", reply, error);
    }
    void readItLaterSignupFinished(const std::string& reply, const std::optional<std::string>& error) override {
        add("signup", reply, error);
    }
    void readItLaterSaveFinished(const std::string& reply, const std::optional<std::string>& error) override {
        add("save", reply, error);
    }
    void add(const std::string& callback, const std::string& reply, const std::optional<std::string>& error) {
        // A nullopt error is written as "none".
        calls.push_back(callback + " " + reply + " | " + error.value_or("none"));
    }
};

class ReadItLaterClientTest : public UiTest {
protected:
    // Shows a window, uses the memory keychain, points the host and API key settings at the fake,
    // and installs clock_ as the scheduler. After this, timed effects move only with
    // clock_.advance.
    void SetUp() override {
        window_ = showWindow({0, 0, 900, 700});
        Keychain::useMemoryKeychain();
        UserDefaults::standardUserDefaults().setString(ShareReadItLater::kAPIHostSetting, fake_.host());
        UserDefaults::standardUserDefaults().setString(ShareReadItLater::kAPIKeySetting, fake_.apiKey);
        ShareScheduler::setCurrent(&clock_);
    }
    void TearDown() override {
        // Alerts still open are dismissed with their cancel button so they do not reach the next
        // test.
        for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        // Advancing the clock and running the queue let pending timed steps finish before the
        // scheduler is removed.
        clock_.advance(5);
        MainQueue::runFor(0.05);
        ShareScheduler::setCurrent(nullptr);
        window_->close();
    }
    // The message over the window, while it shows: its text, and whether the spinner and the button show.
    std::string message() {
        // Looks for the visible subview holding the message box tag. The label text is quoted,
        // then " spinning" is added for an animating spinner and " [title]" for a visible button.
        // If no such view exists, the result is "(none)".
        for (const auto& wrapper : window_->subviews()) {
            if (wrapper->isHidden() || !wrapper->viewWithTag(ReadItLaterFull::kMessageBoxTag)) continue;
            std::string text, extras;
            for (const auto& view : wrapper->subviews()) {
                if (auto label = std::dynamic_pointer_cast<Label>(view)) text = "\"" + label->text() + "\"";
                if (auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(view); spinner && spinner->isAnimating())
                    extras += " spinning";
                if (auto button = std::dynamic_pointer_cast<Button>(view); button && !button->isHidden())
                    extras += " [" + button->title() + "]";
            }
            return text + extras;
        }
        return "(none)";
    }
    // Lists the text of each row in section 0 of the form's table.
    static std::vector<std::string> rows(ReadItLaterFullView& form) {
        std::vector<std::string> out;
        for (std::size_t r = 0; r < form.tableView()->numberOfRowsInSection(0); ++r)
            out.push_back(form.tableView()->cellForRowAtIndexPath({0, r})->text);
        return out;
    }
    // Types into the field and then resigns it, as a user leaving the field would.
    static void type(const std::shared_ptr<TextField>& field, const std::string& text) {
        field->typeText(text);
        field->resignFirstResponder();
    }

    std::shared_ptr<Window> window_;
    ReadLaterFake fake_;
    FakeScheduler clock_;
};

struct CallCase {
    const char* name;
    std::string method;  // "auth", "signup" or "add"
    std::string password;
    std::vector<Reply> replies;
    // When set, the host setting points at an unused port, so the call fails to connect.
    bool serviceDown;
    std::string heard;   // what the delegate hears, "" for a connection failure (checked apart)
};

TEST_F(ReadItLaterClientTest, EachCallIsOnePostAndItsReplyOneResult) {
    const std::string right = "p:w+1 &x";
    const std::string general = "The service encountered an error. Please try again later.";
    // Cases with no scripted replies take the fake's own answers. Those answers depend on the
    // username and password sent.
    const CallCase cases[] = {
        {"a login accepted", "auth", right, {}, false, "login 200 OK | none"},
        // A refused login comes with the service's reason; without one, the status says it.
        {"a login refused", "auth", "wrong", {}, false, "login  | User was not found."},
        {"a login refused without a reason", "auth", right, {{401, "", {}}}, false,
         "login  | Incorrect username and password"},
        {"a page saved", "add", right, {}, false, "save 200 OK | none"},
        {"the service's reason", "add", right, {{503, "", {{"X-Error", "Down for maintenance"}}}}, false,
         "save  | Down for maintenance"},
        {"a failure without a reason is still a failure", "add", right, {{500, "", {}}}, false, "save  | " + general},
        {"an account made", "signup", right, {}, false, "signup 200 OK | none"},
        {"an account refused", "signup", right, {{400, "", {{"X-Error", "Username is taken."}}}}, false,
         "signup  | Username is taken."},
        {"no service", "add", right, {}, true, ""},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's recorded requests are cleared, and this case's replies are scripted for the
        // call's path.
        fake_.forget();
        fake_.script("/v2/" + c.method, c.replies);
        if (c.serviceDown) {
            UserDefaults::standardUserDefaults().setString(
                ShareReadItLater::kAPIHostSetting, "127.0.0.1:" + std::to_string(LoopbackHttpServer::unusedPort()));
        }
        auto recorder = std::make_shared<Recorder>();
        if (c.method == "auth")
            ReadItLater::authWithUsername(fake_.username, c.password, recorder);
        else if (c.method == "signup")
            ReadItLater::signupWithUsername(fake_.username, c.password, recorder);
        else
            ReadItLater::save(kPage, kTitle, recorder, fake_.username, c.password);
        // Waits up to 10 for the delegate to hear something. The short run after it gives a second
        // callback, if any, time to arrive.
        ASSERT_TRUE(waitFor([&] { return !recorder->calls.empty(); }, 10));
        MainQueue::runFor(0.05);
        ASSERT_EQ(recorder->calls.size(), 1u);
        // The host setting is restored before the case's checks, so the continue below, or a
        // failed EXPECT, leaves the next case on the fake's host.
        UserDefaults::standardUserDefaults().setString(ShareReadItLater::kAPIHostSetting, fake_.host());

        if (c.serviceDown) {
            // Tests the prefix: a save with an empty reply, followed by the connection's reason.
            EXPECT_EQ(recorder->calls[0].rfind("save  | ", 0), 0u) << recorder->calls[0];
            EXPECT_GT(recorder->calls[0].size(), std::string("save  | ").size()) << "the connection's own reason";
            continue;
        }
        EXPECT_EQ(recorder->calls[0], c.heard);
        const auto requests = fake_.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/v2/" + c.method);
        EXPECT_EQ(requests[0].userAgent, "Quiven Web Browser");
        // A multimap compares all pairs regardless of order, and each pair must appear exactly
        // once.
        Params expected{{"apikey", fake_.apiKey}, {"username", fake_.username}, {"password", c.password}};
        // Escaped once: the address and the title arrive as they are.
        if (c.method == "add") expected.insert({{"url", kPage}, {"title", kTitle}});
        EXPECT_EQ(requests[0].params, expected);
    }
}

TEST_F(ReadItLaterClientTest, SetupLogsInThenSavesTheWaitingPage) {
    // The subview count is compared at the end to show that the client leaves nothing on the
    // window.
    const std::size_t before = window_->subviews().size();
    auto full = ReadItLaterFull::save(kPage, kTitle);
    auto form = full->fullView();
    ASSERT_TRUE(form) << "no login stored: the setup comes first";
    // The table is not there at once, so waitFor runs the queue until it exists.
    ASSERT_TRUE(waitFor([&] { return form->tableView() != nullptr; }));
    EXPECT_EQ(full->baseViewController()->modalViewController(), full->navController());
    EXPECT_EQ(form->navigationItem().leftBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Cancel);
    EXPECT_EQ(form->navigationItem().rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Save);
    EXPECT_EQ(form->viewTypeControl()->titleForSegmentAtIndex(0), "Login");
    EXPECT_EQ(form->viewTypeControl()->titleForSegmentAtIndex(1), "Signup");
    EXPECT_EQ(form->viewTypeControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(rows(*form), (std::vector<std::string>{"Username:", "Password:"}));
    EXPECT_EQ(form->tableView()->headerTitleForSection(0), "Read It Later Setup");
    EXPECT_TRUE(form->passwordField()->isSecureTextEntry());

    // A wrong password: the service's answer in an alert; the form stays for another try.
    type(form->usernameField(), fake_.username);
    type(form->passwordField(), "wrong");
    form->navigationItem().rightBarButtonItem()->tap();
    // Right after Save, before any reply, the message shows an empty label and a running spinner.
    EXPECT_EQ(message(), "\"\" spinning");
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(shownAlert(), "Error: User was not found.");
    EXPECT_EQ(AlertView::visibleAlerts().back()->tag(), ReadItLaterFull::kErrorAlertTag);
    EXPECT_EQ(AlertView::visibleAlerts().back()->buttonTitleAtIndex(0), "Ok");
    // The message is gone once the alert shows.
    EXPECT_EQ(message(), "(none)");
    EXPECT_EQ(full->baseViewController()->modalViewController(), full->navController());
    AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
    // After the alert's button, the clock step and the queue run let the dismissal finish.
    clock_.advance(1);
    MainQueue::runFor(0.05);
    EXPECT_EQ(ReadItLaterFull::liveCount(), 1u) << "the form's front end lives while the form is up";

    // A password longer than twelve characters is taken whole.
    fake_.password = "a-rather-long-pass+word &1";
    type(form->passwordField(), fake_.password);
    EXPECT_EQ(form->passwordField()->text(), fake_.password);
    form->navigationItem().rightBarButtonItem()->tap();
    // The save request follows a successful login, so once it is seen the login has already been
    // accepted.
    ASSERT_TRUE(waitFor([&] { return !fake_.requests("/v2/add").empty(); }));

    // Logged in: the login is stored, the form goes, and the waiting page is saved with it.
    EXPECT_EQ(Share::getAuthValueForKey("username", "ShareReadItLater"), fake_.username);
    EXPECT_EQ(Share::getAuthValueForKey("password", "ShareReadItLater"), fake_.password);
    const auto add = fake_.requests("/v2/add").at(0);
    EXPECT_TRUE(add.accepted);
    EXPECT_EQ(add.params, (Params{{"apikey", fake_.apiKey}, {"username", fake_.username}, {"password", fake_.password},
                                  {"url", kPage}, {"title", kTitle}}));
    ASSERT_TRUE(waitFor([&] { return message() == "\"Saved!\""; }));
    // A short clock step after "Saved!" removes the form and the screen under it.
    clock_.advance(0.02);
    MainQueue::runFor(0.05);
    EXPECT_FALSE(full->baseViewController()) << "the form and the screen under it are gone";

    // "Saved!" fades out over a second; then nothing of the client is left.
    clock_.advance(0.5);
    // Half a second in, the message still shows.
    EXPECT_EQ(message(), "\"Saved!\"");
    clock_.advance(0.6);
    full.reset();
    form.reset();
    // With 1.1 seconds passed and the test's references dropped, no client remains and the
    // window's subviews return to their count from the start.
    MainQueue::runFor(0.05);
    EXPECT_EQ(ReadItLaterFull::liveCount(), 0u);
    EXPECT_EQ(message(), "(none)");
    EXPECT_EQ(window_->subviews().size(), before);
}

TEST_F(ReadItLaterClientTest, SignupComparesThePasswordsThenConfirmsTheAccount) {
    const std::size_t before = window_->subviews().size();
    // A weak pointer, so the test can see the client go away once its own references are gone.
    std::weak_ptr<ReadItLaterFull> full = ReadItLaterFull::showUserSetup();
    auto form = full.lock()->fullView();
    ASSERT_TRUE(waitFor([&] { return form->tableView() != nullptr; }));
    type(form->usernameField(), "someone");
    // Switching to signup adds the confirmation row and empties the fields. That is why each step
    // types the username again.
    form->viewTypeControl()->tapSegment(ReadItLaterFullView::SignupSegment);
    EXPECT_EQ(rows(*form), (std::vector<std::string>{"Username:", "Password:", "Confirm Pass:"}));
    EXPECT_EQ(form->usernameField()->text(), "") << "a new choice starts with empty fields";

    struct Step {
        std::string password, confirmation, notice;
    };
    // An empty password and two differing passwords each bring a notice with an OK button and send
    // nothing.
    const Step refused[] = {{"", "", "\"Please enter a password\" [OK]"},
                            {"first-password-1", "first-password-2", "\"The passwords do not match\" [OK]"}};
    for (const Step& step : refused) {
        SCOPED_TRACE(step.notice);
        type(form->usernameField(), fake_.username);
        // setText fills the field without resigning it, unlike type.
        form->passwordField()->setText(step.password);
        form->confirmPasswordField()->setText(step.confirmation);
        form->navigationItem().rightBarButtonItem()->tap();
        EXPECT_EQ(message(), step.notice);
        // The button puts the notice away; the form stays.
        full.lock()->spinnerButton()->tap();
        EXPECT_EQ(message(), "(none)");
        EXPECT_TRUE(full.lock());
    }
    // After a short run, an empty request list shows that neither refusal sent anything.
    MainQueue::runFor(0.2);
    EXPECT_TRUE(fake_.requests().empty());

    type(form->passwordField(), "same-password-123");
    type(form->confirmPasswordField(), "same-password-123");
    form->navigationItem().rightBarButtonItem()->tap();
    // setupFinished becomes true once the service accepts the account.
    ASSERT_TRUE(waitFor([&] { return form->setupFinished(); }));
    const auto signup = fake_.requests("/v2/signup").at(0);
    EXPECT_EQ(signup.params, (Params{{"apikey", fake_.apiKey}, {"username", fake_.username}, {"password", "same-password-123"}}));
    // The last screen: Done only, no rows, the account confirmed.
    EXPECT_EQ(rows(*form), std::vector<std::string>{});
    EXPECT_EQ(form->navigationItem().leftBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Done);
    EXPECT_FALSE(form->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(form->navigationItem().titleView());
    EXPECT_NE(form->setupText()->text().find("account has been created"), std::string::npos);
    EXPECT_EQ(message(), "(none)");

    // Done closes the form. The clock step and the queue run let it go, after which the weak
    // pointer has expired.
    form->navigationItem().leftBarButtonItem()->tap();
    clock_.advance(0.02);
    form.reset();
    MainQueue::runFor(0.05);
    EXPECT_TRUE(full.expired());
    EXPECT_EQ(window_->subviews().size(), before) << "nothing is left over the window to catch clicks";

    // Cancel: nothing is sent and nothing is left.
    auto again = ReadItLaterFull::showUserSetupSaveWhenDone(std::string(kPage), std::string(kTitle));
    std::weak_ptr<ReadItLaterFull> weakAgain = again;
    again->fullView()->navigationItem().leftBarButtonItem()->tap();
    again.reset();
    clock_.advance(0.02);
    MainQueue::runFor(0.05);
    EXPECT_TRUE(weakAgain.expired());
    EXPECT_EQ(window_->subviews().size(), before);
    // The count is still the one signup, so Cancel sent no save.
    EXPECT_EQ(fake_.requests().size(), 1u);
}

}  // namespace

}  // namespace readitlater_client_test
