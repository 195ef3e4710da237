/*
 * Shows the SavedPage items under parent_ from SavedPage::getInitialDataToDisplay, re-read in
 * viewWillAppear and by the whenReplaced_ callback. Outside edit mode, a folder pushes another
 * SavedPageViewController for its ID, and a page opens through SavedPagesHost and closes the list.
 * The detail button of a page pushes SavePageOptionsViewController. In edit mode, taps open edit
 * dialogs, deletes remove the item before its row, and moves reorder only dataSourceArray_ and set
 * bookmarksReordered_. saveBookmarkOrder writes that order when editing ends or the screen is
 * about to disappear, and the flag is then cleared.
 */
#include "SavedPageViewController.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/AddSavedPageFolderViewController.h"
#include "store/ui/AddSavedPageViewController.h"
#include "store/ui/SavePageOptionsViewController.h"
#include "store/ui/SavedPagesHost.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

SavedPageViewController::SavedPageViewController(int parent, const std::string& title)
    : parent_(parent), navTitle_(title) {}

void SavedPageViewController::loadView() {
    tableView_ = loadTableRootView(this, this);
}

void SavedPageViewController::viewDidLoad() {
    // An empty title falls back to the localized "Saved Pages".
    setTitle(navTitle_.empty() ? LocalizedString("Saved Pages") : navTitle_);
    navigationItem().setRightBarButtonItem(
        BarButtonItem::editButton(*tableView_, [this](bool on) { setEditing(on, true); }));
    newFolderButton_ = std::make_shared<BarButtonItem>(LocalizedString("New Folder"), BarButtonItem::Style::Bordered,
                                                       [this](BarButtonItem&) { didPressNewFolder(); });
    auto space = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr);
    // The flexible space after the button keeps "New Folder" at the left of the tool bar.
    setToolbarItems({newFolderButton_, space});
    // Taps must reach didSelectRowAtIndexPath in edit mode, since that is where the edit dialogs
    // open.
    tableView_->setAllowsSelectionDuringEditing(true);
    whenReplaced_.emplace([this] {
        dataSourceArray_ = SavedPage::getInitialDataToDisplay(parent_);
        tableView_->reloadData();
    });
}

void SavedPageViewController::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(false);
    // Reading again on each appearance makes changes from pushed dialogs show on return.
    dataSourceArray_ = SavedPage::getInitialDataToDisplay(parent_);
    tableView_->reloadData();
}

void SavedPageViewController::viewWillDisappear(bool) {
    // A list left while still in edit mode keeps its new order.
    if (bookmarksReordered_) {
        saveBookmarkOrder();
        bookmarksReordered_ = false;
    }
}

std::shared_ptr<TableViewCell> SavedPageViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    const SavedPage& item = dataSourceArray_.at(indexPath.row);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->font = Font::systemFontOfSize(17);
    cell->text = item.name();
    // Folders get a disclosure indicator, while pages get a detail button that leads to
    // accessoryButtonTappedForRowWithIndexPath.
    if (item.type() == SavedPage::kFolder) {
        cell->image = storeui::picture("folder.png", "folder-symbolic");
        cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    } else {
        cell->image = storeui::picture("no_favicon.png", "text-html-symbolic");
        cell->accessoryType = TableViewCell::Accessory::DetailDisclosureButton;
    }
    return cell;
}

void SavedPageViewController::push(std::shared_ptr<ViewController> controller) {
    if (auto* nav = navigationController()) nav->pushViewController(std::move(controller), true);
}

void SavedPageViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row >= dataSourceArray_.size()) return;
    // item is a copy, so it stays valid whatever later changes dataSourceArray_.
    const SavedPage item = dataSourceArray_[indexPath.row];
    const int row = static_cast<int>(indexPath.row);
    const bool folder = item.type() == SavedPage::kFolder;
    if (table.isEditing()) {
        std::shared_ptr<AddSavePageItem> dialog;
        // The dialog type follows the item type; both are AddSavePageItem, so setEditMode applies
        // to either one.
        if (folder)
            dialog = std::make_shared<AddSavedPageFolderViewController>(item.name(), item.savedPageID(), item.parent(), row);
        else
            dialog = std::make_shared<AddSavedPageViewController>(item.name(), item.savedPageID(), item.path(),
                                                                 item.parent(), row);
        dialog->setEditMode(true);
        push(dialog);
        return;
    }
    if (folder) {
        push(std::make_shared<SavedPageViewController>(item.savedPageID(), item.name()));
        return;
    }
    // The page opens by its ID in the current tab, then the whole list closes.
    SavedPagesHost::shared().lauchSavedPageInCurrentTab(item.savedPageID());
    closeView();
}

void SavedPageViewController::accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.row >= dataSourceArray_.size()) return;
    const SavedPage& item = dataSourceArray_[indexPath.row];
    // Folders have no options screen, and their rows show no detail button.
    if (item.type() != SavedPage::kFolder) push(std::make_shared<SavePageOptionsViewController>(item));
}

void SavedPageViewController::commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) {
    if (style != EditingStyle::Delete || indexPath.row >= dataSourceArray_.size()) return;
    dataSourceArray_[indexPath.row].remove();
    // remove() runs before the array and table lose the row, so the table's follow-up row count is
    // already one fewer.
    dataSourceArray_.erase(dataSourceArray_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    table.deleteRowsAtIndexPaths({indexPath});
}

void SavedPageViewController::moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) {
    // Both indexes must lie inside the array; nothing is written to the store here.
    if (from.row >= dataSourceArray_.size() || to.row >= dataSourceArray_.size()) return;
    bookmarksReordered_ = true;
    // Example: moving row 0 to 2 in [A,B,C,D] erases to [B,C,D], then inserting at 2 gives
    // [B,C,A,D], the table's new order.
    SavedPage moved = dataSourceArray_[from.row];
    dataSourceArray_.erase(dataSourceArray_.begin() + static_cast<std::ptrdiff_t>(from.row));
    dataSourceArray_.insert(dataSourceArray_.begin() + static_cast<std::ptrdiff_t>(to.row), std::move(moved));
}

void SavedPageViewController::setEditing(bool editing, bool animated) {
    tableView_->setEditing(editing, animated);
    // The order is saved only when leaving edit mode with a reorder pending.
    if (!editing && bookmarksReordered_) {
        saveBookmarkOrder();
        bookmarksReordered_ = false;
    }
    // The left button, if any, is disabled while editing.
    if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(!editing);
}

void SavedPageViewController::saveBookmarkOrder() {
    std::vector<int> ids;
    for (std::size_t i = 0; i < dataSourceArray_.size(); ++i) {
        // Positions become the display indices: [B,C,A] gives B 0, C 1, A 2, and their IDs go to
        // savePositions in that order.
        dataSourceArray_[i].setPosition(static_cast<int>(i));
        ids.push_back(dataSourceArray_[i].savedPageID());
    }
    // A failed save is only logged; the array keeps its new positions until the next re-read.
    if (!SavedPage::savePositions(ids)) Log("Saved pages: the new order could not be saved");
}

// The new folder gets this list's parent_ and shows here on return through viewWillAppear.
void SavedPageViewController::didPressNewFolder() { push(std::make_shared<AddSavedPageFolderViewController>(parent_)); }

void SavedPageViewController::closeView() { storeui::closeView(*this); }

}  // namespace quiven
