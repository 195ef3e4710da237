/*
 * The browser's settings root: it builds the list of sections and rows that SettingsViewController
 * draws, and it runs the actions those rows trigger. makeContent puts the sections in the order of
 * the Section enum, so a row's IndexPath, such as kFolderRow, depends on that order. Rows either
 * open a new page through a factory or run a closure. Several actions post a "LoadURL"
 * notification and dismiss the settings. The tablet subclass overrides isTablet, userInterface,
 * otherControls, rate and the section headers, and adds a bookmark-bar folder row that it keeps up
 * to date itself.
 */
#include "QuivenBrowserSettingsViewController.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/HandOffAlert.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/NavigationController.h"
#include "settings/ActionMenuSettingsViewController.h"
#include "settings/AdBlockSettings.h"
#include "settings/AddressBarSettingsView.h"
#include "settings/BrowserUserAgentSettings.h"
#include "settings/DropboxSettingsViewController.h"
#include "settings/ImportExportViewController.h"
#include "settings/ButtonSettingsViews.h"
#include "settings/LowMemorySettingsViewController.h"
#include "settings/PrivacySettingsView.h"
#include "settings/ProductSite.h"
#include "settings/SearchEngineSettingsView.h"
#include "settings/SettingsHost.h"
#include "settings/StartupScreenSettingsView.h"
#include "settings/StatusBarSettingsView.h"
#include "settings/TabSettingsView.h"
#include "settings/ThemePickerSettingsView.h"
#include "settings/ThirdPartyApps.h"
#include "store/Bookmark.h"
#include "store/FilteredCache.h"

namespace quiven {

namespace {

// Returns a factory rather than a page, so each tap on the row builds a fresh page of that type.
template <typename Page>
SettingsRow::PageFactory page() {
    return [] { return std::make_shared<Page>(); };
}

// Styles a root-level row: the default font on the tablet and bold 15 on the phone, with a height
// of 40 in both cases.
SettingsRow rootRow(SettingsRow row, bool tablet) {
    row.font = tablet ? Font{} : Font::boldSystemFontOfSize(15);
    row.height = 40;
    return row;
}

}  // namespace

// ---- Phone root -----------------------------------------------------------------------------------------------------

void QuivenBrowserSettingsViewController::viewDidLoad() {
    // The base setup runs first, so the title is set on a view that has already loaded.
    SettingsViewController::viewDidLoad();
    setTitle("Settings");
}

// The bar buttons are installed again each time the view appears, and their closures capture this
// as a raw pointer.
void QuivenBrowserSettingsViewController::viewWillAppear(bool animated) {
    SettingsViewController::viewWillAppear(animated);
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        "Help", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressHelpButton(); }));
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        "Close", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressCloseButton(); }));
}

// The order here must stay in step with the Section enum (GeneralSettings 0 through About 5). The
// tablet's kFolderRow {OtherControls, 9} addresses section index 3.
std::vector<SettingsSection> QuivenBrowserSettingsViewController::makeContent() {
    return {generalSettings(), userInterface(), actions(),
            SettingsSection("Other Controls", otherControls()), thirdPartyApps(), about()};
}

SettingsSection QuivenBrowserSettingsViewController::thirdPartyApps() {
    // The services listed whose account a page here manages; the others sign in on their own when used.
    Dictionary dict = ThirdPartyApps::ThirdPartyAppDict();
    // The section title and the list of service types both come from the dictionary that
    // ThirdPartyApps supplies.
    SettingsSection section(dict[kSectionTitleKey].toString());
    for (const Value& entry : dict[kSubMenuArray].asArray()) {
        // Each array entry is an integer service type. A type without an account page is skipped,
        // so the section may end up with no rows.
        const int type = static_cast<int>(entry.asInteger());
        if (!ThirdPartyApps::hasAccountPage(type)) continue;
        // The closure captures the type by value. It looks up the navigation controller only when
        // tapped, and does nothing if there is none. A type with no name gets an empty label.
        SettingsRow row = rootRow(SettingsRow::actionRow(ThirdPartyApps::nameForType(type).value_or(""), [this, type] {
                                      if (NavigationController* nav = navigationController())
                                          ThirdPartyApps::performActionForType(type, *nav);
                                  }),
                                  isTablet());
        row.disclosure = true;
        section.rows.push_back(std::move(row));
    }
    return section;
}

