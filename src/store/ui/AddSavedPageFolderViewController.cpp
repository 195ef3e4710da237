/*
 * Creates or edits a saved-page folder. createBookmark adds a new folder-type SavedPage under
 * parentID_, while updateBookmark loads the stored folder by id, renames it and moves it to
 * parentID_. Both first hide the keypad. Any failure calls storeFailed and leaves the dialog open;
 * success closes it or pops back.
 */
#include "AddSavedPageFolderViewController.h"

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/NavigationController.h"
#include "store/SavedPage.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

AddSavedPageFolderViewController::AddSavedPageFolderViewController(int parent) : AddSavePageItem(parent) {}

AddSavedPageFolderViewController::AddSavedPageFolderViewController(const std::string& itemName, int savedPageID,
                                                                   int parent, int savedPageIndex)
    : AddSavePageItem(parent) {
    prePopName_ = itemName;
    savedPageID_ = savedPageID;
    savedPageIndex_ = savedPageIndex;
}

void AddSavedPageFolderViewController::viewDidLoad() {
    AddSavePageItem::viewDidLoad();
    // A folder has just the name row, so extraCell is never asked.
    rowsInSectionZero_ = 1;
    setTitle(editMode_ ? LocalizedString("Edit Folder Name") : LocalizedString("Create Folder"));
}

void AddSavedPageFolderViewController::createBookmark() {
    hideKeyPad();
    SavedPage folder;
    // An all-blank name falls back to kSTR_UNTITLED here, whereas a rename falls back to
    // kSTR_UNTITLED_FOLDER.
    folder.setName(typedName(kSTR_UNTITLED));
    folder.setType(SavedPage::kFolder);
    folder.setParent(parentID_);
    if (!folder.add()) {
        storeFailed();
        return;
    }
    // When the dialog is the only screen on its stack it is closed as a whole; otherwise it pops
    // back to the screen it came from.
    if (aloneOnStack())
        storeui::closeView(*this);
    else
        navigationController()->popViewControllerAnimated(true);
}

void AddSavedPageFolderViewController::updateBookmark() {
    hideKeyPad();
    // A folder that can no longer be loaded by its id counts as a failed store.
    auto folder = SavedPage::getFileDownloadData(savedPageID_);
    if (!folder) {
        storeFailed();
        return;
    }
    folder->setName(typedName(kSTR_UNTITLED_FOLDER));
    // The position is worked out before the parent changes, while the stored row still names the
    // old folder, so a moved folder gets kNewPosition.
    folder->setPosition(positionAfterEdit(parentID_));
    folder->setParent(parentID_);
    if (!folder->update()) {
        storeFailed();
        return;
    }
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven
