#include "DownloadViewController.h"

#include <algorithm>
#include <filesystem>

#include "common/Device.h"
#include "common/TextUtil.h"
#include "downloads/AddDownloadFolderViewController.h"
#include "downloads/AddDownloadViewController.h"
#include "downloads/DownloadList.h"
#include "downloads/DownloadOptionsViewController.h"
#include "downloads/DownloadTableviewCell.h"
#include "downloads/DownloadsHost.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "store/ZipArchive.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {

std::string imageForExtension(const std::string& extension) {
    const std::string e = lower(extension);
    if (e == "webarchive" || e == "html" || e == "htm") return "htmlType.png";
    if (e == "pdf") return "pdfType.png";
    if (e == "mp4" || e == "mov") return "moveType.png";
    if (e == "mp3") return "audioType.png";
    if (e == "zip") return "zipType.png";
    if (e == "png" || e == "jpg" || e == "jpeg" || e == "gif" || e == "bmp") return "imageType.png";
    return "no_favicon.png";
}

// Reports the first failure of an extraction.
struct ExtractionReport : ZipArchiveDelegate {
    std::string message;
    void ErrorMessage(const std::string& m) override {
        if (message.empty()) message = m;
    }
};

}  // namespace

DownloadViewController::DownloadViewController() : showDownloads_(true) {}

DownloadViewController::DownloadViewController(const std::string& filePath, const std::string& title)
    : parent_(filePath), navTitle_(title), showDownloads_(false) {}

DownloadViewController::~DownloadViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (alert_) alert_->setDelegate(nullptr);
    if (dialog_) dialog_->setDelegate(nullptr);
}

void DownloadViewController::loadView() {
    tableView_ = loadTableRootView(this, this);
}

void DownloadViewController::viewDidLoad() {
    setTitle(navTitle_.empty() ? "Files" : navTitle_);
    editButton_ = BarButtonItem::editButton(*tableView_, [this](bool editing) { setEditing(editing, true); });
    navigationItem().setRightBarButtonItem(editButton_);
    // Pushed over another screen (the bookmark list), the way back is the back button: a Done there would close the
    // whole stack and leave this screen on top of it for the next time.
    auto* nav = navigationController();
    bool pushed = nav && !nav->viewControllers().empty() && nav->viewControllers().front().get() != this;
    if (showDownloads_ && !pushed) {
        closeButton_ = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Done,
                                                       [this](BarButtonItem&) { didPressCloseButton(); });
        navigationItem().setLeftBarButtonItem(closeButton_);
    }
    setToolbarItems({std::make_shared<BarButtonItem>("New Folder", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressNewFolder(); }),
                     std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr),
                     std::make_shared<BarButtonItem>("New Download", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressNewDownloadButton(); })});
    std::weak_ptr<bool> alive = alive_;
    // Downloads post from their callbacks on the main thread; a saved page may post from elsewhere.
    NotificationCenter::defaultCenter().addObserver(this, "reloadSavedPagesTable", [this, alive](const Notification&) {
        MainQueue::post([this, alive] {
            if (alive.lock()) refresh();
        });
    });
    NotificationCenter::defaultCenter().addObserver(this, "zipPassword", [this, alive](const Notification& n) {
        // Every folder level is a screen of its own: only the one that asked takes the password.
        auto* asker = std::any_cast<DownloadViewController*>(&n.object);
        if (!asker || *asker != this) return;
        std::string token = n.userInfo["token"].toString();
        MainQueue::after(0.1, [this, alive, token] {
            if (alive.lock()) unzip(token);
        }, this);
    });
    tableView_->setAllowsSelectionDuringEditing(true);
}

void DownloadViewController::viewWillAppear(bool) {
    // "New Folder" and "New Download" live in the tool bar, which only the folder screens show.
    if (auto* nav = navigationController()) nav->setToolbarHidden(false);
    refresh();
}

void DownloadViewController::viewWillDisappear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
}

void DownloadViewController::refresh() {
    if (parent_.empty()) parent_ = Paths::documents().string();
    dataSourceArray_.clear();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent_, ec)) dataSourceArray_.push_back(entry.path().filename());
    std::sort(dataSourceArray_.begin(), dataSourceArray_.end());
    if (tableView_) tableView_->reloadData();
}

