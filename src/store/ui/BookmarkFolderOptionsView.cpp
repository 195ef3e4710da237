/*
 * Shows a two-row action list for one bookmark folder. Row 0 opens every bookmark of the folder in
 * tabs through BookmarksHost, then asks the BookmarkViewController given at construction to pop
 * and close. Row 1 replaces this screen with a BookmarkViewController for the folder itself.
 * callback_ is a plain pointer that this class does not own. The toolbar is hidden each time the
 * screen appears.
 */
#include "BookmarkFolderOptionsView.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/Bookmark.h"
#include "store/ui/BookmarkViewController.h"
#include "store/ui/BookmarksHost.h"

namespace quiven {

BookmarkFolderOptionsView::BookmarkFolderOptionsView(int folderID, BookmarkViewController* callback)
    : folderID_(folderID), callback_(callback) {}

void BookmarkFolderOptionsView::loadView() {
    tableView_ = loadTableRootView(this, this);
}

void BookmarkFolderOptionsView::viewDidLoad() {
    rows_ = {"Open all Bookmarks in Tabs", "Open Bookmark Folder"};
    setTitle("Choose Action");
}

void BookmarkFolderOptionsView::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
}

std::shared_ptr<TableViewCell> BookmarkFolderOptionsView::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    // at() throws for a row beyond the two entries of rows_.
    cell->text = rows_.at(indexPath.row);
    return cell;
}

void BookmarkFolderOptionsView::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.row == 0) {
        BookmarksHost::shared().loadBookmarkFolderWithID(folderID_);
        // With no callback the folder's bookmarks still open, but nothing closes.
        if (callback_) callback_->popAndClose();
    } else if (indexPath.row == 1) {
        // This screen makes way for the folder's own list on the same stack.
        auto self = shared_from_this();
        NavigationController* nav = navigationController();
        if (!nav) return;
        // The pop has no animation, so only the push of the folder list is seen.
        nav->popViewControllerAnimated(false);
        nav->pushViewController(
            std::make_shared<BookmarkViewController>(folderID_, Bookmark::folderName(folderID_).value_or("")), true);
    }
}

}  // namespace quiven
