// Gestures, long presses and the action sheets they open.
#include "shell/QuivenBrowserViewController.h"

#include <algorithm>

#include "common/Device.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "shell/AdjustBrightnessViewController.h"
#include "shell/BookmarkBarViewController.h"
#include "shell/BrowserPage.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/FSButton.h"
#include "shell/GestureRecognizer.h"
#include "shell/RateApp.h"
#include "shell/SaveUIImage.h"
#include "store/History.h"

namespace quiven {

// ---- Gestures and long presses -------------------------------------------------------------------------------

namespace {
// Links a gesture kind to the settings key holding its chosen action and the image flashed when it
// fires.
struct GestureKind {
    long kind;
    const char* key;
    const char* image;
};
// Only the kinds listed here are recognised; kinds 7 and 8, for example, have no entry, so lookups
// return null.
constexpr GestureKind kGestureKinds[] = {
    {2, "MT1_Type", "DSL.png"}, {3, "MT2_Type", "DSR.png"},  {4, "MT3_Type", "DSU.png"},
    {5, "MT4_Type", "DSD.png"}, {6, "MT5_Type", "DTT.png"},  {9, "MT6_Type", "DTTS.png"},
    {10, "MT7_Type", "DTMS.png"}, {11, "MT8_Type", "DTBS.png"},
};
// Linear search over the eight entries; returns null for an unknown kind.
const GestureKind* gestureKind(long kind) {
    for (const auto& k : kGestureKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}
}  // namespace

// An unknown kind gives an empty key; gestureImageName below does the same for images.
std::string QuivenBrowserViewController::gestureSettingKey(long kind) {
    const GestureKind* k = gestureKind(kind);
    return k ? k->key : "";
}

std::string QuivenBrowserViewController::gestureImageName(long kind) {
    const GestureKind* k = gestureKind(kind);
    return k ? k->image : "";
}

// Gestures are refused while any modal, address-bar edit, popover, visible sheet or alert, or form
// keyboard is active.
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
    // Missing entries read as 0, so a notification without "count" falls through to the long-press
    // handling below.
    long count = static_cast<long>(number("count"));
    if (count == 2) {
        handleTwoFingerGesture(static_cast<long>(number("type")));
        return;
    }
    // A three-finger gesture is handled as kind 6, which uses the MT5_Type setting and the DTT.png
    // image.
    if (count == 3) {
        handleTwoFingerGesture(6);
        return;
    }
    long tag = static_cast<long>(number("viewTag"));
    double winX = number("winX"), winY = number("winY");
    // View tags 10000–19999 mark tabs, 20000 and up mark bookmark-bar buttons, and anything lower
    // is the page.
    if (tag >= 10000 && tag <= 19999) {
        clickedTabTag_ = tag;
        Point p = Gesture::pointForOrientation(static_cast<int>(winX), static_cast<int>(winY));
        std::optional<Rect> from;
        // On a tablet outside full screen, the tab sheet pops over from a 2×2 rect at the press
        // point; otherwise it shows in the view.
        if (Device::isIpad() && !fullScreen_) from = Rect{p.x, p.y, 2, 2};
        showSheet(tabSheet(), from, true);
        answeredHold();
    } else if (tag >= 20000) {
        // The bar takes the lift that ends the hold itself, whether it comes from a mouse or a finger.
        if (auto bar = topBar_ ? topBar_->bookmarkBarController() : nullptr) bar->bookmarkButtonLongPressed(tag);
    } else {
        // A hold on the page is no click, whatever the page answers about the point: its release must not reach
        // the page, and the answer may come after it (a busy page).
        answeredHold();
        UpdateActionSheetForLongPress(number("x"), number("y"), winX, winY);
    }
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::handleTwoFingerGesture(long kind) {
    const GestureKind* k = gestureKind(kind);
    if (!k) return;
    // Kind 9, for example, reads the integer under "MT6_Type". Action 0 means none and shows no
    // flash, though it is still passed to performAction.
    long long action = userDefaults().integerForKey(k->key);
    if (action != 0)
        if (auto image = Image::imageNamed(k->image)) displaySwipeView(image);
    FSButton::performAction(action);
}

void QuivenBrowserViewController::handleShakeGesture() {
    // Unlike the two-finger path, the action runs before the flash is shown.
    long long action = userDefaults().integerForKey("SHAKE");
    FSButton::performAction(action);
    if (action != 0)
        if (auto image = Image::imageNamed("shake.png")) displaySwipeView(image);
}

void QuivenBrowserViewController::displaySwipeView(std::shared_ptr<Image> image) {
    if (!isViewLoaded() || !image) return;
    // Only one flash shows at a time; a new gesture removes the old image at once.
    if (swipeView_) swipeView_->removeFromSuperview();
    Size size = image->size();
    Rect bounds = view()->bounds();
    auto flash = std::make_shared<ImageView>(
        Rect{(bounds.width - size.width) / 2, (bounds.height - size.height) / 2, size.width, size.height}, image);
    flash->setAlpha(0.8);
    view()->addSubview(flash);
    swipeView_ = flash;
    // The timers hold the image weakly, so an image already replaced or removed is not kept alive
    // or touched.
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
        // The member is cleared only if it still points at this image, so a newer flash is not
        // dropped.
        if (swipeView_ == v) swipeView_.reset();
    }, this);
}

