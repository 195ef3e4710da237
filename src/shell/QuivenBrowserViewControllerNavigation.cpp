// The screens the browser presents, start-up, the navigation buttons and the loading state.
#include "shell/QuivenBrowserViewController.h"

#include "common/Device.h"
#include "downloads/DownloadViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "shell/BrowserPage.h"
#include "shell/BrowserSettingsHost.h"
#include "store/ui/AddSavedPageViewController.h"
#include "store/ui/SavedPageViewController.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/FsSearchViewController.h"
#include "shell/FsURLViewController.h"
#include "store/History.h"

namespace quiven {

void QuivenBrowserViewController::present(std::shared_ptr<ViewController> screen) {
    // A null screen is ignored, and every presentation is animated.
    if (screen) presentModalViewController(std::move(screen), true);
}

void QuivenBrowserViewController::didPresDownloadsButton() {
    // A new downloads screen is made on each press, so no list state is kept between openings.
    auto screen = std::make_shared<ColoredUINavigationController>(std::make_shared<DownloadViewController>());
    if (!Device::isIpad()) {
        present(screen);
        return;
    }
    // On tablets the popover is anchored 60 points in from the top bar's right edge. In full
    // screen, popoverAnchor may use the button set to action 26 instead.
    createPopOver(screen, popoverAnchor({topBar_->view()->frame().width - 60, 20, 1, 1}, 26), {400, 650});
}

void QuivenBrowserViewController::showStartedDownload() {
    // A download the user started shows at once: the downloads screen opens on it, in both layouts, unless another
    // screen, a popover or the address they are typing has the user's attention (the list shows it when opened).
    if (modalViewController() || (popover_ && popover_->isPopoverVisible()) ||
        topBar_->editMode() != TopBarViewController::NotEditing)
        return;
    didPresDownloadsButton();
}

std::shared_ptr<ViewController> QuivenBrowserViewController::makeDownloadViewController() {
    // Each call returns a new screen; nothing is cached.
    return std::make_shared<DownloadViewController>();
}

std::shared_ptr<ViewController> QuivenBrowserViewController::makeSavedPageViewController() {
    return std::make_shared<SavedPageViewController>();
}

void QuivenBrowserViewController::savePage() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    // The stored address is preferred, and the shown address is used when it is empty.
    std::string url = page->getUrl().empty() ? page->currentUrl() : page->getUrl();
    present(std::make_shared<ColoredUINavigationController>(
        std::make_shared<AddSavedPageViewController>(page->getTitle(), 0, url, 0, 0)));
}

void QuivenBrowserViewController::loadBookmarkFolderWithID(int folder) { tabs_->loadBookmarkFolderWithID(folder); }

