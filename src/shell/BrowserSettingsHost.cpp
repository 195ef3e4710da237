/*
 * Carries out the settings pages' requests against the main browser view, the app delegate and the
 * sharing and cloud layers, and opens the settings screens from the main view. The constructor
 * registers the object as the shared settings host and listens for "RemovePopOver"; the destructor
 * undoes both. The one popover it holds (the user-agent chooser on tablets) is replaced rather
 * than stacked, and is dismissed on that notification or on destruction. Most other methods
 * forward a single call, guarding on views that are not loaded or on a missing app delegate.
 */
#include "shell/BrowserSettingsHost.h"

#include "common/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Popover.h"
#include "platform/web/WebContext.h"
#include "settings/BrowserUserAgentSettings.h"
#include "settings/QuivenBrowserSettingsViewController.h"
#include "settings/ThirdPartyLoginSettings.h"
#include "shell/CloudUploads.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/CustomScrollerViewController.h"
#include "shell/FSButton.h"
#include "shell/HelperFunctions.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/ScreenMirroring.h"
#include "shell/Passcode.h"
#include "shell/PasswordFieldViewController.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/QuivenBrowserViewController.h"
#include "shell/RateApp.h"
#include "shell/TopBarViewController.h"
#include "shell/WebViewController.h"
#include "sharing/core/Share.h"
#include "sharing/core/SharerRegistry.h"
#include "store/ui/BookmarkFolderSelectionView.h"

namespace quiven {

// Account pages are installed at construction, before any settings page can ask for them. The
// observer lambda captures this, so the destructor's removeObserver must run before the object
// goes away.
BrowserSettingsHost::BrowserSettingsHost(QuivenBrowserViewController& main) : main_(main) {
    SettingsHost::setShared(this);
    ThirdPartyLoginSettings::installAccountPages();
    // Dismissing and then releasing the popover lets a settings page close the chooser by posting
    // the notification; with no popover open, only the reset runs.
    NotificationCenter::defaultCenter().addObserver(this, "RemovePopOver", [this](const Notification&) {
        if (popover_) popover_->dismissPopoverAnimated(true);
        popover_.reset();
    });
}

BrowserSettingsHost::~BrowserSettingsHost() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // Another host may have been set since this one; the shared pointer is cleared only while it
    // still points here, so a newer host is left in place.
    if (&SettingsHost::shared() == this) SettingsHost::setShared(nullptr);
    // Unanimated, because the host and its popover are going away now.
    if (popover_) popover_->dismissPopoverAnimated(false);
}

void BrowserSettingsHost::fullSettingsButtonPressed() {
    std::shared_ptr<ViewController> root;
    // The tablet and phone settings roots are separate classes; either one is wrapped in the
    // themed navigation controller and shown modally.
    if (Device::isIpad())
        root = std::make_shared<QuivenBrowserSettingsViewControllerIpad>();
    else
        root = std::make_shared<QuivenBrowserSettingsViewController>();
    main_.presentModalViewController(std::make_shared<ColoredUINavigationController>(root), true);
}

void BrowserSettingsHost::LaunchChangeUAView() {
    auto chooser = std::make_shared<BrowserUserAgentSettings>();
    chooser->setQuickView(true);
    auto nav = std::make_shared<ColoredUINavigationController>(chooser);
    auto topBar = main_.topBarViewController();
    // Without a top bar or a settings button there is nothing to anchor a popover to, so a tablet
    // falls back to the modal path as well.
    std::shared_ptr<Button> anchor = topBar ? topBar->settingsButton() : nullptr;
    if (!Device::isIpad() || !anchor) {
        main_.presentModalViewController(nav, true);
        return;
    }
    // A chooser still open is dismissed first, so popover_ always holds the only popover this host
    // has on screen.
    if (popover_) popover_->dismissPopoverAnimated(false);
    popover_ = std::make_shared<Popover>(nav);
    popover_->setPopoverContentSize({320, 550});
    // The anchor is the button's frame shifted 2 points left and 19 up, in the top bar view's
    // coordinates.
    popover_->presentPopoverFromRect(anchor->frame().offsetBy(-2, -19), topBar->view().get(), true);
}

void BrowserSettingsHost::reDraw() { main_.reDraw(); }

void BrowserSettingsHost::willRotateToInterfaceOrientation(int orientation, double duration) {
    // Rotations reported by the settings always pass false as the main view's third argument.
    main_.willRotateToInterfaceOrientation(orientation, duration, false);
}

bool BrowserSettingsHost::isPasscodeScreenShown() {
    auto* delegate = QuivenBrowserAppDelegate::sharedDelegate();
    // The passcode screen counts as shown while the delegate holds a password controller; with no
    // delegate the answer is false.
    return delegate && delegate->pwController();
}

void BrowserSettingsHost::changeUAs() { main_.tabController().changeUAs(); }

void BrowserSettingsHost::resetCurrentTab() { main_.tabController().resetCurrentTab(); }

