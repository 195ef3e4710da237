#include "AddBookmarkItem.h"

#include <any>

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/Bookmark.h"
#include "store/ui/BookmarkFolderSelectionView.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

AddBookmarkItem::AddBookmarkItem(int parent) : parentID_(parent) {}

void AddBookmarkItem::loadView() {
    tableView_ = loadTableRootView(this, this, TableView::Style::Grouped);
}

void AddBookmarkItem::viewDidLoad() {
    rowsInSectionZero_ = 0;
    navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { cancel_Clicked(); }));
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [this](BarButtonItem&) { save_Clicked(); }));
}

void AddBookmarkItem::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
    // The Location row follows a folder renamed or chosen meanwhile.
    if (tableView_) tableView_->reloadData();
}

std::size_t AddBookmarkItem::numberOfRowsInSection(TableView&, std::size_t section) {
    return section == 0 ? static_cast<std::size_t>(rowsInSectionZero_) : 1;
}

std::string AddBookmarkItem::titleForHeaderInSection(TableView&, std::size_t section) {
    return section == 1 ? LocalizedString("Location") : "";
}

std::shared_ptr<TableViewCell> AddBookmarkItem::bookmarkCellForRowAtIndexPath(IndexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "BookmarkFolderCell");
    cell->image = storeui::picture("folder.png", "folder-symbolic");
    cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    cell->text = Bookmark::folderName(parentID_).value_or("");
    return cell;
}

std::optional<IndexPath> AddBookmarkItem::willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section != 1) return std::nullopt;
    return indexPath;
}

void AddBookmarkItem::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto picker = std::make_shared<BookmarkFolderSelectionView>(parentID_, bookmarkID_, [weak](int folder) {
        if (auto self = weak.lock()) static_cast<AddBookmarkItem&>(*self).updateParentID(folder);
    });
    if (auto* nav = navigationController()) nav->pushViewController(picker, true);
    table.deselectRowAtIndexPath(indexPath, true);
}

void AddBookmarkItem::updateParentID(int folder) {
    parentID_ = folder;
    if (tableView_) tableView_->reloadRowsAtIndexPaths({{1, 0}});
}

void AddBookmarkItem::save_Clicked() {
    bool stored = editMode_ ? updateBookmark() : createBookmark();
    if (stored) sendUpdateBookmarkBarNotification();
}

void AddBookmarkItem::cancel_Clicked() {
    auto* nav = navigationController();
    if (editMode_) {
        if (nav) nav->popViewControllerAnimated(true);
        return;
    }
    closeForm();
}

bool AddBookmarkItem::aloneOnStack() {
    auto* nav = navigationController();
    return !nav || nav->viewControllers().size() <= 1;
}

void AddBookmarkItem::closeForm() {
    if (aloneOnStack()) {
        storeui::dismissModal(*this);
        return;
    }
    navigationController()->popViewControllerAnimated(true);
}

void AddBookmarkItem::sendUpdateBookmarkBarNotification() {
    NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar");
}

void AddBookmarkItem::removePopOver() {
    NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(static_cast<ViewController*>(this)));
}

void AddBookmarkItem::hideKeyPad() {
    for (const auto& sub : view()->subviews())
        if (auto* field = dynamic_cast<TextField*>(sub.get())) field->resignFirstResponder();
}

bool AddBookmarkItem::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

std::shared_ptr<TextField> AddBookmarkItem::makeField(const std::string& placeholder, const std::string& text) {
    auto field = std::make_shared<TextField>(Rect{9, 9, 320 - 29, 44 - 9});
    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    field->setAutocorrection(false);
    field->setAutoresizingMask(View::FlexibleWidth);
    field->setPlaceholder(placeholder);
    field->setText(text);
    field->setDelegate(this);
    field->addTarget(this, [this](Control&) { hideKeyPad(); }, Control::EditingDidEndOnExit);
    return field;
}

void AddBookmarkItem::storeFailed() {
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = std::make_shared<AlertView>(kSTR_CANT_COMPLETE_REQUEST, LocalizedString("The bookmark could not be saved."),
                                         nullptr, kSTR_OK);
    alert_->show();
}

int AddBookmarkItem::positionAfterEdit(int newParent) const {
    auto stored = Bookmark::bookmarkFromID(bookmarkID_);
    if (!stored || stored->parent() != newParent) return Bookmark::kNewPosition;
    return stored->position();
}

}  // namespace quiven
