#pragma once
// The saved-page folder picker: "Root Folder" and every saved-page folder, indented by depth, the chosen one
// checked. A tap hands the folder to the callback and leaves. The item being placed and everything inside it are
// not offered, so a folder never moves into itself.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/SavedPage.h"

namespace quiven {

class SavedPageFolderSelectionView : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // `parent`: the folder shown as chosen; `savedPageID`: the item being placed (0 for a new one).
    SavedPageFolderSelectionView(int parent, int savedPageID, std::function<void(int folder)> callback);

    const std::vector<SavedPage>& bookmarkFolderArray() const { return folders_; }
    int parentID() const { return parentID_; }
    int savedPageID() const { return savedPageID_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return folders_.size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    int indentationLevelForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;

private:
    std::vector<SavedPage> folders_;
    int parentID_;
    int savedPageID_;
    std::function<void(int)> callback_;
    std::shared_ptr<TableView> tableView_;
};

}  // namespace quiven
