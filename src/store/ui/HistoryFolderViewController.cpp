/*
 * Lists the history days from History::getDateArray as text rows in one section. historyArray_ is
 * re-read and the table reloaded in viewWillAppear, after a failed delete, after a clear, and from
 * the whenReplaced_ callback set up in viewDidLoad. Selecting a day pushes a HistoryViewController
 * for that day string. A delete first asks History::removeDate and only on success drops the row
 * from both historyArray_ and the table. The tool-bar callbacks from storeui::installHistoryBars
 * lead to setEditing, didPressClearHistoryButton and didPressCloseButton.
 */
#include "HistoryFolderViewController.h"

#include "common/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/History.h"
#include "store/ui/HistoryViewController.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

HistoryFolderViewController::HistoryFolderViewController() = default;

void HistoryFolderViewController::loadView() {
    // Later methods dereference tableView_ without a check, so they rely on this having run.
    tableView_ = loadTableRootView(this, this);
    tableView_->setSwipeToDeleteEnabled(true);
}

void HistoryFolderViewController::viewDidLoad() {
    setTitle(LocalizedString("History"));
    auto bars = storeui::installHistoryBars(
        *this, *tableView_, [this](bool on) { setEditing(on, true); }, [this] { didPressClearHistoryButton(); },
        [this] { didPressCloseButton(); });
    clearButton_ = bars.clear;
    closeButton_ = bars.close;
    // The callback captures this, so it is kept in a member that ends with the controller; it
    // repeats viewWillAppear's refresh without touching the tool bar.
    whenReplaced_.emplace([this] {
        historyArray_ = History::getDateArray();
        tableView_->reloadData();
    });
}

void HistoryFolderViewController::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(false);
    historyArray_ = History::getDateArray();
    tableView_->reloadData();
}

std::shared_ptr<TableViewCell> HistoryFolderViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "HistoryFolderCell");
    // at() throws for a row past historyArray_, unlike the size checks in the other handlers.
    cell->text = historyArray_.at(indexPath.row);
    cell->font = Font::systemFontOfSize(17);
    cell->image = storeui::picture("historyfolder.png", "document-open-recent-symbolic");
    cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    return cell;
}

void HistoryFolderViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    // A row out of range pushes nothing but is still deselected below.
    if (indexPath.row < historyArray_.size()) {
        if (auto* nav = navigationController())
            nav->pushViewController(std::make_shared<HistoryViewController>(historyArray_[indexPath.row]), true);
    }
    table.deselectRowAtIndexPath(indexPath, true);
}

void HistoryFolderViewController::commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) {
    if (style != EditingStyle::Delete || indexPath.row >= historyArray_.size()) return;
    // The store is changed first, and the array and table follow only when removeDate reports
    // success.
    if (!History::removeDate(historyArray_[indexPath.row])) {
        // The list shows what the store holds.
        Log("History: the day could not be deleted");
        viewWillAppear(false);
        return;
    }
    // The array shrinks before deleteRowsAtIndexPaths, so the row count the table reads back
    // already matches: 5 days with row 2 deleted leaves 4.
    historyArray_.erase(historyArray_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    table.deleteRowsAtIndexPaths({indexPath});
}

void HistoryFolderViewController::setEditing(bool editing, bool animated) { tableView_->setEditing(editing, animated); }

void HistoryFolderViewController::didPressClearHistoryButton() {
    History::ClearHistoryHelper(true);
    // The list is re-read from the store whatever the clear did, and the tool bar is shown again.
    viewWillAppear(false);
}

void HistoryFolderViewController::didPressCloseButton() { closeView(); }

void HistoryFolderViewController::closeView() { storeui::closeView(*this); }

}  // namespace quiven
