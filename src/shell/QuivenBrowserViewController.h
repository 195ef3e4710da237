#pragma once
// The one main screen: the top bar, the tab strip and the tabs' pages. It opens addresses ("LoadURL"), runs the
// application's own commands ("quivenmod:"), chooses the first page at start-up, opens new tabs and follows the
// pages' loads (title, buttons, full screen on load, the saved tab list).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "shell/TopBarViewController.h"

namespace quiven {

class BrowserPage;
class TabBarViewController;

// What the main view needs of the tab model.
class BrowserTabs {
public:
    virtual ~BrowserTabs() = default;
    // The current tab's page, or null without tabs.
    virtual BrowserPage* getCurrentTab() = 0;
    // The page of a web view controller by its id ("objID" of the load notifications), or null.
    virtual BrowserPage* pageWithID(std::int64_t /*id*/) { return nullptr; }
    virtual void lauchURLInCurrentTab(const std::string& url) = 0;
    virtual void newTabWithURL(const std::string& url) = 0;
    // A prepared request: {"URL", and optionally "method", "headers", "body"}.
    virtual void newTabWithRequest(const Dictionary& request) { newTabWithURL(request["URL"].toString()); }
    virtual void reloadSavedTabs() {}
    virtual void loadBookmarkFolder() {}
    virtual void clearTabs() {}
    virtual void saveTabPosition() {}
    virtual int webViewLoadingCount() { return 0; }
    virtual void setLoadingForWebViewController(std::int64_t /*id*/) {}
    virtual void updateTitle(std::int64_t /*id*/) {}
    virtual void prevTab() {}
    virtual void nextTab() {}
    virtual void deleteCurrentTab() {}
    virtual void redrawTabsRemoveWebViews(bool /*remove*/) {}
    virtual void launchFileInNewTabWithPath(const std::string& /*path*/) {}
    virtual void changeUAs() {}
};

// Screens of other parts that the main view presents (each made by its own part).
struct BrowserScreens {
    // The search-engine editor, filled with an offered name and address template.
    std::function<std::shared_ptr<ViewController>(const std::string& name, const std::string& url)> searchEngineEditor;
    // The add-bookmark form.
    std::function<std::shared_ptr<ViewController>(const std::string& name, const std::string& url)> addBookmark;
    // The modal screen that lets the user answer the start-up question (tag 11), answering with a button index.
    std::function<void(std::function<void(long)> answer)> startupOptions;
};

class QuivenBrowserViewController : public ViewController, public TopBarHost, public AlertViewDelegate {
public:
    QuivenBrowserViewController(std::shared_ptr<BrowserTabs> tabs, BrowserScreens screens = {});
    ~QuivenBrowserViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    // Notifications the application delegate hands over.
    void loadURL(const Notification& notification);
    void loadingStarted(const Notification& notification);
    void loadingStopped(const Notification& notification);

    void processMod(const std::string& command);
    void startUpURL();
    void showStartupOptions();
    void loadBookmarkFolder();
    void clearTabs();
    void newTabButtonPressed();
    void setFocusOnAddressBar();
    void handlePopuop(const std::string& url);
    void homePagePressed();
    void reloadButtonPressed();
    void didPressFullScreenBackButton();
    void didPressFullScreenForwardButton();
    void setHomepage();
    void enterUrlPressed();
    void searchPressed();
    void saveState();
    std::string currentURL();
    int webViewLoadingCount();
    bool launchFileInNewTabWithPath(const std::string& path);
    void showNoConnectionAlert(const std::string& message);
    void askToRate();
    void updateWebViewControls();
    void updateWebViewControlsWithOutURL();
    void updateButtons();
    void stopNetworkIndicatorIfNeeded();

    std::shared_ptr<TopBarViewController> topBarViewController() const { return topBar_; }
    std::shared_ptr<TabBarViewController> tabBarViewController() const { return tabBar_; }
    BrowserTabs& tabController() { return *tabs_; }
    bool didLoad() const { return didLoad_; }
    bool didLoadOnStartup() const { return didLoadOnStartup_; }
    bool isFullScreen() const override { return fullScreen_; }
    bool networkActivityIndicatorVisible() const { return networkIndicator_; }
    // Phone tool-bar buttons' state.
    bool backEnabled() const { return backEnabled_; }
    bool forwardEnabled() const { return forwardEnabled_; }
    // The first-run start page (a setting: the product's web service is configuration).
    static std::string firstStartURL();
    // True on the first start of a new user (set by the application delegate).
    void setFirstTime(bool first) { firstTime_ = first; }

    // Full screen (the layout work belongs to the full-screen part; this keeps the state and moves the top bar).
    void goFullScreen();
    void exitFullScreen();

    // TopBarHost
    BrowserPage* getCurrentWebView() override;
    void launchInCurrentTab(const std::string& url) override;
    void newTabWithURL(const std::string& url) override;
    void reDraw() override;
    void hideTabBarAndScrollPad() override;
    bool isPresentingModal() const override { return modalViewController() != nullptr; }
    void dismissModal() override { dismissModalViewControllerAnimated(true); }
    void didPressBackButton() override;
    void didPressForwardButton() override;

    // AlertViewDelegate
    void clickedButtonAtIndex(AlertView& alert, long index) override;

private:
    void present(std::shared_ptr<ViewController> screen);

    std::shared_ptr<BrowserTabs> tabs_;
    BrowserScreens screens_;
    std::shared_ptr<TopBarViewController> topBar_;
    std::shared_ptr<TabBarViewController> tabBar_;
    bool didLoad_ = false;
    bool didLoadOnStartup_ = false;
    bool fullScreen_ = false;
    bool firstTime_ = false;
    bool networkIndicator_ = false;
    bool noConnectionAlertDisplayed_ = false;
    bool backEnabled_ = false;
    bool forwardEnabled_ = false;
    double lastClearedTabs_ = 0;
};

}  // namespace quiven
