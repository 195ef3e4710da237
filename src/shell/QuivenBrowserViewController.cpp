#include "shell/QuivenBrowserViewController.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "common/BaseURL.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "downloads/FileDownload.h"
#include "downloads/DownloadViewController.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "settings/ActionMenuSettingsViewController.h"
#include "settings/BrowserActions.h"
#include "settings/FontSetting.h"
#include "settings/SearchEngine.h"
#include "settings/SearchEngineSettingsView.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/services/readlater/ShareInstapaper.h"
#include "shell/AdjustBrightnessViewController.h"
#include "shell/BookmarkBarViewController.h"
#include "shell/BrowserPage.h"
#include "shell/BrowserSettingsHost.h"
#include "shell/CloudUploads.h"
#include "shell/SavedPagesBrowserHost.h"
#include "store/ui/AddSavedPageViewController.h"
#include "store/ui/SavedPageViewController.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/FSButton.h"
#include "shell/FsSearchViewController.h"
#include "shell/WebPageSearchController.h"
#include "shell/FsURLViewController.h"
#include "shell/HelperFunctions.h"
#include "shell/MyUIWindow.h"
#include "shell/PageScripts.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/RateApp.h"
#include "shell/PageSharing.h"
#include "shell/SaveUIImage.h"
#include "shell/TabBarViewController.h"
#include "store/History.h"
#include "store/ui/BookmarkViewController.h"

namespace quiven {

namespace {

constexpr double kTabStripHeight = MainLayout::kTabStripHeight;
constexpr double kBottomBarHeight = MainLayout::kBottomBarHeight;
// The desktop has no status bar: showing it takes no room, and the window is the whole screen.
constexpr double kStatusBarHeight = 0;
// The job name the desktop's print dialog shows.
constexpr const char* kPrintJobName = "Quiven Web Browser";

// The main view lays the screen out again whenever its size changes.
class MainView : public View {
public:
    using View::View;
    std::function<void()> resized;
    void layoutSubviews() override {
        if (resized) resized();
    }
};

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The low-memory banner.
class LowMemoryViewController : public ViewController {
public:
    void loadView() override {
        auto banner = std::make_shared<View>(Rect{0, 0, 320, 40});
        banner->setBackgroundColor(Color{0.62, 0.1, 0.08, 0.92});
        auto label = std::make_shared<Label>(Rect{10, 0, 300, 40});
        label->setText(LocalizedString("Memory is low: close the tabs you no longer need."));
        label->setTextColor(Color{1, 1, 1, 1});
        label->setFont(Font::boldSystemFontOfSize(14));
        label->setAutoresizingMask(View::FlexibleWidth);
        banner->addSubview(label);
        setView(banner);
    }
};

}  // namespace

// ---- Frame formulas -------------------------------------------------------------------------------------------------

Rect MainLayout::webViewFrame(const Input& in) {
    double W = in.screen.width, H = in.screen.height;
    double T = in.tabStripShown ? kTabStripHeight : 0;
    double S = in.statusBar;
    if (in.fullScreen) return {0, T, W, std::max(0.0, H - T - S)};
    double bottom = in.tablet ? 0 : kBottomBarHeight;
    return {0, in.topBarHeight + T, W, std::max(0.0, H - in.topBarHeight - bottom - T - S)};
}

Rect MainLayout::scrollPadFrame(const Input& in, Rect web) {
    double height = web.height - 10 - (in.tablet || in.fullScreen ? 31 : 0);
    return {in.screen.width - 28, web.y + 5, CustomScrollerViewController::kWidth, std::max(0.0, height)};
}

// Spread evenly along the bottom of the page, below the quick-scroll pad's end.
Rect MainLayout::floatingButtonFrame(Rect web, int index) {
    double slot = web.width / 7;
    return {std::floor(slot * index + (slot - kFloatingButtonSize) / 2), web.y + web.height - kFloatingButtonSize - 2,
            kFloatingButtonSize, kFloatingButtonSize};
}

QuivenBrowserViewController::QuivenBrowserViewController(std::shared_ptr<BrowserTabs> tabs, BrowserScreens screens)
    : tabs_(std::move(tabs)), screens_(std::move(screens)), settingsHost_(std::make_unique<BrowserSettingsHost>(*this)) {}

QuivenBrowserViewController::QuivenBrowserViewController(TabsFactory tabs, BrowserScreens screens)
    : tabsFactory_(std::move(tabs)), screens_(std::move(screens)),
      settingsHost_(std::make_unique<BrowserSettingsHost>(*this)) {}

QuivenBrowserViewController::~QuivenBrowserViewController() {
    if (FSButton::actionTarget() == this) FSButton::setActionTarget(nullptr);
    // A sheet still shown outlives this screen: it must not answer to it.
    for (const auto& sheet : ActionSheet::visibleSheets())
        if (sheet->delegate() == this) sheet->setDelegate(nullptr);
    for (const auto& alert : AlertView::visibleAlerts())
        if (alert->delegate() == this) alert->setDelegate(nullptr);
    MainQueue::cancelPrevious(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (&DownloadsHost::shared() == this) DownloadsHost::setShared(nullptr);
    if (Share::currentHelper().rootViewController() == this) Share::setRootViewController(nullptr);
    if (&BookmarksHost::shared() == this) BookmarksHost::setShared(nullptr);
    if (savedPagesHost_ && &SavedPagesHost::shared() == savedPagesHost_.get()) SavedPagesHost::setShared(nullptr);
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->dismissPopoverAnimated(false);
    }
}

std::string QuivenBrowserViewController::firstStartURL() {
    if (auto url = userDefaults().stringForKey("firstStartURL")) return *url;
    // A page shipped with the program: a first start contacts no host the user did not ask for.
    std::string url = "file://";
    for (const auto& part : std::filesystem::absolute(Paths::resource(kFirstStartPage)).relative_path())
        url += "/" + BaseURL::urlEncodeValue(part.string());
    return url;
}

void QuivenBrowserViewController::loadView() {
    // The device's screen until the view lies in its window.
    Size device = TopBarHost::screenSize(1);
    auto view = std::make_shared<MainView>(Rect{0, 0, device.width, device.height});
    view->resized = [this] { viewResized(); };
    setView(view);
}

void QuivenBrowserViewController::viewDidLoad() {
    noConnectionAlertDisplayed_ = false;
    lastClearedTabs_ = now();
    keyboardDisplayed_ = false;
    FSButton::setActionTarget(this);
    NotificationCenter::defaultCenter().removeObserver(this, "challengeReceived");
    NotificationCenter::defaultCenter().addObserver(this, "challengeReceived", [this](const Notification& n) {
        if (MainQueue::isMainThread()) challengeReceived(n);
    });
    NotificationCenter::defaultCenter().removeObserver(this, "RemovePopOver");
    NotificationCenter::defaultCenter().addObserver(this, "RemovePopOver", [this](const Notification&) {
        if (MainQueue::isMainThread()) removePopOver();
    });
    DownloadsHost::setShared(this);
    // The sharing and cloud-storage screens come up over the main view (the window has no root screen of its own).
    if (!Share::currentHelper().rootViewController()) Share::setRootViewController(this);
    BookmarksHost::setShared(this);
    if (!savedPagesHost_) savedPagesHost_ = std::make_unique<SavedPagesBrowserHost>(*this);
    SavedPagesHost::setShared(savedPagesHost_.get());
    bool firstLoad = !tabBar_;
    if (!tabBar_) tabBar_ = std::make_shared<TabBarViewController>();
    if (!tabs_ && tabsFactory_) tabs_ = tabsFactory_(*view());
    tabs_->setTabBarViewController(tabBar_);
    tabs_->setWebFrameMaker([this] { return webViewFrameMake(interfaceOrientation()); });
    tabs_->setObserver(this);
    if (!Device::isIpad() && !bottomBar_) buildBottomBar();
    if (!topBar_) {
        topBar_ = std::make_shared<TopBarViewController>(this);
        topBar_->setOrientation(interfaceOrientation());
        view()->addSubview(topBar_->view());
    }
    auto strip = tabBar_->view();
    Rect f = strip->frame();
    strip->setFrame({f.x, topBar_->view()->frame().height, view()->frame().width, f.height});
    view()->addSubview(strip);
    buildFloatingButtons();
    drawFullScreenButtons();
    if (!scrollPad_) scrollPad_ = std::make_shared<CustomScrollerViewController>(this);
    view()->addSubview(scrollPad_->view());
    if (firstLoad)
        startUpURL();
    else
        tabs_->redrawTabsRemoveWebViews(true);
    updateTabButton();
    reDraw();
    MainQueue::after(0.5, [this] { setupVGA(); }, this);
}

// ---- Layout ---------------------------------------------------------------------------------------------------------

int QuivenBrowserViewController::interfaceOrientation() const {
    if (!isViewLoaded()) return 1;
    Rect bounds = const_cast<QuivenBrowserViewController*>(this)->view()->bounds();
    return bounds.width > bounds.height ? 3 : 1;
}

Size QuivenBrowserViewController::screenSize(int orientation) const {
    if (!isViewLoaded()) return TopBarHost::screenSize(orientation);
    return const_cast<QuivenBrowserViewController*>(this)->view()->bounds().size();
}

MainLayout::Input QuivenBrowserViewController::layoutInput(int orientation) const {
    MainLayout::Input in;
    in.screen = screenSize(orientation);
    in.tablet = Device::isIpad();
    in.fullScreen = fullScreen_;
    in.tabStripShown = tabBar_ && !tabBar_->view()->isHidden();
    in.statusBar = kStatusBarHeight;
    in.topBarHeight = topBar_ ? topBar_->determineHeight() : 0;
    return in;
}

Rect QuivenBrowserViewController::webViewFrameMake(int orientation) const {
    return MainLayout::webViewFrame(layoutInput(orientation));
}

void QuivenBrowserViewController::reDraw() { reDraw(interfaceOrientation()); }

void QuivenBrowserViewController::reDraw(int orientation) {
    if (!topBar_ || !tabs_) return;
    laidOutOrientation_ = orientation;
    Size screen = screenSize(orientation);
    if (topBar_->editMode() == TopBarViewController::NotEditing && !fullScreen_) tabBar_->displayIfNeeded(false);
    MainLayout::Input in = layoutInput(orientation);
    Rect web = MainLayout::webViewFrame(in);
    tabs_->layoutCurrentTab(web, fullScreen_);
    Rect strip = tabBar_->view()->frame();
    tabBar_->view()->setFrame({strip.x, web.y - kTabStripHeight, screen.width, strip.height});
    if (!Device::isIpad()) {
        Rect bar = topBar_->view()->frame();
        topBar_->view()->setFrame({bar.x, bar.y, screen.width, bar.height});
    }
    topBar_->handleRotation(orientation);
    // The phone's tool bar lies along the bottom, and below it, out of sight, in full screen.
    if (bottomBar_)
        bottomBar_->setFrame({0, fullScreen_ ? screen.height : screen.height - kBottomBarHeight - kStatusBarHeight,
                              screen.width, kBottomBarHeight});
    for (int i = 0; i < 7; ++i)
        if (fullScreenButtons_[i]) fullScreenButtons_[i]->setFrame(MainLayout::floatingButtonFrame(web, i));
    if (scrollPad_) {
        auto pad = scrollPad_->view();
        pad->setHidden(!userDefaults().boolForKey(kSTR_SHOWSCROLLBAR));
        pad->setFrame(MainLayout::scrollPadFrame(in, web));
    }
    // What floats over the page stays above the page and the bars.
    for (auto& button : fullScreenButtons_)
        if (button) view()->bringSubviewToFront(button.get());
    if (scrollPad_) view()->bringSubviewToFront(scrollPad_->view().get());
    if (saveFillBar_ && saveFillBar_->superview()) addKeyBoard();
}

// A window that changes between wider and higher turns as a device does; any other change of size lays out again.
void QuivenBrowserViewController::viewResized() {
    if (!topBar_) return;
    int orientation = interfaceOrientation();
    int previous = laidOutOrientation_;
    if (previous != 0 && orientation != previous) {
        willRotateToInterfaceOrientation(orientation, 0, true);
        didRotateFromInterfaceOrientation(previous);
    } else {
        reDraw(orientation);
    }
}

void QuivenBrowserViewController::willRotateToInterfaceOrientation(int orientation, double, bool isRotating) {
    reDraw(orientation);
    double angle = orientation == 2 ? 180 : orientation == 3 ? -90 : orientation == 4 ? 90 : 0;
    tabs_->orientationChanged(angle);
    if (isRotating) {
        Logf("rotation = YES");
        rotating_ = true;
    }
}

void QuivenBrowserViewController::didRotateFromInterfaceOrientation(int) {
    tabBar_->adjustFrame2();
    tabBar_->adjustFrame();
    Logf("rotation = NO");
    rotating_ = false;
}

// ---- The phone's tool bar -------------------------------------------------------------------------------------------

void QuivenBrowserViewController::buildBottomBar() {
    Size screen = view()->bounds().size();
    bottomBar_ = std::make_shared<Toolbar>(Rect{0, screen.height - kBottomBarHeight, screen.width, kBottomBarHeight});
    bottomBar_->setAutoresizingMask(View::FlexibleWidth | View::FlexibleTopMargin);
    auto button = [](const char* image, std::function<void()> action) {
        return std::make_shared<BarButtonItem>(Image::imageNamed(image), BarButtonItem::Style::Plain,
                                               [action](BarButtonItem&) { action(); });
    };
    backButton_ = button("l_white.png", [this] { didPressBackButton(); });
    forwardButton_ = button("r_white.png", [this] { didPressForwardButton(); });
    tabButton_ = button("t1.png", [this] { tabButtonPressed(); });
    // The action menu is a sheet of the browser's menus, which are not built yet: its button shows, disabled, until
    // the menu exists. The settings button does what the tablet's does.
    actionButton_ = button("plus_white.png", [this] { didPressActionButton(); });
    settingsButton_ = button("settings_white.png", [this] { didPressSettingsButton(); });
    backButton_->setEnabled(false);
    forwardButton_->setEnabled(false);
    auto space = [] { return std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr); };
    bottomBar_->setItems({backButton_, space(), forwardButton_, space(), tabButton_, space(), actionButton_, space(),
                          settingsButton_});
    view()->addSubview(bottomBar_);
}

