#include "shell/TabController.h"

#include <algorithm>

#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"
#include "store/Bookmark.h"

namespace quiven {

namespace {
constexpr double kReleaseDelay = 0.8;
constexpr size_t kMaxFolderTabs = 8;
}  // namespace

TabController::TabController(View& container, WebViewFactory factory, TabControllerDelegate* delegate)
    : container_(container), factory_(std::move(factory)), delegate_(delegate) {
    NotificationCenter::defaultCenter().addObserver(this, kTabViewAction, [this](const Notification& n) {
        if (MainQueue::isMainThread()) tabViewAction(n);
    });
}

TabController::~TabController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    MainQueue::cancelPrevious(this);
    for (auto& tab : tabArray_)
        if (const auto& wv = tab->webViewController()) {
            wv->setHost(nullptr);
            wv->removeFromSuperview();
        }
    tabArray_.clear();
    for (auto& wv : releasing_) wv->setHost(nullptr);
    releasing_.clear();
}

Tab* TabController::currentTab() const {
    if (indexOfCurrentTab_ < 0 || static_cast<size_t>(indexOfCurrentTab_) >= tabArray_.size()) return nullptr;
    return tabArray_[static_cast<size_t>(indexOfCurrentTab_)].get();
}

WebViewController* TabController::getCurrentTab() const {
    Tab* tab = currentTab();
    return tab ? tab->webViewController().get() : nullptr;
}

Tab* TabController::tabOf(const WebViewController* webView) const {
    for (auto& tab : tabArray_)
        if (webView && tab->webViewController().get() == webView) return tab.get();
    return nullptr;
}

void TabController::tabChanged(Tab& tab) {
    if (delegate_) delegate_->tabUpdated(*this, tab);
}

// ---- Creating -------------------------------------------------------------------------------------------------------

double TabController::offscreenX(const Rect& frame) const {
    Rect c = container_.frame();
    return -60 - std::max({c.width, c.height, frame.width});
}

std::shared_ptr<WebViewController> TabController::createWebView(Rect frame, bool allowScrolling) {
    auto webView = WebViewController::create(factory_(), frame);
    webView->setHost(this);
    webView->allowScrolling(allowScrolling);
    container_.addSubview(webView);
    container_.sendSubviewToBack(webView.get());
    return webView;
}

Tab& TabController::add(std::shared_ptr<WebViewController> webView) {
    tabArray_.push_back(std::make_unique<Tab>(std::move(webView)));
    Tab& tab = *tabArray_.back();
    tab.setOnChange([this](Tab& t) { tabChanged(t); });
    if (tabArray_.size() == 1) tab.setSelected(true);
    tab.updateTabViewId(static_cast<long>(tabArray_.size()));
    if (delegate_) delegate_->tabsChanged(*this);
    return tab;
}

Tab& TabController::backgroundTabWithURL(const std::optional<std::string>& url) {
    Rect frame;
    if (WebViewController* current = getCurrentTab())
        frame = current->frame();
    else if (delegate_)
        frame = delegate_->webViewFrameMake();
    if (frame.width <= 0 || frame.height <= 0) frame = container_.bounds();
    bool first = tabArray_.empty();
    if (!first) frame.x = offscreenX(frame);
    auto webView = createWebView(frame, first);
    // A tab behind the current one is parked as well as pushed away: the engine then keeps no window-sized buffers
    // for it in this process, while it still loads and can still be drawn into a thumbnail.
    webView->setParked(!first);
    Tab& tab = add(webView);
    // The title first: a launch refused at once (an address blocked, a host refused) puts the page's title back.
    if (url && *url != kSTR_BLANKURL) {
        tab.setTitle(LocalizedString("Loading..."));
        webView->launchURL(*url);
    }
    return tab;
}

void TabController::newTabWithURL(const std::optional<std::string>& url) {
    backgroundTabWithURL(url);
    switchTab(static_cast<long>(tabArray_.size()) - 1);
}

void TabController::newTabWithRequest(const URLRequest& request) {
    Tab& tab = backgroundTabWithURL(std::nullopt);
    auto webView = tab.webViewController();
    webView->webView().loadRequest(request);
    switchTab(static_cast<long>(tabArray_.size()) - 1);
    if (!request.url.empty()) webView->setCurrentUrl(request.url);
    setLoading();
}

