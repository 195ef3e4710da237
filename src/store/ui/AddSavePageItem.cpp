/*
 * Provides the saved-page version of the folder form. Folder names and the folder picker come from
 * SavedPage. Section 0 holds the name row followed by any rows that subclasses supply through
 * extraCell, and section 1 holds the location row. Save calls createBookmark or updateBookmark
 * depending on edit mode; these return nothing, so whatever follows a save is left to the
 * subclass. typedName and positionAfterEdit help subclasses build the item they store.
 */
#include "AddSavePageItem.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/ui/TableViewCell.h"
#include "store/SavedPage.h"
#include "store/ui/SavedPageFolderSelectionView.h"

namespace quiven {

AddSavePageItem::AddSavePageItem(int parent) : FolderItemForm(parent, "The saved page could not be stored.") {}

void AddSavePageItem::viewDidLoad() {
    FolderItemForm::viewDidLoad();
    // The field exists only from here on, which is why typedName and hideKeyPad check txtName_ for
    // null.
    txtName_ = makeField(LocalizedString("Saved Webpage Name"), prePopName_);
}

std::string AddSavePageItem::folderName(int folder) const { return SavedPage::folderName(folder).value_or(""); }

std::shared_ptr<ViewController> AddSavePageItem::makeFolderPicker(std::function<void(int)> chosen) {
    return std::make_shared<SavedPageFolderSelectionView>(parentID_, savedPageID_, std::move(chosen));
}

std::shared_ptr<TableViewCell> AddSavePageItem::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) return locationCell();
    // A row after the name row that the subclass does not supply falls back to a name cell.
    if (indexPath.row > 0)
        if (auto cell = extraCell(indexPath)) return cell;
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "NameCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->contentView()->addSubview(txtName_);
    return cell;
}

void AddSavePageItem::save_Clicked() {
    if (editMode_)
        updateBookmark();
    else
        createBookmark();
}

std::string AddSavePageItem::typedName(const std::string& fallback) const {
    std::string name = txtName_ ? txtName_->text() : std::string();
    // Example: "   " or "\t\n" gives the fallback, while " Docs " is returned unchanged, spaces
    // included.
    return name.find_first_not_of(" \t\r\n") == std::string::npos ? fallback : name;
}

void AddSavePageItem::hideKeyPad() {
    if (txtName_) txtName_->resignFirstResponder();
    // The field's keyboard is closed first, then the base form's.
    FolderItemForm::hideKeyPad();
}

// Example: an item stored in folder 4 and saved into folder 4 again is found among folder 4's
// items and keeps its position. Saved into folder 9, it is not among folder 9's items (its row
// still says 4), so it gets kNewPosition.
int AddSavePageItem::positionAfterEdit(int newParent) const {
    // The position is not part of the single-item query: it is found among the item's folder.
    for (const auto& sibling : SavedPage::getInitialDataToDisplay(newParent))
        if (sibling.savedPageID() == savedPageID_) return sibling.position();
    return SavedPage::kNewPosition;
}

}  // namespace quiven