void QuivenBrowserViewController::updateTabButton() {
    if (tabButton_) tabButton_->setImage(TabButton::numberImage(tabs_->tabCount()));
}

void QuivenBrowserViewController::tabButtonPressed() {
    if (userDefaults().boolForKey("UseTableViewTabs")) {
        if (auto table = tabs_->makeTabTable()) present(std::make_shared<ColoredUINavigationController>(table));
        return;
    }
    if (Device::isIpad() && fullScreen_)
        tabBar_->view()->setHidden(!tabBar_->view()->isHidden());
    else if (!tabBar_->view()->isHidden())
        tabBar_->didPressCloseButton();
    else
        tabBar_->didPressDisplayTabButton();
    reDraw();
}

void QuivenBrowserViewController::currentTabChanged() {
    updateWebViewControls();
    BrowserPage* page = tabs_->getCurrentTab();
    if (keyboardDisplayed_ && !(page && page->isFormFieldFocused())) webViewKeyboardWillHide();
    currentPageDidEndScrolling();
    // The external screen shows the current tab (from the first tab of a start on).
    if (userDefaults().boolForKey("enableVgaOut")) settingsHost_->setupVGA();
}

void QuivenBrowserViewController::updateWindowTitle() {
    Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) return;
    BrowserPage* page = tabs_->getCurrentTab();
    std::string title = page ? page->getTitle() : std::string();
    window->setTitle(title.empty() ? "Quiven" : title);
}

void QuivenBrowserViewController::hideTabBarAndScrollPad() {
    if (tabBar_) tabBar_->view()->setHidden(true);
}

void QuivenBrowserViewController::loadURL(const Notification& n) {
    const Dictionary& info = n.userInfo;
    const Value* url = info.find("URL");
    if (url && url->isString() && lower(url->asString()).starts_with("quivenmod:")) {
        // A page's own script must not open the application's screens: only what the user started counts.
        const Value* gesture = info.find("UserGesture");
        if (gesture && gesture->toBool())
            processMod(url->asString().substr(10));
        else
            Logf("Application command ignored: not started by the user");
        return;
    }
    if (const Value* request = info.find("REQUEST"); request && request->isDictionary()) {
        if (info.contains("NewTab")) {
            tabs_->newTabWithRequest(request->asDictionary());
        } else {
            const Dictionary& r = request->asDictionary();
            std::string address = r.contains("url") ? r["url"].toString() : r["URL"].toString();
            tabs_->lauchURLInCurrentTab(address);
            topBar_->updateAddressBar(address);
        }
    } else if (url) {
        if (info.contains("NewTab")) {
            tabs_->newTabWithURL(url->toString());
        } else {
            tabs_->lauchURLInCurrentTab(url->toString());
            topBar_->updateAddressBar(url->toString());
        }
    }
    if (info.contains("resetSB")) MainQueue::after(0.3, [this] { resetStatusBar(); }, this);
}

void QuivenBrowserViewController::processMod(const std::string& command) {
    std::string lowered = lower(command);
    bool search = lowered.starts_with("search:");
    bool book = lowered.starts_with("book:");
    if (!search && !book) return;
    auto parts = split(command.substr(search ? 7 : 5), "VALUE:");
    if (parts.size() != 2) return;
    const std::string& name = parts[0];
    const std::string& address = parts[1];
    if (search) {
        // Only web templates: a "javascript:" one would run with every query the user types.
        if (!SearchEngine::isAcceptableTemplate(address)) {
            Logf("Search engine offered with an address that is not http or https: refused");
            return;
        }
        std::shared_ptr<ViewController> editor =
            screens_.searchEngineEditor ? screens_.searchEngineEditor(name, address) : nullptr;
        if (!editor)
            editor = std::make_shared<ColoredUINavigationController>(
                std::make_shared<SearchEngineEditSettingsView>(name, address));
        present(std::move(editor));
    } else if (screens_.addBookmark) {
        present(screens_.addBookmark(name, address));
    }
}

void QuivenBrowserViewController::present(std::shared_ptr<ViewController> screen) {
    if (screen) presentModalViewController(std::move(screen), true);
}

void QuivenBrowserViewController::didPresDownloadsButton() {
    auto screen = std::make_shared<ColoredUINavigationController>(std::make_shared<DownloadViewController>());
    if (!Device::isIpad()) {
        present(screen);
        return;
    }
    createPopOver(screen, popoverAnchor({topBar_->view()->frame().width - 60, 20, 1, 1}, 26), {400, 650});
}

std::shared_ptr<ViewController> QuivenBrowserViewController::makeDownloadViewController() {
    return std::make_shared<DownloadViewController>();
}

std::shared_ptr<ViewController> QuivenBrowserViewController::makeSavedPageViewController() {
    return std::make_shared<SavedPageViewController>();
}

void QuivenBrowserViewController::savePage() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    std::string url = page->getUrl().empty() ? page->currentUrl() : page->getUrl();
    present(std::make_shared<ColoredUINavigationController>(
        std::make_shared<AddSavedPageViewController>(page->getTitle(), 0, url, 0, 0)));
}

void QuivenBrowserViewController::loadBookmarkFolderWithID(int folder) { tabs_->loadBookmarkFolderWithID(folder); }

void QuivenBrowserViewController::createPopOver(std::shared_ptr<ViewController> content, Rect rect, Size size) {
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
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(true);
    MainQueue::post([popover] {});  // the screen that asked may still be running
}

void QuivenBrowserViewController::didPressSettingsButton() { settingsButtonPressed(); }