void TabController::lauchURLInCurrentTab(const std::string& text) {
    WebViewController* webView = getCurrentTab();
    if (!webView) return;
    // An empty address (Return in an empty field) asks for nothing: the page and the saved tab list stay.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    if (!startsWith(text, "javascript:")) setLoading();
    webView->launchURL(text);
}

void TabController::lauchSavedPageInCurrentTab(long long savedPageID) {
    if (WebViewController* webView = getCurrentTab()) webView->loadSavedPage(savedPageID);
}

void TabController::launchFileInNewTabWithPath(const std::string& path) {
    newTabWithURL(std::string(kSTR_BLANKURL));
    if (WebViewController* webView = getCurrentTab()) webView->loadFileRequest(path);
}

// ---- Switching ------------------------------------------------------------------------------------------------------

void TabController::switchTab(long index) {
    if (tabArray_.empty()) return;
    if (index < 0 || static_cast<size_t>(index) >= tabArray_.size()) index = static_cast<long>(tabArray_.size()) - 1;
    if (index == indexOfCurrentTab_) return;
    if (delegate_) delegate_->currentTabWillChange(*this);
    Tab* old = currentTab();
    std::shared_ptr<WebViewController> oldView = old ? old->webViewController() : nullptr;
    Rect frame = oldView ? oldView->frame() : (delegate_ ? delegate_->webViewFrameMake() : Rect{});
    if (frame.width <= 0 || frame.height <= 0) frame = container_.bounds();
    if (oldView) frame.x = oldView->frame().x < 0 ? 0 : oldView->frame().x;
    if (old) old->setSelected(false);
    indexOfCurrentTab_ = index;
    Tab& tab = *tabArray_[static_cast<size_t>(index)];
    if (tab.needToReload() || !tab.webViewController()) {
        auto webView = createWebView(frame, true);
        webView->launchTabAddress(tab.prevUrl());
        tab.setWebViewController(webView);
        tab.setNeedToReload(false);
    }
    auto newView = tab.webViewController();
    tab.updateLastUsed();
    tab.setSelected(true);
    newView->setFrame(frame);
    newView->setFullScreen(delegate_ && delegate_->isFullScreen());
    newView->setParked(false);
    if (oldView && oldView != newView) {
        Rect away = oldView->frame();
        away.x = offscreenX(away);
        oldView->setFrame(away);
        oldView->setParked(true);
        oldView->allowScrolling(false);
        oldView->putAwayAlerts();
    }
    newView->allowScrolling(true);
    // The engine draws a view again by itself when it is shown: no nudge of the page, which would move it down a
    // point at every switch and hold the tab's first picture back until the page has scrolled.
    if (delegate_) delegate_->currentTabChanged(*this);
    // What went wrong, or what the page asked, while the tab was out of sight is told now that it shows.
    newView->tellHeldFailure();
    scheduleSave();
    for (const auto& view : std::vector<std::shared_ptr<View>>(container_.subviews()))
        if (view->tag() == 101 && view != newView) container_.sendSubviewToBack(view.get());
}

void TabController::nextTab() {
    if (tabArray_.empty()) return;
    long next = indexOfCurrentTab_ + 1;
    if (static_cast<size_t>(next) >= tabArray_.size()) next = 0;
    switchTab(next);
}

void TabController::prevTab() {
    if (tabArray_.empty()) return;
    long prev = indexOfCurrentTab_ == 0 ? static_cast<long>(tabArray_.size()) - 1 : indexOfCurrentTab_ - 1;
    switchTab(prev);
}

// ---- Closing --------------------------------------------------------------------------------------------------------

void TabController::releaseWebView(std::shared_ptr<WebViewController> webView) {
    // The web view lives a little longer, so that its last callbacks still find it.
    releasing_.push_back(webView);
    const WebViewController* raw = webView.get();
    MainQueue::after(kReleaseDelay, [this, raw] {
        auto it = std::find_if(releasing_.begin(), releasing_.end(), [raw](auto& w) { return w.get() == raw; });
        if (it == releasing_.end()) return;
        (*it)->setHost(nullptr);
        releasing_.erase(it);
    }, this);
}

void TabController::closeWebView(const std::shared_ptr<WebViewController>& webView) {
    webView->setIsClosing(true);
    webView->webView().stopLoading();
    webView->removeFromSuperview();
    webView->BetterWebView::launchURL(std::string(kSTR_BLANKURL));
    releaseWebView(webView);
}

void TabController::renumber() {
    for (size_t i = 0; i < tabArray_.size(); ++i) tabArray_[i]->updateTabViewId(static_cast<long>(i) + 1);
}

void TabController::deleteTab(long index) {
    if (index < 0 || static_cast<size_t>(index) >= tabArray_.size()) return;
    std::shared_ptr<WebViewController> webView = tabArray_[static_cast<size_t>(index)]->webViewController();
    if (webView) webView->webView().stopLoading();
    if (tabArray_.size() == 1) newTabWithURL(std::string(kSTR_BLANKURL));
    if (index == indexOfCurrentTab_) switchTab(index == 0 ? 1 : index - 1);
    if (webView) {
        webView->removeFromSuperview();
        webView->loadBlank();
        releaseWebView(webView);
    }
    if (index < indexOfCurrentTab_) --indexOfCurrentTab_;
    tabArray_.erase(tabArray_.begin() + index);
    renumber();
    scheduleSave();
    if (delegate_) {
        delegate_->tabsChanged(*this);
        delegate_->stopNetworkIndicatorIfNeeded();
    }
}

void TabController::deleteCurrentTab() { deleteTab(indexOfCurrentTab_); }

void TabController::deleteTabId(long tag) {
    long index = tag - 10001;
    if (index >= 0 && static_cast<size_t>(index) < tabArray_.size()) deleteTab(index);
}

void TabController::closeAllBut(long tag) {
    long index = tag - 10001;
    if (index < 0 || static_cast<size_t>(index) >= tabArray_.size()) return;
    for (long i = static_cast<long>(tabArray_.size()) - 1; i > index; --i) deleteTab(i);
    for (long i = index - 1; i >= 0; --i) deleteTab(i);
}

void TabController::clearTabs() {
    while (tabArray_.size() > 1) deleteTab(0);
    deleteTab(0);
}

