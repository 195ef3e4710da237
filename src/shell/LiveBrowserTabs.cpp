#include "shell/LiveBrowserTabs.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "shell/BrowserPage.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/TabBarViewController.h"
#include "shell/TabTableViewController.h"
#include "shell/TabViewController.h"

namespace quiven {

class LiveBrowserTabs::Page : public BrowserPage {
public:
    explicit Page(std::weak_ptr<WebViewController> controller) : controller_(std::move(controller)) {}

    std::string currentUrl() const override { return with([](auto& c) { return c.currentUrl(); }); }
    std::string getUrl() const override { return with([](auto& c) { return c.getUrl().value_or(""); }); }
    std::string getTitle() const override { return with([](auto& c) { return c.getTitle(); }); }
    bool isLoading() const override { return with([](auto& c) { return c.isLoading(); }); }
    void stopLoading() override { with([](auto& c) { c.webView().stopLoading(); return 0; }); }
    bool canGoBack() const override { return with([](auto& c) { return c.webView().canGoBack(); }); }
    bool canGoForward() const override { return with([](auto& c) { return c.webView().canGoForward(); }); }
    void goBack() override { with([](auto& c) { c.goBack(); return 0; }); }
    void goForward() override { with([](auto& c) { c.goForward(); return 0; }); }
    bool sendFormAgain() override { return with([](auto& c) { return c.sendFormAgain(); }); }
    int loadinRequestCount() const override {
        return with([](auto& c) { return static_cast<int>(c.loadinRequestCount()); });
    }
    void fillForm(bool submit) override { with([submit](auto& c) { c.fillForm(submit); return 0; }); }
    void saveForm() override { with([](auto& c) { c.saveForm(); return 0; }); }
    bool isFormFieldFocused() const override { return with([](auto& c) { return c.isFormFieldFocused(); }); }
    bool showsDialog() const override { return with([](auto& c) { return c.webView().showsScriptDialog(); }); }
    void scrollToPercent(double fraction) override { with([fraction](auto& c) { c.scrollToPercent(fraction); return 0; }); }
    void scrollPageUp(bool up) override { with([up](auto& c) { c.scrollPageUp(up); return 0; }); }
    void scrollUp() override { with([](auto& c) { c.scrollUp(); return 0; }); }
    void scrollDown() override { with([](auto& c) { c.scrollDown(); return 0; }); }
    void currentScrollHeight(std::function<void(double)> done) override {
        if (auto c = controller_.lock()) c->currentScrollHeight(std::move(done));
    }
    void setEndRoom(double points) override { with([points](auto& c) { c.setEndRoom(points); return 0; }); }
    void increaseFont() override { with([](auto& c) { c.increaseFont(); return 0; }); }
    void decreaseFont() override { with([](auto& c) { c.decreaseFont(); return 0; }); }
    int fontSizePercent() const override {
        auto c = controller_.lock();
        return c ? c->fontSizePercent() : 100;
    }
    void readability() override { with([](auto& c) { c.readability(); return 0; }); }
    void autoScroll() override { with([](auto& c) { c.autoScroll(); return 0; }); }
    void print(const PrintJob& job, std::function<void(bool, const std::optional<Error>&)> done) override {
        if (auto c = controller_.lock()) c->print(job, std::move(done));
    }
    void launchURL(const std::string& url) override { with([&url](auto& c) { c.launchURL(url); return 0; }); }
    void getLinkOrImage(long long x, long long y, std::function<void(std::optional<std::string>)> done) override {
        if (auto c = controller_.lock()) c->getLinkOrImage(x, y, std::move(done));
        else done(std::nullopt);
    }
    void runScript(const std::string& script, std::function<void(std::string)> done) override {
        auto c = controller_.lock();
        if (!c) return;
        c->webView().evaluateJavaScript(script, [done](const std::string& result, const std::optional<Error>&) {
            if (done) done(result);
        });
    }
    void pageResource(const std::string& url, std::size_t maxBytes,
                      std::function<void(std::optional<PageResource>)> done) override {
        if (auto c = controller_.lock())
            c->webView().pageResource(url, maxBytes, std::move(done));
        else
            done(std::nullopt);
    }
    void search(const std::string& word, std::function<void()> done) override {
        auto c = controller_.lock();
        if (c) c->search(word, std::move(done));
    }

private:
    template <class F>
    auto with(F f) const -> decltype(f(std::declval<WebViewController&>())) {
        auto c = controller_.lock();
        if (!c) return {};
        return f(*c);
    }
    std::weak_ptr<WebViewController> controller_;
};

LiveBrowserTabs::LiveBrowserTabs(View& container, TabController::WebViewFactory factory)
    : tabs_(std::make_unique<TabController>(container, std::move(factory), this)) {}

LiveBrowserTabs::~LiveBrowserTabs() = default;

BrowserPage* LiveBrowserTabs::pageFor(WebViewController* controller) {
    if (!controller) return nullptr;
    // Pages of web views that are gone are dropped as they are noticed.
    for (auto it = pages_.begin(); it != pages_.end();) {
        bool alive = false;
        for (const auto& tab : tabs_->tabs())
            if (tab->webViewController().get() == it->first) alive = true;
        it = alive || it->first == controller ? std::next(it) : pages_.erase(it);
    }
    auto& page = pages_[controller];
    if (!page) page = std::make_unique<Page>(controller->self());
    return page.get();
}

BrowserPage* LiveBrowserTabs::getCurrentTab() { return pageFor(tabs_->getCurrentTab()); }

WebViewController* LiveBrowserTabs::controllerWithID(std::int64_t id) const {
    for (const auto& tab : tabs_->tabs()) {
        auto* c = tab->webViewController().get();
        if (c && static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(c)) == id) return c;
    }
    return nullptr;
}

