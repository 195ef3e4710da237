/*
 * Runs the folder editor on top of AddBookmarkItem. Section 0 has a single name row and section 1
 * the location row. typedFolder builds the folder from the field, and create and update pass it to
 * storeItem. A stored new folder closes by removing the popover on an iPad when the form is alone
 * on its stack, and through closeForm otherwise; an edited folder goes back to the previous
 * screen.
 */
#include "AddFolderViewController.h"

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/TableViewCell.h"
#include "store/Bookmark.h"

namespace quiven {

AddFolderViewController::AddFolderViewController(int parent) : AddBookmarkItem(parent) {}

AddFolderViewController::AddFolderViewController(const std::string& itemName, int parent, int bookmarkID,
                                                 int bookmarkIndex)
    : AddBookmarkItem(parent), prePopName_(itemName) {
    bookmarkID_ = bookmarkID;
    bookmarkIndex_ = bookmarkIndex;
}

void AddFolderViewController::viewDidLoad() {
    AddBookmarkItem::viewDidLoad();
    // A folder has only its name row; the location row is in section 1.
    rowsInSectionZero_ = 1;
    setTitle(editMode_ ? LocalizedString("Edit Folder") : LocalizedString("New Folder"));
    txtName_ = makeField(LocalizedString("Name"), prePopName_);
    // The keypad is hidden when editing of the name ends.
    txtName_->addTarget(this, [this](Control&) { hideKeyPad(); }, Control::EditingDidEnd);
}

std::shared_ptr<TableViewCell> AddFolderViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) return bookmarkCellForRowAtIndexPath(indexPath);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "NameCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->contentView()->addSubview(txtName_);
    return cell;
}

Bookmark AddFolderViewController::typedFolder(int id) const {
    Bookmark b(id);
    // Only a completely empty name becomes kSTR_UNTITLED_FOLDER; a name made only of spaces is
    // stored as typed.
    b.setName(txtName_->text().empty() ? kSTR_UNTITLED_FOLDER : txtName_->text());
    // A folder carries no address.
    b.setUrl(std::nullopt);
    b.setType(Bookmark::kFolder);
    return b;
}

bool AddFolderViewController::createBookmark() {
    return storeItem(typedFolder(0), false, [this] {
        // The close action runs only after storeItem has stored the folder, so a refused store
        // leaves the form open.
        if (Device::isIpad() && aloneOnStack())
            removePopOver();
        else
            closeForm();
    });
}

bool AddFolderViewController::updateBookmark() {
    return storeItem(typedFolder(bookmarkID_), true, [this] { goBack(); });
}

}  // namespace quiven
