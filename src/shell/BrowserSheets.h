#pragma once
// The main screen's action sheets as data: the tag vocabulary, each sheet's buttons in order with the action each
// button stands for, and the long-press data string of the page. The main screen shows a sheet from its
// description and answers a press by the action of the button pressed, so a cancel button never runs the action
// that happens to share its index.

#include <optional>
#include <string>
#include <vector>

namespace quiven {

enum SheetTag : long {
    kMainPhoneSheet = 1,
    kMainTabletSheet = 2,
    kImageSheet = 3,
    kLinkSheet = 4,
    kScriptSheet = 5,
    kImageAndLinkSheet = 6,
    kImageAndScriptSheet = 7,
    kSettingsPhoneSheet = 9,
    kSettingsTabletSheet = 10,
    kStartupSheet = 11,
    kTabSheet = 12,
    kRateSheet = 14,
    kActionMenuSheet = 15,
};

enum class SheetAction {
    None,  // the cancel button, or a button without an action
    // long press
    OpenLink,
    OpenInNewTab,
    OpenInBackgroundTab,
    SaveImageToPictures,
    DownloadImage,
    DownloadLink,
    CopyLink,
    CopyImageURL,
    OpenScript,
    OpenScriptDelayed,
    CopyScript,
    // settings quick menu
    TogglePrivateMode,
    ToggleRotationLock,
    IncreaseFont,
    DecreaseFont,
    SaveFontForSite,
    IdentifyBrowserAs,
    Settings,
    ToggleTabs,
    AdjustBrightness,
    // tab menu
    CloseTab,
    CloseAllTabs,
    CloseOtherTabs,
    ReorderTabs,
    // start-up choice
    StartupLastPage,
    StartupLastSession,
    StartupHomePage,
    StartupBlankPage,
    // rating choice
    RateApp,
    DontAskToRate,
    // the action menu: the browser action of `value`
    BrowserAction,
    // the share sheet
    ShareFacebook,
    ShareTwitter,
    ShareEmail,
    ShareSMS,
};

struct SheetButton {
    std::string title;
    SheetAction action = SheetAction::None;
    long long value = 0;
    bool operator==(const SheetButton&) const = default;
};

struct SheetModel {
    long tag = 0;
    std::string title;
    std::vector<SheetButton> buttons;  // in index order; a cancel button is one of them
    long cancelIndex = -1;
    std::string message = "";  // for a choice shown as an alert
    // The action of the button at an index: none for the cancel button and for indices outside the sheet.
    SheetButton buttonAt(long index) const;
};

// What a long press found in the page.
struct LongPressData {
    std::string link, image, javascript;
    bool empty() const { return link.empty() && image.empty() && javascript.empty(); }
    bool operator==(const LongPressData&) const = default;
};

// "KIND[[TYPE]]value" chunks joined by "[[CHUNK]]": "IMG" gives the image, "A" the link (a "javascript:" link the
// script link instead, a "mailto:" link nothing); later chunks win.
LongPressData parseLongPressString(const std::string& data);
// The first 110 characters of a longer string.
std::string shortenedString(const std::string& text);

// The long-press sheet for what was found (nullopt when nothing was); phones add a cancel button.
std::optional<SheetModel> longPressSheet(const LongPressData& data, bool phone);

struct SettingsMenuState {
    bool tablet = false;
    bool privateMode = false;
    bool orientationLock = false;
    bool useTableViewTabs = false;
    bool displayTabs = false;
};
SheetModel settingsSheet(const SettingsMenuState& state);
SheetModel tabSheet();
// The start-up choice: no cancel button; every answer ends the question.
SheetModel startupSheet();
// The rating choice, shown as an alert.
SheetModel rateSheet();
// The fixed page menus (phone and tablet): each row is the browser action of the page command it stands for. The
// action menu's default items are the same commands, which is how a person reaches them.
SheetModel pageMenuSheet(bool tablet);
// The action menu: one button per browser action (titled by its title), and on phones a last "Cancel".
SheetModel actionMenuSheet(const std::vector<long long>& items, bool phone);

}  // namespace quiven
