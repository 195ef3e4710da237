/*
 * Form for a file. In new mode it takes a name and an address, then either starts a download or
 * saves the current page into parentDirectory_. In edit mode, built from a file's path, it renames
 * or moves that file and tells a FilePathListener the new path. The constructor used sets
 * editMode_, while isPartialDownload_ and pageSource_ must be set before the form loads or saves.
 * The shared base supplies the Location row, Save and Cancel, the exists warning and the Replace
 * path back with force set.
 */
#include "AddDownloadViewController.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

namespace fs = std::filesystem;

AddDownloadViewController::AddDownloadViewController(const std::string& itemName, const std::string& urlString,
                                                     const std::string& parent)
    : AddDownloadItem(parent.empty() ? Paths::documents().string() : parent), path_(urlString), prePopName_(itemName) {}

AddDownloadViewController::AddDownloadViewController(Location, const std::string& fileLocation,
                                                     FilePathListener* callback)
    : AddDownloadItem(fs::path(fileLocation).parent_path().string()),
      prePopName_(fs::path(fileLocation).filename().string()),
      callback_(callback) {
    fileLocation_ = fileLocation;
    editMode_ = true;
}

void AddDownloadViewController::viewDidLoad() {
    AddDownloadItem::viewDidLoad();
    rowsInSectionZero_ = 1;
    if (isPartialDownload_)
        setTitle("Download File");
    else
        setTitle(editMode_ ? LocalizedString("Edit File") : "Save Webpage");
    // The pre-filled name is shown URL-decoded, e.g. "My%20Page" as "My Page".
    txtName_ = makeField(LocalizedString("Name"), BaseURL::urlDecodeValue(prePopName_));
    // Built in both modes, but shown only when section 0 has two rows.
    txtPath_ = makeField(LocalizedString("Enter the URL"), path_);
    txtPath_->setKeyboardType(TextField::KeyboardType::URL);
}

std::size_t AddDownloadViewController::numberOfRowsInSection(TableView&, std::size_t section) {
    // Edit mode shows only the name; a new item also shows the address field as row 1.
    if (section == 0) return editMode_ ? 1 : 2;
    return 1;
}

std::shared_ptr<TableViewCell> AddDownloadViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == 1) return bookmarkCellForRowAtIndexPath(indexPath);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "MainCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->contentView()->addSubview(indexPath.row == 0 ? txtName_ : txtPath_);
    return cell;
}

void AddDownloadViewController::createBookmark(bool force) {
    txtName_->resignFirstResponder();
    const std::string typed = txtName_->text();
    // An empty address field falls back to the address the form opened with.
    std::string url = withHTTPScheme(!txtPath_->text().empty() ? txtPath_->text() : path_);
    // A download left unnamed is named as one started from a page: by its address, then by its reply.
    std::string name = !typed.empty()      ? BaseURL::urlDecodeValue(typed)
                       : isPartialDownload_ ? FileDownload::createdNameForUntitledDownload(url)
                                            : "Untitled";
    if (!validateName(name)) return;
    auto task = std::make_shared<FileDownload>(0);
    task->setName(name);
    task->setPath(url);
    task->setSavePath(parentDirectory_ + "/");
    // The check uses the full save path the task builds from name and folder, so the warning
    // matches where the file will land.
    if (!force && checkIfExist(task->fileSavePath())) return;
    // Reached unforced only when nothing exists, or forced after Replace, so the task is told to
    // overwrite only in the second case.
    task->setReplacesExisting(force);
    if (isPartialDownload_) {
        task->add();
        task->createAndStartDownload();
    } else if (pageSource_) {
        task->storeCurrentWebPage(*pageSource_);
    }
    closeForm();
}

void AddDownloadViewController::updateBookmark(bool force) {
    txtName_->resignFirstResponder();
    std::string name = txtName_->text().empty() ? "Untitled" : txtName_->text();
    if (!validateName(name)) return;
    const std::string target = parentDirectory_ + "/" + name;
    if (target != fileLocation_) {
        if (!force && checkIfExist(target)) return;
        // Without "Replace" an existing item is never replaced; with it, it goes first, then the file moves.
        int result;
        if (force) {
            std::error_code ec;
            // A removal error is not reported itself; if the rename then fails, the error is shown
            // below.
            fs::remove_all(target, ec);
            result = std::rename(fileLocation_.c_str(), target.c_str());
        } else {
            result = ::renameat2(AT_FDCWD, fileLocation_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        }
        if (result != 0) {
            showError("'" + fs::path(fileLocation_).filename().string() + "' could not be moved: " + std::strerror(errno));
            return;
        }
    }
    // Also called when the name is unchanged, with the same path as before.
    if (callback_) callback_->newPath(target);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven
