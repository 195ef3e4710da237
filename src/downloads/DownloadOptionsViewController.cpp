/*
 * Action screen for one downloaded file. Section 0 shows the file's name, and section 1 lists the
 * actions in kActions in the order didSelectRowAtIndexPath switches on. Viewing, cloud upload and
 * opening in another app go through DownloadsHost or document interaction, and mail goes through
 * MailComposer with a size limit. The rename action pushes an AddDownloadViewController in edit
 * mode with this screen as its FilePathListener. newPath then updates filePath_, and
 * viewWillAppear reloads the name when the form pops back.
 */
#include "DownloadOptionsViewController.h"

#include <filesystem>

#include "common/Device.h"
#include "downloads/DownloadsHost.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/HandOffAlert.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {
// Row order matters: indices 0 to 4 match the switch cases, and openInExternalApp anchors its menu
// to row 3.
const char* const kActions[] = {"View File", "Send to Dropbox", "E-mail File", "Open in external App",
                                "Change Name or location"};
}

DownloadOptionsViewController::DownloadOptionsViewController(const std::string& filePath) : filePath_(filePath) {}

void DownloadOptionsViewController::loadView() {
    tableView_ = loadTableRootView(this, this, TableView::Style::Grouped);
}

void DownloadOptionsViewController::viewDidLoad() { setTitle(LocalizedString("Perform Action")); }

void DownloadOptionsViewController::viewWillAppear(bool) {
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<TableViewCell> DownloadOptionsViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->text = indexPath.section == 0 ? fs::path(filePath_).filename().string() : kActions[indexPath.row];
    return cell;
}

void DownloadOptionsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // The file-name row does nothing.
    if (indexPath.section == 0) return;
    switch (indexPath.row) {
    case 0: viewPage(); break;
    case 1: sendDropBox(); break;
    case 2: emailIt(); break;
    case 3: openInExternalApp(); break;
    case 4: displayEditForm(); break;
    default: break;
    }
}

void DownloadOptionsViewController::showAlert(std::shared_ptr<AlertView> alert) {
    // Holding the alert in alert_ keeps it alive while shown; no delegate is set here.
    alert_ = std::move(alert);
    alert_->show();
}

void DownloadOptionsViewController::viewPage() {
    // The screen closes only when the file was launched.
    if (DownloadsHost::shared().launchFileInNewTabWithPath(filePath_)) closeView();
}

void DownloadOptionsViewController::sendDropBox() {
    auto& host = DownloadsHost::shared();
    if (!host.cloudIsLinked()) {
        // Once linked, the file goes up as if asked again (the link screen has had time to close).
        std::weak_ptr<ViewController> weak = weak_from_this();
        host.presentCloudLogin(*this, [weak] {
            MainQueue::after(2.0, [weak] {
                if (auto page = std::dynamic_pointer_cast<DownloadOptionsViewController>(weak.lock())) page->sendDropBox();
            });
        });
        return;
    }
    host.uploadFile(fs::path(filePath_).filename(), host.dropBoxFolder(), filePath_);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void DownloadOptionsViewController::emailIt() {
    if (MailComposer::canSendMail())
        displayComposerSheet();
    else
        showNoMailProgramAlert("the file");
}

void DownloadOptionsViewController::displayComposerSheet() {
    std::error_code ec;
    const auto size = fs::file_size(filePath_, ec);
    // A size read error shows the same too-big alert as an oversized file.
    if (!ec && size <= kMaxMailSize) {
        MailComposer mail;
        mail.setSubject("Quiven Web Browser - Download");
        mail.addAttachment(filePath_, "application/data", fs::path(filePath_).filename());
        auto failed = [] { showNoMailProgramAlert("the file"); };
        // failed is handed to send for a later failure and is also called at once when send
        // returns false.
        if (!mail.send(failed)) failed();
        return;
    }
    auto alert = std::make_shared<AlertView>(
        "Error",
        "Max filesize for email is 15mb.  You can transfer the file using iTunes document sharing or Dropbox.",
        nullptr, "Close");
    alert->setTag(kMailTooBigTag);
    showAlert(alert);
}

void DownloadOptionsViewController::openInExternalApp() {
    docController_ = DocumentInteraction::interactionControllerWithURL(filePath_);
    View* anchor = view().get();
    if (tableView_)
        if (auto cell = tableView_->cellForRowAtIndexPath({1, 3}); cell && cell->hasContentView()) anchor = cell->contentView().get();
    if (docController_->presentOpenInMenuFromRect({150, 30, 1, 1}, anchor, true)) return;
    // Dropped when no app can open the file; on success, docController_ holds the controller while
    // its menu shows.
    docController_.reset();
    showAlert(std::make_shared<AlertView>(
        "Error no applications found",
        "Tip:  if the file doesn't have an extention, rename the file with a file extention", nullptr, "Close"));
}

void DownloadOptionsViewController::displayEditForm() {
    // This screen becomes the form's FilePathListener, so a rename or move updates filePath_ here.
    auto form = std::make_shared<AddDownloadViewController>(AddDownloadViewController::location, filePath_, this);
    if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void DownloadOptionsViewController::newPath(const std::string& path) { filePath_ = path; }

void DownloadOptionsViewController::closeView() {
    // On iPad, the popover's owner closes it on "RemovePopOver"; elsewhere, the navigation
    // controller, or this screen, is dismissed if something presented it.
    if (Device::isIpad()) {
        NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(static_cast<ViewController*>(this)));
        return;
    }
    ViewController* top = this;
    if (auto* nav = navigationController()) top = nav;
    if (top->presentingViewController()) top->dismissModalViewControllerAnimated(true);
}

}  // namespace quiven
