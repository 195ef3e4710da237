/*
 * Shared base of the download forms, acting at once as table data source and delegate, alert
 * delegate and text-field delegate. Section 0 holds rowsInSectionZero_ rows that a subclass sets
 * in viewDidLoad and fills. Section 1 holds one Location row, which pushes a
 * DownloadFolderSelectionView that reports back through updateParentID. Save and the alert's
 * Replace button route to the subclass's createBookmark or updateBookmark, chosen by editMode_,
 * with force false and true respectively. One alert at a time is held in alert_.
 */
#include "AddDownloadItem.h"

#include <filesystem>

#include "common/Device.h"
#include "downloads/DownloadFolderSelectionView.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

namespace fs = std::filesystem;

AddDownloadItem::AddDownloadItem(const std::string& parent) : parentDirectory_(parent) {}

AddDownloadItem::~AddDownloadItem() {
    // The alert can outlive the form, so its delegate is cleared to stop callbacks into a
    // destroyed object.
    if (alert_) alert_->setDelegate(nullptr);
}

void AddDownloadItem::loadView() {
    tableView_ = loadTableRootView(this, this, TableView::Style::Grouped);
}

void AddDownloadItem::viewDidLoad() {
    navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { cancel_Clicked(); }));
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [this](BarButtonItem&) { save_Clicked(); }));
}

std::size_t AddDownloadItem::numberOfRowsInSection(TableView&, std::size_t section) {
    return section == 0 ? static_cast<std::size_t>(rowsInSectionZero_) : 1;
}

std::string AddDownloadItem::titleForHeaderInSection(TableView&, std::size_t section) {
    return section == 1 ? LocalizedString("Location") : "";
}

std::shared_ptr<TableViewCell> AddDownloadItem::bookmarkCellForRowAtIndexPath(IndexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "BookmarkFolderCell");
    cell->image = Image::imageNamed("folder.png");
    if (!cell->image) cell->image = Image::iconNamed("folder-symbolic");
    cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    cell->text = fs::path(parentDirectory_).filename();
    return cell;
}

std::optional<IndexPath> AddDownloadItem::willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    // Only the Location row is selectable; nullopt keeps the name cells from highlighting and from
    // reaching didSelectRowAtIndexPath.
    if (indexPath.section != 1) return std::nullopt;
    return indexPath;
}

void AddDownloadItem::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    auto picker = std::make_shared<DownloadFolderSelectionView>(parentDirectory_, this);
    if (auto* nav = navigationController()) nav->pushViewController(picker, true);
    table.deselectRowAtIndexPath(indexPath, true);
}

void AddDownloadItem::updateParentID(const std::string& folder) {
    parentDirectory_ = folder;
    if (tableView_) tableView_->reloadData();
}

void AddDownloadItem::save_Clicked() {
    if (editMode_)
        updateBookmark(false);
    else
        createBookmark(false);
}

void AddDownloadItem::cancel_Clicked() {
    auto* nav = navigationController();
    if (editMode_) {
        // Edit mode only pops; a new form goes through closeForm, which can also dismiss a modal.
        if (nav) nav->popViewControllerAnimated(true);
        return;
    }
    closeForm();
}

void AddDownloadItem::closeForm() {
    auto* nav = navigationController();
    if (nav && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(true);
        return;
    }
    // With no stack to pop, the navigation controller, or this form when there is none, is
    // dismissed if something presented it.
    ViewController* top = nav ? static_cast<ViewController*>(nav) : this;
    if (top->presentingViewController()) top->dismissModalViewControllerAnimated(true);
}

void AddDownloadItem::showAlert(std::shared_ptr<AlertView> alert) {
    // The replaced alert loses its delegate, so a late tap on it cannot call back here.
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = std::move(alert);
    alert_->show();
}

bool AddDownloadItem::checkIfExist(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a dangling link as existing; with the error_code overload, a failed
    // lookup reads as not existing.
    if (!fs::exists(fs::symlink_status(path, ec))) return false;
    auto alert = std::make_shared<AlertView>("Warning", "'" + fs::path(path).filename().string() + "' already exists",
                                             this, "Cancel", std::vector<std::string>{"Replace"});
    alert->setTag(kExistsTag);
    showAlert(alert);
    return true;
}

void AddDownloadItem::clickedButtonAtIndex(AlertView& alert, long index) {
    // Index 1 is Replace, after Cancel at 0; Cancel and any other alert, such as the error alert,
    // do nothing.
    if (alert.tag() != kExistsTag || index != 1) return;
    if (editMode_)
        updateBookmark(true);
    else
        createBookmark(true);
}

bool AddDownloadItem::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

bool AddDownloadItem::validateName(const std::string& name) {
    // Example: "a/b" and ".." fail, and so does a 256-byte name.
    bool bad = name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
               name.find('\\') != std::string::npos || name.size() > 255;
    // Control bytes below 0x20 and DEL are rejected; read as unsigned, bytes 0x80 and above pass,
    // so UTF-8 names are kept.
    for (unsigned char c : name) bad = bad || c < 0x20 || c == 0x7f;
    if (bad) showError("'" + name + "' is not a valid name");
    return !bad;
}

void AddDownloadItem::showError(const std::string& message) {
    // With no delegate, Close on an error alert never reaches clickedButtonAtIndex.
    auto alert = std::make_shared<AlertView>("Error", message, nullptr, "Close");
    alert->setTag(kErrorTag);
    showAlert(alert);
}

std::shared_ptr<TextField> AddDownloadItem::makeField(const std::string& placeholder, const std::string& text) {
    auto field = std::make_shared<TextField>(Rect{9, 9, 320 - 29, 44 - 9});
    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    field->setAutocorrection(false);
    field->setAutoresizingMask(View::FlexibleWidth);
    field->setPlaceholder(placeholder);
    field->setText(text);
    field->setDelegate(this);
    // Return ends editing through both this action and textFieldShouldReturn, hiding the keyboard.
    field->addTarget(this, [](Control& c) { static_cast<TextField&>(c).resignFirstResponder(); },
                     Control::EditingDidEndOnExit);
    return field;
}

}  // namespace quiven