bool QuivenBrowserViewController::UpdateActionSheetForLongPress(double x, double y, double winX, double winY) {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return false;
    double scale = page->getPageScale();
    // Page coordinates are scaled before the query and truncated: x 100 at scale 1.5 asks for
    // point 150.
    auto px = static_cast<long long>(x * scale), py = static_cast<long long>(y * scale);
    // The answer is asynchronous, so it is ignored if the controller's view has been released by
    // then.
    std::weak_ptr<View> alive = view();
    page->getLinkOrImage(px, py, [this, alive, winX, winY](std::optional<std::string> found) {
        // An empty or missing answer means no link or image was under the press, and no sheet
        // opens.
        if (alive.expired() || !found || found->empty()) return;
        // The answer comes a moment later: the screen may have moved on meanwhile.
        if (!gesturesAllowed()) return;
        LongPressData data = parseLongPressString(*found);
        auto model = longPressSheet(data, !Device::isIpad());
        if (!model) return;
        // The parsed data is kept until a sheet button is handled, because performSheetButton
        // reads the link, image and script from it.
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
    // True means only that the query was sent; whether a sheet appears is decided in the callback.
    return true;
}

void QuivenBrowserViewController::answeredHold() {
    // A hold made with the mouse: its release must not also click what lies under it.
    if (Window* window = isViewLoaded() ? view()->window() : nullptr) window->swallowPointerRelease();
}

std::shared_ptr<ActionSheet> QuivenBrowserViewController::showSheet(const SheetModel& model, std::optional<Rect> from,
                                                                    bool animated, View* in) {
    // Each SheetModel is paired with its sheet pointer in sheetModels_, so clicks can be mapped
    // back to actions. The pair is removed in didDismissWithButtonIndex.
    auto sheet = std::make_shared<ActionSheet>(model.title, this, "", "");
    for (const auto& button : model.buttons) sheet->addButtonWithTitle(button.title);
    sheet->setCancelButtonIndex(model.cancelIndex);
    sheet->setTag(model.tag);
    sheetModels_.emplace_back(sheet.get(), model);
    if (from) {
        // At most one popped-over sheet exists at a time; an earlier one is dismissed through its
        // cancel button before the new one takes popUpSheet_.
        if (popUpSheet_) popUpSheet_->dismissWithClickedButtonIndex(popUpSheet_->cancelButtonIndex(), true);
        popUpSheet_ = sheet;
        sheet->showFromRect(*from, in ? in : view().get(), animated);
    } else {
        sheet->showInView(view().get());
    }
    return sheet;
}

void QuivenBrowserViewController::clickedButtonAtIndex(ActionSheet& sheet, long index) {
    // A sheet with no recorded model still clears the long-press data and any other popped-over
    // sheet.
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
    // Cleared after the action runs, so a synchronous action still sees the long-press data but a
    // deferred settings action does not.
    longPressData_.reset();
    if (popUpSheet_) {
        // Moving out clears popUpSheet_ in every case; only a different popped-over sheet is
        // dismissed, since the clicked one is already closing.
        auto sheetShown = std::move(popUpSheet_);
        if (sheetShown.get() != &sheet) sheetShown->dismissWithClickedButtonIndex(sheetShown->cancelButtonIndex(), true);
    }
}

void QuivenBrowserViewController::didDismissWithButtonIndex(ActionSheet& sheet, long) {
    // Drops the model pairing for this sheet; after this, a click on the same sheet pointer finds
    // no model.
    std::erase_if(sheetModels_, [&](auto& e) { return e.first == &sheet; });
    if (popUpSheet_.get() == &sheet) popUpSheet_.reset();
}

void QuivenBrowserViewController::performSheetButton(const SheetButton& button, long tag) {
    using A = SheetAction;
    // Without long-press data, every field is empty, so the link, image and script actions below
    // do nothing.
    LongPressData data = longPressData_.value_or(LongPressData{});
    // Copying skips empty text, so the pasteboard keeps its previous contents.
    auto copy = [](const std::string& text) {
        if (!text.empty()) Pasteboard::generalPasteboard().setString(text);
    };
    // Starts the download with an empty first argument and shows the started-download notice; an
    // empty URL does neither.
    auto download = [this](const std::string& url) {
        if (url.empty()) return;
        FileDownload::createAndStartFileDownload("", url);
        showStartedDownload();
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
        // Locking stores the current orientation; unlocking re-lays out the view for the window's
        // current shape.
        bool lock = !userDefaults().boolForKey("orientationLock");
        userDefaults().setBool("orientationLock", lock);
        if (lock)
            userDefaults().setInteger("screenOrientation", interfaceOrientation());
        else
            viewResized();  // the layout turns to the window's shape now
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
    // Falls back to about:blank when no last URL or home page is stored.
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
    // Any button of the startup sheet, including blank page, marks startup loading as done.
    if (tag == kStartupSheet) didLoadOnStartup_ = true;
}

}  // namespace quiven