std::string DownloadViewController::getFilePathForRow(std::size_t row) const {
    return row < dataSourceArray_.size() ? parent_ + "/" + dataSourceArray_[row] : std::string();
}

void DownloadViewController::setEditing(bool editing, bool animated) {
    tableView_->setEditing(editing, animated);
    if (editButton_) editButton_->setTitle(editing ? "Done" : "Edit");
    if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(!editing);
}

std::size_t DownloadViewController::numberOfSectionsInTableView(TableView&) { return showDownloads_ ? 2 : 1; }

std::size_t DownloadViewController::numberOfRowsInSection(TableView&, std::size_t section) {
    if (isDownloadsSection(section)) return DownloadList::shared().activeFileDownloads().size();
    return dataSourceArray_.size();
}

std::string DownloadViewController::titleForHeaderInSection(TableView&, std::size_t section) {
    if (!showDownloads_) return "";
    return section == 0 ? "Pending Downloads" : "Completed Downloads";
}

double DownloadViewController::heightForRowAtIndexPath(TableView&, IndexPath indexPath) {
    return isDownloadsSection(indexPath.section) ? 70 : -1;
}

std::shared_ptr<TableViewCell> DownloadViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (isDownloadsSection(indexPath.section)) {
        auto& tasks = DownloadList::shared().activeFileDownloads();
        auto task = tasks.at(indexPath.row);
        auto cell = std::make_shared<DownloadTableviewCell>("dlcell");
        cell->name->setText(task->name());
        cell->path->setText(task->path());
        cell->file_size = task->file_size();
        cell->size_downloaded = task->size_downloaded();
        cell->setDownloadID(task->fileDownloadID());
        cell->status = task->status();
        cell->formatCell(*task);
        task->setCallBack(cell);
        cell->progressView->setProgress(task->file_size() > 0 ? task->size_downloaded() / task->file_size() : 0);
        return cell;
    }
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    const std::string path = getFilePathForRow(indexPath.row);
    cell->text = dataSourceArray_[indexPath.row];
    cell->font = Font::systemFontOfSize(17);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        cell->image = Image::imageNamed("folder.png");
        if (!cell->image) cell->image = Image::iconNamed("folder-symbolic");
        cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    } else {
        cell->image = Image::imageNamed(imageForExtension(fileExtension(path)));
        if (!cell->image) cell->image = Image::iconNamed("text-x-generic-symbolic");
        cell->accessoryType = TableViewCell::Accessory::DetailDisclosureButton;
        cell->tag = 0;
    }
    return cell;
}

void DownloadViewController::showAlert(std::shared_ptr<AlertView> alert) {
    if (alert_ && alert_ != alert) alert_->setDelegate(nullptr);
    alert_ = std::move(alert);
    alert_->show();
}

void DownloadViewController::pushController(std::shared_ptr<ViewController> controller) {
    if (Device::isIpad()) {
        Size size{view()->bounds().width, view()->bounds().height};
        controller->setContentSizeForViewInPopover(size);
        setContentSizeForViewInPopover(size);
    }
    if (auto* nav = navigationController()) nav->pushViewController(std::move(controller), true);
}

void DownloadViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    selectedIndex_ = indexPath.row;
    if (isDownloadsSection(indexPath.section)) {
        table.deselectRowAtIndexPath(indexPath, true);
        auto& tasks = DownloadList::shared().activeFileDownloads();
        if (indexPath.row >= tasks.size()) return;
        auto task = tasks[indexPath.row];
        selectedTask_ = task;
        std::vector<std::string> buttons;
        long tag = 0;
        if (task->savedPageID() == FileDownload::kUploadRow) {
            buttons = {"Remove From List"}, tag = kUploadTag;
        } else {
            switch (task->status()) {
            case 2:
            case 5:
            case 6: buttons = {"Remove From List", "Retry Download"}, tag = kRetryTag; break;
            case 3: buttons = {"Delete Partial Download", "Pause Download"}, tag = kPauseTag; break;
            case 4: buttons = {"Delete Partial Download", "Resume Download"}, tag = kResumeTag; break;
            default: break;
            }
        }
        auto alert = std::make_shared<AlertView>("", task->name(), this, "Close", buttons);
        alert->setTag(tag);
        showAlert(alert);
        return;
    }
    const std::string path = getFilePathForRow(indexPath.row);
    if (path.empty()) return;
    selectedPath_ = path;
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    if (tableView_->isEditing()) {
        if (folder)
            pushController(std::make_shared<AddDownloadFolderViewController>(AddDownloadFolderViewController::location, path));
        else
            pushController(std::make_shared<AddDownloadViewController>(AddDownloadViewController::location, path, nullptr));
        return;
    }
    if (folder) {
        pushController(std::make_shared<DownloadViewController>(path, fs::path(path).filename().string()));
        return;
    }
    if (lower(fileExtension(path)) != "zip") {
        if (DownloadsHost::shared().launchFileInNewTabWithPath(path)) didPressCloseButton();
        return;
    }
    auto alert = std::make_shared<AlertView>(fs::path(path).filename().string(), "Unzip File", this, "",
                                             std::vector<std::string>{"Unzip", "Unzip with Password", "Cancel"});
    alert->setTag(kZipTag);
    showAlert(alert);
}

void DownloadViewController::accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath indexPath) {
    if (isDownloadsSection(indexPath.section)) return;
    const std::string path = getFilePathForRow(indexPath.row);
    std::error_code ec;
    if (fs::is_directory(path, ec))
        pushController(std::make_shared<DownloadViewController>(path, fs::path(path).filename().string()));
    else
        pushController(std::make_shared<DownloadOptionsViewController>(path));
}

void DownloadViewController::commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) {
    if (style != EditingStyle::Delete) return;
    if (isDownloadsSection(indexPath.section)) {
        auto& tasks = DownloadList::shared().activeFileDownloads();
        if (indexPath.row >= tasks.size()) return;
        selectedIndex_ = indexPath.row;
        selectedTask_ = tasks[indexPath.row];
        removeDownload();
        return;
    }
    const std::string path = getFilePathForRow(indexPath.row);
    std::error_code ec;
    fs::remove_all(path, ec);
    dataSourceArray_.erase(dataSourceArray_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    table.deleteRowsAtIndexPaths({indexPath});
}

void DownloadViewController::removeDownload() {
    auto task = selectedTask_.lock();
    if (!task) return;
    task->stopDownload();
    task->remove();
    auto& tasks = DownloadList::shared().activeFileDownloads();
    tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
    tableView_->reloadData();
}

void DownloadViewController::restartDownload(int id) {
    auto& tasks = DownloadList::shared().activeFileDownloads();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i]->fileDownloadID() != id) continue;
        auto task = tasks[i];
        task->startDownload();
        if (tableView_ && i < tableView_->numberOfRowsInSection(0)) {
            auto cell = std::static_pointer_cast<DownloadTableviewCell>(tableView_->cellForRowAtIndexPath({0, i}));
            if (cell && cell->downloadID() == id) {
                cell->status = FileDownload::kDownloading;
                cell->formatCell(*task);
            }
        }
        return;
    }
}

void DownloadViewController::clickedButtonAtIndex(AlertView& alert, long index) {
    if (alert.tag() == kZipTag) {
        if (index == 0) unzip("");
        if (index == 1) passwordDialog();
        return;
    }
    if (alert.tag() == kPasswordTag) {
        if (index == 1) {
            Dictionary info;
            info.set("token", alert.textField() ? alert.textField()->text() : std::string());
            NotificationCenter::defaultCenter().postNotificationName("zipPassword", std::any(this), std::move(info));
        }
        return;
    }
    auto task = selectedTask_.lock();
    if (!task || index == 0) return;
    switch (alert.tag()) {
    case kRetryTag:
    case kResumeTag:
        if (index == 1) removeDownload();
        if (index == 2) restartDownload(task->fileDownloadID());
        break;
    case kPauseTag:
        if (index == 1) removeDownload();
        if (index == 2) {
            task->stopDownload();
            task->setStatus(FileDownload::kPaused);
            task->update();
            refresh();
        }
        break;
    case kUploadTag:
        if (index == 1) {
            DownloadsHost::shared().cancelFileLoad(task->path());
            // The row's path is the remote folder; the upload itself is known by its local file.
            DownloadsHost::shared().cancelFileUpload(task->savePath());
            removeDownload();
        }
        break;
    default: break;
    }
}

