/*
 * Offers actions for one SavedPage in a grouped table. Section 0 is a single row with the page's
 * name, and section 1 holds the kActions labels, whose rows 0 to 5 map to viewPage, sendDropBox,
 * emailIt, openInExternalApp, copyToFiles and displayEditForm. The file actions use storedFile(),
 * the page's folder joined with its file name, and fileName(), the name the file takes outside
 * that folder. Messages go through showAlert, which keeps one AlertView in alert_. Callbacks that
 * can outlive the call hold a weak_ptr to the screen and do nothing once it is gone. An edit
 * replaces page_ through newPage, and viewWillAppear reloads the table so the new name shows.
 */
#include "SavePageOptionsViewController.h"

#include "common/TextUtil.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/HandOffAlert.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/AddSavedPageViewController.h"
#include "store/ui/SavedPagesHost.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {
// The order here must match the switch in didSelectRowAtIndexPath and the count of 6 in
// numberOfRowsInSection; the labels are shown as written.
const char* const kActions[] = {"View File",     "Send to Dropbox", "E-mail File", "Open in external App",
                                "Copy to Files", "Edit Name or Location"};
}

SavePageOptionsViewController::SavePageOptionsViewController(const SavedPage& page) : page_(page) {}

void SavePageOptionsViewController::loadView() {
    tableView_ = loadTableRootView(this, this, TableView::Style::Grouped);
}

void SavePageOptionsViewController::viewDidLoad() { setTitle(LocalizedString("Perform Action")); }

void SavePageOptionsViewController::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<TableViewCell> SavePageOptionsViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    // Section 1 indexes kActions directly by row; the row count of 6 keeps the index inside the
    // array.
    cell->text = indexPath.section == 0 ? page_.name() : kActions[indexPath.row];
    return cell;
}

void SavePageOptionsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    // Deselection comes first, so the name row in section 0, which does nothing else, is cleared
    // as well.
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0) return;
    switch (indexPath.row) {
    case 0: viewPage(); break;
    case 1: sendDropBox(); break;
    case 2: emailIt(); break;
    case 3: openInExternalApp(); break;
    case 4: copyToFiles(); break;
    case 5: displayEditForm(); break;
    default: break;
    }
}

// createDirectoryForFile is called on each use, and the page's file name is appended to the folder
// it returns.
fs::path SavePageOptionsViewController::storedFile() const { return page_.createDirectoryForFile() / page_.fileName(); }

// Only the stored file's extension is kept: ".html" from "x.html" is appended to the safe name,
// and the whole goes through fitFileName.
std::string SavePageOptionsViewController::fileName() const {
    // The title may fill a file name by itself: the extension must still fit.
    return fitFileName(SavedPage::safeFileName(page_.name()) + fs::path(page_.fileName()).extension().string());
}

void SavePageOptionsViewController::showAlert(const std::string& title, const std::string& message) {
    // The old alert's delegate is cleared before it is replaced, so it no longer calls back into
    // this screen.
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = std::make_shared<AlertView>(title, message, nullptr, "Close");
    alert_->setTag(kAlertTag);
    alert_->show();
}

void SavePageOptionsViewController::viewPage() {
    SavedPagesHost::shared().lauchSavedPageInCurrentTab(page_.savedPageID());
    // The page opens by its ID, then the list this screen lies in is closed.
    storeui::closeView(*this);
}

void SavePageOptionsViewController::sendDropBox() {
    auto& host = SavedPagesHost::shared();
    if (!host.cloudIsLinked()) {
        // Once linked, the file goes up as if asked again (the link screen has had time to close).
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Neither the login callback nor the timer holds the screen; if it has closed meanwhile,
        // nothing is uploaded.
        host.presentCloudLogin(*this, [weak] {
            // The retry checks the link again after 2 seconds, so an account that is still
            // unlinked brings up the login once more.
            MainQueue::after(2.0, [weak] {
                if (auto page = std::dynamic_pointer_cast<SavePageOptionsViewController>(weak.lock())) page->sendDropBox();
            });
        });
        return;
    }
    // The upload uses fileName() in the host's Dropbox folder, then this screen is popped.
    host.uploadFile(fileName(), host.dropBoxFolder(), storedFile().string());
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void SavePageOptionsViewController::emailIt() {
    // failed serves both as the early return and as send's failure callback, so the same message
    // shows when mail is unavailable and when sending fails.
    auto failed = [] { showNoMailProgramAlert("the file"); };
    if (!MailComposer::canSendMail()) return failed();
    MailComposer mail;
    mail.setSubject("Quiven Web Browser - Download");
    mail.setMessageBody("");
    // The attachment carries a generic MIME type and takes the outside name, not the stored one.
    mail.addAttachment(storedFile().string(), "application/data", fileName());
    if (!mail.send(failed)) failed();
}

void SavePageOptionsViewController::openInExternalApp() {
    docController_ = DocumentInteraction::interactionControllerWithURL(storedFile().string());
    View* anchor = view().get();
    // The menu anchors to the "Open in external App" cell (section 1, row 3) when that cell exists
    // and has a content view, otherwise to the root view.
    if (tableView_)
        if (auto cell = tableView_->cellForRowAtIndexPath({1, 3}); cell && cell->hasContentView())
            anchor = cell->contentView().get();
    // A false result means no menu was shown: the interaction controller is dropped and a tip
    // about file extensions appears.
    if (docController_->presentOpenInMenuFromRect({150, 30, 1, 1}, anchor, true)) return;
    docController_.reset();
    showAlert("Error no applications found",
              "Tip:  if the file doesn't have an extention, rename the file with a file extention");
}

void SavePageOptionsViewController::copyToFiles() {
    const fs::path from = storedFile();
    const fs::path to = Paths::documents() / fileName();
    std::error_code ec;
    // ec is overwritten by every later call, so a failure here surfaces only through the checks
    // below.
    fs::create_directories(Paths::documents(), ec);
    std::string failure;
    // The checks run in order and the first failure wins: no source file, then a file already at
    // the target, then the copy's own error text.
    if (!fs::is_regular_file(from, ec))
        failure = "The saved page has no file to copy.";
    else if (fs::exists(to, ec))
        failure = "A file named \"" + fileName() + "\" is already in Documents.";
    else if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec)
        failure = ec.message();
    // An empty failure text means the copy went through.
    if (failure.empty())
        showAlert("File Coppied", "");
    else
        showAlert("File Not Copied", failure);
}

void SavePageOptionsViewController::displayEditForm() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The form's callback holds only a weak pointer, so an edit finished after this screen is gone
    // changes nothing.
    auto form = std::make_shared<AddSavedPageViewController>(page_, [weak](const SavedPage& page) {
        if (auto self = std::dynamic_pointer_cast<SavePageOptionsViewController>(weak.lock())) self->newPage(page);
    });
    if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

// Only page_ changes here; the shown name updates when viewWillAppear reloads the table on return.
void SavePageOptionsViewController::newPage(const SavedPage& page) { page_ = page; }

}  // namespace quiven
