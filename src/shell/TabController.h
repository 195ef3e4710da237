#pragma once
// The browser's tabs in display order with the index of the current one: creating, switching, closing and
// unloading tabs, opening a bookmark folder as tabs, and the saved tab list "savedTabs". Every web view lies in the
// container view it is given (the main view), the current one on screen and the others pushed off to the left and
// parked (not drawn).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Geometry.h"
#include "shell/Tab.h"
#include "shell/WebViewController.h"

namespace quiven {

class TabController;
class View;

// What the tab controller asks of the main view controller. Every method has a harmless default.
class TabControllerDelegate : public WebViewHost {
public:
    // The frame of the first web view (the web-view frame for the current orientation); empty: the container's bounds.
    virtual Rect webViewFrameMake() { return {}; }
    virtual bool isFullScreen() { return false; }
    // Tabs were added, removed, renumbered or moved: the strip is rebuilt from tabs() and the tab button shows the
    // new count.
    virtual void tabsChanged(TabController&) {}
    // One tab's title, favicon, number or selection changed.
    virtual void tabUpdated(TabController&, Tab&) {}
    // Another tab is about to become current (the current one still is): what belongs to it goes with it.
    virtual void currentTabWillChange(TabController&) {}
    // Another tab became current: select it in the strip, update the web-view controls and the scroll pad, mirror it.
    virtual void currentTabChanged(TabController&) {}
    virtual void stopNetworkIndicatorIfNeeded() {}
    virtual void setFocusOnAddressBar() {}
    virtual void bookmarkButtonPressed() {}
    // A screen of the browser's own covers the tabs (the settings, the passcode): no tab shows.
    virtual bool tabsCovered() { return false; }
};

// "tabViewAction": userInfo "action" (0 new, 1 close, 2 select) and "tabView" (the tab view's tag, 10000 + position).
inline constexpr const char* kTabViewAction = "tabViewAction";
inline constexpr const char* kSavedTabs = "savedTabs";

class TabController : public WebViewHost {
public:
    using WebViewFactory = std::function<std::unique_ptr<WebView>()>;

    // Web views are made by the factory and placed in the container (neither is owned).
    TabController(View& container, WebViewFactory factory, TabControllerDelegate* delegate = nullptr);
    ~TabController() override;
    TabController(const TabController&) = delete;
    TabController& operator=(const TabController&) = delete;

    void setDelegate(TabControllerDelegate* delegate) { delegate_ = delegate; }
    View& container() const { return container_; }

    // The tabs in display order and the current index (0 at start).
    const std::vector<std::unique_ptr<Tab>>& tabs() const { return tabArray_; }
    size_t count() const { return tabArray_.size(); }
    long indexOfCurrentTab() const { return indexOfCurrentTab_; }
    Tab* currentTab() const;
    // The current tab's web view; null when there is no tab.
    WebViewController* getCurrentTab() const;

    void lauchURLInCurrentTab(const std::string& text);
    void lauchSavedPageInCurrentTab(long long savedPageID);
    void launchFileInNewTabWithPath(const std::string& path);
    // nullopt: a tab that loads nothing.
    void newTabWithURL(const std::optional<std::string>& url);
    void newTabWithRequest(const URLRequest& request);
    // A new tab the person asked for (the strip's "+", the tab list's "New Tab"), as "NewTabAction" says: the home
    // page (1), a blank tab with the bookmark list (3), else a blank tab whose address field has the keyboard.
    void newTabAsChosen();
    Tab& backgroundTabWithURL(const std::optional<std::string>& url);
    void switchTab(long index);
    void nextTab();
    void prevTab();
    // Closing: the browser never has zero tabs after a close.
    void deleteTab(long index);
    void deleteCurrentTab();
    void deleteTabId(long tag);
    void closeAllBut(long tag);
    void clearTabs();
    // Moves a tab (the reorder screen); the current tab stays current.
    void moveTab(long from, long to);

    // Memory pressure: unloading a tab other than the current one, and the least recently used one.
    void resetTabAtIndex(long index);
    void resetLastUsed();
    // The current tab loads its address again with the stored user agent, in its own web view, so that its Back
    // and Forward stay.
    void resetCurrentTab();
    // Every tab's web view takes the stored user agent.
    void changeUAs();

    // The links of a bookmark folder as background tabs (at most 8).
    void loadBookmarkFolderWithID(long long folderID);
    void loadBookmarkFolder();

    // The saved tab list lives in savedTabsStore(). It is written when the current tab changes, a tab closes or
    // moves (scheduleSave, written behind: a switch does not wait for the disk), besides when a page ends loading
    // and when the browser goes away (written before this returns).
    void saveTabPosition();
    void reloadSavedTabs();

    void setLoading();
    void setLoadingForWebViewController(const WebViewController* webView);
    void updateTitle(const WebViewController* webView);
    // Index of the tab whose view carries that tag; -1 when none.
    long getIndexOfCurrentTabByTabView(long tag) const;
    void verifyWebView(const std::shared_ptr<WebViewController>& webView);
    void redrawTabsRemoveWebViews(bool readd);
    void tabViewAction(const Notification& notification);

    // WebViewHost: the web views' questions, answered here or by the delegate.
    long webViewLoadingCount() override;
    void showNoConnectionAlert(const std::string& message) override;
    bool canFilterMenues() override;
    std::string takeTempURL() override;
    void hideScrollMark() override;
    // A title that comes after the end of the load still reaches the tab.
    void webViewTitleChanged(WebViewController& webView) override;
    void webViewKeyboardChanged(WebViewController& webView, bool shown) override;
    void webViewDidEndScrolling(WebViewController& webView) override;
    // Only the current tab's web view is on screen, unless a screen of the browser's own covers it.
    bool isShown(const WebViewController& webView) override {
        return getCurrentTab() == &webView && !(delegate_ && delegate_->tabsCovered());
    }

    // Web views released by closing or unloading, still alive for their last callbacks.
    size_t webViewsBeingReleased() const { return releasing_.size(); }

private:
    std::shared_ptr<WebViewController> createWebView(Rect frame, bool allowScrolling);
    Tab& add(std::shared_ptr<WebViewController> webView);
    void releaseWebView(std::shared_ptr<WebViewController> webView);
    void closeWebView(const std::shared_ptr<WebViewController>& webView);
    double offscreenX(const Rect& frame) const;
    Tab* tabOf(const WebViewController* webView) const;
    void tabChanged(Tab& tab);
    void renumber();
    void scheduleSave();
    void writeTabList(bool behind);

    View& container_;
    WebViewFactory factory_;
    TabControllerDelegate* delegate_;
    std::vector<std::unique_ptr<Tab>> tabArray_;
    long indexOfCurrentTab_ = 0;
    bool saveScheduled_ = false;
    std::vector<std::shared_ptr<WebViewController>> releasing_;
};

}  // namespace quiven
