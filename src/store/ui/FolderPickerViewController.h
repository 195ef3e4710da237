#pragma once
// A folder picker over one kind of stored item: its folders as the store lists them for the item being placed (the
// item and, when it is a folder, everything inside it left out, so a folder never moves into itself), indented by
// depth, the chosen one checked. A tap hands the folder to the callback and leaves.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "store/DataBase.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

template <class Item, int (Item::*ItemID)() const>
class FolderPickerViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // `parent`: the folder shown as chosen; `itemID`: the item being placed (0 for a new one).
    FolderPickerViewController(int parent, int itemID, std::function<void(int folder)> callback)
        : parentID_(parent), itemID_(itemID), callback_(std::move(callback)) {}

    const std::vector<Item>& bookmarkFolderArray() const { return folders_; }
    int parentID() const { return parentID_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }

    void loadView() override {
        tableView_ = loadTableRootView(this, this);
    }

    void viewDidLoad() override {
        folders_ = Item::getFolderDataDisplay(itemID_);
        tableView_->reloadData();
        // Read again once a damaged file was replaced: read through the damage or meanwhile, it may be short.
        whenReplaced_.emplace([this] {
            folders_ = Item::getFolderDataDisplay(itemID_);
            tableView_->reloadData();
        });
    }

    void viewWillAppear(bool) override {
        if (auto* nav = navigationController()) nav->setToolbarHidden(true);
    }

    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return folders_.size(); }

    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override {
        const Item& folder = folders_.at(indexPath.row);
        auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
        cell->image = storeui::picture("folder.png", "folder-symbolic");
        cell->text = folder.name();
        if ((folder.*ItemID)() == parentID_) cell->accessoryType = TableViewCell::Accessory::Checkmark;
        return cell;
    }

    int indentationLevelForRowAtIndexPath(TableView&, IndexPath indexPath) override {
        return indexPath.row < folders_.size() ? folders_[indexPath.row].position() : 0;
    }

    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override {
        if (indexPath.row >= folders_.size()) return;
        parentID_ = (folders_[indexPath.row].*ItemID)();
        table.reloadData();
        auto self = shared_from_this();  // the callback may be what holds this screen
        if (callback_) callback_(parentID_);
        if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    }

protected:
    int itemID() const { return itemID_; }

private:
    std::vector<Item> folders_;
    int parentID_;
    int itemID_;
    std::function<void(int)> callback_;
    std::shared_ptr<TableView> tableView_;
    std::optional<DataBase::WhenReplaced> whenReplaced_;
};

}  // namespace quiven
