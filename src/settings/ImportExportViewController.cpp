#include "ImportExportViewController.h"

#include <cstdlib>
#include <filesystem>

#include "common/QuivenStrings.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "settings/BookmarkImportService.h"
#include "settings/ImportBookmarksScrollView.h"
#include "settings/SettingsHost.h"
#include "store/ExportBookmarks.h"

namespace quiven {

namespace {

SettingsRow buttonRow(std::string label, std::function<void()> action) {
    SettingsRow row = SettingsRow::actionRow(std::move(label), std::move(action));
    row.height = 50;
    return row;
}

}  // namespace

ImportExportViewController::ImportExportViewController() = default;

ImportExportViewController::~ImportExportViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (loadingActionSheet_) loadingActionSheet_->dismissWithClickedButtonIndex(0, false);
}

void ImportExportViewController::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle(LocalizedString("Import / Export"));
    NotificationCenter::defaultCenter().addObserver(this, "importPasswordReset",
                                                    [this](const Notification& n) { importPasswordReset(n); });
}

void ImportExportViewController::viewWillAppear(bool animated) {
    // Back from the import screens, an account may have been made.
    reloadContent();
    SettingsViewController::viewWillAppear(animated);
}

bool ImportExportViewController::importAccountExists() { return BookmarkImportService::importAccountExists(); }

std::vector<SettingsSection> ImportExportViewController::makeContent() {
    SettingsSection import("");
    SettingsRow open = buttonRow(LocalizedString("Import Bookmarks"), [this] { importBookmarks(); });
    open.disclosure = true;
    import.rows.push_back(std::move(open));
    if (importAccountExists())
        import.rows.push_back(buttonRow(LocalizedString("Reset Import Password"), [this] { resetImportPassword(); }));
    SettingsSection exports("", {buttonRow(LocalizedString("Export Bookmarks: E-mail"), [this] { mailExport(); }),
                                 buttonRow(LocalizedString("Export Bookmarks: iTunes Sharing"),
                                           [this] { documentsExport(); })});
    return {std::move(import), std::move(exports)};
}

void ImportExportViewController::importBookmarks() { pushPage(std::make_shared<ImportBookmarksScrollView>()); }

void ImportExportViewController::resetImportPassword() {
    BookmarkImportService::resetAccount();
    importBookmarks();
}

bool ImportExportViewController::canSendMail() { return MailComposer::canSendMail(); }

bool ImportExportViewController::sendMail(const MailComposer& mail, std::function<void()> failed) {
    return mail.send(std::move(failed));
}

void ImportExportViewController::mailExport() {
    const std::string noMailTitle = LocalizedString("Could not send bookmark file");
    const std::string noMail = LocalizedString(
        "The device must be setup with a mail account to send the bookmark file.  Please go to the device settings "
        "page and create a mail account.");
    if (!canSendMail()) {
        showOKAlert(noMailTitle, noMail);
        return;
    }
    ExportBookmarks exporter;
    bool whole = exporter.createFile();
    auto folder = MailComposer::attachmentFolder();
    std::filesystem::path file = folder ? *folder / ExportBookmarks::kMailFileName : std::filesystem::path();
    std::error_code ignored;
    if (!whole || !folder || !writeFileAtomically(file, exporter.data().data(), exporter.data().size())) {
        Log("Bookmark export: the file to mail could not be made");
        if (folder) std::filesystem::remove_all(*folder, ignored);
        showOKAlert(kSTR_CANT_COMPLETE_REQUEST, LocalizedString("The bookmark file could not be made."));
        return;
    }
    MailComposer mail;
    mail.setSubject(kMailSubject);
    mail.addAttachment(file.string(), "text/html", ExportBookmarks::kMailFileName);
    std::weak_ptr<ViewController> alive = weak_from_this();
    auto failedLater = [this, alive, noMailTitle, noMail] {
        if (!alive.expired()) showOKAlert(noMailTitle, noMail);
    };
    if (!sendMail(mail, failedLater)) {
        std::filesystem::remove_all(*folder, ignored);
        showOKAlert(noMailTitle, noMail);
    }
}

void ImportExportViewController::documentsExport() {
    Error error;
    auto file = ExportBookmarks::exportToDocuments(now(), &error);
    if (!file) {
        showOKAlert(kSTR_CANT_COMPLETE_REQUEST, LocalizedString(error.description));
        return;
    }
    std::string message = LocalizedString("The file %@ was saved to the downloads directory");
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, file->filename().string());
    showOKAlert(message);
}

void ImportExportViewController::importPasswordReset(const Notification& notification) {
    ImportBookmarksScrollView::changeImportPassword(*this, loadingActionSheet_,
                                                    notification.userInfo["token"].toString());
}

}  // namespace quiven
