#pragma once
// The saved-pages list: one folder of the saved-page tree per screen. A page opens in the current tab and the list
// closes; a folder opens a list of its own; the detail button of a page offers its actions. Edit mode deletes (with
// the page's files), reorders and opens the dialogs; "New Folder" in the tool bar adds a folder here.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/SavedPage.h"

namespace quiven {

class BarButtonItem;

class SavedPageViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // The folder's list; the top level (0) is titled "Saved Pages" when no title is given.
    explicit SavedPageViewController(int parent = 0, const std::string& title = "");

    const std::vector<SavedPage>& dataSourceArray() const { return dataSourceArray_; }
    int parent() const { return parent_; }
    const std::string& navTitle() const { return navTitle_; }
    bool bookmarksReordered() const { return bookmarksReordered_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<BarButtonItem> newFolderButton() const { return newFolderButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return dataSourceArray_.size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    void commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) override;
    bool canMoveRowAtIndexPath(TableView&, IndexPath) override { return true; }
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override;

    void setEditing(bool editing, bool animated);
    // Writes the shown order as the folder's positions (0, 1, 2, ...).
    void saveBookmarkOrder();
    void didPressNewFolder();
    // Closes the list the screen lies in.
    void closeView();

private:
    void push(std::shared_ptr<ViewController> controller);

    std::vector<SavedPage> dataSourceArray_;
    // Reads the list again once a damaged file was replaced.
    std::optional<DataBase::WhenReplaced> whenReplaced_;
    int parent_ = 0;
    std::string navTitle_;
    bool bookmarksReordered_ = false;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<BarButtonItem> newFolderButton_;
};

}  // namespace quiven
