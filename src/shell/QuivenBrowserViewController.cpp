#include "shell/QuivenBrowserViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "settings/SearchEngine.h"
#include "settings/SearchEngineSettingsView.h"
#include "sharing/core/Share.h"
#include "shell/BetterUIViewController.h"
#include "shell/BrowserPage.h"
#include "shell/BrowserSettingsHost.h"
#include "shell/SavedPagesBrowserHost.h"
#include "shell/ScreenMirroring.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/FSButton.h"
#include "shell/FsSearchViewController.h"
#include "shell/TabBarViewController.h"
#include "shell/WebViewController.h"

namespace quiven {

namespace {

constexpr double kTabStripHeight = MainLayout::kTabStripHeight;
constexpr double kBottomBarHeight = MainLayout::kBottomBarHeight;
// The desktop has no status bar: showing it takes no room, and the window is the whole screen.
constexpr double kStatusBarHeight = 0;

// The main view lays the screen out again whenever its size changes.
class MainView : public View {
public:
    using View::View;
    std::function<void()> resized;
    void layoutSubviews() override {
        if (resized) resized();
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
    return fileURL(std::filesystem::absolute(Paths::resource(kFirstStartPage)).string());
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
    NotificationCenter::defaultCenter().removeObserver(this, kDownloadStarted);
    NotificationCenter::defaultCenter().addObserver(this, kDownloadStarted, [this](const Notification& n) {
        // Only a download the person started in the tab they look at; a background tab's or a script's is listed
        // without taking the screen.
        if (!n.userInfo["UserStarted"].toBool()) return;
        std::int64_t id = n.userInfo["objID"].toInteger();
        // Not from inside the engine's answer about the response.
        MainQueue::after(0, [this, id] {
            BrowserPage* current = tabs_->getCurrentTab();
            if (current && current == tabs_->pageWithID(id)) showStartedDownload();
        }, this);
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

void QuivenBrowserViewController::viewDidAppear(bool) {
    if (tabs_) tabs_->currentTabShown();
}

// ---- Layout ---------------------------------------------------------------------------------------------------------

int QuivenBrowserViewController::interfaceOrientation() const {
    if (!isViewLoaded()) return 1;
    // Once laid out, the layout's: a locked rotation keeps it whatever shape the window takes.
    return laidOutOrientation_ != 0 ? laidOutOrientation_ : orientationToLayOut();
}

int QuivenBrowserViewController::windowOrientation() const {
    Rect bounds = const_cast<QuivenBrowserViewController*>(this)->view()->bounds();
    return bounds.width > bounds.height ? 3 : 1;
}

// The window's shape, unless the screens' rotation policy refuses it: then the layout keeps its orientation (the
// first layout takes the locked one).
int QuivenBrowserViewController::orientationToLayOut() const {
    int wanted = windowOrientation();
    if (BetterUIViewController::rotationAllowed(wanted)) return wanted;
    if (laidOutOrientation_ != 0) return laidOutOrientation_;
    const std::int64_t candidates[] = {userDefaults().integerForKey("screenOrientation"), 1, 3};
    for (std::int64_t candidate : candidates)
        if (candidate >= 1 && candidate <= 4 && BetterUIViewController::rotationAllowed(static_cast<int>(candidate)))
            return static_cast<int>(candidate);
    return wanted;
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
    updatePageEndRoom();
}

// While a floating button shows over the page, the page's end scrolls clear of it.
void QuivenBrowserViewController::updatePageEndRoom() {
    BrowserPage* page = tabs_ ? tabs_->getCurrentTab() : nullptr;
    if (!page) return;
    bool shown = std::any_of(fullScreenButtons_.begin(), fullScreenButtons_.end(), [](const auto& button) {
        return button && !button->isHidden() && button->alpha() >= 0.01;
    });
    page->setEndRoom(shown ? MainLayout::kFloatingButtonsRoom : 0);
}

// A window that changes between wider and higher turns as a device does; any other change of size lays out again.
void QuivenBrowserViewController::viewResized() {
    if (!topBar_) return;
    int orientation = orientationToLayOut();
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
    // The settings button does what the tablet's does.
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

// What is being typed in the top bar belongs to the tab it was typed in: it goes with that tab (a second start's tab
// or a page's new tab becoming current must not take it, nor its Return) and comes back with it.
void QuivenBrowserViewController::currentTabWillChange() {
    if (auto typed = topBar_->takeTypedText()) {
        tabs_->keepTypedText(std::move(*typed));
        return;
    }
    // The full-screen address and search screens type for the current tab too: their text goes with it.
    auto* screen = dynamic_cast<FsFieldViewController*>(modalViewController().get());
    if (!screen || !screen->addressBar()->isEditing()) return;
    tabs_->keepTypedText({dynamic_cast<FsSearchViewController*>(screen) != nullptr, screen->addressBar()->text()});
    dismissModalViewControllerAnimated(false);
}

void QuivenBrowserViewController::currentTabChanged() {
    updateWebViewControls();
    updatePageEndRoom();
    BrowserPage* page = tabs_->getCurrentTab();
    if (keyboardDisplayed_ && !(page && page->isFormFieldFocused())) webViewKeyboardWillHide();
    // No mark of the tab before: the new page's own comes with its answer.
    hideScrollMark();
    currentPageDidEndScrolling();
    // The external screen shows the current tab (from the first tab of a start on).
    if (userDefaults().boolForKey("enableVgaOut")) settingsHost_->setupVGA();
    // (In full screen the bar is away: the text stays with its tab until the tab shows with the bar.)
    if (!fullScreen_)
        if (auto typed = tabs_->takeTypedText()) topBar_->resumeTyping(*typed);
}

void QuivenBrowserViewController::updateWindowTitle() {
    Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) return;
    BrowserPage* page = tabs_->getCurrentTab();
    std::string title = page && !locked_ ? page->getTitle() : std::string();
    window->setTitle(title.empty() ? "Quiven" : title);
}

void QuivenBrowserViewController::setLocked(bool locked) {
    const bool unlocked = locked_ && !locked;
    locked_ = locked;
    updateWindowTitle();
    ScreenMirroring::shared().setBlanked(locked);
    // A page's alert behind the lock would take the keyboard from it: the alert waits until the lock goes.
    WebView::setScriptDialogsHeld(locked);
    // Nothing of a page shows before the code is right: the browser's alerts (a failure, a certificate question)
    // and a login asked for wait too, and show once it opens, on top.
    if (unlocked)
        if (auto login = std::exchange(heldChallenge_, std::nullopt); login && screens_.challenge)
            present(screens_.challenge(*login));
    AlertView::setHeld(locked);
    // The lock screen allows only its own orientation: the window may have taken another shape meanwhile.
    if (unlocked && isViewLoaded()) viewResized();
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
    } else {
        presentBookmarkForm(name, address);
    }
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
    if (auto typed = tabs_->takeTypedText()) topBar_->resumeTyping(*typed);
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
    updatePageEndRoom();
}

void QuivenBrowserViewController::resetStatusBar() {
    if (userDefaults().boolForKey("enableStatusBarRegularScreen") && !fullScreen_) reDraw();
}

}  // namespace quiven
