#pragma once
// The bar at the top of a navigation controller: a back button (or the left item), the title (or a title view)
// and the right item.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace quiven {

class BarButtonItem;

class NavigationBar : public View {
public:
    explicit NavigationBar(Rect frame = {});
    ~NavigationBar() override;

    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);

    // What the bar shows. An empty back title means no back button.
    void show(const std::string& title, std::shared_ptr<View> titleView, const std::string& backTitle,
              std::shared_ptr<BarButtonItem> left, std::shared_ptr<BarButtonItem> right);
    const std::string& titleText() const { return title_; }
    bool isBackButtonShown() const { return !backTitle_.empty(); }
    const std::string& backButtonTitle() const { return backTitle_; }
    std::shared_ptr<BarButtonItem> leftItem() const { return left_; }
    std::shared_ptr<BarButtonItem> rightItem() const { return right_; }

    // What a click on the back button does.
    void tapBackButton();
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

private:
    void detachItems();
    std::optional<Color> tint_;
    std::string title_;
    std::string backTitle_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    std::function<void()> backAction_;
    GtkWidget* startBox_ = nullptr;
    GtkWidget* endBox_ = nullptr;
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* backButton_ = nullptr;
};

}  // namespace quiven
