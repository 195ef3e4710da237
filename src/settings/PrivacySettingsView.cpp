#include "PrivacySettingsView.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "settings/ImportBookmarksScrollView.h"
#include "settings/SettingsHost.h"
#include "settings/StoredDataViewers.h"

namespace quiven {

namespace {

// A clear row: what it clears (or which service it logs out of) and what it then says.
struct ClearRow {
    const char* text;
    std::optional<PrivateData::Kind> kind;
    const char* service;
    const char* done;
    const char* failed;
};

const std::vector<ClearRow>& clearRows() {
    using K = PrivateData::Kind;
    static const std::vector<ClearRow> rows{
        {"Clear History", K::History, "", "History is cleared", "History could not be cleared"},
        {"Delete Cookies", K::Cookies, "", "Cookies deleted", "Cookies could not be deleted"},
        {"Clear Cache", K::Cache, "", "Cache cleared", "Cache could not be cleared"},
        {"Delete Saved Form Fields", K::FormFields, "", "Saved Form Fields Cleared",
         "Saved Form Fields could not be cleared"},
        {"Clear Facebook Session", {}, "ShareFacebook", "You are logged out of Facebook", ""},
        {"Clear Twitter Session", {}, "ShareTwitter", "Twitter login cleared", ""},
        {"Unlink Dropbox", {}, "Dropbox", "Your dropbox account has been unlinked", ""},
        {"Clear Delicious Login", {}, "ShareDelicious", "Delicious username/password cleared", ""},
        {"Clear Instapaper Login", {}, "ShareInstapaper", "Instapaper username/password cleared", ""},
        {"Clear Pinboard Login", {}, "SharePinboard", "Pinboard username/password cleared", ""},
        {"Clear Read It Later Login", {}, "ShareReadItLater", "Read It Later username/password cleared", ""},
    };
    return rows;
}

SettingsRow clearButtonRow(std::string label, std::function<void()> action) {
    SettingsRow row = SettingsRow::actionRow(std::move(label), std::move(action));
    row.alignment = TextAlignment::Center;
    return row;
}

}  // namespace

// ---- Privacy page ---------------------------------------------------------------------------------------------------

PrivacySettingsView::PrivacySettingsView() = default;

PrivacySettingsView::~PrivacySettingsView() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (question_) question_->setDelegate(nullptr);
}

void PrivacySettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Privacy Options");
    NotificationCenter::defaultCenter().addObserver(this, "importPasswordReset",
                                                    [this](const Notification& n) { importPasswordReset(n); });
}

void PrivacySettingsView::viewWillAppear(bool animated) {
    SettingsViewController::viewWillAppear(animated);
    refreshPassCodeSwitch();
}

std::vector<SettingsSection> PrivacySettingsView::makeContent() {
    std::vector<SettingsSection> content;

    SettingsRow editor = SettingsRow::menu("Edit private mode settings",
                                           [] { return std::make_shared<PrivateModeSettingsView>(); });
    content.push_back(SettingsSection("", {SettingsRow::makeSwitch("Private Mode", "privateMode"), std::move(editor)}));

    SettingsRow passcode = SettingsRow::makeSwitch("Passcode Protection", "passcode");
    passcode.state = [] { return !passcodeStore().stringForKey("passcode").value_or("").empty(); };
    passcode.toggled = [this](bool on) { passcodeSwitchPressed(on); };
    content.push_back(SettingsSection(
        "", {std::move(passcode),
             SettingsRow::description(
                 "When this setting is turned on,  the browser will prompt for a passcode on startup")}));

    SettingsRow clearAll = clearButtonRow("Clear All", [this] { clearAllPressed(); });
    clearAll.background = Color{1.0, 0.3, 0.3, 1.0};
    content.push_back(SettingsSection("Delete Private Data:", {std::move(clearAll)}));

    SettingsSection clears("");
    for (std::size_t r = 0; r < clearRows().size(); ++r)
        clears.rows.push_back(clearButtonRow(clearRows()[r].text, [this, r] { clearRow(r); }));
    content.push_back(std::move(clears));

    auto viewer = [](std::string label, SettingsRow::PageFactory page) {
        return SettingsRow::menu(std::move(label), std::move(page));
    };
    content.push_back(SettingsSection(
        "View Private Data:",
        {viewer("View Cookies", [] { return std::make_shared<ViewCookies>(); }),
         viewer("View Saved Form Fields", [] { return std::make_shared<SavedFormFieldSettings>(); }),
         viewer("View Trusted SSL Certificates", [] { return std::make_shared<TrustedCertificateSettings>(); }),
         viewer("View Saved Authentications", [] { return std::make_shared<HtAuthSettings>(); })}));
    return content;
}