BrowserPage* LiveBrowserTabs::pageWithID(std::int64_t id) { return pageFor(controllerWithID(id)); }

void LiveBrowserTabs::setLoadingForWebViewController(std::int64_t id) {
    tabs_->setLoadingForWebViewController(controllerWithID(id));
}

void LiveBrowserTabs::updateTitle(std::int64_t id) { tabs_->updateTitle(controllerWithID(id)); }

void LiveBrowserTabs::newTabWithRequest(const Dictionary& request) {
    Value value(request);
    if (auto parsed = WebViewController::requestFromValue(value))
        tabs_->newTabWithRequest(*parsed);
    else if (const Value* url = request.find("URL"))
        tabs_->newTabWithURL(url->toString());
}

std::string LiveBrowserTabs::tabURL(std::size_t index) const {
    const auto& controller = tabs_->tabs().at(index)->webViewController();
    return controller ? controller->currentUrl() : std::string();
}

std::shared_ptr<Image> LiveBrowserTabs::tabPreview(std::size_t index) const {
    const std::string& file = tabs_->tabs().at(index)->previewImage();
    return file.empty() ? nullptr : Image::imageWithContentsOfFile(file);
}

void LiveBrowserTabs::updatePreviews() {
    for (const auto& tab : tabs_->tabs()) tab->updatePreviewImageAlways({});
}

// The tab model keeps its current tab current through the move and re-stacks the web views itself.
void LiveBrowserTabs::moveTab(std::size_t from, std::size_t to) {
    tabs_->moveTab(static_cast<long>(from), static_cast<long>(to));
}

void LiveBrowserTabs::setCurrentIndex(std::size_t index) {
    if (static_cast<long>(index) != tabs_->indexOfCurrentTab()) tabs_->switchTab(static_cast<long>(index));
}

void LiveBrowserTabs::tabsChanged(TabController&) {
    rebuildStrip();
    if (observer_) observer_->tabCountChanged();
}

void LiveBrowserTabs::tabUpdated(TabController&, Tab& tab) {
    if (!updateTabInStrip(tab)) rebuildStrip();
    if (observer_ && &tab == tabs_->currentTab()) observer_->currentTabTitleChanged();
}

void LiveBrowserTabs::currentTabChanged(TabController&) {
    if (!selectCurrentInStrip()) rebuildStrip();
    if (observer_) observer_->currentTabChanged();
}

// The strip shows the tab list as it is: the same tabs in the same order.
bool LiveBrowserTabs::stripShowsTheTabs() const {
    if (!strip_ || stripTabs_.size() != tabs_->count()) return false;
    for (std::size_t i = 0; i < stripTabs_.size(); ++i)
        if (stripTabs_[i] != tabs_->tabs()[i].get()) return false;
    return true;
}

// A tab's title or icon changed: only its own view follows (its selection follows the current tab).
bool LiveBrowserTabs::updateTabInStrip(const Tab& tab) {
    if (!stripShowsTheTabs()) return false;
    for (std::size_t i = 0; i < stripTabs_.size(); ++i) {
        if (stripTabs_[i] != &tab) continue;
        TabViewController& view = *tabViews_[i];
        if (view.tabTitle()->text() != tab.title()) view.tabTitle()->setText(tab.title());
        if (auto icon = tab.favicon()) view.setFaviconImage(*icon);
        else view.setFaviconImage({});
        return true;
    }
    return false;
}

// A switch among the tabs the strip shows touches only the two tab views that change; anything else builds it anew.
bool LiveBrowserTabs::selectCurrentInStrip() {
    if (!stripShowsTheTabs()) return false;
    long current = tabs_->indexOfCurrentTab();
    if (current < 0 || static_cast<std::size_t>(current) >= tabViews_.size()) return false;
    const Tab* now = tabs_->currentTab();
    if (now == stripCurrent_) return true;
    for (std::size_t i = 0; i < stripTabs_.size(); ++i)
        if (stripTabs_[i] == stripCurrent_) tabViews_[i]->setUnselected();
    tabViews_[current]->setSelected();
    stripCurrent_ = now;
    strip_->tabSelected(*tabViews_[current]);
    return true;
}

void LiveBrowserTabs::webViewKeyboardChanged(WebViewController& webView, bool shown) {
    if (observer_ && &webView == tabs_->getCurrentTab()) observer_->formFieldFocusChanged(shown);
}

void LiveBrowserTabs::webViewDidEndScrolling(WebViewController& webView) {
    if (observer_ && &webView == tabs_->getCurrentTab()) observer_->currentPageDidEndScrolling();
}

void LiveBrowserTabs::layoutCurrentTab(Rect frame, bool fullScreen) {
    if (WebViewController* current = tabs_->getCurrentTab()) {
        current->setFullScreen(fullScreen);
        current->setFrame(frame);
    }
}

Rect LiveBrowserTabs::currentTabFrame() const {
    WebViewController* current = tabs_->getCurrentTab();
    return current ? current->frame() : Rect{};
}

void LiveBrowserTabs::orientationChanged(double angle) {
    if (WebViewController* current = tabs_->getCurrentTab()) current->orientationChanged(angle);
}

std::shared_ptr<ViewController> LiveBrowserTabs::makeTabTable() {
    return std::make_shared<TabTableViewController>(*tabs_);
}

std::shared_ptr<ViewController> LiveBrowserTabs::makeTabArrangement() {
    return std::make_shared<ArrangeTabViewController>(*this);
}

void LiveBrowserTabs::setTabBarViewController(std::shared_ptr<TabBarViewController> strip) {
    strip_ = std::move(strip);
    rebuildStrip();
}

void LiveBrowserTabs::rebuildStrip() {
    if (!strip_) return;
    // The strip stays where the user left it: a click on a tab the user sees must not move the tabs under the
    // pointer. Only a tab that has just become current (a new one, one chosen elsewhere) is scrolled to, and only
    // when it is not fully in sight.
    strip_->view();
    Point offset = strip_->scrollView()->contentOffset();
    strip_->reset();
    tabViews_.clear();
    stripTabs_.clear();
    long position = 0;
    for (const auto& tab : tabs_->tabs()) {
        auto view = std::make_shared<TabViewController>();
        view->view();
        view->updateTabViewId(++position);
        view->tabTitle()->setText(tab->title());
        view->view()->setAccessibilityIdentifier("tab" + std::to_string(position));
        view->closeButton()->setAccessibilityIdentifier("tab" + std::to_string(position) + ".close");
        if (auto icon = tab->favicon()) view->setFaviconImage(*icon);
        else view->setFaviconImage({});
        if (position - 1 == tabs_->indexOfCurrentTab()) view->setSelected();
        strip_->addTab(*view, false);
        tabViews_.push_back(view);
        stripTabs_.push_back(tab.get());
    }
    strip_->scrollView()->setContentOffset(offset);
    long current = tabs_->indexOfCurrentTab();
    const Tab* now = tabs_->currentTab();
    bool changed = now != stripCurrent_;
    stripCurrent_ = now;
    if (changed && current >= 0 && static_cast<std::size_t>(current) < tabViews_.size())
        strip_->tabSelected(*tabViews_[current]);
}

}  // namespace quiven

namespace quiven {

bool LiveBrowserTabs::canFilterMenues() {
    auto* delegate = QuivenBrowserAppDelegate::sharedDelegate();
    return delegate && delegate->canFilterMenues();
}

}  // namespace quiven
