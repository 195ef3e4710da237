#pragma once
// "Import / Export": the bookmark tree as a bookmark file, mailed through the desktop's mail program or saved in
// Documents (where the downloads screen lists it); the import screens; forgetting the import account; and the
// account's password change when the password dialog posts "importPasswordReset".

#include <ctime>
#include <functional>
#include <memory>

#include "settings/SettingsViewController.h"

namespace quiven {

class ActionSheet;
class MailComposer;
struct Notification;

class ImportExportViewController : public SettingsViewController {
public:
    static constexpr IndexPath kImportRow{0, 0};
    static constexpr IndexPath kResetRow{0, 1};
    static constexpr IndexPath kMailRow{1, 0};
    static constexpr IndexPath kDocumentsRow{1, 1};
    static constexpr const char* kMailSubject = "Bookmark File";

    ImportExportViewController();
    ~ImportExportViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    double heightForRowAtIndexPath(TableView&, IndexPath) override { return 50; }

    // Opens the import screens (the account form when there is no account yet).
    void importBookmarks();
    // Forgets the import account, then opens the import screens, which ask for a new one.
    void resetImportPassword();
    // The bookmark file attached to a new mail, or the alert that no mail program can take one.
    void mailExport();
    // The bookmark file saved in Documents, and an alert that says where (or that it could not be).
    void documentsExport();
    // The new password (userInfo "token") goes to the import service; the page says when it was changed.
    void importPasswordReset(const Notification& notification);
    static bool importAccountExists();

protected:
    std::vector<SettingsSection> makeContent() override;
    // The desktop's mail program: whether there is one, and handing a mail to it (false when none took it;
    // `failed` when it turned the mail down later).
    virtual bool canSendMail();
    virtual bool sendMail(const MailComposer& mail, std::function<void()> failed);
    // The day the Documents file is named after.
    virtual std::time_t now() { return std::time(nullptr); }

private:
    std::shared_ptr<ActionSheet> loadingActionSheet_;
};

}  // namespace quiven