void PrivacySettingsView::passcodeSwitchPressed(bool on) {
    // The passcode screen stores or removes the passcode when the user completes it; until then nothing changes.
    auto screen = SettingsHost::shared().makePasscodeScreen(on ? 0 : 3);
    if (screen)
        pushPage(std::move(screen));
    else
        Log("Settings: there is no passcode screen yet, so the passcode cannot be changed");
}

void PrivacySettingsView::refreshPassCodeSwitch() {
    if (auto control = std::dynamic_pointer_cast<Switch>(controlAt(kPasscodeRow)))
        control->setOn(switchIsOn(kPasscodeRow));
}

void PrivacySettingsView::clearAllPressed() {
    if (question_) question_->setDelegate(nullptr);
    question_ = std::make_shared<AlertView>("", "Delete all private data?", this, "Cancel", std::vector<std::string>{"OK"});
    question_->setTag(kClearAllTag);
    question_->show();
}

void PrivacySettingsView::didDismissWithButtonIndex(AlertView& alert, long buttonIndex) {
    if (&alert == question_.get()) question_.reset();
    if (buttonIndex == 1 && alert.tag() == kClearAllTag) clearALL();
}

void PrivacySettingsView::clearALL() {
    PrivateData::clearAll(SettingsHost::shared().webContext(), [](std::vector<PrivateData::Kind> failed) {
        if (failed.empty()) {
            showOKAlert(LocalizedString("All Private data cleared"));
            return;
        }
        std::string names;
        for (PrivateData::Kind kind : failed) names += (names.empty() ? "" : ", ") + LocalizedString(PrivateData::name(kind));
        showOKAlert(LocalizedString("Some private data could not be cleared: ") + names);
    });
}

void PrivacySettingsView::clearRow(std::size_t r) {
    if (r >= clearRows().size()) return;
    const ClearRow& row = clearRows()[r];
    if (!row.kind) {
        SettingsHost::shared().logOutOfService(row.service);
        showOKAlert(LocalizedString(row.done));
        return;
    }
    PrivateData::clear(*row.kind, SettingsHost::shared().webContext(),
                       [&row](bool ok) { showOKAlert(LocalizedString(ok ? row.done : row.failed)); });
}

bool PrivacySettingsView::importAccountExists() { return userDefaults().hasKey(kSTR_NSD_IMPORT_USERNAME); }

void PrivacySettingsView::importPasswordReset(const Notification& notification) {
    ImportBookmarksScrollView::changeImportPassword(*this, loadingActionSheet_,
                                                    notification.userInfo["token"].toString());
}

// ---- Private-mode page ----------------------------------------------------------------------------------------------

void PrivateModeSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Private Mode");
}

std::vector<SettingsSection> PrivateModeSettingsView::makeContent() {
    auto option = [](std::string header, std::string label, std::string key, std::string note) {
        return SettingsSection(std::move(header), {SettingsRow::makeSwitch(std::move(label), std::move(key)),
                                                   SettingsRow::description(std::move(note))});
    };
    return {option("These options are only used when private mode is turned on", "Disable History",
                   "PM_DisableHistory", "When this setting is turned on, History will no longer be recorded"),
            option("", "Clear Cookies ", "PM_ClearCookies",
                   "When this setting is turned on,  cookies will be cleared when the browser exits or goes into the "
                   "background."),
            option("", "Clear session ", "PM_ClearSession",
                   "When this setting is turned on,  all open tabs cleared when the browser exits or goes into the "
                   "background."),
            option("", "Clear Cache ", "PM_ClearCache",
                   "When this setting is turned on,  the cache cleared when the browser exits or goes into the "
                   "background.")};
}

}  // namespace quiven
