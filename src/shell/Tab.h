#pragma once
// One browser tab: its web view (none while unloaded), the address to reload when it is shown again, when it was
// last used, and what its view in the tab strip shows (title, favicon, position, selection).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "shell/TypedText.h"

namespace quiven {

class WebViewController;

class Tab {
public:
    explicit Tab(std::shared_ptr<WebViewController> webViewController);
    ~Tab();
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    // Null while the tab is unloaded.
    const std::shared_ptr<WebViewController>& webViewController() const { return webViewController_; }
    void setWebViewController(std::shared_ptr<WebViewController> controller) {
        webViewController_ = std::move(controller);
    }
    const std::string& prevUrl() const { return prevUrl_; }
    void setPrevUrl(const std::string& url) { prevUrl_ = url; }
    double lastUsed() const { return lastUsed_; }
    void setLastUsed(double secondsSince1970) { lastUsed_ = secondsSince1970; }
    void updateLastUsed();
    bool needToReload() const { return needToReload_; }
    void setNeedToReload(bool reload) { needToReload_ = reload; }

    // What the person was typing in the top bar when another tab became current: given back when this one is
    // current again, and never launched into another tab.
    void setTypedText(std::optional<TypedText> typed) { typedText_ = std::move(typed); }
    std::optional<TypedText> takeTypedText() { return std::exchange(typedText_, std::nullopt); }

    // The address the tab stands for: the page's while loaded, prevUrl while unloaded; nullopt for none.
    std::optional<std::string> address() const;

    // What the tab's view in the strip shows.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    // The page's title; "(Untitled)" when it has none.
    void updateTitle();
    // The favicon's bytes; nullopt when none is known (the strip shows its placeholder).
    const std::optional<Data>& favicon() const { return favicon_; }
    void setFavicon(std::optional<Data> favicon);
    // 10000 + the 1-based position (the tag of the tab's views).
    long tabViewId() const { return tabViewId_; }
    void updateTabViewId(long position);
    bool selected() const { return selected_; }
    void setSelected(bool selected);

    // A thumbnail of the page written to a PNG file; only a loaded tab is drawn (false otherwise).
    void updatePreviewImageAlways(std::function<void(bool drawn)> done);
    // The same, only while the tabs are shown as a table ("UseTableViewTabs").
    void updatePreviewImage(std::function<void(bool drawn)> done);
    const std::string& previewImage() const { return previewImage_; }

    // Called after the tab's strip state changed (title, favicon, id, selection).
    void setOnChange(std::function<void(Tab&)> onChange) { onChange_ = std::move(onChange); }

    // The clock of lastUsed (seconds since 1970); nullptr restores the system clock.
    static void setClock(std::function<double()> clock);
    static double now();

private:
    void changed();
    void faviconComplete(const Notification& notification);

    std::shared_ptr<WebViewController> webViewController_;
    std::string prevUrl_;
    double lastUsed_ = 0;
    bool needToReload_ = false;
    std::string title_;
    std::optional<Data> favicon_;
    long tabViewId_ = 10000;
    bool selected_ = false;
    std::string previewImage_;
    std::optional<TypedText> typedText_;
    std::function<void(Tab&)> onChange_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quiven
