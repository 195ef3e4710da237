#pragma once
// The bookmark list: one folder of the tree per screen. The top screen has two fixed rows, History and Saved
// Webpages, above the section "Bookmarks"; a folder opens another screen of its own. A link's row loads it, the
// detail button offers the link's or the folder's actions, and edit mode deletes, reorders and edits the items.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/Bookmark.h"

namespace quiven {

class BarButtonItem;

class BookmarkViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // The top level.
    BookmarkViewController();
    // A folder screen.
    BookmarkViewController(int parent, const std::string& title);

    const std::vector<Bookmark>& bookmarkArray() const { return bookmarkArray_; }
    int parent() const { return parent_; }
    const std::string& navTitle() const { return navTitle_; }
    bool bookmarksReordered() const { return bookmarksReordered_; }
    std::optional<IndexPath> selectedIndexPath() const { return selectedIndexPath_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<BarButtonItem> newBookmarkButton() const { return newBookmarkButton_; }
    std::shared_ptr<BarButtonItem> newFolderButton() const { return newFolderButton_; }
    std::shared_ptr<BarButtonItem> closeButton() const { return closeButton_; }
    std::shared_ptr<BarButtonItem> savedPagesButton() const { return savedPagesButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Table
    std::size_t numberOfSectionsInTableView(TableView&) override { return parent_ == 0 ? 2 : 1; }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath indexPath) override { return isItemRow(indexPath); }
    void commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) override;
    bool canMoveRowAtIndexPath(TableView&, IndexPath indexPath) override { return isItemRow(indexPath); }
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override;
    IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, IndexPath from, IndexPath proposed) override;

    void setEditing(bool editing, bool animated);
    // Writes the shown order as the folder's positions (0, 1, 2, ...), then tells the bookmark bar.
    void saveBookmarkOrder();

    void didPressHomeButton();
    void didPressNewFolderButton();
    void didPressNewBookmarkButton();
    void didPressCloseButton() { closeView(); }
    // Pushes the downloads screen.
    void didPressSavedPagesButton();
    void closeView();
    void removePopOver();
    // Leaves the screen on top of this one and closes the list.
    void popAndClose();
    bool isHistoryFolder(std::size_t row) const { return parent_ == 0 && row == 0; }
    // A row of the folder's items (not a fixed row of the top level).
    bool isItemRow(IndexPath indexPath) const { return parent_ == 0 ? indexPath.section == 1 : indexPath.section == 0; }

private:
    void pushController(std::shared_ptr<ViewController> controller, bool animated = true);

    std::vector<Bookmark> bookmarkArray_;
    // Reads the list again once a damaged file was replaced.
    std::optional<DataBase::WhenReplaced> whenReplaced_;
    int parent_ = 0;
    std::string navTitle_;
    bool bookmarksReordered_ = false;
    std::optional<IndexPath> selectedIndexPath_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<BarButtonItem> newBookmarkButton_, newFolderButton_, closeButton_, homeButton_,
        savedPagesButton_;
};

}  // namespace quiven
