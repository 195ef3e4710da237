// Services whose address setting is not given yet: every share, the microblog's post and the cloud link say which
// setting is missing, and nothing is asked of anyone (no login form, no request). Once the settings name a host the
// flow goes on as before.
#include <gtest/gtest.h>

#include "../platform/ui/UiTestSupport.h"
#include "CloudStorageFake.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "notesvc/client/NoteSvcServiceSettings.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sharing/cloud/CloudLoginController.h"
#include "sharing/core/SharerRegistry.h"
#include "sharing/services/SharerServices.h"
#include "sharing/services/microblog/MicroblogSettings.h"
#include "sharing/services/microblog/TwitterViewController.h"
#include "sharing/services/social/SocialDialog.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// A registry class name, the title the message uses, and every address setting the service needs.
struct Service {
    const char* className;
    const char* title;
    std::vector<const char*> settings;  // in the order they are checked
};

// Pinboard, the read-later, reading-list and feed-reader services need one setting each, Delicious
// and Evernote two, and Facebook four.
const std::vector<Service> kServices = {
    {"SharePinboard", "Pinboard", {"SharePinboardAPIHost"}},
    {"ShareDelicious", "Delicious", {"ShareDeliciousAPIHost", "ShareDeliciousLoginHost"}},
    {"ShareReadItLater", "Read It Later", {"ShareReadItLaterAPIHost"}},
    {"ShareInstapaper", "Instapaper", {"ShareInstapaperHost"}},
    {"ShareGoogleReader", "Google Reader", {"ShareGoogleReaderHost"}},
    {"ShareEvernote", "Evernote", {"NoteSvcUserStoreURL", "NoteSvcNoteStoreURLBase"}},
    {"ShareFacebook", "Facebook", {"ShareFacebookDialogHost", "ShareFacebookGraphHost", "ShareFacebookRESTHost",
                                    "ShareFacebookLoginHost"}},
};

// The setting, and the file it lives in.
std::string unsetMessage(const std::string& title, const std::string& setting) {
    // Built from Paths::preferences(), so the expected text matches wherever the preferences
    // directory lies.
    return "The address of " + title + " is not set. Give it as the setting \"" + setting + "\" in " +
           (Paths::preferences() / "defaults.plist").string() + " while the browser is closed.";
}

class ServiceAddressTest : public UiTest {
protected:
    // The keychain is emptied so no stored login skips the login form, and the sharers are
    // registered so SharerRegistry::create can build them. Every address setting is then removed,
    // so each test starts with all of them unset.
    void SetUp() override {
        Keychain::useMemoryKeychain().clear();
        registerSharerServices();
        for (const char* key : {"CloudAPIHost", "CloudContentHost", MicroblogSettings::kHostKey, MicroblogSettings::kAPIHostKey})
            UserDefaults::standardUserDefaults().removeObjectForKey(key);
        for (const auto& service : kServices)
            for (const char* key : service.settings) UserDefaults::standardUserDefaults().removeObjectForKey(key);
        // Nothing leaves for the desktop's browser.
        setSocialURLOpener([](const std::string&) { return false; });
        window_ = showWindow({0, 0, 800, 600});
    }
    // Resets the URL opener to nullptr so later tests get the default.
    void TearDown() override {
        dismissAlerts();
        clearScreens();
        setSocialURLOpener(nullptr);
        window_->close();
    }
    std::shared_ptr<Window> window_;
};

// Empty or blank text, and any host whose last label is "invalid" (in any case, with a port, a
// trailing dot, user info or inside a URL), counts as unset, as does a bare scheme. "invalid" as a
// first label or inside a query does not count.
TEST(ServiceAddress, PlaceholdersAndEmptyAddressesAreUnset) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"  ", true},
        {"api.pinboard.invalid", true},
        {"API.Pinboard.INVALID:443", true},
        {"invalid", true},
        {"host.invalid.", true},
        {"https://notesvc.quiven.invalid/notesvc/user", true},
        {"https://user@notesvc.quiven.invalid:8443/x", true},
        {"https://", true},
        {"127.0.0.1:8080", false},
        {"api.pinboard.in", false},
        {"invalid.example.org", false},
        {"https://notes.example.org/notesvc/user?x=.invalid", false},
        {"[::1]:8080", false},
    };
    // A plain TEST, not the fixture: the check needs no window or registry.
    for (const auto& [address, unset] : cases) EXPECT_EQ(Share::isUnsetAddress(address), unset) << address;
}

TEST_F(ServiceAddressTest, AShareWithoutItsAddressNamesTheSettingAndAsksNothing) {
    for (const Service& service : kServices) {
        SCOPED_TRACE(service.className);
        // Each setting in turn: the ones before it are given, so the message names the first that is not.
        for (std::size_t missing = 0; missing < service.settings.size(); ++missing) {
            for (std::size_t i = 0; i < service.settings.size(); ++i) {
                if (i < missing)
                    UserDefaults::standardUserDefaults().setString(service.settings[i], "127.0.0.1:9");
                else
                    UserDefaults::standardUserDefaults().removeObjectForKey(service.settings[i]);
            }
            auto sharer = SharerRegistry::create(service.className);
            ASSERT_TRUE(sharer);
            // No form may appear before the address check, so the share stops with an alert alone.
            Sharer::startShare(sharer, ShareItem::URL("http://example.com/", "Example"), false);
            // Exactly one alert, its title and message joined by " / ".
            EXPECT_EQ(alertTexts(), std::vector<std::string>{"Address Not Set / " + unsetMessage(service.title, service.settings[missing])});
            EXPECT_EQ(Share::currentHelper().currentView(), nullptr) << "no login form";
            // The refused share also records an error on the sharer.
            ASSERT_TRUE(sharer->lastError());
            dismissAlerts();
        }
        // An address the user set, even an empty one, is read as given: an empty one is no address either.
        UserDefaults::standardUserDefaults().setString(service.settings.back(), "");
        EXPECT_EQ(SharerRegistry::create(service.className)->unsetAddressSetting(), service.settings.back());
        for (const char* key : service.settings) UserDefaults::standardUserDefaults().setString(key, "127.0.0.1:9");
        // With every setting given, nothing is reported as unset.
        EXPECT_EQ(SharerRegistry::create(service.className)->unsetAddressSetting(), std::nullopt);
    }

    // With its address given, a service that needs a login asks for it.
    auto pinboard = SharerRegistry::create("SharePinboard");
    Sharer::startShare(pinboard, ShareItem::URL("http://example.com/", "Example"), false);
    EXPECT_TRUE(alertTexts().empty()) << ::testing::PrintToString(alertTexts());
    EXPECT_NE(Share::currentHelper().currentView(), nullptr);
}

TEST_F(ServiceAddressTest, ThePostAndTheCloudLinkNameTheirMissingSetting) {
    // The microblog's Post: nothing signs in or posts.
    auto composer = std::make_shared<TwitterViewController>("http://example.com/", "Example");
    window_->rootViewController()->presentModalViewController(std::make_shared<NavigationController>(composer), false);
    // The host is checked before the API host, so the first press names the host setting and, once
    // that is set, the second press names the API host.
    composer->didPressLogin();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Address Not Set / " + unsetMessage("Twitter", "ShareTwitterHost")});
    // No login popup opens while an address is missing.
    EXPECT_EQ(composer->loginPopup(), nullptr);
    dismissAlerts();
    UserDefaults::standardUserDefaults().setString(MicroblogSettings::kHostKey, "127.0.0.1:9");
    composer->didPressLogin();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Address Not Set / " + unsetMessage("Twitter", "ShareTwitterAPIHost")});
    dismissAlerts();
    window_->rootViewController()->dismissModalViewControllerAnimated(false);

    // The cloud link: the service is not asked, and the texts stay for another try.
    TempDir storage;
    CloudStorageFake cloud("key", "secret", storage.path() / "cloud");
    CloudSession::setSharedSession(std::make_shared<CloudSession>("key", "secret"));
    auto login = std::make_shared<CloudLoginController>();
    login->presentFromController(nullptr);
    login->emailField()->typeText("ada@example.org");
    login->passwordField()->typeText("pw");
    login->navigationItem().rightBarButtonItem()->tap();
    // The API host is checked first; with it set to the fake, the next try names the content host.
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Address Not Set / " + unsetMessage("Dropbox", "CloudAPIHost")});
    // The controller is back to idle, so another try is possible.
    EXPECT_FALSE(login->isWorking());
    dismissAlerts();
    UserDefaults::standardUserDefaults().setString("CloudAPIHost", cloud.host());
    // Return in the password field sends the form again, like the bar button.
    login->passwordField()->pressReturn();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Address Not Set / " + unsetMessage("Dropbox", "CloudContentHost")});
    EXPECT_EQ(login->emailField()->text(), "ada@example.org");
    // The fake issued no token, so no request reached the cloud service.
    EXPECT_TRUE(cloud.tokens().empty());
    // Clears the shared session so later tests do not inherit it.
    CloudSession::setSharedSession(nullptr);
}

}  // namespace
