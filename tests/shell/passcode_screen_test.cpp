// The passcode screen's modes with their texts, on the ui layer: setting (with a mismatching confirmation first),
// unlocking, switching off, and the growing wait after repeated wrong codes.
#include <gtest/gtest.h>

#include "../platform/ui/UiTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "shell/Passcode.h"
#include "shell/PasswordFieldViewController.h"

namespace quiven {
namespace {

// Each test starts with no stored passcode and an empty attempt counter, and the counter reads the
// fixture's own clock. The waits after wrong codes therefore pass only when a test adds to now,
// not with real time.
class PasscodeScreenTest : public test::UiTest {
protected:
    void SetUp() override {
        Passcode::clear();
        PasscodeAttempts::shared().reset();
        PasscodeAttempts::shared().setClock([this] { return now; });
    }
    void TearDown() override {
        // The clock lambda captures this, so it is swapped for an empty function before the
        // fixture goes, and the shared counter never calls into a destroyed fixture in a later
        // test.
        PasscodeAttempts::shared().setClock({});
        PasscodeAttempts::shared().reset();
        Passcode::clear();
    }
    static void type(PasswordFieldViewController& screen, const std::string& digits) {
        // Digits arrive one keystroke at a time, so the screen reacts to each one: it can refuse a
        // non-digit and acts as soon as the fourth digit comes.
        for (char c : digits) screen.password()->typeText(std::string(1, c));
    }
    // Builds an Unlock screen against the value stored at that moment and counts each successful
    // verification through the pointer. Loading the view and sending viewWillAppear readies the
    // field to take typing.
    std::shared_ptr<PasswordFieldViewController> unlockScreen(int* verified) {
        auto screen = std::make_shared<PasswordFieldViewController>(Passcode::storedValue(), PasswordFieldViewController::Unlock);
        screen->setVerifiedHandler([verified] { ++*verified; });
        screen->view();
        screen->viewWillAppear(false);
        return screen;
    }
    // Fake time in seconds for the attempt counter. Tests move it forward by exactly the current
    // wait, for example 1 after the third failure and 2 after the fourth.
    double now = 1000;
};

TEST_F(PasscodeScreenTest, EachModeShowsItsPromptAndTitle) {
    struct Case {
        int mode;
        const char* prompt;
        const char* title;
    } cases[] = {{0, "Enter Passcode", "Set Passcode"},
                 {1, "Confirm Passcode", "Set Passcode"},
                 {2, "Enter Passcode", ""},
                 {3, "Enter Passcode", "Unlock Passcode"}};
    for (const auto& c : cases) {
        PasswordFieldViewController screen("", c.mode);
        screen.view();
        EXPECT_EQ(screen.passwordDialog()->text(), c.prompt) << c.mode;
        EXPECT_EQ(screen.title(), c.title) << c.mode;
        EXPECT_EQ(screen.errorMessage()->alpha(), 0) << c.mode;
        EXPECT_EQ(screen.shownIndicators(), 0) << c.mode;
    }
}

// Four digits on the set screen push a confirm screen on top. A mismatch clears the field and
// shows the error while nothing is stored. Only a match stores the code, in hashed form, and pops
// both screens back to the settings screen.
TEST_F(PasscodeScreenTest, SettingNeedsTheSameFourDigitsTwiceAndStoresOnlyAHash) {
    auto settings = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(settings);
    nav->view();
    auto set = std::make_shared<PasswordFieldViewController>("ignored", PasswordFieldViewController::Set);
    nav->pushViewController(set, false);
    set->viewWillAppear(false);

    // "12a3" gives "123" with three indicators: the letter is dropped and counts toward nothing.
    type(*set, "12a3");  // not a digit: refused
    EXPECT_EQ(set->password()->text(), "123");
    EXPECT_EQ(set->shownIndicators(), 3);
    type(*set, "4");
    auto* confirm = dynamic_cast<PasswordFieldViewController*>(nav->topViewController());
    ASSERT_TRUE(confirm && confirm != set.get());
    EXPECT_EQ(confirm->pwMode(), PasswordFieldViewController::Confirm);

    type(*confirm, "1235");
    EXPECT_EQ(confirm->errorMessage()->text(), "The passcodes do not match.  Please try again.");
    EXPECT_EQ(confirm->errorMessage()->alpha(), 1);
    EXPECT_EQ(confirm->password()->text(), "");
    EXPECT_EQ(confirm->shownIndicators(), 0);
    EXPECT_FALSE(Passcode::isSet());

    type(*confirm, "1234");
    EXPECT_TRUE(Passcode::isSet());
    std::string stored = passcodeStore().stringForKey("passcode").value_or("");
    EXPECT_TRUE(Passcode::isHashed(stored)) << stored;
    EXPECT_TRUE(Passcode::verify("1234"));
    // The confirm screen went, and the set screen beneath it followed.
    EXPECT_EQ(nav->topViewController(), settings.get());
}

TEST_F(PasscodeScreenTest, UnlockTakesOnlyTheStoredCode) {
    Passcode::set("4321");
    int verified = 0;
    auto screen = unlockScreen(&verified);
    type(*screen, "1111");
    EXPECT_EQ(verified, 0);
    EXPECT_EQ(screen->passwordDialog()->text(), "Wrong Passcode");
    EXPECT_EQ(screen->errorMessage()->text(), "Please try again.");
    EXPECT_EQ(screen->errorMessage()->alpha(), 1);
    EXPECT_EQ(screen->password()->text(), "");
    EXPECT_EQ(screen->shownIndicators(), 0);

    // Entry stops at four digits. "4321" verifies on its fourth keystroke, so the trailing 5 is
    // not taken, and success resets the failure count to 0.
    type(*screen, "43215");  // the fifth digit is not taken
    EXPECT_EQ(verified, 1);
    EXPECT_EQ(PasscodeAttempts::shared().failures(), 0);
}

TEST_F(PasscodeScreenTest, RepeatedWrongCodesMakeTheNextTryWaitLongerEachTime) {
    // Zero to two failures cost no wait. Three, four and five failures cost 1, 2 and 4 seconds,
    // and the delay stops growing at kMaxDelay, which 50 failures reaches.
    for (int failures : {0, 1, 2}) EXPECT_EQ(PasscodeAttempts::delayAfter(failures), 0) << failures;
    EXPECT_EQ(PasscodeAttempts::delayAfter(3), 1);
    EXPECT_EQ(PasscodeAttempts::delayAfter(4), 2);
    EXPECT_EQ(PasscodeAttempts::delayAfter(5), 4);
    EXPECT_EQ(PasscodeAttempts::delayAfter(50), PasscodeAttempts::kMaxDelay);

    Passcode::set("2468");
    int verified = 0;
    auto screen = unlockScreen(&verified);
    type(*screen, "0000");
    type(*screen, "0000");
    EXPECT_EQ(PasscodeAttempts::shared().waitRemaining(), 0);
    // The third wrong code starts a one-second wait, disables the field and shows the countdown
    // text.
    type(*screen, "0000");
    EXPECT_EQ(PasscodeAttempts::shared().waitRemaining(), 1);
    EXPECT_FALSE(screen->password()->isEnabled());
    EXPECT_EQ(screen->errorMessage()->text(), "Try again in 1 second.");

    // The right code typed during the wait is not taken (even by a screen opened meanwhile).
    auto second = unlockScreen(&verified);
    type(*second, "2468");
    EXPECT_EQ(verified, 0);
    EXPECT_EQ(second->password()->text(), "");

    now += 1;
    // Advancing the fake clock is enough; waitFor lets the main loop run until the screen enables
    // its field again.
    ASSERT_TRUE(waitFor([&] { return screen->password()->isEnabled(); }, 3));
    type(*screen, "0000");  // the fourth wrong code: two seconds
    EXPECT_EQ(PasscodeAttempts::shared().waitRemaining(), 2);
    EXPECT_EQ(screen->errorMessage()->text(), "Try again in 2 seconds.");
    now += 2;
    ASSERT_TRUE(waitFor([&] { return screen->password()->isEnabled(); }, 3));
    EXPECT_EQ(screen->errorMessage()->text(), "Please try again.");
    type(*screen, "2468");
    EXPECT_EQ(verified, 1);
    EXPECT_EQ(PasscodeAttempts::shared().failures(), 0);
}

// A wrong code keeps the passcode and leaves the screen on top. The stored code clears the
// passcode and removes the screen from the navigation stack.
TEST_F(PasscodeScreenTest, SwitchingOffNeedsTheStoredCode) {
    Passcode::set("1357");
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    nav->view();
    auto off = std::make_shared<PasswordFieldViewController>(Passcode::storedValue(), PasswordFieldViewController::SwitchOff);
    nav->pushViewController(off, false);
    off->viewWillAppear(false);
    type(*off, "7531");
    EXPECT_TRUE(Passcode::isSet());
    EXPECT_EQ(off->passwordDialog()->text(), "Wrong Passcode");
    EXPECT_EQ(nav->topViewController(), off.get());
    type(*off, "1357");
    EXPECT_FALSE(Passcode::isSet());
    EXPECT_NE(nav->topViewController(), off.get());
}

}  // namespace
}  // namespace quiven
