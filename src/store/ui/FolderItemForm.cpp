#include "FolderItemForm.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

FolderItemForm::FolderItemForm(int parent, std::string storeFailedText)
    : parentID_(parent), storeFailedText_(std::move(storeFailedText)) {}

void FolderItemForm::loadView() { tableView_ = loadTableRootView(this, this, TableView::Style::Grouped); }

void FolderItemForm::viewDidLoad() {
    rowsInSectionZero_ = 0;
    // Saving or cancelling closes the form, which may drop its last owner while the handler still runs.
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) {
        auto keep = shared_from_this();
        cancel_Clicked();
    }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [this](BarButtonItem&) {
        auto keep = shared_from_this();
        save_Clicked();
    }));
}

void FolderItemForm::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
    // The Location row follows a folder renamed or chosen meanwhile.
    if (tableView_) tableView_->reloadData();
}

std::size_t FolderItemForm::numberOfRowsInSection(TableView&, std::size_t section) {
    return section == 0 ? static_cast<std::size_t>(rowsInSectionZero_) : 1;
}

std::string FolderItemForm::titleForHeaderInSection(TableView&, std::size_t section) {
    return section == 1 ? LocalizedString("Location") : "";
}

std::shared_ptr<TableViewCell> FolderItemForm::locationCell() {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "BookmarkFolderCell");
    cell->image = storeui::picture("folder.png", "folder-symbolic");
    cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    cell->text = folderName(parentID_);
    return cell;
}

std::optional<IndexPath> FolderItemForm::willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section != 1) return std::nullopt;
    return indexPath;
}

void FolderItemForm::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto picker = makeFolderPicker([weak](int folder) {
        if (auto self = weak.lock()) static_cast<FolderItemForm&>(*self).updateParentID(folder);
    });
    if (auto* nav = navigationController()) nav->pushViewController(picker, true);
    table.deselectRowAtIndexPath(indexPath, true);
}

void FolderItemForm::updateParentID(int folder) {
    parentID_ = folder;
    if (tableView_) tableView_->reloadRowsAtIndexPaths({{1, 0}});
}

void FolderItemForm::cancel_Clicked() {
    if (editMode_) {
        if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    closeForm();
}

bool FolderItemForm::aloneOnStack() {
    auto* nav = navigationController();
    return !nav || nav->viewControllers().size() <= 1;
}

void FolderItemForm::closeForm() {
    if (aloneOnStack()) {
        storeui::dismissModal(*this);
        return;
    }
    navigationController()->popViewControllerAnimated(true);
}

void FolderItemForm::hideKeyPad() {
    for (const auto& sub : view()->subviews())
        if (auto* field = dynamic_cast<TextField*>(sub.get())) field->resignFirstResponder();
}

bool FolderItemForm::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

std::shared_ptr<TextField> FolderItemForm::makeField(const std::string& placeholder, const std::string& text) {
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

void FolderItemForm::storeFailed() {
    if (alert_) alert_->setDelegate(nullptr);
    alert_ =
        std::make_shared<AlertView>(kSTR_CANT_COMPLETE_REQUEST, LocalizedString(storeFailedText_), nullptr, kSTR_OK);
    alert_->show();
}

}  // namespace quiven
