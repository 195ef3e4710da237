/*
 * Runs the link editor on top of AddBookmarkItem. Section 0 holds the name and URL rows and
 * section 1 the location row. typedLink builds a link Bookmark from the fields; create and update
 * pass it to storeItem, which closes a new link through closeForm and an edited one through
 * goBack. An empty address stores nothing and closes the form just as a save would. It returns
 * false, so no bookmark-bar notification is posted.
 */
#include "AddURLViewController.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/TableViewCell.h"
#include "store/Bookmark.h"

namespace quiven {

AddURLViewController::AddURLViewController(int parent) : AddBookmarkItem(parent) {}

AddURLViewController::AddURLViewController(const std::string& itemName, int bookmarkID, const std::string& urlString,
                                           int parent, int bookmarkIndex)
    : AddBookmarkItem(parent), prePopName_(itemName), prePopURL_(urlString) {
    bookmarkID_ = bookmarkID;
    bookmarkIndex_ = bookmarkIndex;
}

void AddURLViewController::viewDidLoad() {
    AddBookmarkItem::viewDidLoad();
    rowsInSectionZero_ = 2;
    setTitle(editMode_ ? LocalizedString("Edit Bookmark") : LocalizedString("New Bookmark"));
    txtName_ = makeField(LocalizedString("Bookmark Name"), prePopName_);
    // The address field gets the URL keyboard and no automatic capitals, which suit web addresses.
    txtUrl_ = makeField("Url", prePopURL_);
    txtUrl_->setKeyboardType(TextField::KeyboardType::URL);
    txtUrl_->setAutocapitalization(TextField::Autocapitalization::None);
}

std::shared_ptr<TableViewCell> AddURLViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) return bookmarkCellForRowAtIndexPath(indexPath);
    // Each row has its own reuse identifier and its own field.
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, indexPath.row == 0 ? "NameCell" : "UrlCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->contentView()->addSubview(indexPath.row == 0 ? txtName_ : txtUrl_);
    return cell;
}

Bookmark AddURLViewController::typedLink(int id) const {
    Bookmark b(id);
    // Only a completely empty name becomes kSTR_UNTITLED_BOOKMARK.
    b.setName(txtName_->text().empty() ? kSTR_UNTITLED_BOOKMARK : txtName_->text());
    // The address is stored exactly as typed, with no check of its form.
    b.setUrl(txtUrl_->text());
    b.setType(Bookmark::kLink);
    return b;
}

bool AddURLViewController::createBookmark() {
    // Without an address there is nothing to keep: the form closes, as after a save.
    if (txtUrl_->text().empty()) {
        closeForm();
        return false;
    }
    return storeItem(typedLink(0), false, [this] { closeForm(); });
}

bool AddURLViewController::updateBookmark() {
    // When editing, an emptied address goes back to the previous screen and leaves the stored link
    // unchanged.
    if (txtUrl_->text().empty()) {
        goBack();
        return false;
    }
    return storeItem(typedLink(bookmarkID_), true, [this] { goBack(); });
}

}  // namespace quiven