void QuivenBrowserViewController::createPopOver(std::shared_ptr<ViewController> content, Rect rect, Size size) {
    // Any open popover is dismissed first, so popover_ holds at most one.
    removePopOver();
    popover_ = std::make_shared<Popover>(std::move(content));
    popover_->setPopoverContentSize(size);
    popover_->setDelegate(this);
    popover_->presentPopoverFromRect(rect, view().get(), true);
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::removePopOver() {
    if (!popover_) return;
    // The screen goes after the notification or tap that closes it has been answered.
    auto popover = std::move(popover_);
    // popover_ is already empty and the delegate detached before the dismissal runs, so the
    // controller no longer treats this popover as its own.
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(true);
    MainQueue::keepAliveUntilPostedWorkRuns(popover);  // the screen that asked may still be running
}

void QuivenBrowserViewController::didPressSettingsButton() { settingsButtonPressed(); }

void QuivenBrowserViewController::settingsButtonPressed() {
    SettingsMenuState state;
    // The five flags are read once and the sheet is built from that snapshot.
    state.tablet = Device::isIpad();
    state.privateMode = userDefaults().boolForKey("privateMode");
    state.orientationLock = userDefaults().boolForKey("orientationLock");
    state.useTableViewTabs = userDefaults().boolForKey("UseTableViewTabs");
    state.displayTabs = userDefaults().boolForKey("displayTabs");
    std::optional<Rect> from;
    // The tablet anchor is the settings button's frame moved 2 points left and 19 up. The top
    // bar's view is passed only together with that anchor.
    if (state.tablet && !fullScreen_) from = topBar_->settingsButton()->frame().offsetBy(-2, -19);
    showSheet(settingsSheet(state), from, true, from ? topBar_->view().get() : nullptr);
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::fullSettingsButtonPressed() { settingsHost_->fullSettingsButtonPressed(); }

void QuivenBrowserViewController::LaunchChangeUAView() { settingsHost_->LaunchChangeUAView(); }

void QuivenBrowserViewController::startUpURL() {
    // Recovery mode wins and is cleared at once, so only one launch opens a blank tab because of
    // it. A first start comes next, and only then the stored startup type.
    if (userDefaults().boolForKey("RecoveryMode")) {
        userDefaults().setBool("RecoveryMode", false);
        tabs_->newTabWithURL("about:blank");
    } else if (firstTime_) {
        tabs_->newTabWithURL(firstStartURL());
    } else {
        // Types 3, 4 and any unknown value fall to the default blank tab.
        switch (userDefaults().integerForKey("startupType")) {
        case 0: tabs_->newTabWithURL(History::lastURL().value_or("about:blank")); break;
        case 1: tabs_->newTabWithURL(userDefaults().stringForKey("homePage").value_or("about:blank")); break;
        case 2:
            if (savedTabsStore().hasKey("savedTabs"))
                tabs_->reloadSavedTabs();
            else
                tabs_->newTabWithURL("about:blank");
            break;
        case 5: tabs_->loadBookmarkFolder(); break;
        case 6:
            // With a passcode stored, the method returns here, before updateButtons and before
            // didLoad_ is set.
            if (!passcodeStore().stringForKey("passcode").value_or("").empty()) return;
            showStartupOptions();
            break;
        default: tabs_->newTabWithURL("about:blank"); break;
        }
    }
    updateButtons();
    didLoad_ = true;
}

void QuivenBrowserViewController::showStartupOptions() {
    // Returns at once once didLoadOnStartup_ is set, which this method does not set itself.
    if (didLoadOnStartup_) return;
    tabs_->newTabWithURL("about:blank");
    MainQueue::after(0.1, [this] {
        // The options hook reports a chosen index. That index is mapped to the same button of the
        // built-in startup sheet and performed as if that sheet had been used, so both paths run
        // the same actions.
        if (screens_.startupOptions)
            screens_.startupOptions(
                [this](long index) { performSheetButton(startupSheet().buttonAt(index), kStartupSheet); });
        else
            loadStartupSheet();
        alertOrPopoverOccured();
    }, this);
}

void QuivenBrowserViewController::loadStartupSheet() { showSheet(startupSheet(), std::nullopt, true); }

void QuivenBrowserViewController::loadBookmarkFolder() { tabs_->loadBookmarkFolder(); }

void QuivenBrowserViewController::clearTabs() {
    tabs_->clearTabs();
    topBar_->clear();
}

void QuivenBrowserViewController::newTabButtonPressed() {
    // Value 1 loads the home page and stops. Every other value opens a blank tab. Value 3 then
    // opens the bookmarks after a quarter second, and value 2 always focuses the address. Any
    // other value focuses it only outside full screen: with value 0 in full screen, only the blank
    // tab appears.
    auto action = userDefaults().integerForKey("NewTabAction");
    if (action == 1) {
        tabs_->newTabWithURL(userDefaults().stringForKey("homePage").value_or("about:blank"));
        return;
    }
    tabs_->newTabWithURL("about:blank");
    if (action == 3)
        MainQueue::after(0.25, [this] { didPressBookMarkButton(); }, this);
    else if (action == 2 || !fullScreen_)
        setFocusOnAddressBar();  // as the strip's "+" does
}

void QuivenBrowserViewController::setFocusOnAddressBar() {
    // In full screen the address-entry screen stands in for the top bar's field.
    if (fullScreen_)
        enterUrlPressed();
    else
        topBar_->setFocusOnAddressBar();
}

void QuivenBrowserViewController::homePagePressed() {
    // With no home page stored, an empty string is passed on.
    tabs_->lauchURLInCurrentTab(userDefaults().stringForKey("homePage").value_or(""));
}

void QuivenBrowserViewController::reloadButtonPressed() {
    BrowserPage* page = tabs_->getCurrentTab();
    // The page first tries to send its form again. Only when that reports false is the shown
    // address loaded again.
    if (page && !page->sendFormAgain()) tabs_->lauchURLInCurrentTab(page->currentUrl());
}

void QuivenBrowserViewController::didPressFullScreenBackButton() {
    if (BrowserPage* page = tabs_->getCurrentTab()) {
        // Loading is stopped before going back, so an unfinished load does not carry on after the
        // move.
        page->stopLoading();
        page->goBack();
    }
}

void QuivenBrowserViewController::didPressFullScreenForwardButton() {
    if (BrowserPage* page = tabs_->getCurrentTab()) {
        page->stopLoading();
        page->goForward();
    }
}

void QuivenBrowserViewController::didPressBackButton() { didPressFullScreenBackButton(); }
void QuivenBrowserViewController::didPressForwardButton() { didPressFullScreenForwardButton(); }

void QuivenBrowserViewController::setHomepage() {
    if (BrowserPage* page = tabs_->getCurrentTab()) userDefaults().setString("homePage", page->currentUrl());
}

void QuivenBrowserViewController::enterUrlPressed() {
    BrowserPage* page = tabs_->getCurrentTab();
    // The entry screen starts from the page's stored address, or empty with no tab.
    present(std::make_shared<FsURLViewController>(page ? page->getUrl() : std::string()));
}

void QuivenBrowserViewController::searchPressed() {
    present(std::make_shared<FsSearchViewController>(topBar_.get()));
}

void QuivenBrowserViewController::saveState() { tabs_->saveTabPosition(); }

std::string QuivenBrowserViewController::currentURL() {
    BrowserPage* page = tabs_->getCurrentTab();
    // Returns an empty string when there is no tab.
    return page ? page->getUrl() : std::string();
}

int QuivenBrowserViewController::webViewLoadingCount() const { return tabs_->loadingCount(); }

Rect QuivenBrowserViewController::getWebFrame() const {
    // Returns an empty rect before the view is loaded or while there is no top bar.
    if (!isViewLoaded() || !topBar_) return {};
    Rect current = tabs_->currentTabFrame();
    // The current tab's frame is used while its width is positive. Otherwise a frame is computed
    // for the present orientation.
    return current.width > 0 ? current : webViewFrameMake(interfaceOrientation());
}

BrowserPage* QuivenBrowserViewController::getCurrentWebView() { return tabs_->getCurrentTab(); }

void QuivenBrowserViewController::launchInCurrentTab(const std::string& url) { tabs_->lauchURLInCurrentTab(url); }

void QuivenBrowserViewController::newTabWithURL(const std::string& url) { tabs_->newTabWithURL(url); }

void QuivenBrowserViewController::loadingStarted(const Notification& n) {
    networkIndicator_ = true;
    // The tab that started loading is found by the objID in the notification, which need not be
    // the current tab.
    tabs_->setLoadingForWebViewController(n.userInfo["objID"].toInteger());
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    // An empty current address leaves the bar's text as it is, while the reload button and loading
    // state still update.
    if (!page->currentUrl().empty()) topBar_->updateAddressBar(page->currentUrl());
    topBar_->updateReloadButton(page->isLoading());
    topBar_->loadingStarted();
}

void QuivenBrowserViewController::loadingStopped(const Notification& n) {
    std::int64_t id = n.userInfo["objID"].toInteger();
    BrowserPage* stopped = tabs_->pageWithID(id);
    // A page that still has requests running counts as loading. Only the indicator is re-checked,
    // and the title and controls wait for its last request.
    if (stopped && stopped->loadinRequestCount() != 0) {
        stopNetworkIndicatorIfNeeded();
        return;
    }
    tabs_->updateTitle(id);
    BrowserPage* current = tabs_->getCurrentTab();
    // The controls and saved state change only when the stopped page is the current tab.
    // Background tabs get just the title update and autofill.
    if (stopped && stopped == current) {
        // Only the exact string "NO" counts as a successful load; any other value takes the error
        // branch.
        if (n.userInfo["DidErrorOccur"].toString() == "NO") {
            // Automatic full screen is skipped while another screen is presented, while the
            // address is being edited, and on blank pages.
            if (userDefaults().boolForKey("autoFullScreen") && !modalViewController() &&
                topBar_->editMode() == TopBarViewController::NotEditing && current->getUrl() != "about:blank")
                goFullScreen();
            updateWebViewControls();
            saveState();
        } else {
            // A load that did not go through (or was stopped, or became a download) leaves the tab on the page it
            // shows: the field shows that page's address again, unless the person is typing in it, and the saved
            // tab list no longer holds the address that did not load.
            if (topBar_->editMode() == TopBarViewController::NotEditing) topBar_->updateAddressBar(current->currentUrl());
            updateWebViewControlsWithOutURL();
            saveState();
        }
    }
    // Autofill runs for the stopped page whether or not it is the current tab.
    if (stopped && userDefaults().boolForKey("enableAutoFill")) stopped->fillForm(false);
    topBar_->loadingStopped();
    stopNetworkIndicatorIfNeeded();
}

void QuivenBrowserViewController::stopNetworkIndicatorIfNeeded() {
    // The indicator goes off only once no tab is loading.
    if (tabs_->loadingCount() == 0) networkIndicator_ = false;
}

void QuivenBrowserViewController::updateWebViewControls() {
    BrowserPage* page = tabs_->getCurrentTab();
    // The address bar keeps the user's typing and is only refreshed when not editing.
    if (page && topBar_->editMode() == TopBarViewController::NotEditing) topBar_->updateAddressBar(page->currentUrl());
    updateWebViewControlsWithOutURL();
}

void QuivenBrowserViewController::updateWebViewControlsWithOutURL() {
    updateButtons();
    BrowserPage* page = tabs_->getCurrentTab();
    // Titles are left alone while the address is being edited. With no tab, the reload button
    // shows not loading.
    if (page && topBar_->editMode() == TopBarViewController::NotEditing) {
        topBar_->setTitle(page->getTitle());
        setTitle(page->getTitle());
    }
    updateWindowTitle();
    topBar_->searchClose();
    topBar_->updateReloadButton(page && page->isLoading());
}

void QuivenBrowserViewController::updateButtons() {
    // Tablets only refresh the theme colour here. The back and forward state below is kept on
    // phones only.
    if (Device::isIpad()) {
        topBar_->setThemeColor();
        return;
    }
    BrowserPage* page = tabs_->getCurrentTab();
    backEnabled_ = page && page->canGoBack();
    forwardEnabled_ = page && page->canGoForward();
    // Either button may be absent, but the enabled flags are stored regardless.
    if (backButton_) backButton_->setEnabled(backEnabled_);
    if (forwardButton_) forwardButton_->setEnabled(forwardEnabled_);
}

}  // namespace quiven