SettingsSection QuivenBrowserSettingsViewController::generalSettings() {
    // isTablet is read once and passed to each row, so every row in this section shares the same
    // font choice.
    bool tablet = isTablet();
    SettingsSection section("General Settings");
    for (auto& [label, factory] : std::vector<std::pair<std::string, SettingsRow::PageFactory>>{
             {"Privacy Options", page<PrivacySettingsView>()},
             {"Ad Block Settings", page<AdBlockSettings>()},
             {"Identify Browser As", page<BrowserUserAgentSettings>()},
             {"Search Engines", page<SearchEngineSettingsView>()},
             {"Load on Startup / Homepage", page<StartupScreenSettingsView>()},
             {"Low Memory Conditions", page<LowMemorySettingsViewController>()},
             {"Dropbox", page<DropboxSettingsViewController>()},
         })
        section.rows.push_back(rootRow(SettingsRow::menu(label, factory), tablet));
    return section;
}

// Phone version: it passes false to rootRow directly, giving bold 15 fonts. The tablet override
// below passes true.
SettingsSection QuivenBrowserSettingsViewController::userInterface() {
    SettingsSection section("User Interface");
    for (auto& [label, factory] : std::vector<std::pair<std::string, SettingsRow::PageFactory>>{
             {"Color Themes", page<ThemePickerSettingsView>()},
             {"Full Screen Options", page<FullScreenSettingsView>()},
             {"MultiTouch & Gestures", page<MultiTouchSettings>()},
             {"Address Bar & Search Bar", page<AddressBarSettingsView>()},
             {"Quick Scroll Options", page<QuickScrollSettings>()},
             {"Tab Options", page<TabSettingsView>()},
             {"Status Bar (Time & Signal)", page<StatusBarSettingsView>()},
             {"Action Menu Options", page<ActionMenuSettingsViewController>()},
         })
        section.rows.push_back(rootRow(SettingsRow::menu(label, factory), false));
    return section;
}

SettingsSection QuivenBrowserSettingsViewController::actions() {
    bool tablet = isTablet();
    // Helper that builds an action row with a disclosure mark. The Import/Export row below is
    // built as a menu row, not through this helper.
    auto action = [tablet](std::string label, std::function<void()> run) {
        SettingsRow row = rootRow(SettingsRow::actionRow(std::move(label), std::move(run)), tablet);
        row.disclosure = true;
        return row;
    };
    SettingsSection section("Actions");
    // Both finder rows do nothing until the product host address is set. Otherwise they open the
    // page in a new tab and close the settings.
    section.rows.push_back(action("Find Search Engines", [this] {
        if (ProductSite::addressIsSet(ProductSite::kHostKey)) loadURLAndClose(ProductSite::searchEngineFinder());
    }));
    section.rows.push_back(action("Find Bookmark Scripts", [this] {
        if (ProductSite::addressIsSet(ProductSite::kHostKey)) loadURLAndClose(ProductSite::bookmarkScriptFinder());
    }));
    section.rows.push_back(
        rootRow(SettingsRow::menu("Import/Export Bookmarks", page<ImportExportViewController>()), tablet));
    // Captures nothing. If no program opens the bookmarklet page, it logs the failure and shows an
    // alert instead of failing silently.
    section.rows.push_back(action("Install Safari Bookmarklet", [] {
        if (!ProductSite::addressIsSet(ProductSite::kHostKey)) return;
        if (Application::sharedApplication().openURL(ProductSite::bookmarkletPage())) return;
        Log("Settings: no program opened the bookmarklet page");
        showNotOpenedAlert("the bookmarklet page");
    }));
    section.rows.push_back(action("Report a Problem", [this] { mailDialog(); }));
    // rate is virtual: the phone asks SettingsHost, while the tablet override opens the review
    // page itself.
    section.rows.push_back(action("Rate This App", [this] { rate(); }));
    return section;
}

SettingsSection QuivenBrowserSettingsViewController::about() {
    // Unlike rootRow, the About rows use bold 16 on the tablet and bold 15 on the phone, with the
    // same height of 40.
    Font font = isTablet() ? Font::boldSystemFontOfSize(16) : Font::boldSystemFontOfSize(15);
    SettingsRow credits = SettingsRow::actionRow("Credits", [] {
        auto alert = std::make_shared<AlertView>(
            "Quiven Web Browser, by the Quiven developers",
            "Tab and full screen buttons, logo and tablet navigation buttons: drawn for Quiven by its designers.",
            nullptr, kSTR_OK);
        alert->show();
    });
    credits.disclosure = true;
    credits.font = font;
    credits.height = 40;
    // The version row is built from the bundle version constant and has an empty action.
    SettingsRow version = SettingsRow::value(std::string("Version: ") + kSTR_BUNDLE_VERSION, {});
    version.font = font;
    version.height = 40;
    return SettingsSection("About:", {std::move(credits), std::move(version)});
}

