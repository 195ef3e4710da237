#pragma once
// What the settings pages need of the browser around them: the main view controller's operations that make a
// changed setting take effect at once. The browser installs its own; the built-in one does nothing, so the pages
// work, and are tested, without a browser behind them.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class Image;
class View;
class ViewController;
class WebContext;

class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    static SettingsHost& shared();
    // Not owned; null restores the built-in one.
    static void setShared(SettingsHost* host);

    // Lays the main view out again for its current orientation, reading the layout settings at that moment.
    virtual void reDraw() {}
    // A settings page turns with the device: the main view follows.
    virtual void willRotateToInterfaceOrientation(int /*orientation*/, double /*duration*/) {}
    // Whether the passcode screen is up.
    virtual bool isPasscodeScreenShown() { return false; }

    // Every tab's web view takes the stored user agent now.
    virtual void changeUAs() {}
    // The current tab gets a fresh web view that loads its address again.
    virtual void resetCurrentTab() {}
    // The search field follows "disableAutoCorrectSearch" and "autoSuggest".
    virtual void updateSearchBar() {}
    // The address of the current tab ("" without one).
    virtual std::string currentURL() { return {}; }
    virtual void setPhoneLinks(bool /*on*/) {}
    virtual void setupVGA() {}
    virtual void setMirrorScreen(bool /*on*/) {}
    virtual bool supportsTVOut();
    // Floating buttons and the quick-scroll pad redraw from the stored settings.
    virtual void drawFullScreenButtons() {}
    virtual void updateScrollPadButtons() {}
    // The picture of a browser action's button in a colour theme; null when there is none.
    virtual std::shared_ptr<Image> buttonImage(int /*action*/, long long /*theme*/) { return nullptr; }

    // The diagnostic block of the problem report.
    virtual std::string helpMessage() { return {}; }
    // Opens the application's review page and marks the application rated (only when a program opened it).
    virtual void rateIt() {}

    // The engine's session behind the tabs (its cookies, caches and site data); null without one.
    virtual WebContext* webContext() { return nullptr; }
    // The passcode screen in a mode (0 set a new passcode, 3 remove the stored one once the user enters it), which
    // stores or removes "passcode" itself; null while the browser has none.
    virtual std::shared_ptr<ViewController> makePasscodeScreen(int /*mode*/) { return nullptr; }
    // Forgets the stored login of one service ("ShareFacebook", "Twitter", "Dropbox", "ShareDelicious", ...), or of
    // every service the browser knows.
    virtual void logOutOfService(const std::string& /*service*/) {}
    virtual void logOutOfAllServices() {}
    // One value ("username", "password") of a service's stored login, by the service's sharer key, as the sharing
    // manager keeps it; none when nothing is stored (or without a browser).
    virtual std::optional<std::string> serviceLoginValue(const std::string& /*key*/, const std::string& /*sharer*/) {
        return std::nullopt;
    }
    // Stores or forgets one value; false when the keychain refused (or without a browser). Forgetting a value that
    // is not stored is no failure.
    virtual bool setServiceLoginValue(const std::string& /*value*/, const std::string& /*key*/,
                                      const std::string& /*sharer*/) {
        return false;
    }
    virtual bool removeServiceLoginValue(const std::string& /*key*/, const std::string& /*sharer*/) { return false; }
    // The cloud-storage account: whether one is linked, forgetting it, and the link screen (`done` runs after a
    // link or a cancel).
    virtual bool cloudIsLinked() { return false; }
    virtual void unlinkCloud() {}
    virtual void presentCloudLogin(std::function<void()> /*done*/) {}
    // Changes the bookmark import account's password; `done` tells whether the service took it.
    virtual void changeImportPassword(const std::string& newPassword, std::function<void(bool ok)> done);

    // A view that shows a web page, for the help page; null when the browser has none to give.
    virtual std::shared_ptr<View> makeWebPageView(const std::string& /*url*/) { return nullptr; }
    // The bookmark folder picker: marks `folder` as chosen and calls `chosen` with the folder the user taps (then
    // leaves). Null while the browser offers none.
    virtual std::shared_ptr<ViewController> makeBookmarkFolderPicker(int /*folder*/,
                                                                     std::function<void(int)> /*chosen*/) {
        return nullptr;
    }
};

}  // namespace quiven
