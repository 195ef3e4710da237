#include "shell/Tab.h"

#include <chrono>
#include <filesystem>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/WebViewController.h"
#include "store/History.h"

namespace quiven {

namespace {
std::function<double()>& clock() {
    static std::function<double()> c;
    return c;
}
}  // namespace

void Tab::setClock(std::function<double()> c) { clock() = std::move(c); }

double Tab::now() {
    if (clock()) return clock()();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Tab::Tab(std::shared_ptr<WebViewController> webViewController)
    : webViewController_(std::move(webViewController)), lastUsed_(now()) {
    std::weak_ptr<bool> alive = alive_;
    NotificationCenter::defaultCenter().addObserver(this, History::kFaviconComplete, [this, alive](const Notification& n) {
        // The icon may come from a worker: the tab is touched on the main thread only.
        MainQueue::post([this, alive, n] {
            if (alive.lock()) faviconComplete(n);
        });
    });
}

Tab::~Tab() { NotificationCenter::defaultCenter().removeObserver(this); }

void Tab::updateLastUsed() { lastUsed_ = now(); }

std::optional<std::string> Tab::address() const {
    if (!webViewController_) return prevUrl_.empty() ? std::nullopt : std::optional<std::string>(prevUrl_);
    std::string url = webViewController_->currentUrl();
    if (url == "INVALID" || WebViewController::isCustomURL(url)) {
        auto page = webViewController_->getUrl();
        url = page.value_or("");
    }
    if (url.empty()) return std::nullopt;
    return url;
}

void Tab::changed() {
    if (onChange_) onChange_(*this);
}

void Tab::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void Tab::updateTitle() {
    if (!webViewController_) return;
    std::string title = webViewController_->getTitle();
    setTitle(title.empty() ? "(Untitled)" : title);
}

void Tab::setFavicon(std::optional<Data> favicon) {
    favicon_ = std::move(favicon);
    changed();
}

void Tab::updateTabViewId(long position) {
    tabViewId_ = 10000 + position;
    changed();
}

void Tab::setSelected(bool selected) {
    selected_ = selected;
    changed();
}

void Tab::faviconComplete(const Notification& n) {
    if (!webViewController_) return;
    if (n.userInfo["url"].toString() != webViewController_->currentUrl()) return;
    const Value& data = n.userInfo["faviconData"];
    setFavicon(data.isData() ? std::optional<Data>(data.asData()) : std::optional<Data>(Data{}));
}

void Tab::updatePreviewImage(std::function<void(bool)> done) {
    if (!UserDefaults::standardUserDefaults().boolForKey("UseTableViewTabs")) {
        if (done) done(false);
        return;
    }
    updatePreviewImageAlways(std::move(done));
}

void Tab::updatePreviewImageAlways(std::function<void(bool)> done) {
    if (!webViewController_) {
        if (done) done(false);
        return;
    }
    std::filesystem::path dir = Paths::caches() / "TabPreviews";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string path = (dir / ("tab-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".png")).string();
    std::weak_ptr<bool> alive = alive_;
    webViewController_->webView().snapshotToFile(path, [this, alive, path, done](const std::optional<Error>& error) {
        if (!alive.lock()) return;
        if (!error) previewImage_ = path;
        if (done) done(!error);
    });
}

}  // namespace quiven
