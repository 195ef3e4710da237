#pragma once
// The browser's side of the settings: the main view's operations the settings pages call, and the main view's two
// ways into the settings (the settings root, and the user-agent quick chooser).

#include <memory>

#include "settings/SettingsHost.h"

namespace quiven {

class Popover;
class QuivenBrowserViewController;

class BrowserSettingsHost : public SettingsHost {
public:
    // Installs itself as the settings' host for its lifetime.
    explicit BrowserSettingsHost(QuivenBrowserViewController& main);
    ~BrowserSettingsHost() override;
    BrowserSettingsHost(const BrowserSettingsHost&) = delete;
    BrowserSettingsHost& operator=(const BrowserSettingsHost&) = delete;

    // The settings root of the form factor in a themed navigation controller, presented modally.
    void fullSettingsButtonPressed();
    // The user-agent chooser that closes on the first choice: modal on phones, a popover under the settings button
    // on tablets.
    void LaunchChangeUAView();
    std::shared_ptr<Popover> popover() const { return popover_; }

    // SettingsHost
    void reDraw() override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    bool isPasscodeScreenShown() override;
    void changeUAs() override;
    void resetCurrentTab() override;
    void updateSearchBar() override;
    std::string currentURL() override;
    bool supportsTVOut() override;
    // Mirroring of the current tab onto an external screen, by "enableVgaOut" (and "mirrorScreen").
    void setupVGA() override;
    void setMirrorScreen(bool on) override;
    std::string helpMessage() override;
    void rateIt() override;
    std::shared_ptr<View> makeWebPageView(const std::string& url) override;
    std::shared_ptr<ViewController> makeBookmarkFolderPicker(int folder, std::function<void(int)> chosen) override;
    WebContext* webContext() override;
    std::shared_ptr<ViewController> makePasscodeScreen(int mode) override;
    void logOutOfService(const std::string& service) override;
    bool cloudIsLinked() override;
    void unlinkCloud() override;
    void presentCloudLogin(std::function<void()> done) override;
    void logOutOfAllServices() override;
    std::optional<std::string> serviceLoginValue(const std::string& key, const std::string& sharer) override;
    bool setServiceLoginValue(const std::string& value, const std::string& key, const std::string& sharer) override;
    bool removeServiceLoginValue(const std::string& key, const std::string& sharer) override;
    void drawFullScreenButtons() override;
    void updateScrollPadButtons() override;
    std::shared_ptr<Image> buttonImage(int action, long long theme) override;

private:
    QuivenBrowserViewController& main_;
    std::shared_ptr<Popover> popover_;
};

}  // namespace quiven
