#pragma once
// The settings root: every settings page, the settings actions (guide, finders, bookmark import and export, the
// bookmarklet, a problem report, rating) and the browser's simple on/off switches. The phone root; the tablet's
// twin below differs in its interface rows, its switch list (with the bookmark bar) and its drawn headers.

#include <memory>

#include "settings/SettingsViewController.h"

namespace quiven {

class QuivenBrowserSettingsViewController : public SettingsViewController {
public:
    enum Section : std::size_t {
        GeneralSettings = 0,
        UserInterface = 1,
        Actions = 2,
        OtherControls = 3,
        ThirdPartyAppsSection = 4,
        About = 5
    };

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Opens the guide page in a new tab and closes the settings.
    void didPressHelpButton();
    // A problem report to the support address, by the desktop's mail program.
    void mailDialog();
    static void sendUpdateBookmarkBarNotification();

protected:
    std::vector<SettingsSection> makeContent() override;
    virtual bool isTablet() const { return false; }
    // The "Other Controls" switches of this form factor, in order.
    virtual std::vector<SettingsRow> otherControls();
    virtual SettingsSection userInterface();
    virtual void rate();
    SettingsSection generalSettings();
    SettingsSection actions();
    SettingsSection about();
    // The outside services' account pages ("Third Party Apps").
    SettingsSection thirdPartyApps();
    // The switch rows both roots list, by key.
    SettingsRow controlSwitch(const std::string& key);

private:
    void loadURLAndClose(const std::string& url);
};

class QuivenBrowserSettingsViewControllerIpad : public QuivenBrowserSettingsViewController {
public:
    static constexpr IndexPath kFolderRow{OtherControls, 9};

    QuivenBrowserSettingsViewControllerIpad();
    // The folder picker's answer: the bookmark bar shows that folder.
    void updateParentID(int folder);
    // "Folder for Bookmark Bar: %@" with the folder's name ("Root Folder" for the top level).
    static std::string bookmarkFolderName(std::int64_t folder);

    std::shared_ptr<View> viewForHeaderInSection(TableView&, std::size_t section) override;

protected:
    bool isTablet() const override { return true; }
    std::vector<SettingsRow> otherControls() override;
    SettingsSection userInterface() override;
    void rate() override;

private:
    void chooseFolder();
};

}  // namespace quiven
