/*
 * Folder form built on the shared form base. The one-argument constructor opens a blank form that
 * creates a folder inside the parent. The location constructor opens edit mode, splitting the
 * folder's path into its parent and a pre-filled name. Save reaches createBookmark or
 * updateBookmark through the base; each validates the typed name, joins it to parentDirectory_ and
 * stops at an existing target through checkIfExist. Section 0 holds the one name field made in
 * viewDidLoad, and section 1 is the base's Location row, whose picker can change parentDirectory_
 * before saving.
 */
#include "AddDownloadFolderViewController.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

namespace fs = std::filesystem;

AddDownloadFolderViewController::AddDownloadFolderViewController(const std::string& parent) : AddDownloadItem(parent) {}

// Example: "/docs/Trips" becomes parent "/docs" and pre-filled name "Trips"; fileLocation_ keeps
// the full path so updateBookmark can tell whether anything changed.
AddDownloadFolderViewController::AddDownloadFolderViewController(Location, const std::string& folderLocation)
    : AddDownloadItem(fs::path(folderLocation).parent_path().string()),
      prePopName_(fs::path(folderLocation).filename().string()) {
    fileLocation_ = folderLocation;
    editMode_ = true;
}

void AddDownloadFolderViewController::viewDidLoad() {
    AddDownloadItem::viewDidLoad();
    rowsInSectionZero_ = 1;
    setTitle(editMode_ ? LocalizedString("Edit Folder Name") : "Create Folder");
    txtName_ = makeField(LocalizedString("Saved Webpage Name"), prePopName_);
}

std::shared_ptr<TableViewCell> AddDownloadFolderViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) return bookmarkCellForRowAtIndexPath(indexPath);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "MainCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->contentView()->addSubview(txtName_);
    return cell;
}

bool AddDownloadFolderViewController::checkIfExist(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return false;
    // Unlike the base warning, this alert offers only Close, so an existing folder ends the save
    // instead of offering Replace.
    auto alert = std::make_shared<AlertView>("Error", "Folder '" + fs::path(path).filename().string() + "' already exists",
                                             this, "Close");
    alert->setTag(kExistsTag);
    showAlert(alert);
    return true;
}

void AddDownloadFolderViewController::createBookmark(bool force) {
    std::string name = txtName_->text().empty() ? "Untitled" : txtName_->text();
    if (!validateName(name)) return;
    const std::string path = parentDirectory_ + "/" + name;
    if (!force && checkIfExist(path)) return;
    std::error_code ec;
    if (!fs::create_directory(path, ec) || ec) {
        showError("The folder '" + name + "' could not be created: " + ec.message());
        return;
    }
    auto* nav = navigationController();
    // On iPad, when this form is the only controller, the observer of "RemovePopOver" closes it;
    // otherwise closeForm pops or dismisses it.
    const bool alone = !nav || nav->viewControllers().size() <= 1;
    if (Device::isIpad() && alone) {
        NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(static_cast<ViewController*>(this)));
        return;
    }
    closeForm();
}

void AddDownloadFolderViewController::updateBookmark(bool force) {
    std::string name = txtName_->text().empty() ? "Untitled" : txtName_->text();
    if (!validateName(name)) return;
    const std::string target = parentDirectory_ + "/" + name;
    // When the path is unchanged there is nothing to move, and the form just pops.
    if (target != fileLocation_) {
        if (!force && checkIfExist(target)) return;
        // RENAME_NOREPLACE makes the rename fail with EEXIST instead of overwriting, which covers
        // a folder that appeared after checkIfExist.
        if (::renameat2(AT_FDCWD, fileLocation_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            showError("'" + fs::path(fileLocation_).filename().string() + "' could not be moved: " + std::strerror(errno));
            return;
        }
    }
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven
