/*
 * Supplies the bookmark parts of the shared folder form: folder names and the folder picker come
 * from Bookmark. storeItem stores a typed Bookmark in the chosen folder and calls the subclass's
 * close action only when the store succeeds. save_Clicked picks create or update from the edit
 * mode, and only after a successful store does it post "resetBookmarkBar".
 */
#include "AddBookmarkItem.h"

#include <any>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "store/Bookmark.h"
#include "store/ui/BookmarkFolderSelectionView.h"

namespace quiven {

AddBookmarkItem::AddBookmarkItem(int parent) : FolderItemForm(parent, "The bookmark could not be saved.") {}

// An unknown id or an unnamed folder shows as an empty string.
std::string AddBookmarkItem::folderName(int folder) const { return Bookmark::folderName(folder).value_or(""); }

std::shared_ptr<ViewController> AddBookmarkItem::makeFolderPicker(std::function<void(int)> chosen) {
    return std::make_shared<BookmarkFolderSelectionView>(parentID_, bookmarkID_, std::move(chosen));
}

void AddBookmarkItem::save_Clicked() {
    // Both subclass methods return true only when the item was stored, so a refused or skipped
    // store posts nothing.
    bool stored = editMode_ ? updateBookmark() : createBookmark();
    if (stored) sendUpdateBookmarkBarNotification();
}

void AddBookmarkItem::sendUpdateBookmarkBarNotification() {
    NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar");
}

void AddBookmarkItem::removePopOver() {
    // The controller itself goes with the notification, so the listener can tell which popover to
    // remove.
    NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(static_cast<ViewController*>(this)));
}

// Example: a stored item at position 5 in folder 3 keeps position 5 if it is saved into folder 3
// again; moved to folder 7, it gets kNewPosition. A stored item that cannot be loaded also gets
// kNewPosition.
int AddBookmarkItem::positionAfterEdit(int newParent) const {
    auto stored = Bookmark::bookmarkFromID(bookmarkID_);
    if (!stored || stored->parent() != newParent) return Bookmark::kNewPosition;
    return stored->position();
}

bool AddBookmarkItem::storeItem(Bookmark item, bool edited, const std::function<void()>& close) {
    item.setParent(parentID_);
    // Only an edit has its position reset here; a new item keeps the position it was built with.
    if (edited) item.setPosition(positionAfterEdit(parentID_));
    if (!(edited ? item.updateBookmark() : item.addBookmark())) {
        storeFailed();
        return false;
    }
    close();
    return true;
}

void AddBookmarkItem::goBack() {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven
