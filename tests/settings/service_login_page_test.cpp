// The service login pages: what a person types is kept in the keychain under the service's sharer key, through the
// sharing manager, where the service's sharer reads it; the settings file never holds it. Reached from the settings
// root's "Third Party Apps" rows.
#include <gtest/gtest.h>

#include "SettingsTest.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "settings/DropboxSettingsViewController.h"
#include "settings/QuivenBrowserSettingsViewController.h"
#include "settings/ThirdPartyApps.h"
#include "settings/ThirdPartyLoginSettings.h"
#include "sharing/core/Share.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// The browser's side of the login values: the sharing manager, as the browser's host hands them over.
class SharingHost : public RecordingHost {
public:
    std::optional<std::string> serviceLoginValue(const std::string& key, const std::string& sharer) override {
        return Share::getAuthValueForKey(key, sharer);
    }
    bool setServiceLoginValue(const std::string& value, const std::string& key, const std::string& sharer) override {
        return Share::setAuthValue(value, key, sharer);
    }
    bool removeServiceLoginValue(const std::string& key, const std::string& sharer) override {
        return Share::removeAuthValueForKey(key, sharer);
    }
};

class ServiceLoginPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        SettingsHost::setShared(&sharing_);
        ThirdPartyLoginSettings::installAccountPages();
    }
    void TearDown() override {
        ThirdPartyApps::setAccountPageFactory(nullptr);
        SettingsTest::TearDown();
    }
    static MemoryKeychain& keychain() { return dynamic_cast<MemoryKeychain&>(Keychain::shared()); }
    static std::string settingsFile() {
        const auto file = Paths::preferences() / "defaults.plist";
        return std::filesystem::exists(file) ? readFile(file) : std::string();
    }

    SharingHost sharing_;
};

TEST_F(ServiceLoginPageTest, SavedLoginGoesToTheKeychainUnderTheSharerKeyAndNeverIntoTheSettingsFile) {
    struct Case {
        int type;
        const char* title;
        const char* sharer;
    } cases[] = {{2, "Read It Later", "ShareReadItLater"},
                 {3, "Instapaper", "ShareInstapaper"},
                 {6, "Pinboard", "SharePinboard"},
                 {7, "Delicious", "ShareDelicious"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string password = std::string("pw of ") + c.sharer + " \xC3\xA9&<x>";
        // A service without a stored login shows empty fields.
        auto page = open<Observed<ThirdPartyLoginSettings>>(c.type);
        page->viewDidLoad();
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->textOf(ThirdPartyLoginSettings::kUsernameRow), "");
        EXPECT_EQ(page->textOf(ThirdPartyLoginSettings::kPasswordRow), "");
        EXPECT_TRUE(page->rowAt(ThirdPartyLoginSettings::kPasswordRow).secure);

        page->textChanged(ThirdPartyLoginSettings::kUsernameRow, "ada");
        page->textChanged(ThirdPartyLoginSettings::kPasswordRow, password);
        // Leaving the page without "Save" keeps nothing.
        page->viewWillDisappear(false);
        EXPECT_EQ(Share::getAuthValueForKey("password", c.sharer), std::nullopt);
        page->navigationItem().rightBarButtonItem()->tap();
        EXPECT_EQ(page->dismissed, 1);
        EXPECT_TRUE(alertMessages().empty());

        // Where the service's sharer looks: "SHARE_AUTH_" and its key.
        const auto items = keychain().items();
        EXPECT_EQ(items.at({std::string("SHARE_AUTH_") + c.sharer, "username"}), "ada");
        EXPECT_EQ(items.at({std::string("SHARE_AUTH_") + c.sharer, "password"}), password);
        EXPECT_EQ(Share::getAuthValueForKey("password", c.sharer), password);
        EXPECT_EQ(ThirdPartyLoginSettings::getUsernamePasswordForType(c.type),
                  (Dictionary{{"password", password}, {"username", "ada"}}));
        // The page opened again shows what is stored.
        auto again = open<ThirdPartyLoginSettings>(c.type);
        EXPECT_EQ(again->textOf(ThirdPartyLoginSettings::kUsernameRow), "ada");
        EXPECT_EQ(again->textOf(ThirdPartyLoginSettings::kPasswordRow), password);
    }
    // Something else written to the settings file meanwhile: it still holds no login.
    defaults().setBool("maxZoom", true);
    const std::string file = settingsFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find("pw of"), std::string::npos);
    EXPECT_EQ(file.find("ada"), std::string::npos);
}

