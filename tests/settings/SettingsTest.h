#pragma once
// What the settings page tests share: a fresh store, defaults and keychain per test (StoreTest), a browser side
// that records what the pages ask of it, pages whose leaving is recorded instead of acted on, and the bookmark
// import service's account.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../store/StoreTest.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "settings/BookmarkImportService.h"
#include "settings/SettingsHost.h"

namespace quiven::test {

inline UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

class RecordingHost : public SettingsHost {
public:
    std::vector<std::string> calls;
    WebContext* engine = nullptr;
    std::function<void()> onLogOutOfAll;
    bool importAnswer = false;

    void drawFullScreenButtons() override { calls.push_back("drawFullScreenButtons"); }
    void updateScrollPadButtons() override { calls.push_back("updateScrollPadButtons"); }
    WebContext* webContext() override { return engine; }
    std::shared_ptr<ViewController> makePasscodeScreen(int mode) override {
        calls.push_back("passcode screen " + std::to_string(mode));
        return nullptr;
    }
    void logOutOfService(const std::string& service) override { calls.push_back("log out of " + service); }
    // The cloud account: the link screen links at once.
    bool cloudLinked = false;
    bool cloudIsLinked() override { return cloudLinked; }
    void unlinkCloud() override {
        calls.push_back("unlink cloud");
        cloudLinked = false;
    }
    void presentCloudLogin(std::function<void()> done) override {
        calls.push_back("cloud login");
        cloudLinked = true;
        done();
    }
    void logOutOfAllServices() override {
        calls.push_back("log out of all");
        if (onLogOutOfAll) onLogOutOfAll();
    }
    void changeImportPassword(const std::string& password, std::function<void(bool)> done) override {
        calls.push_back("import password " + password);
        done(importAnswer);
    }
};

// A page whose leaving is recorded instead of acted on (nobody presents it here).
template <typename Page>
class Observed : public Page {
public:
    using Page::Page;
    int dismissed = 0;

protected:
    void dismissPage() override { ++dismissed; }
};

// The pages see the Host as the browser side.
template <typename Host>
class SettingsTestWith : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        SettingsHost::setShared(&host_);
        Device::setIsIpad(false);
    }
    void TearDown() override {
        SettingsHost::setShared(nullptr);
        Device::setIsIpad(false);
        dismissAlerts();
        StoreTest::TearDown();
    }

    template <typename Page, typename... Args>
    static std::shared_ptr<Page> open(Args&&... args) {
        auto page = std::make_shared<Page>(std::forward<Args>(args)...);
        page->reloadContent();
        return page;
    }
    // The messages of the alerts that are up, oldest first.
    static std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : AlertView::visibleAlerts()) messages.push_back(alert->message());
        return messages;
    }
    static void dismissAlerts() {
        for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }

    Host host_;
};
using SettingsTest = SettingsTestWith<RecordingHost>;

// The bookmark import service's account as the settings keep it: the code in the defaults, the password in the
// keychain.
inline void haveImportAccount(const std::string& code, const std::string& password) {
    defaults().setString(kSTR_NSD_IMPORT_USERNAME, code);
    ASSERT_TRUE(Keychain::shared().set(BookmarkImportService::kKeychainService, kSTR_NSD_IMPORT_PASSWORD, password));
}
inline std::optional<std::string> importPassword() {
    return Keychain::shared().get(BookmarkImportService::kKeychainService, kSTR_NSD_IMPORT_PASSWORD);
}

}  // namespace quiven::test