void DownloadViewController::passwordDialog() {
    if (dialog_) dialog_->setDelegate(nullptr);
    dialog_ = std::make_shared<AlertView>("Enter Password", "", this, "Cancel", std::vector<std::string>{"OK"});
    auto field = std::make_shared<TextField>(Rect{0, 0, 260, 30});
    field->setSecureTextEntry(true);
    // Return in the field is OK, as in every password prompt.
    field->addTarget(nullptr, [this](Control&) {
        if (dialog_ && dialog_->isVisible()) dialog_->clickButtonAtIndex(1);
    }, Control::EditingDidEndOnExit);
    dialog_->setTextField(field);
    dialog_->setTag(kPasswordTag);
    dialog_->show();
}

void DownloadViewController::unzip(const std::string& password) {
    if (dialog_) {
        dialog_->setDelegate(nullptr);
        dialog_.reset();
    }
    const std::string archive = selectedPath_;
    if (archive.empty()) return;
    loadingActionSheet_ = std::make_shared<ActionSheet>("Extracting Files...", nullptr, "", "");
    loadingActionSheet_->setTag(kExtractingTag);
    View* host = view().get();
    if (auto* nav = navigationController()) host = nav->view().get();
    loadingActionSheet_->showInView(host);
    ++pendingExtractions_;
    std::weak_ptr<bool> alive = alive_;
    Worker::detach([this, alive, archive, password] {
        // "pics.zip" unpacks into the folder "pics/pics" beside it; names with more dots are not unpacked.
        const std::string name = fs::path(archive).filename();
        bool ok = false;
        std::string reason;
        auto dot = name.find('.');
        if (dot != std::string::npos && name.find('.', dot + 1) == std::string::npos) {
            const std::string first = name.substr(0, dot);
            const std::string target = archive.substr(0, archive.size() - (name.size() - dot)) + "/" + first;
            ZipArchive zip;
            ExtractionReport report;
            zip.setDelegate(&report);
            if (zip.UnzipOpenFile(archive, password)) {
                ok = zip.UnzipFileTo(target, true);
                zip.UnzipCloseFile();
            }
            reason = report.message;
        }
        MainQueue::postAndWait([this, alive, ok, archive] {
            if (alive.lock()) extractionDone(ok, archive);
        });
    });
}

void DownloadViewController::extractionDone(bool ok, const std::string& archive) {
    --pendingExtractions_;
    ++completedExtractions_;
    if (loadingActionSheet_) {
        loadingActionSheet_->dismissWithClickedButtonIndex(0, true);
        loadingActionSheet_.reset();
    }
    refresh();
    if (!ok) {
        auto alert = std::make_shared<AlertView>(
            "Error", "'" + fs::path(archive).filename().string() + "' could not be extracted", nullptr, "Close");
        alert->setTag(kUnzipFailedTag);
        showAlert(alert);
    }
}

void DownloadViewController::didPressCloseButton() {
    if (Device::isIpad()) {
        NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(this));
        return;
    }
    ViewController* top = this;
    if (auto* nav = navigationController()) top = nav;
    if (top->presentingViewController()) top->dismissModalViewControllerAnimated(true);
}

void DownloadViewController::didPressNewDownloadButton() {
    auto form = std::make_shared<AddDownloadViewController>("", "", "");
    form->setIsPartialDownload(true);
    auto nav = std::make_shared<NavigationController>(form);
    ViewController* presenter = this;
    if (auto* own = navigationController()) presenter = own;
    presenter->presentModalViewController(nav, true);
}

void DownloadViewController::didPressNewFolder() {
    pushController(std::make_shared<AddDownloadFolderViewController>(parent_));
}

}  // namespace quiven
