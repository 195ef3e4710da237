// The browser actions, sharing the page and the quick-scroll pad.
#include "shell/QuivenBrowserViewController.h"

#include "common/BaseURL.h"
#include "common/Device.h"
#include "common/ServiceAddress.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/HandOffAlert.h"
#include "platform/ui/ImageView.h"
#include "settings/ActionMenuSettingsViewController.h"
#include "settings/FontSetting.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/services/readlater/ShareInstapaper.h"
#include "sharing/services/microblog/MicroblogSettings.h"
#include "sharing/services/microblog/TwitterViewController.h"
#include "shell/BrowserPage.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/FSButton.h"
#include "shell/PageScripts.h"
#include "shell/PageSharing.h"
#include "store/ui/AddURLViewController.h"
#include "store/ui/BookmarkViewController.h"

namespace quiven {

namespace {

// The job name the desktop's print dialog shows.
constexpr const char* kPrintJobName = "Quiven Web Browser";

}  // namespace

// ---- Browser actions ------------------------------------------------------------------------------------------------

Rect QuivenBrowserViewController::popoverAnchor(Rect regular, long long action) const {
    // Outside full screen the regular rect is returned unchanged. In full screen, the seven stored
    // settings fs1_ButtonType to fs7_ButtonType are checked in order, and the frame of the first
    // button whose stored type equals action is used. For example, with action 5 and
    // fs3_ButtonType set to 5, the anchor is fullScreenButtons_[2]'s frame. The loop reads indexes
    // 0 to 6, so fullScreenButtons_ must hold at least seven buttons. If no setting matches, the
    // regular rect is used.
    if (!fullScreen_) return regular;
    for (int i = 0; i < 7; ++i)
        if (userDefaults().integerForKey("fs" + std::to_string(i + 1) + "_ButtonType") == action)
            return fullScreenButtons_[i]->frame();
    return regular;
}

// The installed bookmarks hook is only asked while nothing is cached. If the hook is absent or
// returns null, the built-in list is made instead. Later presses reuse the same controller.
void QuivenBrowserViewController::bookmarkButtonPressed() {
    // Made once and kept; the built-in list unless another screen is installed.
    if (!bookmarkController_ && screens_.bookmarks) bookmarkController_ = screens_.bookmarks();
    if (!bookmarkController_)
        bookmarkController_ = std::make_shared<ColoredUINavigationController>(std::make_shared<BookmarkViewController>());
    // On phones the list is presented modally. On tablets it opens in a popover, anchored through
    // popoverAnchor with action 5.
    if (!Device::isIpad()) {
        present(bookmarkController_);
        return;
    }
    // An interfaceOrientation() of 2 or less gives a 900-point-high popover; any other value gives
    // 650.
    Size size = interfaceOrientation() <= 2 ? Size{320, 900} : Size{320, 650};
    createPopOver(bookmarkController_, popoverAnchor({112, 20, 1, 1}, 5), size);
}

void QuivenBrowserViewController::actionButtonPressed() {
    // The stored menu items are ints and are widened to long long for actionMenuSheet.
    std::vector<long long> items;
    for (int item : ActionMenuSettingsViewController::getActionMenuItems()) items.push_back(item);
    bool tablet = Device::isIpad();
    std::optional<Rect> from;
    // Only tablets outside full screen anchor the sheet to the fixed rect. In every other case
    // `from` stays empty.
    if (tablet && !fullScreen_) from = Rect{160, 20, 1, 1};
    showSheet(actionMenuSheet(items, !tablet), from, true);
    alertOrPopoverOccured();
}

void QuivenBrowserViewController::increaseFontButtonPressed() {
    // The current tab is looked up when the half-second delay ends, not when the button is
    // pressed. A tab switched to in between is the one whose font changes, and with no tab by then
    // nothing happens.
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
    // The font is stored per domain of the current address, so every page on that domain shares
    // the saved size.
    std::string domain = BaseURL::domain(page->currentUrl());
    std::string message = LocalizedString("Font saved for pages using the following path: %@");
    // Only the first "%@" is replaced. A localized text without it is shown as it is, with no
    // domain.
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
    // Nothing happens with no tab or an empty current address. An address the application cannot
    // open brings up the not-opened alert.
    if (!page || page->currentUrl().empty()) return;
    if (!Application::sharedApplication().openURL(page->currentUrl())) showNotOpenedAlert("the page");
}

void QuivenBrowserViewController::addBookMark() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    presentBookmarkForm(page->getTitle(), page->getUrl());
}

void QuivenBrowserViewController::presentBookmarkForm(const std::string& name, const std::string& url) {
    // The add-bookmark hook may return null. The built-in form, wrapped in the coloured navigation
    // bar, is then used.
    std::shared_ptr<ViewController> form = screens_.addBookmark ? screens_.addBookmark(name, url) : nullptr;
    if (!form)
        form = std::make_shared<ColoredUINavigationController>(std::make_shared<AddURLViewController>(name, 0, url, 0, 0));
    present(std::move(form));
}