void QuivenBrowserViewController::settingsButtonPressed() {
    SettingsMenuState state;
    state.tablet = Device::isIpad();
    state.privateMode = userDefaults().boolForKey("privateMode");
    state.orientationLock = userDefaults().boolForKey("orientationLock");
    state.useTableViewTabs = userDefaults().boolForKey("UseTableViewTabs");
    state.displayTabs = userDefaults().boolForKey("displayTabs");
    std::optional<Rect> from;
    if (state.tablet && !fullScreen_) from = topBar_->settingsButton()->frame().offsetBy(-2, -19);
    showSheet(settingsSheet(state), from, true, from ? topBar_->view().get() : nullptr);
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::fullSettingsButtonPressed() { settingsHost_->fullSettingsButtonPressed(); }

void QuivenBrowserViewController::LaunchChangeUAView() { settingsHost_->LaunchChangeUAView(); }

void QuivenBrowserViewController::startUpURL() {
    if (userDefaults().boolForKey("RecoveryMode")) {
        userDefaults().setBool("RecoveryMode", false);
        tabs_->newTabWithURL("about:blank");
    } else if (firstTime_) {
        tabs_->newTabWithURL(firstStartURL());
    } else {
        switch (userDefaults().integerForKey("startupType")) {
        case 0: tabs_->newTabWithURL(History::lastURL().value_or("about:blank")); break;
        case 1: tabs_->newTabWithURL(userDefaults().stringForKey("homePage").value_or("about:blank")); break;
        case 2:
            if (userDefaults().hasKey("savedTabs"))
                tabs_->reloadSavedTabs();
            else
                tabs_->newTabWithURL("about:blank");
            break;
        case 5: tabs_->loadBookmarkFolder(); break;
        case 6:
            if (!userDefaults().stringForKey("passcode").value_or("").empty()) return;
            showStartupOptions();
            break;
        default: tabs_->newTabWithURL("about:blank"); break;
        }
    }
    updateButtons();
    didLoad_ = true;
}

void QuivenBrowserViewController::showStartupOptions() {
    if (didLoadOnStartup_) return;
    tabs_->newTabWithURL("about:blank");
    MainQueue::after(0.1, [this] {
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
    auto action = userDefaults().integerForKey("NewTabAction");
    if (action == 1) {
        tabs_->newTabWithURL(userDefaults().stringForKey("homePage").value_or("about:blank"));
        return;
    }
    tabs_->newTabWithURL("about:blank");
    if (action == 2) MainQueue::after(0.25, [this] { setFocusOnAddressBar(); }, this);
    if (action == 3) MainQueue::after(0.25, [this] { didPressBookMarkButton(); }, this);
}

void QuivenBrowserViewController::setFocusOnAddressBar() {
    if (fullScreen_)
        enterUrlPressed();
    else
        topBar_->setFocusOnAddressBar();
}

void QuivenBrowserViewController::handlePopuop(const std::string& url) { tabs_->newTabWithURL(url); }

void QuivenBrowserViewController::homePagePressed() {
    tabs_->lauchURLInCurrentTab(userDefaults().stringForKey("homePage").value_or(""));
}

void QuivenBrowserViewController::reloadButtonPressed() {
    if (BrowserPage* page = tabs_->getCurrentTab()) tabs_->lauchURLInCurrentTab(page->currentUrl());
}

void QuivenBrowserViewController::didPressFullScreenBackButton() {
    if (BrowserPage* page = tabs_->getCurrentTab()) {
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
    present(std::make_shared<FsURLViewController>(page ? page->getUrl() : std::string()));
}

void QuivenBrowserViewController::searchPressed() {
    present(std::make_shared<FsSearchViewController>(topBar_.get()));
}

void QuivenBrowserViewController::saveState() { tabs_->saveTabPosition(); }

std::string QuivenBrowserViewController::currentURL() {
    BrowserPage* page = tabs_->getCurrentTab();
    return page ? page->getUrl() : std::string();
}

int QuivenBrowserViewController::webViewLoadingCount() const { return tabs_->loadingCount(); }

Rect QuivenBrowserViewController::getWebFrame() const {
    if (!isViewLoaded() || !topBar_) return {};
    Rect current = tabs_->currentTabFrame();
    return current.width > 0 ? current : webViewFrameMake(interfaceOrientation());
}

BrowserPage* QuivenBrowserViewController::getCurrentWebView() { return tabs_->getCurrentTab(); }

void QuivenBrowserViewController::launchInCurrentTab(const std::string& url) { tabs_->lauchURLInCurrentTab(url); }

void QuivenBrowserViewController::newTabWithURL(const std::string& url) { tabs_->newTabWithURL(url); }

void QuivenBrowserViewController::loadingStarted(const Notification& n) {
    networkIndicator_ = true;
    tabs_->setLoadingForWebViewController(n.userInfo["objID"].toInteger());
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    if (!page->currentUrl().empty()) topBar_->updateAddressBar(page->currentUrl());
    topBar_->updateReloadButton(page->isLoading());
    topBar_->loadingStarted();
}

void QuivenBrowserViewController::loadingStopped(const Notification& n) {
    std::int64_t id = n.userInfo["objID"].toInteger();
    BrowserPage* stopped = tabs_->pageWithID(id);
    if (stopped && stopped->loadinRequestCount() != 0) {
        stopNetworkIndicatorIfNeeded();
        return;
    }
    tabs_->updateTitle(id);
    BrowserPage* current = tabs_->getCurrentTab();
    if (stopped && stopped == current) {
        if (n.userInfo["DidErrorOccur"].toString() == "NO") {
            if (userDefaults().boolForKey("autoFullScreen") && !modalViewController() &&
                topBar_->editMode() == TopBarViewController::NotEditing && current->getUrl() != "about:blank")
                goFullScreen();
            updateWebViewControls();
            saveState();
        } else {
            // A link whose answer became a download leaves the page on screen: the field shows its address again.
            // A typed address that failed stays in the field, to be corrected.
            if (topBar_->editMode() == TopBarViewController::NotEditing && !current->currentUrl().empty() &&
                current->currentUrl() == current->getUrl())
                topBar_->updateAddressBar(current->currentUrl());
            updateWebViewControlsWithOutURL();
        }
    }
    if (stopped && userDefaults().boolForKey("enableAutoFill")) stopped->fillForm(false);
    topBar_->loadingStopped();
    stopNetworkIndicatorIfNeeded();
}

void QuivenBrowserViewController::stopNetworkIndicatorIfNeeded() {
    if (tabs_->loadingCount() == 0) networkIndicator_ = false;
}

void QuivenBrowserViewController::updateWebViewControls() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (page && topBar_->editMode() == TopBarViewController::NotEditing) topBar_->updateAddressBar(page->currentUrl());
    updateWebViewControlsWithOutURL();
}

void QuivenBrowserViewController::updateWebViewControlsWithOutURL() {
    updateButtons();
    BrowserPage* page = tabs_->getCurrentTab();
    if (page && topBar_->editMode() == TopBarViewController::NotEditing) {
        topBar_->setTitle(page->getTitle());
        setTitle(page->getTitle());
    }
    updateWindowTitle();
    topBar_->searchClose();
    topBar_->updateReloadButton(page && page->isLoading());
}

void QuivenBrowserViewController::updateButtons() {
    if (Device::isIpad()) {
        topBar_->setThemeColor();
        return;
    }
    BrowserPage* page = tabs_->getCurrentTab();
    backEnabled_ = page && page->canGoBack();
    forwardEnabled_ = page && page->canGoForward();
    if (backButton_) backButton_->setEnabled(backEnabled_);
    if (forwardButton_) forwardButton_->setEnabled(forwardEnabled_);
}

// ---- Full screen and the floating buttons ---------------------------------------------------------------------------

void QuivenBrowserViewController::buildFloatingButtons() {
    for (auto& button : fullScreenButtons_) {
        if (button) continue;
        button = std::make_shared<FSButton>(Rect{0, 0, MainLayout::kFloatingButtonSize, MainLayout::kFloatingButtonSize});
        button->setHidden(true);
        view()->addSubview(button);
    }
}

void QuivenBrowserViewController::goFullScreen() {
    if (fullScreen_ || !topBar_ || topBar_->editMode() != TopBarViewController::NotEditing) return;
    fullScreen_ = true;
    if (!userDefaults().boolForKey("fullScreenTabBar")) tabBar_->view()->setHidden(true);
    topBar_->goFullScreen();
    if (bottomBar_) {
        Rect bar = bottomBar_->frame();
        bottomBar_->setFrame({0, view()->frame().height, bar.width, bar.height});
    }
    reDraw();
    drawFullScreenButtons();
}

void QuivenBrowserViewController::didPressExitFullScreenButton() {
    if (!fullScreen_) return;
    fullScreen_ = false;
    double H = screenSize(interfaceOrientation()).height;
    if (Device::isIpad()) {
        drawFullScreenButtons();
    } else {
        for (auto& button : fullScreenButtons_) button->setAlpha(0);
    }
    reDraw();
    topBar_->exitFullScreen();
    if (bottomBar_) {
        Rect bar = bottomBar_->frame();
        bottomBar_->setFrame({0, H - kBottomBarHeight - kStatusBarHeight, bar.width, bar.height});
    }
}

void QuivenBrowserViewController::drawFullScreenButtons() {
    if (!fullScreenButtons_[0]) return;
    if (fullScreen_ || Device::isIpad()) {
        double alpha = userDefaults().floatForKey(fullScreen_ ? "fullScreenTransparency" : "regularScreenTransparency");
        for (auto& button : fullScreenButtons_) button->setAlpha(alpha);
    }
    fullScreenButtonSetup();
}

void QuivenBrowserViewController::fullScreenButtonSetup() {
    bool typesFromSettings = fullScreen_ || Device::isIpad();
    for (int i = 0; i < 7; ++i) {
        FSButton& button = *fullScreenButtons_[i];
        button.setFulScreenButton(fullScreen_);
        if (typesFromSettings)
            button.setFsButtonType(userDefaults().integerForKey((fullScreen_ ? "fs" : "rs") + std::to_string(i + 1) +
                                                            "_ButtonType"));
        button.setup();
    }
    if (topBar_) topBar_->changeHomeButton();
}

void QuivenBrowserViewController::resetStatusBar() {
    if (userDefaults().boolForKey("enableStatusBarRegularScreen") && !fullScreen_) reDraw();
}

// ---- Browser actions ------------------------------------------------------------------------------------------------

Rect QuivenBrowserViewController::popoverAnchor(Rect regular, long long action) const {
    if (!fullScreen_) return regular;
    for (int i = 0; i < 7; ++i)
        if (userDefaults().integerForKey("fs" + std::to_string(i + 1) + "_ButtonType") == action)
            return fullScreenButtons_[i]->frame();
    return regular;
}

void QuivenBrowserViewController::bookmarkButtonPressed() {
    // Made once and kept; the built-in list unless another screen is installed.
    if (!bookmarkController_ && screens_.bookmarks) bookmarkController_ = screens_.bookmarks();
    if (!bookmarkController_)
        bookmarkController_ = std::make_shared<ColoredUINavigationController>(std::make_shared<BookmarkViewController>());
    if (!Device::isIpad()) {
        present(bookmarkController_);
        return;
    }
    Size size = interfaceOrientation() <= 2 ? Size{320, 900} : Size{320, 650};
    createPopOver(bookmarkController_, popoverAnchor({112, 20, 1, 1}, 5), size);
}

void QuivenBrowserViewController::actionButtonPressed() {
    std::vector<long long> items;
    for (int item : ActionMenuSettingsViewController::getActionMenuItems()) items.push_back(item);
    bool tablet = Device::isIpad();
    std::optional<Rect> from;
    if (tablet && !fullScreen_) from = Rect{160, 20, 1, 1};
    showSheet(actionMenuSheet(items, !tablet), from, true);
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::increaseFontButtonPressed() {
    MainQueue::after(0.5, [this] {
        if (BrowserPage* page = tabs_->getCurrentTab()) page->increaseFont();
    }, this);
}

void QuivenBrowserViewController::decreaseFontButtonPressed() {
    MainQueue::after(0.5, [this] {
        if (BrowserPage* page = tabs_->getCurrentTab()) page->decreaseFont();
    }, this);
}

void QuivenBrowserViewController::saveFontButtonPressed() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    std::string domain = BaseURL::domain(page->currentUrl());
    std::string message = LocalizedString("Font saved for pages using the following path: %@");
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, domain);
    // A size that did not reach the store is not reported as kept.
    if (!FontSetting::addFont(domain, page->fontSizePercent()))
        message = LocalizedString("The text size could not be saved for this site.");
    std::make_shared<AlertView>("", message, nullptr, "OK")->show();
}

void QuivenBrowserViewController::scrollDownButtonPressed() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollDown();
}

void QuivenBrowserViewController::scrollUpButtonPressed() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollUp();
}

