#pragma once
// The common part of the bookmark editors: the item's text rows (filled by the subclass), the Location row that shows
// the containing folder and opens the folder picker, Cancel and Save.

#include <functional>
#include <memory>
#include <string>

#include "store/Bookmark.h"
#include "store/ui/FolderItemForm.h"

namespace quiven {

class AddBookmarkItem : public FolderItemForm {
public:
    // A new item in the folder.
    explicit AddBookmarkItem(int parent = 0);

    int bookmarkID() const { return bookmarkID_; }
    int bookmarkIndex() const { return bookmarkIndex_; }

    std::shared_ptr<TableViewCell> bookmarkCellForRowAtIndexPath(IndexPath) { return locationCell(); }

    void save_Clicked() override;
    void sendUpdateBookmarkBarNotification();
    void removePopOver();
    // Store the form; true when it was stored (the subclass then closes the form).
    virtual bool createBookmark() { return false; }
    virtual bool updateBookmark() { return false; }

protected:
    std::string folderName(int folder) const override;
    std::shared_ptr<ViewController> makeFolderPicker(std::function<void(int)> chosen) override;
    // A stored item's position after an edit: kept in its own folder; in another, the place a new item takes there.
    int positionAfterEdit(int newParent) const;
    // Stores the typed item in the chosen folder: as a new one, or over the one edited (its place kept as above).
    // A refused change shows the alert and the form stays; a stored one runs `close`. True when it was stored.
    bool storeItem(Bookmark item, bool edited, const std::function<void()>& close);
    // Back to the screen the form was pushed from.
    void goBack();

    int bookmarkID_ = 0;
    int bookmarkIndex_ = 0;
};

}  // namespace quiven
