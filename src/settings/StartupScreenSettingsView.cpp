#include "StartupScreenSettingsView.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "settings/SettingsHost.h"
#include "store/Bookmark.h"

namespace quiven {

std::string StartupScreenSettingsView::startupName(std::int64_t code) {
    switch (code) {
        case 0: return "Last Page Viewed";
        case 1: return "Homepage";
        case 2: return "Last Session";
        case 4: return "Blank Page";
        case 5: return "Bookmark Folder";
        case 6: return "Choose Option on Startup";
        default: return "Unknown Value";
    }
}

std::string StartupScreenSettingsView::bookmarkFolderName(std::int64_t folder) {
    std::string name = folder == 0 ? LocalizedString("Root Folder")
                                   : Bookmark::folderName(static_cast<int>(folder)).value_or("Bookmarks");
    return LocalizedString("Bookmarks in Folder: ") + name;
}

void StartupScreenSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Startup Options");
}

std::vector<SettingsSection> StartupScreenSettingsView::makeContent() {
    SettingsRow home = SettingsRow::textField("homePage", "Url");
    home.urlKeyboard = true;
    home.storeOnDone = true;
    home.storeOnLeave = true;
    SettingsRow current = SettingsRow::actionRow("Use Current Page", [this] { useCurrentPage(); });
    current.font = Font::systemFontOfSize(15);
    current.disclosure = true;

    SettingsSection startup = SettingsSection::choiceList("Load on Startup:", "startupType");
    SettingsRow folder = SettingsRow::choice(bookmarkFolderName(userDefaults().integerForKey("bookmarkFolder")), 5);
    folder.action = [this] { chooseFolder(); };
    startup.rows.push_back(std::move(folder));
    startup.rows.push_back(SettingsRow::choice("Homepage", 1));
    startup.rows.push_back(SettingsRow::choice("Last Page Viewed", 0));
    startup.rows.push_back(SettingsRow::choice("Last Session (All Open Tabs)", 2));
    startup.rows.push_back(SettingsRow::choice("Blank Page", 4));
    startup.rows.push_back(SettingsRow::choice("Choose Option on Startup", 6));
    return {SettingsSection("Homepage:", {std::move(home), std::move(current)}), std::move(startup)};
}

void StartupScreenSettingsView::useCurrentPage() {
    std::string url = SettingsHost::shared().currentURL();
    userDefaults().setString("homePage", url);
    textChanged(kHomePageRow, url);
}

void StartupScreenSettingsView::chooseFolder() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto picker = SettingsHost::shared().makeBookmarkFolderPicker(
        static_cast<int>(userDefaults().integerForKey("bookmarkFolder")), [weak](int folder) {
            if (auto self = weak.lock()) static_cast<StartupScreenSettingsView&>(*self).updateParentID(folder);
        });
    if (picker)
        pushPage(std::move(picker));
    else
        Log("Settings: there is no bookmark folder picker yet");
}

void StartupScreenSettingsView::updateParentID(int folder) {
    userDefaults().setInteger("bookmarkFolder", folder);
    mutableRowAt(kFolderRow).label = bookmarkFolderName(folder);
    redrawRow(kFolderRow);
    if (Bookmark::getOnlyBoomarks(folder).size() > kMaxFolderTabs) {
        alert_ = std::make_shared<AlertView>(
            "", LocalizedString("Due to memory limitations, only the first 8 bookmarks in this folder will be loaded on startup."),
            nullptr, kSTR_OK);
        alert_->show();
    }
}

}  // namespace quiven