// The key is both the stored setting's name and the lookup key. The optional closure runs as the
// switch's follow-up; for example, phoneLinks rereads its own key from user defaults and passes it
// to SettingsHost.
SettingsRow QuivenBrowserSettingsViewController::controlSwitch(const std::string& key) {
    struct Entry {
        const char* key;
        const char* title;
        const char* subtitle;
        std::function<void()> then;
    };
    const Entry entries[] = {
        {"useCompression", "Web Compression", "(Google mobilizer)", {}},
        // Pages fetched while images were off must not come back from a cache.
        {"displayImage", "Display Images", "", [] { FilteredCache::resetCache(); }},
        {"maxZoom", "Increase Zoom Level", "", {}},
        {"enableAutoFill", "Auto Fill Forms", "", {}},
        {"hideStatusBar", "Hide Progress Bar", "", {}},
        {"enableVgaOut", "VGA Out", "", [] { SettingsHost::shared().setupVGA(); }},
        {"displayIDN", "Display IDN", "", {}},
        {"phoneLinks", "Detect Phone Numbers", "(May slow loading)",
         [] { SettingsHost::shared().setPhoneLinks(userDefaults().boolForKey("phoneLinks")); }},
        {"displayBookmarkBar", "Display Bookmark Bar", "", {}},
    };
    // Linear search over the table. A matching key gets its title and subtitle, a height of 50,
    // and the default font on the tablet.
    for (const Entry& e : entries) {
        if (key != e.key) continue;
        SettingsRow row = SettingsRow::makeSwitch(e.title, e.key, e.then);
        row.subtitle = e.subtitle;
        row.height = 50;
        if (isTablet()) row.font = Font{};
        return row;
    }
    // An unknown key still produces a switch, titled with the key itself, with no subtitle and the
    // default height.
    return SettingsRow::makeSwitch(key, key);
}

std::vector<SettingsRow> QuivenBrowserSettingsViewController::otherControls() {
    std::vector<SettingsRow> rows;
    // Phone list: seven fixed switches. The VGA switch is added only when the host supports TV
    // out, and the bookmark bar switch is never shown here.
    for (const char* key : {"useCompression", "displayImage", "maxZoom", "enableAutoFill", "hideStatusBar",
                            "displayIDN", "phoneLinks"})
        rows.push_back(controlSwitch(key));
    if (SettingsHost::shared().supportsTVOut()) rows.push_back(controlSwitch("enableVgaOut"));
    return rows;
}

void QuivenBrowserSettingsViewController::rate() { SettingsHost::shared().rateIt(); }

// The self-reference keeps this controller alive while the notification is posted and the page
// dismisses itself. The notification carries this controller as its sender, plus the URL with
// NewTab set to 1.
void QuivenBrowserSettingsViewController::loadURLAndClose(const std::string& url) {
    auto keep = shared_from_this();
    Dictionary info;
    info.set("URL", url);
    info.set("NewTab", 1);
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)),
                                                             std::move(info));
    dismissPage();
}

void QuivenBrowserSettingsViewController::didPressHelpButton() {
    if (ProductSite::addressIsSet(ProductSite::kHostKey)) loadURLAndClose(ProductSite::guidePage(isTablet()));
}

void QuivenBrowserSettingsViewController::mailDialog() {
    // Without a support address no mail is composed. The same failure closure both logs and shows
    // the alert.
    if (!ProductSite::addressIsSet(ProductSite::kSupportAddressKey)) return;
    auto failed = [] {
        Log("Settings: no mail program took the report");
        showNoMailProgramAlert("the problem report");
    };
    MailComposer mail;
    mail.setToRecipients({ProductSite::supportAddress()});
    mail.setMessageBody(SettingsHost::shared().helpMessage());
    // The failure path runs when the system cannot send mail or when send returns false. send also
    // receives the closure for failures it reports itself.
    if (!MailComposer::canSendMail() || !mail.send(failed)) failed();
}

void QuivenBrowserSettingsViewController::sendUpdateBookmarkBarNotification() {
    NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar");
}

// ---- Tablet root ----------------------------------------------------------------------------------------------------

QuivenBrowserSettingsViewControllerIpad::QuivenBrowserSettingsViewControllerIpad() { headerHeight_ = 29; }

