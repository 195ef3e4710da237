#pragma once
// The saved-page folder picker: "Root Folder" and every saved-page folder.

#include "store/SavedPage.h"
#include "store/ui/FolderPickerViewController.h"

namespace quiven {

class SavedPageFolderSelectionView : public FolderPickerViewController<SavedPage, &SavedPage::savedPageID> {
public:
    using FolderPickerViewController::FolderPickerViewController;
    int savedPageID() const { return itemID(); }
};

}  // namespace quiven