void QuivenBrowserViewController::deleteCurrentTabButtonPressed() { tabs_->deleteCurrentTab(); }
void QuivenBrowserViewController::switchCurrentTabButtonPressed() { tabs_->nextTab(); }
void QuivenBrowserViewController::switchPrevTabButtonPressed() { tabs_->prevTab(); }

void QuivenBrowserViewController::openInSafari() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (page && !page->currentUrl().empty()) Application::sharedApplication().openURL(page->currentUrl());
}

void QuivenBrowserViewController::addBookMark() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    if (screens_.addBookmark)
        present(screens_.addBookmark(page->getTitle(), page->getUrl()));
    else
        Logf("Bookmarks: the bookmark form is not available yet");
}

void QuivenBrowserViewController::instapaperFormat() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    std::string text = ShareServiceURL(Share::serviceSetting(ShareInstapaper::kHostSetting, ShareInstapaper::kHostDefault),
                                       "/text?u=" + BaseURL::urlEncodeValue(page->getUrl()));
    page->runScript("window.location = " + PageScripts::literal(text) + ";");
}

void QuivenBrowserViewController::readability() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->readability();
}

void QuivenBrowserViewController::autoScroll() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->autoScroll();
}

void QuivenBrowserViewController::showHideScrollbar() {
    userDefaults().setBool(kSTR_SHOWSCROLLBAR, !userDefaults().boolForKey(kSTR_SHOWSCROLLBAR));
    reDraw();
    currentPageDidEndScrolling();
}

void QuivenBrowserViewController::printPage() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    page->print(PrintJob{kPrintJobName, printFile_}, [](bool completed, const std::optional<Error>& error) {
        if (!completed && error) Logf("Printing could not complete because of error: %s", error->description.c_str());
    });
}

// ---- Sharing the page ----------------------------------------------------------------------------------------------

namespace {
std::optional<SharedPage> sharedPage(BrowserPage* page) {
    if (!page) return std::nullopt;
    return SharedPage{page->currentUrl(), page->getTitle()};
}
}  // namespace

void QuivenBrowserViewController::shareLinkMenu() {
    if (isViewLoaded()) showSheet(PageSharing::shareLinkSheet(PageSharing::canSendText()), std::nullopt, true);
}

void QuivenBrowserViewController::shareLinkEmail() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::mailCurrentUrl(*page);
}

void QuivenBrowserViewController::sendSMS() {
    if (!PageSharing::canSendText()) return;
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::sendSMS(*page);
}

void QuivenBrowserViewController::launchTwitterDialog() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("ShareTwitter", *page);
}

void QuivenBrowserViewController::shareLinkFacebook() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("ShareFacebook", *page);
}

void QuivenBrowserViewController::delicious() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("ShareDelicious", *page);
}

void QuivenBrowserViewController::pinboard() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("SharePinboard", *page);
}

void QuivenBrowserViewController::evernote() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("ShareEvernote", *page);
}

void QuivenBrowserViewController::readItLater() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("ShareReadItLater", *page);
}

void QuivenBrowserViewController::instapaperSave() {
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::shareWith("ShareInstapaper", *page);
}

// ---- The quick-scroll pad -------------------------------------------------------------------------------------------

void QuivenBrowserViewController::scrollToPercent(double fraction) {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollToPercent(fraction);
}

void QuivenBrowserViewController::scrollPageUpButtonPressed() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollPageUp(true);
}

