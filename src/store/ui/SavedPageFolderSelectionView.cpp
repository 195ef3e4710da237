/*
 * Lists the folders that SavedPage::getFolderDataDisplay returns for savedPageID_, marks the one
 * matching parentID_ with a checkmark and indents each by its position(). Choosing a row makes it
 * the new parentID_, redraws the marks, hands that ID to callback_ and pops the screen.
 */
#include "SavedPageFolderSelectionView.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

SavedPageFolderSelectionView::SavedPageFolderSelectionView(int parent, int savedPageID, std::function<void(int)> callback)
    : parentID_(parent), savedPageID_(savedPageID), callback_(std::move(callback)) {}

void SavedPageFolderSelectionView::loadView() {
    // The table fills a fixed 320×460 root and follows its size through FlexibleSize.
    auto root = std::make_shared<View>(Rect{0, 0, 320, 460});
    tableView_ = std::make_shared<TableView>(root->bounds());
    tableView_->setAutoresizingMask(View::FlexibleSize);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
    setView(root);
}

void SavedPageFolderSelectionView::viewDidLoad() {
    // The folders are read once here; viewWillAppear does not refresh them.
    folders_ = SavedPage::getFolderDataDisplay(savedPageID_);
    tableView_->reloadData();
}

void SavedPageFolderSelectionView::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
}

std::shared_ptr<TableViewCell> SavedPageFolderSelectionView::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    const SavedPage& folder = folders_.at(indexPath.row);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->image = storeui::picture("folder.png", "folder-symbolic");
    cell->text = folder.name();
    if (folder.savedPageID() == parentID_) cell->accessoryType = TableViewCell::Accessory::Checkmark;
    return cell;
}

int SavedPageFolderSelectionView::indentationLevelForRowAtIndexPath(TableView&, IndexPath indexPath) {
    // A row out of range gets indentation level 0 instead of failing.
    return indexPath.row < folders_.size() ? folders_[indexPath.row].position() : 0;
}

void SavedPageFolderSelectionView::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    if (indexPath.row >= folders_.size()) return;
    parentID_ = folders_[indexPath.row].savedPageID();
    // The reload moves the checkmark to the chosen row before the screen leaves.
    table.reloadData();
    auto self = shared_from_this();  // the callback may be what holds this screen
    // The ID is handed over before the pop; an empty callback is skipped.
    if (callback_) callback_(parentID_);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven
