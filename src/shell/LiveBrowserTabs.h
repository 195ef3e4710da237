#pragma once
// The main view's tabs over the real tab model: BrowserTabs answered by a TabController, and each tab's web view
// controller seen as a BrowserPage. It also keeps the tab strip in step with the tab list.

#include <map>
#include <memory>

#include "shell/QuivenBrowserViewController.h"
#include "shell/TabBarViewController.h"
#include "shell/TabController.h"

namespace quiven {

class TabViewController;

class LiveBrowserTabs : public BrowserTabs, public TabControllerDelegate, public TabArrangement {
public:
    // Web views are made by the factory and placed in the container (the main view).
    LiveBrowserTabs(View& container, TabController::WebViewFactory factory);
    ~LiveBrowserTabs() override;

    TabController& tabController() { return *tabs_; }

    // BrowserTabs
    BrowserPage* getCurrentTab() override;
    BrowserPage* pageWithID(std::int64_t id) override;
    void lauchURLInCurrentTab(const std::string& url) override { tabs_->lauchURLInCurrentTab(url); }
    void newTabWithURL(const std::string& url) override { tabs_->newTabWithURL(url); }
    void newTabWithRequest(const Dictionary& request) override;
    void backgroundTabWithURL(const std::string& url) override { tabs_->backgroundTabWithURL(url); }
    void deleteTabId(long tag) override { tabs_->deleteTabId(tag); }
    void closeAllBut(long tag) override { tabs_->closeAllBut(tag); }
    void reloadSavedTabs() override { tabs_->reloadSavedTabs(); }
    void loadBookmarkFolder() override { tabs_->loadBookmarkFolder(); }
    void lauchSavedPageInCurrentTab(long long id) override { tabs_->lauchSavedPageInCurrentTab(id); }
    void loadBookmarkFolderWithID(long long folder) override { tabs_->loadBookmarkFolderWithID(folder); }
    void clearTabs() override { tabs_->clearTabs(); }
    void saveTabPosition() override { tabs_->saveTabPosition(); }
    int loadingCount() override { return static_cast<int>(tabs_->webViewLoadingCount()); }
    void setLoadingForWebViewController(std::int64_t id) override;
    void updateTitle(std::int64_t id) override;
    void prevTab() override { tabs_->prevTab(); }
    void nextTab() override { tabs_->nextTab(); }
    void deleteCurrentTab() override { tabs_->deleteCurrentTab(); }
    void redrawTabsRemoveWebViews(bool remove) override { tabs_->redrawTabsRemoveWebViews(remove); }
    void launchFileInNewTabWithPath(const std::string& path) override { tabs_->launchFileInNewTabWithPath(path); }
    void changeUAs() override { tabs_->changeUAs(); }
    void resetCurrentTab() override { tabs_->resetCurrentTab(); }
    void setTabBarViewController(std::shared_ptr<TabBarViewController> strip) override;
    void setWebFrameMaker(std::function<Rect()> frame) override { frameMaker_ = std::move(frame); }
    Rect webViewFrameMake() override { return frameMaker_ ? frameMaker_() : Rect{}; }
    void setObserver(BrowserTabsObserver* observer) override { observer_ = observer; }
    void showNoConnectionAlert(const std::string& message) override {
        if (observer_) observer_->showNoConnectionAlert(message);
    }
    void resetLastUsed() override { tabs_->resetLastUsed(); }
    void keepTypedText(TypedText typed) override {
        if (Tab* tab = tabs_->currentTab()) tab->setTypedText(std::move(typed));
    }
    std::optional<TypedText> takeTypedText() override {
        Tab* tab = tabs_->currentTab();
        return tab ? tab->takeTypedText() : std::nullopt;
    }
    std::size_t tabCount() const override { return tabs_->count(); }  // (also the reorder screen's)
    void layoutCurrentTab(Rect frame, bool fullScreen) override;
    Rect currentTabFrame() const override;
    void orientationChanged(double angle) override;
    std::shared_ptr<ViewController> makeTabTable() override;
    std::shared_ptr<ViewController> makeTabArrangement() override;
    void currentTabShown() override {
        if (WebViewController* current = tabs_->getCurrentTab()) current->tellHeldFailure();
    }

    // TabControllerDelegate
    void tabsChanged(TabController&) override;
    void tabUpdated(TabController&, Tab& tab) override;
    void currentTabWillChange(TabController&) override {
        if (observer_) observer_->currentTabWillChange();
    }
    void currentTabChanged(TabController&) override;
    void bookmarkButtonPressed() override {
        if (observer_) observer_->bookmarkButtonPressed();
    }
    void setFocusOnAddressBar() override {
        if (observer_) observer_->setFocusOnAddressBar();
    }
    void hideScrollMark() override {
        if (observer_) observer_->hideScrollMark();
    }
    bool isFullScreen() override { return observer_ && observer_->isFullScreen(); }
    bool tabsCovered() override { return observer_ && observer_->tabsCovered(); }
    // Only the current tab's page speaks to the main view.
    void webViewKeyboardChanged(WebViewController& webView, bool shown) override;
    void webViewDidEndScrolling(WebViewController& webView) override;
    // The browser's own link and image menus replace the engine's when the application delegate says so.
    bool canFilterMenues() override;

    // TabArrangement: the reorder screen works on the tab list itself.
    std::string tabTitle(std::size_t index) const override { return tabs_->tabs().at(index)->title(); }
    std::string tabURL(std::size_t index) const override;
    std::shared_ptr<Image> tabPreview(std::size_t index) const override;
    void updatePreviews() override;
    void moveTab(std::size_t from, std::size_t to) override;
    std::size_t currentIndex() const override { return static_cast<std::size_t>(tabs_->indexOfCurrentTab()); }
    void setCurrentIndex(std::size_t index) override;
    void redrawTabs() override { rebuildStrip(); }

    // The tab views of the strip, in tab order.
    const std::vector<std::shared_ptr<TabViewController>>& tabViews() const { return tabViews_; }

private:
    class Page;
    BrowserPage* pageFor(WebViewController* controller);
    WebViewController* controllerWithID(std::int64_t id) const;
    void rebuildStrip();
    bool stripShowsTheTabs() const;
    bool updateTabInStrip(const Tab& tab);
    bool selectCurrentInStrip();

    std::unique_ptr<TabController> tabs_;
    std::shared_ptr<TabBarViewController> strip_;
    std::map<const WebViewController*, std::unique_ptr<Page>> pages_;
    std::vector<std::shared_ptr<TabViewController>> tabViews_;
    std::vector<const Tab*> stripTabs_;  // the tab each view stands for
    const Tab* stripCurrent_ = nullptr;  // the current tab when the strip was last built
    std::function<Rect()> frameMaker_;
    BrowserTabsObserver* observer_ = nullptr;
};

}  // namespace quiven
