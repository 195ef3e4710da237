// The cloud-storage link and create-account screens against a loopback fake of the storage service that checks
// every OAuth signature with its own code: what a person types, what the service is asked, and what the screens
// say and do with its answers.
#include <gtest/gtest.h>

#include "../platform/ui/UiTestSupport.h"
#include "CloudStorageFake.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sharing/cloud/CloudCreateAccountController.h"
#include "sharing/cloud/CloudFormTable.h"
#include "sharing/cloud/CloudLoadingView.h"
#include "sharing/cloud/CloudLoginController.h"

namespace cloud_screens_test {
using namespace quiven;
using namespace quiven::test;

namespace {

constexpr const char* kKey = "screens-key";
constexpr const char* kSecret = "screens&secret";

class Outcome : public CloudLoginControllerDelegate {
public:
    std::vector<std::string> calls;
    void loginControllerDidLogin(CloudLoginController&) override { calls.push_back("login"); }
    void loginControllerDidCancel(CloudLoginController&) override { calls.push_back("cancel"); }
};

class CloudScreensTest : public UiTest {
protected:
    void SetUp() override {
        dynamic_cast<MemoryKeychain&>(Keychain::shared()).clear();
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(CloudSession::kSavedCredentialsKey);
        defaults.setString(CloudRestClient::kAPIHostKey, fake.host());
        defaults.setString(CloudRestClient::kContentHostKey, fake.host());
        CloudSession::setSharedSession(std::make_shared<CloudSession>(kKey, kSecret));
        window_ = showWindow({0, 0, 800, 600});
        outcome = std::make_shared<Outcome>();
        login = std::make_shared<CloudLoginController>();
        login->setDelegate(outcome);
        login->presentFromController(nullptr);
    }
    void TearDown() override {
        clearScreens();
        CloudSession::setSharedSession(nullptr);
        window_->close();
    }

    NavigationController* navigation() {
        auto current = Share::currentHelper().currentView();
        return current ? current->asNavigationController() : nullptr;
    }
    // The create-account screen, opened with the link screen's button as a person would.
    std::shared_ptr<CloudCreateAccountController> openCreateAccount() {
        login->view();
        login->createAccountButton()->tap();
        auto* nav = navigation();
        if (!nav) return nullptr;
        return std::dynamic_pointer_cast<CloudCreateAccountController>(nav->viewControllers().back());
    }
    static void fill(CloudCreateAccountController& screen, const std::vector<std::string>& texts) {
        for (std::size_t row = 0; row < texts.size(); ++row) {
            auto field = screen.field(static_cast<CloudCreateAccountController::Row>(row));
            field->clear();
            field->typeText(texts[row]);
        }
    }

    TempDir storage;
    CloudStorageFake fake{kKey, kSecret, storage.path() / "service"};
    std::shared_ptr<Window> window_;
    std::shared_ptr<Outcome> outcome;
    std::shared_ptr<CloudLoginController> login;
};

// The phone's link screen from the keyboard: "Link" waits for both fields, Return in the e-mail moves on to the
// password, and while the login runs the "Linking" overlay is up, "Link" is off and the screen takes no typing.
TEST_F(CloudScreensTest, TheLinkScreenWaitsForBothFieldsAndShowsTheLinkingOverlayWhileItWorks) {
    fake.addAccount("ada@example.org", "pw");
    auto link = login->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->title(), "Link");
    EXPECT_FALSE(link->isEnabled());
    login->tableView()->selectRow(0);
    EXPECT_TRUE(login->emailField()->isEditing());
    login->emailField()->typeText("ada@example.org");
    EXPECT_FALSE(link->isEnabled());
    login->emailField()->pressReturn();
    EXPECT_TRUE(login->passwordField()->isEditing()) << "Return in the e-mail moves to the password";
    EXPECT_FALSE(login->isWorking());
    login->passwordField()->typeText("pw");
    EXPECT_TRUE(link->isEnabled());
    login->passwordField()->clear();
    EXPECT_FALSE(link->isEnabled());
    login->passwordField()->typeText("pw");

    fake.holdLogins(true);
    login->passwordField()->pressReturn();
    ASSERT_TRUE(login->isWorking());
    auto overlay = login->loadingView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->titleLabel()->text(), "Linking");
    EXPECT_EQ(overlay->superview(), window_.get());
    EXPECT_TRUE(overlay->activityIndicator()->isAnimating());
    EXPECT_FALSE(link->isEnabled());
    EXPECT_FALSE(login->view()->isUserInteractionEnabled());
    login->emailField()->typeText("zzz");
    EXPECT_EQ(login->emailField()->text(), "ada@example.org");
    ASSERT_TRUE(MainQueue::runUntil([&] { return fake.loginsWaiting() == 1; }, 20));

    fake.holdLogins(false);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !outcome->calls.empty(); }, 20)) << ::testing::PrintToString(alertTexts());
    EXPECT_EQ(outcome->calls, std::vector<std::string>{"login"});
    EXPECT_EQ(login->loadingView(), nullptr);
    EXPECT_EQ(overlay->superview(), nullptr);
}

TEST_F(CloudScreensTest, CreateAccountAsksForEachFieldThenMakesTheAccountLinksAndClosesBothScreens) {
    auto screen = openCreateAccount();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->loginController(), login);
    EXPECT_EQ(screen->title(), "Create Account");
    // Back leads to the link screen.
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_TRUE(screen->field(CloudCreateAccountController::PasswordRow)->isSecureTextEntry());

    // Each missing field is named in turn, and nothing is sent.
    struct Case {
        std::vector<std::string> texts;
        std::string alert;
    } cases[] = {
        {{"", "", "", ""}, "First Name Required / Please enter your first name."},
        {{"Grace", "", "", ""}, "Last Name Required / Please enter your last name."},
        {{"Grace", "Hopper", "", "pw"}, "Email Address Required / Please enter your email address."},
        {{"Grace", "Hopper", "grace@example.org", ""}, "Password Required / Please enter your desired password"},
    };
    // "Create" waits for all four; Return in the password field asks anyway, and hears which one is missing.
    for (const auto& c : cases) {
        fill(*screen, c.texts);
        EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()->isEnabled()) << c.alert;
        screen->field(CloudCreateAccountController::PasswordRow)->pressReturn();
        EXPECT_EQ(alertTexts(), std::vector<std::string>{c.alert});
        dismissAlerts();
    }
    EXPECT_EQ(fake.accountRequests(), 0);

    fill(*screen, {"Grace", "Hopper", "grace@example.org", "cobol & more"});
    screen->field(CloudCreateAccountController::PasswordRow)->pressReturn();
    EXPECT_TRUE(screen->isWorking());
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()->isEnabled());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !outcome->calls.empty(); }, 20)) << ::testing::PrintToString(alertTexts());

    // The account was made with the four texts, the session holds a token for it, and the link screen's delegate
    // heard of the link; both screens are gone.
    EXPECT_EQ(outcome->calls, std::vector<std::string>{"login"});
    EXPECT_EQ(fake.accountRequests(), 1);
    EXPECT_EQ(fake.accountName("grace@example.org"), "Grace Hopper");
    ASSERT_EQ(fake.tokens().size(), 1u);
    EXPECT_EQ(fake.tokens().begin()->second.first, "grace@example.org");
    EXPECT_TRUE(CloudSession::sharedSession()->isLinked());
    EXPECT_TRUE(screen->hasCreatedAccount());
    MainQueue::runFor(0.1);
    EXPECT_EQ(Share::currentHelper().currentView(), nullptr);
    EXPECT_EQ(fake.refused(), 0) << ::testing::PrintToString(fake.refusals());
    EXPECT_TRUE(alertTexts().empty());
}

TEST_F(CloudScreensTest, TheServicesRefusalsAreShownAndAFailedLoginAfterCreationOnlyLogsInAgain) {
    // An e-mail already taken: the service's own words, and the screen stays as it was.
    fake.addAccount("ada@example.org", "first");
    auto screen = openCreateAccount();
    ASSERT_TRUE(screen);
    fill(*screen, {"Ada", "Lovelace", "ada@example.org", "second"});
    screen->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !alertTexts().empty(); }, 20));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Create Account Failed / That e-mail is already taken."});
    dismissAlerts();
    EXPECT_FALSE(screen->isWorking());
    EXPECT_FALSE(screen->hasCreatedAccount());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()->isEnabled());
    EXPECT_EQ(screen->field(CloudCreateAccountController::FirstNameRow)->text(), "Ada");

    // The account is made but the login after it fails: e-mail and password stay fixed, and the next press only
    // logs in.
    fake.refuseLogins(true);
    fill(*screen, {"Ada", "Lovelace", "ada.l@example.org", "second"});
    screen->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !alertTexts().empty(); }, 20));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Login Failed / Please try again."});
    dismissAlerts();
    EXPECT_TRUE(screen->hasCreatedAccount());
    EXPECT_EQ(fake.accountRequests(), 2);
    EXPECT_TRUE(screen->field(CloudCreateAccountController::FirstNameRow)->isEnabled());
    EXPECT_FALSE(screen->field(CloudCreateAccountController::EmailRow)->isEnabled());
    EXPECT_FALSE(screen->field(CloudCreateAccountController::PasswordRow)->isEnabled());
    EXPECT_TRUE(outcome->calls.empty());

    fake.refuseLogins(false);
    screen->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !outcome->calls.empty(); }, 20)) << ::testing::PrintToString(alertTexts());
    EXPECT_EQ(outcome->calls, std::vector<std::string>{"login"});
    EXPECT_EQ(fake.accountRequests(), 2);
    ASSERT_EQ(fake.tokens().size(), 1u);
    EXPECT_EQ(fake.tokens().begin()->second.first, "ada.l@example.org");
}

TEST_F(CloudScreensTest, BackFromCreateAccountLeavesTheLinkScreenWorking) {
    auto screen = openCreateAccount();
    ASSERT_TRUE(screen);
    auto* nav = navigation();
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    nav->popViewControllerAnimated(false);
    screen.reset();
    // The presentation is still the sharing manager's: the link screen links, then closes.
    ASSERT_EQ(navigation(), nav);
    EXPECT_EQ(nav->topViewController(), login.get());
    fake.addAccount("ada@example.org", "pw");
    login->emailField()->typeText("ada@example.org");
    login->passwordField()->typeText("pw");
    login->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !outcome->calls.empty(); }, 20)) << ::testing::PrintToString(alertTexts());
    EXPECT_EQ(outcome->calls, std::vector<std::string>{"login"});
    MainQueue::runFor(0.1);
    EXPECT_EQ(Share::currentHelper().currentView(), nullptr);
}

}  // namespace

}  // namespace cloud_screens_test