void TabController::moveTab(long from, long to) {
    long n = static_cast<long>(tabArray_.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    Logf("current index : %ld", indexOfCurrentTab_);
    auto tab = std::move(tabArray_[static_cast<size_t>(from)]);
    tabArray_.erase(tabArray_.begin() + from);
    tabArray_.insert(tabArray_.begin() + to, std::move(tab));
    long& c = indexOfCurrentTab_;
    if (from == c)
        c = to;
    else if (to < from && to <= c && c < from)
        ++c;
    else if (from < to && from < c && c <= to)
        --c;
    Logf("current index after: %ld", c);
    // The web views stay in the container: one taken out and put back drew nothing until its next load.
    redrawTabsRemoveWebViews(false);
    scheduleSave();
}

// ---- Memory pressure ------------------------------------------------------------------------------------------------

void TabController::resetTabAtIndex(long index) {
    if (index < 0 || static_cast<size_t>(index) >= tabArray_.size()) return;
    // The current tab always keeps its web view.
    if (index == indexOfCurrentTab_) return;
    Tab& tab = *tabArray_[static_cast<size_t>(index)];
    auto webView = tab.webViewController();
    if (!webView || tab.needToReload()) return;
    tab.setPrevUrl(tab.address().value_or(""));
    closeWebView(webView);
    tab.setWebViewController(nullptr);
    tab.setNeedToReload(true);
}

void TabController::resetLastUsed() {
    long candidate = -1;
    double reference = Tab::now();
    for (size_t i = 0; i < tabArray_.size(); ++i) {
        if (static_cast<long>(i) == indexOfCurrentTab_) continue;
        Tab& tab = *tabArray_[i];
        if (reference >= tab.lastUsed() && !tab.needToReload()) {
            candidate = static_cast<long>(i);
            reference = tab.lastUsed();
        }
    }
    if (candidate >= 0) resetTabAtIndex(candidate);
}

void TabController::resetCurrentTab() {
    // The engine takes a new agent in the view it has: a fresh view would begin a history of its own, and Back
    // would lead nowhere.
    WebViewController* webView = getCurrentTab();
    if (!webView) return;
    webView->forceUpdateUA();
    webView->launchURL(webView->currentUrl());
}

void TabController::changeUAs() {
    for (const auto& tab : tabArray_)
        if (const auto& webView = tab->webViewController()) webView->forceUpdateUA();
}

// ---- Bookmark folders -----------------------------------------------------------------------------------------------

void TabController::loadBookmarkFolderWithID(long long folderID) {
    size_t opened = 0;
    for (const auto& bookmark : Bookmark::getOnlyBoomarks(static_cast<int>(folderID))) {
        if (opened == kMaxFolderTabs) break;
        if (!bookmark.url() || bookmark.url()->empty()) continue;
        backgroundTabWithURL(*bookmark.url());
        ++opened;
    }
    if (opened == 0) backgroundTabWithURL(std::string(kSTR_BLANKURL));
}

void TabController::loadBookmarkFolder() { loadBookmarkFolderWithID(userDefaults().integerForKey("bookmarkFolder")); }

// ---- The saved tab list ---------------------------------------------------------------------------------------------

void TabController::saveTabPosition() { writeTabList(false); }

void TabController::writeTabList(bool behind) {
    saveScheduled_ = false;
    auto& d = userDefaults();
    if (d.integerForKey("privateMode") != 0 && d.integerForKey("PM_ClearSession") != 0) {
        if (behind)
            savedTabsStore().setObjectWrittenBehind(kSavedTabs, Value());
        else
            savedTabsStore().removeObjectForKey(kSavedTabs);
        return;
    }
    Array addresses;
    long savedIndex = 0;
    for (size_t i = 0; i < tabArray_.size(); ++i) {
        // Unloaded tabs are saved by the address they will reload; the index counts only the tabs saved.
        auto address = tabArray_[i]->address();
        if (static_cast<long>(i) == indexOfCurrentTab_) savedIndex = static_cast<long>(addresses.size());
        if (!address) continue;
        addresses.push_back(*address);
    }
    if (!addresses.empty() && savedIndex >= static_cast<long>(addresses.size()))
        savedIndex = static_cast<long>(addresses.size()) - 1;
    Dictionary list{{"tabs", addresses}, {"indexOfCurrentTab", savedIndex}};
    if (behind)
        savedTabsStore().setObjectWrittenBehind(kSavedTabs, std::move(list));
    else
        savedTabsStore().setObject(kSavedTabs, std::move(list));
}

void TabController::scheduleSave() {
    // Once per turn of the loop, however many tabs a close or a restore touches. The file is written behind: a fsync
    // under a busy disk took up to a third of a second, and the switch's picture waited for it. A crash brings back
    // the list of the last write that ended: one under way is lost, and so are the changes taken together behind it.
    // The list after this change comes back once a write begun after it has ended (one begun before holds an older
    // copy).
    if (saveScheduled_) return;
    saveScheduled_ = true;
    MainQueue::after(0, [this] { if (saveScheduled_) writeTabList(true); }, this);
}

void TabController::reloadSavedTabs() {
    std::optional<Value> saved = savedTabsStore().objectForKey(kSavedTabs);
    if (delegate_) delegate_->tabsChanged(*this);
    if (!saved || !saved->isDictionary()) return;
    const Value& list = (*saved)["tabs"];
    bool first = true;
    if (list.isArray()) {
        for (const Value& entry : list.asArray()) {
            if (!entry.isString()) continue;
            // The tabs come back without a visit each in the history.
            const std::string& url = entry.asString();
            if (first && tabArray_.size() == 1) {
                if (WebViewController* webView = getCurrentTab(); webView && !url.empty()) {
                    if (!startsWith(url, "javascript:")) setLoading();
                    webView->launchRestoredURL(url);
                }
            } else {
                Tab& tab = backgroundTabWithURL(std::nullopt);
                if (url != kSTR_BLANKURL) {
                    tab.setTitle(LocalizedString("Loading..."));
                    tab.webViewController()->launchRestoredURL(url);
                }
            }
            first = false;
        }
    }
    if (tabArray_.empty()) backgroundTabWithURL(std::string(kSTR_BLANKURL));
    switchTab(static_cast<long>((*saved)["indexOfCurrentTab"].toInteger()));
}

// ---- Tab views ------------------------------------------------------------------------------------------------------

void TabController::setLoading() {
    if (Tab* tab = currentTab()) {
        tab->setTitle(LocalizedString("Loading..."));
        tab->setFavicon(std::nullopt);
    }
}

void TabController::setLoadingForWebViewController(const WebViewController* webView) {
    if (Tab* tab = tabOf(webView)) {
        tab->setTitle(LocalizedString("Loading..."));
        tab->setFavicon(std::nullopt);
    }
}

void TabController::updateTitle(const WebViewController* webView) {
    if (Tab* tab = tabOf(webView)) tab->updateTitle();
}

long TabController::getIndexOfCurrentTabByTabView(long tag) const {
    for (size_t i = 0; i < tabArray_.size(); ++i)
        if (tabArray_[i]->tabViewId() == tag) return static_cast<long>(i);
    return -1;
}

void TabController::verifyWebView(const std::shared_ptr<WebViewController>& webView) {
    if (!webView || tabOf(webView.get())) return;
    container_.addSubview(webView);
    container_.sendSubviewToBack(webView.get());
}

void TabController::redrawTabsRemoveWebViews(bool readd) {
    renumber();
    if (delegate_) delegate_->tabsChanged(*this);
    for (auto& tab : tabArray_) {
        const auto& webView = tab->webViewController();
        if (!webView) continue;
        if (readd) {
            webView->removeFromSuperview();
            container_.addSubview(webView);
        }
        container_.sendSubviewToBack(webView.get());
    }
}

void TabController::newTabAsChosen() {
    long long choice = userDefaults().integerForKey("NewTabAction");
    if (choice == 1) {
        newTabWithURL(userDefaults().stringForKey("homePage").value_or(kSTR_BLANKURL));
        return;
    }
    newTabWithURL(std::string(kSTR_BLANKURL));
    if (choice == 3)
        MainQueue::after(0.25, [this] { if (delegate_) delegate_->bookmarkButtonPressed(); }, this);
    else if (delegate_ && (choice == 2 || !delegate_->isFullScreen()))
        // At once: what is typed right after the click belongs in the field. In full screen, where the field is
        // hidden, only "Display keyboard" asks for it (the full-screen address screen comes up).
        delegate_->setFocusOnAddressBar();
}

void TabController::tabViewAction(const Notification& n) {
    long action = static_cast<long>(n.userInfo["action"].toInteger());
    switch (action) {
    case 0: newTabAsChosen(); break;
    case 1:
    case 2: {
        long index = getIndexOfCurrentTabByTabView(static_cast<long>(n.userInfo["tabView"].toInteger()));
        if (index == -1) break;
        if (action == 1)
            deleteTab(index);
        else
            switchTab(index);
        break;
    }
    default: break;
    }
}

// ---- WebViewHost ----------------------------------------------------------------------------------------------------

long TabController::webViewLoadingCount() {
    long n = 0;
    for (auto& tab : tabArray_)
        if (tab->webViewController() && tab->webViewController()->isLoading()) ++n;
    return n;
}

void TabController::showNoConnectionAlert(const std::string& message) {
    if (delegate_) delegate_->showNoConnectionAlert(message);
}

bool TabController::canFilterMenues() { return delegate_ && delegate_->canFilterMenues(); }

std::string TabController::takeTempURL() { return delegate_ ? delegate_->takeTempURL() : std::string(); }

void TabController::hideScrollMark() {
    if (delegate_) delegate_->hideScrollMark();
}

}  // namespace quiven

namespace quiven {

void TabController::webViewTitleChanged(WebViewController& webView) {
    if (webView.loadinRequestCount() == 0) updateTitle(&webView);
}

}  // namespace quiven

namespace quiven {

void TabController::webViewKeyboardChanged(WebViewController& webView, bool shown) {
    if (delegate_) delegate_->webViewKeyboardChanged(webView, shown);
}

void TabController::webViewDidEndScrolling(WebViewController& webView) {
    if (delegate_) delegate_->webViewDidEndScrolling(webView);
}

}  // namespace quiven