// Tablet interface list: nine pages, including the regular-screen buttons page that the phone
// lacks.
SettingsSection QuivenBrowserSettingsViewControllerIpad::userInterface() {
    SettingsSection section("User Interface");
    for (auto& [label, factory] : std::vector<std::pair<std::string, SettingsRow::PageFactory>>{
             {"Color Themes", page<ThemePickerSettingsView>()},
             {"Full Screen Options", page<FullScreenSettingsView>()},
             {"Regular Screen Button Options", page<RegularScreenSettingsView>()},
             {"MultiTouch and Shake Gesture Options", page<MultiTouchSettings>()},
             {"Address Bar & Search Bar", page<AddressBarSettingsView>()},
             {"Quick Scroll Options", page<QuickScrollSettings>()},
             {"Tab Options", page<TabSettingsView>()},
             {"Status Bar (Time & Signal)", page<StatusBarSettingsView>()},
             {"Action Menu Options", page<ActionMenuSettingsViewController>()},
         })
        section.rows.push_back(rootRow(SettingsRow::menu(label, factory), true));
    return section;
}

std::vector<SettingsRow> QuivenBrowserSettingsViewControllerIpad::otherControls() {
    std::vector<SettingsRow> rows;
    // Nine switches, VGA included unconditionally, at rows 0 through 8. The folder row that
    // follows lands at row 9, which is the index kFolderRow names, so inserting a switch here
    // moves the folder row off kFolderRow.
    for (const char* key : {"useCompression", "displayImage", "maxZoom", "enableAutoFill", "hideStatusBar",
                            "enableVgaOut", "displayIDN", "phoneLinks", "displayBookmarkBar"})
        rows.push_back(controlSwitch(key));
    // The label is built from the stored bookmarkBarFolder value when the section is created.
    // updateParentID keeps it current after that.
    SettingsRow folder =
        SettingsRow::actionRow(bookmarkFolderName(userDefaults().integerForKey("bookmarkBarFolder")), [this] { chooseFolder(); });
    folder.disclosure = true;
    folder.height = 50;
    rows.push_back(std::move(folder));
    return rows;
}

void QuivenBrowserSettingsViewControllerIpad::rate() {
    // Does nothing without a review page address. If the page does not open, it logs the failure
    // and alerts.
    if (!ProductSite::addressIsSet(ProductSite::kReviewPageKey)) return;
    if (Application::sharedApplication().openURL(ProductSite::reviewPage())) return;
    Log("Settings: the review page did not open");
    showNotOpenedAlert("the review page");
}

std::string QuivenBrowserSettingsViewControllerIpad::bookmarkFolderName(std::int64_t folder) {
    // Folder 0 means the top level and gets the localized "Root Folder". A folder whose name is
    // not found falls back to "Bookmarks", which is not localized.
    std::string name = folder == 0 ? LocalizedString("Root Folder")
                                   : Bookmark::folderName(static_cast<int>(folder)).value_or("Bookmarks");
    return LocalizedString("Folder for Bookmark Bar: ") + name;
}

void QuivenBrowserSettingsViewControllerIpad::chooseFolder() {
    // The picker callback holds only a weak reference, so a pending picker does not keep the
    // settings alive. The static_cast is valid because the pointer is this tablet controller
    // itself.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto picker = SettingsHost::shared().makeBookmarkFolderPicker(
        static_cast<int>(userDefaults().integerForKey("bookmarkBarFolder")), [weak](int folder) {
            if (auto self = weak.lock()) static_cast<QuivenBrowserSettingsViewControllerIpad&>(*self).updateParentID(folder);
        });
    // The host may return no picker, in which case the tap only logs.
    if (picker)
        pushPage(std::move(picker));
    else
        Log("Settings: there is no bookmark folder picker yet");
}

// The stored folder is written first, then the row label is updated in place and redrawn. This
// avoids rebuilding the whole table. Finally the bookmark bar is told to reset.
void QuivenBrowserSettingsViewControllerIpad::updateParentID(int folder) {
    userDefaults().setInteger("bookmarkBarFolder", folder);
    mutableRowAt(kFolderRow).label = bookmarkFolderName(folder);
    redrawRow(kFolderRow);
    sendUpdateBookmarkBarNotification();
}

std::shared_ptr<View> QuivenBrowserSettingsViewControllerIpad::viewForHeaderInSection(TableView&, std::size_t section) {
    // Returns no header for a section index beyond the data source.
    if (section >= dataSourceArray().size()) return nullptr;
    // The header is a 600 by 30 view. It holds a gray, bold 16, 480-point-wide label inset 50
    // points, showing the localized section title.
    auto header = std::make_shared<View>(Rect{0, 0, 600, 30});
    auto label = std::make_shared<Label>(Rect{50, 3, 480, 18}, LocalizedString(dataSourceArray()[section].title));
    label->setFont(Font::boldSystemFontOfSize(16));
    label->setTextColor(Color::gray(0.3));
    label->setBackgroundColor(Color::clear());
    header->addSubview(label);
    return header;
}

}  // namespace quiven
