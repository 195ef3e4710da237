// Memory warnings, the Save/Fill bar, popovers, cloud uploads and alerts.
#include "shell/QuivenBrowserViewController.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "shell/BrowserPage.h"
#include "shell/BrowserSettingsHost.h"
#include "shell/CloudUploads.h"
#include "shell/FSButton.h"
#include "shell/WebPageSearchController.h"
#include "shell/HelperFunctions.h"
#include "shell/QuivenBrowserAppDelegate.h"

namespace quiven {

namespace {

// The low-memory banner.
class LowMemoryViewController : public ViewController {
public:
    // Builds a 320×40 dark red banner whose label stretches with its width;
    // displayLowMemoryWarning later sets the banner's real frame.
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

// ---- Memory ---------------------------------------------------------------------------------------------------------

double QuivenBrowserViewController::now() const {
    // Seconds as a double: from the injected clock_ when one is set, otherwise wall-clock seconds
    // since the epoch. lastClearedTabs_ is compared against this value.
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void QuivenBrowserViewController::didReceiveMemoryWarning() {
    // An injected freeMemory_ function takes the place of the system query.
    std::uint64_t free = freeMemory_ ? freeMemory_() : HelperFunctions::memAvailable();
    // The banner depends only on the setting and on having more than 4 tabs. It is checked before
    // the free-memory test, so it can show even when memory is still enough.
    if (userDefaults().boolForKey("enableMemoryAlert") && tabs_->tabCount() > 4) displayLowMemoryWarning();
    if (free >= kEnoughFreeMemory) return;
    double at = now();
    // Throttles clearing to once per 1.5 s. For example, warnings at t=10.0 and t=11.0 clear only
    // once, and the next clear can come after t=11.5.
    if (at - lastClearedTabs_ > 1.5 && userDefaults().boolForKey("enableTabReload")) {
        tabs_->resetLastUsed();
        // Below the very-low threshold, resetLastUsed is called a second time for the same
        // warning.
        if (free < kVeryLowFreeMemory) tabs_->resetLastUsed();
        lastClearedTabs_ = at;
    }
}

void QuivenBrowserViewController::displayLowMemoryWarning() {
    // lowMemoryDisplayed_ stops a second banner from stacking until removeMemWarning clears the
    // flag, and a modal screen suppresses the banner entirely.
    if (modalViewController() || lowMemoryDisplayed_) return;
    // The controller is created once and reused, so its banner view is only re-framed and re-added
    // on later warnings.
    if (!lowMemory_) lowMemory_ = std::make_shared<LowMemoryViewController>();
    auto banner = lowMemory_->view();
    double h = banner->frame().height;
    // On tablets the banner sits on the bottom edge of the web frame. On phones it sits just above
    // the bottom bar, or above the view's bottom edge when there is no bar.
    if (Device::isIpad()) {
        Rect web = getWebFrame();
        banner->setFrame({0, web.y + web.height - h, web.width, h});
    } else {
        Rect bar = bottomBar_ ? bottomBar_->frame() : Rect{0, view()->frame().height, view()->frame().width, 0};
        banner->setFrame({0, bar.y - h, bar.width, h});
    }
    view()->addSubview(banner);
    lowMemoryDisplayed_ = true;
    // The banner goes after 5 s. The block is tied to this, presumably so it is dropped along with
    // the controller.
    MainQueue::after(5, [this] { removeMemWarning(); }, this);
}

void QuivenBrowserViewController::removeMemWarning() {
    // Only touches the view once it is loaded, so asking for it here does not build a new banner.
    if (lowMemory_ && lowMemory_->isViewLoaded()) lowMemory_->view()->removeFromSuperview();
    lowMemoryDisplayed_ = false;
}

// ---- The Save/Fill bar ----------------------------------------------------------------------------------------------

void QuivenBrowserViewController::formFieldFocusChanged(bool focused) {
    // Focus in a form field stands in for the keyboard showing; losing focus stands in for it
    // hiding.
    focused ? webViewKeyboardWillShow() : webViewKeyboardWillHide();
}

// The desktop has no on-screen keyboard to make room for, so the page keeps its place; the bar comes over it.
void QuivenBrowserViewController::webViewKeyboardWillShow() {
    keyboardDisplayed_ = true;
    // The 0.1 s wait lets a quick focus-out/focus-in settle. If the keyboard was hidden meanwhile,
    // the flag is false and no bar is added.
    MainQueue::after(0.1, [this] {
        if (keyboardDisplayed_) addKeyBoard();
    }, this);
}

void QuivenBrowserViewController::webViewKeyboardWillHide() {
    keyboardDisplayed_ = false;
    // Only detaches the bar; the control and its selection stay for the next show.
    if (saveFillBar_) saveFillBar_->removeFromSuperview();
}

void QuivenBrowserViewController::addKeyBoard() {
    // Phone orientations numbered 3 and above are treated as landscape here and get the shorter
    // 34-point bar.
    bool landscapePhone = !Device::isIpad() && interfaceOrientation() >= 3;
    double barHeight = landscapePhone ? 34 : 44;
    // The control and bar are built once; the ValueChanged target calls processSaveFillForm for
    // either segment.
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
    // A floating button counts as showing only when it exists, is not hidden and has alpha above
    // 0.
    bool buttonsShown = std::any_of(fullScreenButtons_.begin(), fullScreenButtons_.end(), [](const auto& b) {
        return b && !b->isHidden() && b->alpha() > 0;
    });
    double bottom = web.y + web.height - (buttonsShown ? MainLayout::kFloatingButtonSize + 4 : 0);
    // The quick-scroll pad stays within reach beside it.
    double width = scrollPad_ && scrollPad_->isViewLoaded() && !scrollPad_->view()->isHidden()
                       ? scrollPad_->view()->frame().x - 2
                       : web.width;
    // Example: a web frame of {0, 64, 320, 500} with no floating buttons gives bottom 564, so a
    // 44-point bar goes at y 520. With a visible scroll pad at x 280, the bar is 278 wide.
    saveFillBar_->setFrame({0, bottom - barHeight, width, barHeight});
    // Added once, then raised on every call, so later subviews do not cover it.
    if (saveFillBar_->superview() != view().get()) view()->addSubview(saveFillBar_);
    view()->bringSubviewToFront(saveFillBar_.get());
}

void QuivenBrowserViewController::processSaveFillForm() {
    if (!saveFillControl_) return;
    BrowserPage* page = tabs_->getCurrentTab();
    // Segment 0 saves the form and segment 1 fills it; with no current tab, nothing is done but
    // the reset.
    long segment = saveFillControl_->selectedSegmentIndex();
    if (page && segment == 0) page->saveForm();
    if (page && segment == 1) page->fillForm(true);
    // After 0.2 s the selection is cleared, so pressing the same segment again fires ValueChanged
    // once more.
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
    // Created lazily on first use; every cloud method below goes through this accessor.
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
    // Drops the leading dot: "a/b.pdf" gives "pdf". A path with no extension passes an empty
    // string to canHandleFile.
    if (!extension.empty()) extension.erase(0, 1);
    if (HelperFunctions::canHandleFile(extension)) {
        tabs_->launchFileInNewTabWithPath(path);
        return true;
    }
    // This alert is made with a null delegate, unlike the tag-16 and rate alerts, which pass this.
    auto alert = std::make_shared<AlertView>(
        LocalizedString("Unrecognized file"),
        "The extention '." + extension + "' is not supported for viewing in the browser", nullptr,
        LocalizedString("Close"));
    alert->setTag(3433);
    alert->show();
    return false;
}

void QuivenBrowserViewController::showNoConnectionAlert(const std::string& message) {
    // Keeps failures from stacking alerts; the flag clears only when a button of the tag-16 alert
    // is pressed.
    if (noConnectionAlertDisplayed_) return;
    noConnectionAlertDisplayed_ = true;
    auto alert = std::make_shared<AlertView>(LocalizedString(kSTR_CANT_COMPLETE_REQUEST), message, this, "OK");
    alert->setTag(16);
    alert->show();
}

void QuivenBrowserViewController::challengeReceived(const Notification& n) {
    if (locked_) {
        // While locked, only the latest challenge is kept; an earlier held one is overwritten.
        heldChallenge_ = n.userInfo;
        LogDebug("A login asked for waits until the lock opens");
        return;
    }
    if (screens_.challenge) present(screens_.challenge(n.userInfo));
}

void QuivenBrowserViewController::viewSource() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (page && screens_.viewSource) present(screens_.viewSource(page));
}

std::shared_ptr<ViewController> QuivenBrowserViewController::makeFindBar(int matches) {
    // The callbacks hold the top bar weakly, so they do nothing once it is gone and do not keep it
    // alive.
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
    // Button titles follow the order of rateSheet().buttons, and clickedButtonAtIndex maps the
    // index back through a fresh rateSheet(), so both calls must list the buttons in the same
    // order.
    auto alert = std::make_shared<AlertView>(model.title, model.message, this, "", titles);
    alert->setTag(model.tag);
    alert->show();
}

void QuivenBrowserViewController::clickedButtonAtIndex(AlertView& alert, long index) {
    if (alert.tag() == 16) noConnectionAlertDisplayed_ = false;
    // Any button of the rate alert is run through the same action path as sheet buttons.
    if (alert.tag() == kRateSheet) performSheetButton(rateSheet().buttonAt(index), kRateSheet);
}

}  // namespace quiven