void QuivenBrowserViewController::scrollPageDownButtonPressed() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollPageUp(false);
}

void QuivenBrowserViewController::currentScrollHeight(std::function<void(double)> done) {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->currentScrollHeight(std::move(done));
}

void QuivenBrowserViewController::hideScrollMark() {
    if (scrollPad_ && scrollPad_->currentPositionImage()) scrollPad_->currentPositionImage()->setHidden(true);
}

// The marker follows the page once it comes to rest (and when another page comes to the front).
void QuivenBrowserViewController::currentPageDidEndScrolling() {
    if (!scrollPad_ || scrollPad_->view()->isHidden()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    currentScrollHeight([weak](double fraction) {
        auto self = std::static_pointer_cast<QuivenBrowserViewController>(weak.lock());
        if (self && self->scrollPad_) self->scrollPad_->updateScrollPosition(fraction);
    });
}

// ---- Memory ---------------------------------------------------------------------------------------------------------

double QuivenBrowserViewController::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void QuivenBrowserViewController::didReceiveMemoryWarning() {
    std::uint64_t free = freeMemory_ ? freeMemory_() : HelperFunctions::memAvailable();
    if (userDefaults().boolForKey("enableMemoryAlert") && tabs_->tabCount() > 4) displayLowMemoryWarning();
    if (free >= kEnoughFreeMemory) return;
    double at = now();
    if (at - lastClearedTabs_ > 1.5 && userDefaults().boolForKey("enableTabReload")) {
        tabs_->resetLastUsed();
        if (free < kVeryLowFreeMemory) tabs_->resetLastUsed();
        lastClearedTabs_ = at;
    }
}

void QuivenBrowserViewController::displayLowMemoryWarning() {
    if (modalViewController() || lowMemoryDisplayed_) return;
    if (!lowMemory_) lowMemory_ = std::make_shared<LowMemoryViewController>();
    auto banner = lowMemory_->view();
    double h = banner->frame().height;
    if (Device::isIpad()) {
        Rect web = getWebFrame();
        banner->setFrame({0, web.y + web.height - h, web.width, h});
    } else {
        Rect bar = bottomBar_ ? bottomBar_->frame() : Rect{0, view()->frame().height, view()->frame().width, 0};
        banner->setFrame({0, bar.y - h, bar.width, h});
    }
    view()->addSubview(banner);
    lowMemoryDisplayed_ = true;
    MainQueue::after(5, [this] { removeMemWarning(); }, this);
}

void QuivenBrowserViewController::removeMemWarning() {
    if (lowMemory_ && lowMemory_->isViewLoaded()) lowMemory_->view()->removeFromSuperview();
    lowMemoryDisplayed_ = false;
}

// ---- The Save/Fill bar ----------------------------------------------------------------------------------------------

void QuivenBrowserViewController::formFieldFocusChanged(bool focused) {
    focused ? webViewKeyboardWillShow() : webViewKeyboardWillHide();
}

// The desktop has no on-screen keyboard to make room for, so the page keeps its place; the bar comes over it.
void QuivenBrowserViewController::webViewKeyboardWillShow() {
    keyboardDisplayed_ = true;
    MainQueue::after(0.1, [this] {
        if (keyboardDisplayed_) addKeyBoard();
    }, this);
}

void QuivenBrowserViewController::webViewKeyboardWillHide() {
    keyboardDisplayed_ = false;
    if (saveFillBar_) saveFillBar_->removeFromSuperview();
}

void QuivenBrowserViewController::addKeyBoard() {
    bool landscapePhone = !Device::isIpad() && interfaceOrientation() >= 3;
    double barHeight = landscapePhone ? 34 : 44;
    if (!saveFillControl_) {
        saveFillControl_ = std::make_shared<SegmentedControl>(std::vector<std::string>{"Save", "Fill"});
        saveFillControl_->addTarget(this, [this](Control&) { processSaveFillForm(); }, Control::ValueChanged);
        saveFillBar_ = std::make_shared<View>();
        // Light, as a keyboard's bar: the segments' dark labels read on it.
        saveFillBar_->setBackgroundColor(Color{0.86, 0.87, 0.89, 0.95});
        saveFillBar_->addSubview(saveFillControl_);
    }
    if (Device::isIpad())
        saveFillControl_->setFrame({145, 7, 160, 30});
    else if (landscapePhone)
        saveFillControl_->setFrame({145, 5, 130, 24});
    else
        saveFillControl_->setFrame({145, 8, 110, 30});
    // Over the page's bottom edge, above the floating buttons where they show.
    Rect web = getWebFrame();
    bool buttonsShown = std::any_of(fullScreenButtons_.begin(), fullScreenButtons_.end(), [](const auto& b) {
        return b && !b->isHidden() && b->alpha() > 0;
    });
    double bottom = web.y + web.height - (buttonsShown ? MainLayout::kFloatingButtonSize + 4 : 0);
    // The quick-scroll pad stays within reach beside it.
    double width = scrollPad_ && scrollPad_->isViewLoaded() && !scrollPad_->view()->isHidden()
                       ? scrollPad_->view()->frame().x - 2
                       : web.width;
    saveFillBar_->setFrame({0, bottom - barHeight, width, barHeight});
    if (saveFillBar_->superview() != view().get()) view()->addSubview(saveFillBar_);
    view()->bringSubviewToFront(saveFillBar_.get());
}

void QuivenBrowserViewController::processSaveFillForm() {
    if (!saveFillControl_) return;
    BrowserPage* page = tabs_->getCurrentTab();
    long segment = saveFillControl_->selectedSegmentIndex();
    if (page && segment == 0) page->saveForm();
    if (page && segment == 1) page->fillForm(true);
    MainQueue::after(0.2, [this] { resetSaveFillForm(); }, this);
}

void QuivenBrowserViewController::resetSaveFillForm() {
    if (saveFillControl_) saveFillControl_->setSelectedSegmentIndex(SegmentedControl::kNoSegment);
}

// ---- Popovers and the external screen -------------------------------------------------------------------------------

void QuivenBrowserViewController::alertOrPopoverOccured() {
    if (auto* delegate = QuivenBrowserAppDelegate::sharedDelegate()) delegate->bringBVtoFront();
}

void QuivenBrowserViewController::setupVGA() { settingsHost_->setupVGA(); }

CloudUploads& QuivenBrowserViewController::cloudUploads() {
    if (!cloudUploads_) cloudUploads_ = std::make_shared<CloudUploads>();
    return *cloudUploads_;
}

bool QuivenBrowserViewController::cloudIsLinked() { return cloudUploads().isLinked(); }

void QuivenBrowserViewController::uploadFile(const std::string& name, const std::string& toPath,
                                             const std::string& fromPath) {
    cloudUploads().uploadFile(name, toPath, fromPath);
}

void QuivenBrowserViewController::presentCloudLogin(ViewController&, std::function<void()> loggedIn) {
    cloudUploads().presentLogin(std::move(loggedIn));
}

void QuivenBrowserViewController::cancelFileLoad(const std::string& path) { cloudUploads().cancelFileLoad(path); }

void QuivenBrowserViewController::cancelFileUpload(const std::string& sourcePath) {
    cloudUploads().cancelFileUpload(sourcePath);
}

bool QuivenBrowserViewController::launchFileInNewTabWithPath(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (HelperFunctions::canHandleFile(extension)) {
        tabs_->launchFileInNewTabWithPath(path);
        return true;
    }
    auto alert = std::make_shared<AlertView>(
        LocalizedString("Unrecognized file"),
        "The extention '." + extension + "' is not supported for viewing in the browser", nullptr,
        LocalizedString("Close"));
    alert->setTag(3433);
    alert->show();
    return false;
}

void QuivenBrowserViewController::showNoConnectionAlert(const std::string& message) {
    if (noConnectionAlertDisplayed_) return;
    noConnectionAlertDisplayed_ = true;
    auto alert = std::make_shared<AlertView>(LocalizedString(kSTR_CANT_COMPLETE_REQUEST), message, this, "OK");
    alert->setTag(16);
    alert->show();
}

void QuivenBrowserViewController::challengeReceived(const Notification& n) {
    if (screens_.challenge) present(screens_.challenge(n.userInfo));
}

void QuivenBrowserViewController::viewSource() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (page && screens_.viewSource) present(screens_.viewSource(page));
}

