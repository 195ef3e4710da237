/*
 * Shows the History entries of one day, kept in date_ and fetched with History::getHistoryForDate.
 * reload() is the single refresh path, used by viewWillAppear, the whenReplaced_ callback, a
 * failed delete and the clear button. Rows have the fixed historyCell::kHeight and show name, URL
 * and the favicon bytes as an image. A tap outside edit mode posts a "LoadURL" notification with
 * the row's URL and this controller as sender, then closes the list. A delete asks the entry to
 * remove itself before its row leaves historyArray_ and the table.
 */
#include "HistoryViewController.h"

#include <any>

#include "common/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "store/ui/ScreenSupport.h"
#include "store/ui/historyCell.h"

namespace quiven {

HistoryViewController::HistoryViewController(const std::string& date) : date_(date) {}

void HistoryViewController::loadView() {
    tableView_ = loadTableRootView(this, this);
    tableView_->setSwipeToDeleteEnabled(true);
}

void HistoryViewController::viewDidLoad() {
    // Filled here so the array holds the day's entries before the first appearance; viewWillAppear
    // reads it again.
    historyArray_ = History::getHistoryForDate(date_);
    setTitle(date_);
    auto bars = storeui::installHistoryBars(
        *this, *tableView_, [this](bool on) { setEditing(on, true); }, [this] { didPressClearHistoryButton(); },
        [this] { didPressCloseButton(); });
    clearButton_ = bars.clear;
    closeButton_ = bars.close;
    // The callback captures this, so it lives in a member that ends with the controller.
    whenReplaced_.emplace([this] { reload(); });
}

void HistoryViewController::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(false);
    reload();
}

void HistoryViewController::reload() {
    historyArray_ = History::getHistoryForDate(date_);
    tableView_->reloadData();
}

double HistoryViewController::heightForRowAtIndexPath(TableView&, IndexPath) { return historyCell::kHeight; }

std::shared_ptr<TableViewCell> HistoryViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    const History& entry = historyArray_.at(indexPath.row);
    auto cell = std::make_shared<historyCell>("HistoryCell");
    cell->name->setText(entry.name());
    cell->url->setText(entry.url());
    std::shared_ptr<Image> icon;
    // Only non-empty favicon bytes are decoded; a null or empty favicon leaves icon null.
    if (entry.favicon() && !entry.favicon()->empty()) icon = Image::imageWithData(*entry.favicon());
    // Bytes that are no picture show as no icon.
    cell->favicon->setImage(icon ? icon : storeui::picture("no_favicon.png", "web-browser-symbolic"));
    return cell;
}

void HistoryViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    // While editing, a tap neither deselects nor loads anything; rows out of range are ignored the
    // same way.
    if (table.isEditing() || indexPath.row >= historyArray_.size()) return;
    table.deselectRowAtIndexPath(indexPath, true);
    Dictionary info;
    info.set("URL", historyArray_[indexPath.row].url());
    // The sender sits in std::any as ViewController*, so a listener must any_cast to exactly that
    // type, not to HistoryViewController*.
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)),
                                                            std::move(info));
    closeView();
}

void HistoryViewController::commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) {
    if (style != EditingStyle::Delete || indexPath.row >= historyArray_.size()) return;
    // Only when remove() succeeds are the array entry and the row dropped; otherwise the day is
    // re-read from the store.
    if (!historyArray_[indexPath.row].remove()) {
        Log("History: the page could not be deleted");
        reload();
        return;
    }
    // The array shrinks before deleteRowsAtIndexPaths, so numberOfRowsInSection already reports
    // one row fewer when the table asks.
    historyArray_.erase(historyArray_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    table.deleteRowsAtIndexPaths({indexPath});
}

void HistoryViewController::setEditing(bool editing, bool animated) { tableView_->setEditing(editing, animated); }

void HistoryViewController::didPressClearHistoryButton() {
    // This clears the whole history, not just this day; reload then shows whatever
    // getHistoryForDate returns afterwards.
    History::clearHistory();
    reload();
}

void HistoryViewController::didPressCloseButton() { closeView(); }

void HistoryViewController::closeView() { storeui::closeView(*this); }

}  // namespace quiven