void BrowserSettingsHost::updateSearchBar() {
    // Skipped while the top bar is missing or its view is not loaded, since there is no bar to
    // update.
    if (auto topBar = main_.topBarViewController(); topBar && topBar->isViewLoaded()) topBar->updateSearchBar();
}

std::string BrowserSettingsHost::currentURL() { return main_.currentURL(); }

bool BrowserSettingsHost::supportsTVOut() { return HelperFunctions::supportsTVOut(); }

void BrowserSettingsHost::setupVGA() {
    // Stays empty unless the tab controller is the live one and has a current tab; mirroring then
    // receives an empty weak pointer along with the main view.
    std::weak_ptr<View> tab;
    if (auto* live = dynamic_cast<LiveBrowserTabs*>(&main_.tabController()))
        if (WebViewController* current = live->tabController().getCurrentTab()) tab = current->self();
    ScreenMirroring::shared().setupVGA(tab, main_.view());
}

void BrowserSettingsHost::setMirrorScreen(bool on) { ScreenMirroring::shared().setMirrorScreen(on); }

std::string BrowserSettingsHost::helpMessage() { return HelperFunctions::helpMessage(); }

void BrowserSettingsHost::rateIt() { RateApp::rateIt(); }

std::shared_ptr<View> BrowserSettingsHost::makeWebPageView(const std::string& url) {
    auto* delegate = QuivenBrowserAppDelegate::sharedDelegate();
    if (!delegate || !delegate->webContext()) return nullptr;
    // Null when there is no delegate or web context; otherwise a 320 by 460 page view that is told
    // to load the address before it is returned.
    auto page = WebViewController::create(delegate->webContext()->createWebView(), {0, 0, 320, 460});
    page->launchURL(url);
    return page;
}

std::shared_ptr<ViewController> BrowserSettingsHost::makeBookmarkFolderPicker(int folder,
                                                                              std::function<void(int)> chosen) {
    return std::make_shared<BookmarkFolderSelectionView>(folder, 0, std::move(chosen));
}

}  // namespace quiven

namespace quiven {

WebContext* BrowserSettingsHost::webContext() {
    auto* delegate = QuivenBrowserAppDelegate::sharedDelegate();
    return delegate ? delegate->webContext() : nullptr;
}

std::shared_ptr<ViewController> BrowserSettingsHost::makePasscodeScreen(int mode) {
    // Setting a new passcode starts from an empty stored value; every other mode gets the stored
    // passcode to check against.
    std::string stored = mode == PasswordFieldViewController::Set ? std::string() : Passcode::storedValue();
    return std::make_shared<PasswordFieldViewController>(stored, mode);
}

bool BrowserSettingsHost::cloudIsLinked() { return main_.cloudUploads().isLinked(); }

// Unlinks through the cloud uploads' session object rather than the uploads object itself.
void BrowserSettingsHost::unlinkCloud() { main_.cloudUploads().session()->unlink(); }

void BrowserSettingsHost::presentCloudLogin(std::function<void()> done) { main_.cloudUploads().presentLogin(std::move(done)); }

void BrowserSettingsHost::logOutOfService(const std::string& service) {
    // The cloud service is matched by its fixed name and handled by unlinkCloud, not by the sharer
    // registry; a name that is neither is only logged.
    if (service == "Dropbox")
        unlinkCloud();
    else if (SharerRegistry::isRegistered(service))
        Share::logoutOfService(service);
    else
        Logf("Settings: %s is not available, so there is no login to forget", service.c_str());
}

void BrowserSettingsHost::logOutOfAllServices() {
    // Every registered sharer is logged out first, then the cloud link is removed.
    for (const std::string& name : SharerRegistry::registeredNames()) Share::logoutOfService(name);
    unlinkCloud();
}

std::optional<std::string> BrowserSettingsHost::serviceLoginValue(const std::string& key, const std::string& sharer) {
    // The three login-value methods pass straight through to Share, keyed by key and sharer name;
    // set and remove return Share's result.
    return Share::getAuthValueForKey(key, sharer);
}

bool BrowserSettingsHost::setServiceLoginValue(const std::string& value, const std::string& key,
                                               const std::string& sharer) {
    return Share::setAuthValue(value, key, sharer);
}

bool BrowserSettingsHost::removeServiceLoginValue(const std::string& key, const std::string& sharer) {
    return Share::removeAuthValueForKey(key, sharer);
}

}  // namespace quiven

namespace quiven {

void BrowserSettingsHost::drawFullScreenButtons() {
    // Only when the main view is loaded; before that there are no buttons to draw.
    if (main_.isViewLoaded()) main_.drawFullScreenButtons();
}

void BrowserSettingsHost::updateScrollPadButtons() {
    // Nothing happens when the scroll pad does not exist or its view is not loaded.
    if (auto pad = main_.scrollPad(); pad && pad->isViewLoaded()) pad->updateButtons();
}

std::shared_ptr<Image> BrowserSettingsHost::buttonImage(int action, long long theme) {
    // Images are always asked for at size 30, whatever the caller shows them at.
    return FSButton::getImageWithTheme(action, theme, 30);
}

}  // namespace quiven
