#pragma once
// The bookmark folder picker.

#include "store/Bookmark.h"
#include "store/ui/FolderPickerViewController.h"

namespace quiven {

class BookmarkFolderSelectionView : public FolderPickerViewController<Bookmark, &Bookmark::bookmarkID> {
public:
    using FolderPickerViewController::FolderPickerViewController;
    int bookmarkID() const { return itemID(); }
};

}  // namespace quiven
