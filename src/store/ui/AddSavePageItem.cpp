#include "AddSavePageItem.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/SavedPage.h"
#include "store/ui/SavedPageFolderSelectionView.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

AddSavePageItem::AddSavePageItem(int parent) : parentID_(parent) {}

void AddSavePageItem::loadView() {
    tableView_ = loadTableRootView(this, this, TableView::Style::Grouped);
}

void AddSavePageItem::viewDidLoad() {
    rowsInSectionZero_ = 0;
    navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { cancel_Clicked(); }));
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [this](BarButtonItem&) { save_Clicked(); }));
    auto field = std::make_shared<TextField>(Rect{9, 9, 320 - 29, 44 - 9});
    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    field->setAutocorrection(false);
    field->setAutoresizingMask(View::FlexibleWidth);
    field->setPlaceholder(LocalizedString("Saved Webpage Name"));
    field->setText(prePopName_);
    field->setDelegate(this);
    field->addTarget(this, [this](Control&) { hideKeyPad(); }, Control::EditingDidEndOnExit);
    txtName_ = field;
}

void AddSavePageItem::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
    // The Location row follows a folder renamed or chosen meanwhile.
    if (tableView_) tableView_->reloadData();
}

std::size_t AddSavePageItem::numberOfRowsInSection(TableView&, std::size_t section) {
    return section == 0 ? static_cast<std::size_t>(rowsInSectionZero_) : 1;
}

std::string AddSavePageItem::titleForHeaderInSection(TableView&, std::size_t section) {
    return section == 1 ? LocalizedString("Location") : "";
}

std::shared_ptr<TableViewCell> AddSavePageItem::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) {
        auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "BookmarkFolderCell");
        cell->image = storeui::picture("folder.png", "folder-symbolic");
        cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
        cell->text = SavedPage::folderName(parentID_).value_or("");
        return cell;
    }
    if (indexPath.row > 0)
        if (auto cell = extraCell(indexPath)) return cell;
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "NameCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->contentView()->addSubview(txtName_);
    return cell;
}

std::optional<IndexPath> AddSavePageItem::willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section != 1) return std::nullopt;
    return indexPath;
}

void AddSavePageItem::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto picker = std::make_shared<SavedPageFolderSelectionView>(parentID_, savedPageID_, [weak](int folder) {
        if (auto self = weak.lock()) static_cast<AddSavePageItem&>(*self).updateParentID(folder);
    });
    if (auto* nav = navigationController()) nav->pushViewController(picker, true);
    table.deselectRowAtIndexPath(indexPath, true);
}

void AddSavePageItem::updateParentID(int folder) {
    parentID_ = folder;
    if (tableView_) tableView_->reloadRowsAtIndexPaths({{1, 0}});
}

void AddSavePageItem::save_Clicked() {
    if (editMode_)
        updateBookmark();
    else
        createBookmark();
}

void AddSavePageItem::cancel_Clicked() {
    if (editMode_) {
        if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    closeForm();
}

bool AddSavePageItem::aloneOnStack() {
    auto* nav = navigationController();
    return !nav || nav->viewControllers().size() < 2;
}

void AddSavePageItem::closeForm() {
    if (aloneOnStack()) {
        storeui::dismissModal(*this);
        return;
    }
    navigationController()->popViewControllerAnimated(true);
}

std::string AddSavePageItem::typedName(const std::string& fallback) const {
    std::string name = txtName_ ? txtName_->text() : std::string();
    return name.find_first_not_of(" \t\r\n") == std::string::npos ? fallback : name;
}

void AddSavePageItem::hideKeyPad() {
    if (txtName_) txtName_->resignFirstResponder();
    for (const auto& sub : view()->subviews())
        if (auto* field = dynamic_cast<TextField*>(sub.get())) field->resignFirstResponder();
}

bool AddSavePageItem::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

void AddSavePageItem::storeFailed() {
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = std::make_shared<AlertView>(kSTR_CANT_COMPLETE_REQUEST, LocalizedString("The saved page could not be stored."),
                                         nullptr, kSTR_OK);
    alert_->show();
}

int AddSavePageItem::positionAfterEdit(int newParent) const {
    // The position is not part of the single-item query: it is found among the item's folder.
    for (const auto& sibling : SavedPage::getInitialDataToDisplay(newParent))
        if (sibling.savedPageID() == savedPageID_) return sibling.position();
    return SavedPage::kNewPosition;
}

}  // namespace quiven