TEST_F(ServiceLoginPageTest, EachValueIsReadOnItsOwnAnEmptyFieldForgetsItAndARefusalIsSaid) {
    // Only a user name stored: it is still shown.
    ASSERT_TRUE(Share::setAuthValue("grace", "username", "ShareInstapaper"));
    EXPECT_EQ(ThirdPartyLoginSettings::getUsernamePasswordForType(3), (Dictionary{{"username", "grace"}}));
    auto page = open<Observed<ThirdPartyLoginSettings>>(3);
    EXPECT_EQ(page->textOf(ThirdPartyLoginSettings::kUsernameRow), "grace");

    // Saving with the user name emptied forgets it instead of failing.
    ASSERT_TRUE(Share::setAuthValue("old", "password", "ShareInstapaper"));
    page->viewDidLoad();
    page->textChanged(ThirdPartyLoginSettings::kUsernameRow, "");
    page->textChanged(ThirdPartyLoginSettings::kPasswordRow, "new");
    page->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(page->dismissed, 1);
    EXPECT_EQ(Share::getAuthValueForKey("username", "ShareInstapaper"), std::nullopt);
    EXPECT_EQ(Share::getAuthValueForKey("password", "ShareInstapaper"), "new");

    // A keychain that refuses: the page says so and stays, with the texts as typed.
    Keychain::install(std::make_unique<test::RefusingKeychain>());
    auto refused = open<Observed<ThirdPartyLoginSettings>>(6);
    refused->viewDidLoad();
    refused->textChanged(ThirdPartyLoginSettings::kUsernameRow, "bob");
    refused->textChanged(ThirdPartyLoginSettings::kPasswordRow, "pw");
    refused->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(refused->dismissed, 0);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"The keychain did not store the login."});
    EXPECT_EQ(refused->textOf(ThirdPartyLoginSettings::kPasswordRow), "pw");
    EXPECT_EQ(settingsFile().find("pw"), std::string::npos);
    Keychain::useMemoryKeychain();
    // A service that signs in otherwise stores nothing here.
    for (int type : {1, 4, 5, 8}) EXPECT_FALSE(ThirdPartyLoginSettings::saveUserName("u", "p", type)) << type;
}

TEST_F(ServiceLoginPageTest, TheRootsThirdPartyRowsOpenEachServicesPage) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        Device::setIsIpad(tablet);
        std::shared_ptr<QuivenBrowserSettingsViewController> root =
            tablet ? std::make_shared<QuivenBrowserSettingsViewControllerIpad>()
                   : std::make_shared<QuivenBrowserSettingsViewController>();
        NavigationController nav(root);
        root->reloadContent();
        const auto& section = root->dataSourceArray().at(QuivenBrowserSettingsViewController::ThirdPartyAppsSection);
        EXPECT_EQ(section.title, "Third Party Apps");
        struct Row {
            std::string label;
            int type;
        };
        const std::vector<Row> rows = {{"Delicious", 7}, {"Instapaper", 3}, {"Pinboard", 6}, {"Read It Later", 2}};
        ASSERT_EQ(section.rows.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(section.rows[i].label, rows[i].label);
            root->selectRow({QuivenBrowserSettingsViewController::ThirdPartyAppsSection, i});
            ASSERT_EQ(nav.viewControllers().size(), 2u);
            auto page = std::dynamic_pointer_cast<ThirdPartyLoginSettings>(nav.viewControllers().back());
            ASSERT_TRUE(page) << rows[i].label;
            EXPECT_EQ(page->type(), rows[i].type);
            // Saving goes back to the root.
            page->save();
            EXPECT_EQ(nav.viewControllers().size(), 1u);
        }
    }
    // The cloud storage's page comes through the same seam.
    NavigationController nav(std::make_shared<ViewController>());
    EXPECT_TRUE(ThirdPartyApps::performActionForType(ThirdPartyApps::Dropbox, nav));
    EXPECT_TRUE(std::dynamic_pointer_cast<DropboxSettingsViewController>(nav.viewControllers().back()));
}

}  // namespace