std::shared_ptr<ViewController> QuivenBrowserViewController::makeFindBar(int matches) {
    std::weak_ptr<TopBarViewController> bar = topBar_;
    WebPageSearchController::Callback callback;
    callback.searchNext = [bar](std::function<void(long)> done) {
        if (auto b = bar.lock()) b->searchNext(std::move(done));
    };
    callback.searchPrev = [bar](std::function<void(long)> done) {
        if (auto b = bar.lock()) b->searchPrev(std::move(done));
    };
    // Closing releases the find bar, so not from inside its own button.
    callback.searchClose = [bar] {
        MainQueue::post([bar] {
            if (auto b = bar.lock()) b->searchClose();
        });
    };
    return std::make_shared<WebPageSearchController>(std::move(callback), matches);
}

void QuivenBrowserViewController::askToRate() {
    SheetModel model = rateSheet();
    std::vector<std::string> titles;
    for (const auto& button : model.buttons) titles.push_back(button.title);
    auto alert = std::make_shared<AlertView>(model.title, model.message, this, "", titles);
    alert->setTag(model.tag);
    alert->show();
}

void QuivenBrowserViewController::clickedButtonAtIndex(AlertView& alert, long index) {
    if (alert.tag() == 16) noConnectionAlertDisplayed_ = false;
    if (alert.tag() == kRateSheet) performSheetButton(rateSheet().buttonAt(index), kRateSheet);
}

// ---- Gestures and long presses -------------------------------------------------------------------------------