void QuivenBrowserViewController::instapaperFormat() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    // The address is the configured Instapaper host (or its default) with the path /text and the
    // page's address URL-encoded as the u parameter.
    std::string text = ShareServiceURL(Share::serviceSetting(ShareInstapaper::kHostSetting, ShareInstapaper::kHostDefault),
                                       "/text?u=" + BaseURL::urlEncodeValue(page->getUrl()));
    // The page navigates itself through script, so the text view loads in the current tab.
    page->runScript("window.location = " + PageScripts::literal(text) + ";");
}

void QuivenBrowserViewController::readability() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->readability();
}

void QuivenBrowserViewController::autoScroll() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->autoScroll();
}

void QuivenBrowserViewController::showHideScrollbar() {
    // The stored scrollbar flag is flipped before the redraw, so reDraw sees the new value.
    userDefaults().setBool(kSTR_SHOWSCROLLBAR, !userDefaults().boolForKey(kSTR_SHOWSCROLLBAR));
    reDraw();
    // The marker is placed again because the pad may have just become visible.
    currentPageDidEndScrolling();
}

void QuivenBrowserViewController::printPage() {
    BrowserPage* page = tabs_->getCurrentTab();
    if (!page) return;
    page->print(PrintJob{kPrintJobName, printFile_}, [](bool completed, const std::optional<Error>& error) {
        // Only a failed job that carries an error is logged; an unfinished job without an error is
        // silent.
        if (!completed && error) Logf("Printing could not complete because of error: %s", error->description.c_str());
    });
}

// ---- Sharing the page ----------------------------------------------------------------------------------------------

namespace {
// Takes the address the page currently shows and its title. With no tab it returns nullopt, so
// each share action below does nothing without a tab.
std::optional<SharedPage> sharedPage(BrowserPage* page) {
    if (!page) return std::nullopt;
    return SharedPage{page->currentUrl(), page->getTitle()};
}
}  // namespace

void QuivenBrowserViewController::shareLinkMenu() {
    // canSendText is passed so the sheet can reflect whether text messages can be sent. Before the
    // view loads, nothing is shown.
    if (isViewLoaded()) showSheet(PageSharing::shareLinkSheet(PageSharing::canSendText()), std::nullopt, true);
}

void QuivenBrowserViewController::shareLinkEmail() {
    auto page = sharedPage(tabs_->getCurrentTab());
    if (!page) return;
    auto failed = [] { showNoMailProgramAlert("the page's address"); };
    // The same alert runs as the mailer's failure callback and when mailCurrentUrl reports false,
    // so the user sees it in both cases.
    if (!PageSharing::mailCurrentUrl(*page, failed)) failed();
}

void QuivenBrowserViewController::sendSMS() {
    // The send capability is checked before the page is looked up, so nothing happens on devices
    // that cannot send text.
    if (!PageSharing::canSendText()) return;
    if (auto page = sharedPage(tabs_->getCurrentTab())) PageSharing::sendSMS(*page);
}

void QuivenBrowserViewController::launchTwitterDialog() {
    auto page = sharedPage(tabs_->getCurrentTab());
    if (!page) return;
    // Nothing to write a post for while the service has no address.
    if (auto setting = MicroblogSettings::unsetAddressSetting()) {
        std::make_shared<AlertView>(kUnsetAddressTitle, unsetAddressMessage("Twitter", *setting), nullptr, "OK")->show();
        return;
    }
    // The composer under the browser's own bar colours; it signs in and posts by itself. A sheet on tablets.
    auto composer = std::make_shared<ColoredUINavigationController>(
        std::make_shared<TwitterViewController>(page->url, page->title));
    if (Device::isIpad()) composer->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(std::move(composer));
}

void QuivenBrowserViewController::shareLinkFacebook() {
    // The service is chosen by its name string. Each of these names must be one that
    // PageSharing::shareWith recognises.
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
    // scrollPageUp takes the direction: true scrolls a page up, and false (below) a page down.
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollPageUp(true);
}

void QuivenBrowserViewController::scrollPageDownButtonPressed() {
    if (BrowserPage* page = tabs_->getCurrentTab()) page->scrollPageUp(false);
}

void QuivenBrowserViewController::currentScrollHeight(std::function<void(double)> done) {
    // With no tab, done is never called, so callers must not wait on it.
    if (BrowserPage* page = tabs_->getCurrentTab()) page->currentScrollHeight(std::move(done));
}

void QuivenBrowserViewController::hideScrollMark() {
    // Only hides the marker, and only when the pad and its image exist. The next end of scrolling
    // can show it again.
    if (scrollPad_ && scrollPad_->currentPositionImage()) scrollPad_->currentPositionImage()->setHidden(true);
}

// The marker follows the page once it comes to rest (and when another page comes to the front).
void QuivenBrowserViewController::currentPageDidEndScrolling() {
    // Nothing is measured while the pad is absent or hidden.
    if (!scrollPad_ || scrollPad_->view()->isHidden()) return;
    // The height arrives through a callback, possibly later. Only a weak pointer is captured, so a
    // controller destroyed meanwhile is simply skipped. The static cast relies on weak_from_this
    // referring to this controller.
    std::weak_ptr<ViewController> weak = weak_from_this();
    currentScrollHeight([weak](double fraction) {
        auto self = std::static_pointer_cast<QuivenBrowserViewController>(weak.lock());
        if (self && self->scrollPad_) self->scrollPad_->updateScrollPosition(fraction);
    });
}

}  // namespace quiven
