#pragma once
// "Load on Startup / Homepage": the home page ("homePage"), with "Use Current Page", and what the browser opens when
// it starts ("startupType"), including a bookmark folder opened as tabs ("bookmarkFolder").

#include <memory>

#include "settings/SettingsViewController.h"

namespace quiven {

class AlertView;

class StartupScreenSettingsView : public SettingsViewController {
public:
    static constexpr IndexPath kHomePageRow{0, 0};
    static constexpr IndexPath kFolderRow{1, 0};
    // More bookmarks than this in the folder: only the first ones open, and the user is told.
    static constexpr std::size_t kMaxFolderTabs = 8;

    // Name of a start-up code ("startupType"), "Unknown Value" for codes without one.
    static std::string startupName(std::int64_t code);
    // "Bookmarks in Folder: %@" with the folder's name ("Root Folder" for the top level).
    static std::string bookmarkFolderName(std::int64_t folder);

    void viewDidLoad() override;
    // The folder picker's answer.
    void updateParentID(int folder);
    // The alert shown for a large folder, while it is up.
    std::shared_ptr<AlertView> memoryAlert() const { return alert_; }

protected:
    std::vector<SettingsSection> makeContent() override;

private:
    void useCurrentPage();
    void chooseFolder();
    std::shared_ptr<AlertView> alert_;
};

}  // namespace quiven