namespace {
struct GestureKind {
    long kind;
    const char* key;
    const char* image;
};
constexpr GestureKind kGestureKinds[] = {
    {2, "MT1_Type", "DSL.png"}, {3, "MT2_Type", "DSR.png"},  {4, "MT3_Type", "DSU.png"},
    {5, "MT4_Type", "DSD.png"}, {6, "MT5_Type", "DTT.png"},  {9, "MT6_Type", "DTTS.png"},
    {10, "MT7_Type", "DTMS.png"}, {11, "MT8_Type", "DTBS.png"},
};
const GestureKind* gestureKind(long kind) {
    for (const auto& k : kGestureKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}
}  // namespace

std::string QuivenBrowserViewController::gestureSettingKey(long kind) {
    const GestureKind* k = gestureKind(kind);
    return k ? k->key : "";
}

std::string QuivenBrowserViewController::gestureImageName(long kind) {
    const GestureKind* k = gestureKind(kind);
    return k ? k->image : "";
}

bool QuivenBrowserViewController::gesturesAllowed() const {
    if (modalViewController()) return false;
    if (topBar_ && topBar_->editMode() != TopBarViewController::NotEditing) return false;
    if (popUpSheet_ || popover_) return false;
    // A sheet or alert over the screen answers the user first, as the popover sheet does on tablets.
    if (!ActionSheet::visibleSheets().empty() || !AlertView::visibleAlerts().empty()) return false;
    return !keyboardDisplayed_;
}

void QuivenBrowserViewController::gestureOccured(const Notification& notification) {
    if (!gesturesAllowed()) return;
    const Dictionary& info = notification.userInfo;
    auto number = [&](const char* key) { return info.contains(key) ? info[key].toDouble() : 0.0; };
    long count = static_cast<long>(number("count"));
    if (count == 2) {
        handleTwoFingerGesture(static_cast<long>(number("type")));
        return;
    }
    if (count == 3) {
        handleTwoFingerGesture(6);
        return;
    }
    long tag = static_cast<long>(number("viewTag"));
    double winX = number("winX"), winY = number("winY");
    if (tag >= 10000 && tag <= 19999) {
        clickedTabTag_ = tag;
        Point p = Gesture::pointForOrientation(static_cast<int>(winX), static_cast<int>(winY));
        std::optional<Rect> from;
        if (Device::isIpad() && !fullScreen_) from = Rect{p.x, p.y, 2, 2};
        showSheet(tabSheet(), from, true);
        answeredHold();
    } else if (tag >= 20000) {
        // The bar takes the lift that ends the hold itself, whether it comes from a mouse or a finger.
        if (auto bar = topBar_ ? topBar_->bookmarkBarController() : nullptr) bar->bookmarkButtonLongPressed(tag);
    } else {
        UpdateActionSheetForLongPress(number("x"), number("y"), winX, winY);
    }
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::handleTwoFingerGesture(long kind) {
    const GestureKind* k = gestureKind(kind);
    if (!k) return;
    long long action = userDefaults().integerForKey(k->key);
    if (action != 0)
        if (auto image = Image::imageNamed(k->image)) displaySwipeView(image);
    FSButton::performAction(action);
}

void QuivenBrowserViewController::handleShakeGesture() {
    long long action = userDefaults().integerForKey("SHAKE");
    FSButton::performAction(action);
    if (action != 0)
        if (auto image = Image::imageNamed("shake.png")) displaySwipeView(image);
}

void QuivenBrowserViewController::displaySwipeView(std::shared_ptr<Image> image) {
    if (!isViewLoaded() || !image) return;
    if (swipeView_) swipeView_->removeFromSuperview();
    Size size = image->size();
    Rect bounds = view()->bounds();
    auto flash = std::make_shared<ImageView>(
        Rect{(bounds.width - size.width) / 2, (bounds.height - size.height) / 2, size.width, size.height}, image);
    flash->setAlpha(0.8);
    view()->addSubview(flash);
    swipeView_ = flash;
    std::weak_ptr<View> weak = flash;
    // Waits 0.1 s, fades out over 0.5 s, and goes at 1 s.
    for (int step = 1; step <= 10; ++step)
        MainQueue::after(0.1 + 0.05 * step, [weak, step] {
            if (auto v = weak.lock()) v->setAlpha(0.8 * (1 - step / 10.0));
        }, this);
    MainQueue::after(1.0, [this, weak] {
        auto v = weak.lock();
        if (!v) return;
        v->removeFromSuperview();
        if (swipeView_ == v) swipeView_.reset();
    }, this);
}

bool QuivenBrowserViewController::UpdateActionSheetForLongPress(double x, double y, double winX, double winY) {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return false;
    double scale = page->getPageScale();
    auto px = static_cast<long long>(x * scale), py = static_cast<long long>(y * scale);
    std::weak_ptr<View> alive = view();
    page->getLinkOrImage(px, py, [this, alive, winX, winY](std::optional<std::string> found) {
        if (alive.expired() || !found || found->empty()) return;
        // The answer comes a moment later: the screen may have moved on meanwhile.
        if (!gesturesAllowed()) return;
        LongPressData data = parseLongPressString(*found);
        auto model = longPressSheet(data, true, !Device::isIpad());
        if (!model) return;
        longPressData_ = data;
        std::optional<Rect> from;
        if (Device::isIpad()) {
            Point p = Gesture::pointForOrientation(static_cast<int>(winX), static_cast<int>(winY));
            from = Rect{p.x, p.y, 2, 2};
        }
        showSheet(*model, from, false);
        answeredHold();
        alertOrPopoverOccured();
    });
    return true;
}

void QuivenBrowserViewController::answeredHold() {
    // A hold made with the mouse opened a menu: its release must not also click what lies under it.
    if (Window* window = isViewLoaded() ? view()->window() : nullptr) window->swallowPointerRelease();
}

std::shared_ptr<ActionSheet> QuivenBrowserViewController::showSheet(const SheetModel& model, std::optional<Rect> from,
                                                                    bool animated, View* in) {
    auto sheet = std::make_shared<ActionSheet>(model.title, this, "", "");
    for (const auto& button : model.buttons) sheet->addButtonWithTitle(button.title);
    sheet->setCancelButtonIndex(model.cancelIndex);
    sheet->setTag(model.tag);
    sheetModels_.emplace_back(sheet.get(), model);
    if (from) {
        if (popUpSheet_) popUpSheet_->dismissWithClickedButtonIndex(popUpSheet_->cancelButtonIndex(), true);
        popUpSheet_ = sheet;
        sheet->showFromRect(*from, in ? in : view().get(), animated);
    } else {
        sheet->showInView(view().get());
    }
    return sheet;
}

void QuivenBrowserViewController::clickedButtonAtIndex(ActionSheet& sheet, long index) {
    auto it = std::find_if(sheetModels_.begin(), sheetModels_.end(), [&](auto& e) { return e.first == &sheet; });
    if (it != sheetModels_.end()) {
        SheetModel model = it->second;
        // The button pressed, never a bare index: a cancel button shares its index with other sheets' actions.
        SheetButton button = model.buttonAt(index);
        if (model.tag == kSettingsPhoneSheet || model.tag == kSettingsTabletSheet)
            // Not from inside the sheet's own click: a row may close what shows the sheet.
            MainQueue::after(0, [this, button, tag = model.tag] { performSheetButton(button, tag); }, this);
        else
            performSheetButton(button, model.tag);
    }
    longPressData_.reset();
    if (popUpSheet_) {
        auto sheetShown = std::move(popUpSheet_);
        if (sheetShown.get() != &sheet) sheetShown->dismissWithClickedButtonIndex(sheetShown->cancelButtonIndex(), true);
    }
}

void QuivenBrowserViewController::didDismissWithButtonIndex(ActionSheet& sheet, long) {
    std::erase_if(sheetModels_, [&](auto& e) { return e.first == &sheet; });
    if (popUpSheet_.get() == &sheet) popUpSheet_.reset();
}

void QuivenBrowserViewController::performSheetButton(const SheetButton& button, long tag) {
    using A = SheetAction;
    LongPressData data = longPressData_.value_or(LongPressData{});
    auto copy = [](const std::string& text) {
        if (!text.empty()) Pasteboard::generalPasteboard().setString(text);
    };
    auto download = [](const std::string& url) {
        if (!url.empty()) FileDownload::createAndStartFileDownload("", url);
    };
    switch (button.action) {
    case A::None: break;
    case A::SaveFontForSite: saveFontButtonPressed(); break;
    case A::AdjustBrightness:
        createPopOver(std::make_shared<AdjustBrightnessViewController>(), topBar_->settingsButton()->frame(),
                      {320, 60});
        break;
    case A::ReorderTabs:
        if (auto screen = tabs_->makeTabArrangement()) {
            if (Device::isIpad())
                createPopOver(screen, Rect{2, 30, 1, 1}, Size{320, 800});
            else
                presentModalViewController(std::make_shared<ColoredUINavigationController>(screen), true);
        }
        break;
    case A::OpenLink: if (!data.link.empty()) tabs_->lauchURLInCurrentTab(data.link); break;
    case A::OpenInNewTab: if (!data.link.empty()) tabs_->newTabWithURL(data.link); break;
    case A::OpenInBackgroundTab: if (!data.link.empty()) tabs_->backgroundTabWithURL(data.link); break;
    case A::SaveImageToPictures: if (!data.image.empty()) SaveUIImage::saveImageFromURLString(data.image); break;
    case A::DownloadImage: download(data.image); break;
    case A::DownloadLink: download(data.link); break;
    case A::CopyLink: copy(data.link); break;
    case A::CopyImageURL: copy(data.image); break;
    case A::CopyScript: copy(data.javascript); break;
    case A::OpenScript:
    case A::OpenScriptDelayed:
        if (!data.javascript.empty())
            MainQueue::after(0.1, [this, script = data.javascript] { tabs_->lauchURLInCurrentTab(script); }, this);
        break;
    case A::TogglePrivateMode: userDefaults().setBool("privateMode", !userDefaults().boolForKey("privateMode")); break;
    case A::ToggleRotationLock: {
        bool lock = !userDefaults().boolForKey("orientationLock");
        userDefaults().setBool("orientationLock", lock);
        if (lock) userDefaults().setInteger("screenOrientation", interfaceOrientation());
        break;
    }
    case A::IncreaseFont: increaseFontButtonPressed(); break;
    case A::DecreaseFont: decreaseFontButtonPressed(); break;
    case A::IdentifyBrowserAs: LaunchChangeUAView(); break;
    case A::Settings: fullSettingsButtonPressed(); break;
    case A::ToggleTabs: tabButtonPressed(); break;
    case A::CloseTab: tabs_->deleteTabId(clickedTabTag_); break;
    case A::CloseAllTabs: clearTabs(); break;
    case A::CloseOtherTabs: tabs_->closeAllBut(clickedTabTag_); break;
    case A::BrowserAction: FSButton::performAction(button.value); break;
    case A::StartupLastPage: tabs_->lauchURLInCurrentTab(History::lastURL().value_or("about:blank")); break;
    case A::StartupLastSession: tabs_->reloadSavedTabs(); break;
    case A::StartupHomePage:
        tabs_->lauchURLInCurrentTab(userDefaults().stringForKey("homePage").value_or("about:blank"));
        break;
    case A::StartupBlankPage: break;
    case A::RateApp: RateApp::rateIt(); break;
    case A::DontAskToRate: RateApp::setDontAsk(); break;
    case A::ShareFacebook: shareLinkFacebook(); break;
    case A::ShareTwitter: launchTwitterDialog(); break;
    case A::ShareEmail: shareLinkEmail(); break;
    case A::ShareSMS: sendSMS(); break;
    }
    if (tag == kTabSheet) clickedTabTag_ = 0;
    if (tag == kStartupSheet) didLoadOnStartup_ = true;
}

}  // namespace quiven
