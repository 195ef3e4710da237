#pragma once
// Small pieces the bookmark and history screens share.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quiven {

class BarButtonItem;
class Image;
class TableView;
class ViewController;

namespace storeui {

// A picture of the resources, else the theme's icon standing in for it.
std::shared_ptr<Image> picture(const std::string& resource, const std::string& themeIcon);
// Closes the list the screen lies in: tablets ask the browser to close its popover ("RemovePopOver", object the
// screen), phones dismiss the modal screen.
void closeView(ViewController& screen);
// Dismisses the modal screen that holds the screen (its navigation controller, or itself).
void dismissModal(ViewController& screen);

// A bordered button of the lists' tool bar, its title localised.
std::shared_ptr<BarButtonItem> toolbarButton(const std::string& title, std::function<void()> pressed);
// The lists' Close button. On tablets an empty place that does nothing: the popover closes by a tap outside it.
std::shared_ptr<BarButtonItem> closeButton(std::function<void()> pressed);
// The tool bar's items with a flexible space between each two.
std::vector<std::shared_ptr<BarButtonItem>> spacedItems(const std::vector<std::shared_ptr<BarButtonItem>>& items);

// The history lists' bars: Edit at the right of the navigation bar (no row is chosen while editing), "Clear History"
// and Close on the tool bar.
struct HistoryBars {
    std::shared_ptr<BarButtonItem> clear, close;
};
HistoryBars installHistoryBars(ViewController& screen, TableView& table, std::function<void(bool)> editing,
                               std::function<void()> clear, std::function<void()> close);

}  // namespace storeui
}  // namespace quiven
