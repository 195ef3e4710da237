/*
 * Builds the main screen's action sheets as plain SheetModel values and reads the page's
 * long-press string into its parts. parseLongPressString turns the string into LongPressData,
 * longPressSheet picks the sheet for that data, and the other builders produce menus whose titles
 * depend only on the state passed in. Each sheet lists its buttons in index order; where a cancel
 * button is added it is last and cancelIndex points at it, and buttonAt maps a pressed index back
 * to its button, giving an empty button for cancel or for an index outside the sheet.
 */
#include "BrowserSheets.h"

#include "common/TextUtil.h"
#include "platform/foundation/LocalizedString.h"
#include "shell/FSButton.h"

namespace quiven {

SheetButton SheetModel::buttonAt(long index) const {
    // Example: a phone link sheet has six buttons with cancelIndex 5, so buttonAt(5), buttonAt(-1)
    // and buttonAt(6) all give the default button with action None.
    if (index < 0 || index >= static_cast<long>(buttons.size()) || index == cancelIndex) return {};
    return buttons[static_cast<std::size_t>(index)];
}

LongPressData parseLongPressString(const std::string& data) {
    LongPressData found;
    // A chunk that does not split into exactly two parts around "[[TYPE]]" is skipped; an "A"
    // chunk with an empty value is skipped too, so it leaves an earlier link in place.
    for (const std::string& chunk : split(data, "[[CHUNK]]")) {
        auto parts = split(chunk, "[[TYPE]]");
        if (parts.size() != 2) continue;
        if (parts[0] == "IMG") {
            found.image = parts[1];
        } else if (parts[0] == "A" && !parts[1].empty()) {
            found.link = parts[1];
            // A script link moves to javascript and leaves link empty; a later ordinary link sets
            // link again without clearing javascript, so both fields can end up set.
            if (startsWith(found.link, "javascript:")) {
                found.javascript = found.link;
                found.link.clear();
            } else if (startsWith(found.link, "mailto:")) {
                // A mailto link is dropped, which also clears any link an earlier chunk set.
                found.link.clear();
            }
        }
    }
    return found;
}

// Strings of 110 characters or fewer come back unchanged.
std::string shortenedString(const std::string& text) { return text.size() > 110 ? text.substr(0, 110) : text; }

std::optional<SheetModel> longPressSheet(const LongPressData& d, bool phone) {
    using A = SheetAction;
    SheetModel s;
    const SheetButton openLink{"Open Link", A::OpenLink}, newTab{"Open in New Tab", A::OpenInNewTab},
        background{"Open in Background Tab", A::OpenInBackgroundTab},
        savePhoto{"Save Image to Photo App", A::SaveImageToPictures},
        saveFiles{"Save Image to Files", A::DownloadImage}, downloadLink{"Download File", A::DownloadLink};
    // The order of checks sets precedence: image with link, image with script, image alone, link
    // alone, script alone. Data holding an image, a link and a script gets the image-and-link
    // sheet.
    if (!d.image.empty() && !d.link.empty()) {
        s = {kImageAndLinkSheet,
             shortenedString(d.link),
             {openLink, newTab, background, savePhoto, saveFiles, downloadLink, {"Copy", A::CopyLink}}};
    } else if (!d.image.empty() && !d.javascript.empty()) {
        // The title is the fixed word "JavaScript", not the script's own text.
        s = {kImageAndScriptSheet, "JavaScript", {{"Open Link", A::OpenScriptDelayed}, savePhoto, saveFiles}};
    } else if (!d.image.empty()) {
        s = {kImageSheet, shortenedString(d.image), {savePhoto, saveFiles, {"Copy", A::CopyImageURL}}};
    } else if (!d.link.empty()) {
        s = {kLinkSheet, shortenedString(d.link), {openLink, newTab, background, downloadLink, {"Copy", A::CopyLink}}};
    } else if (!d.javascript.empty()) {
        s = {kScriptSheet, "JavaScript", {{"Open", A::OpenScript}}};
    } else {
        return std::nullopt;
    }
    // Only phones get a Cancel button; on tablets cancelIndex stays -1, so buttonAt never treats
    // an index as cancel there.
    if (phone) {
        s.buttons.push_back({"Cancel", A::None});
        s.cancelIndex = static_cast<long>(s.buttons.size()) - 1;
    }
    return s;
}

SheetModel settingsSheet(const SettingsMenuState& st) {
    using A = SheetAction;
    SheetModel s;
    // Tablets add the tab-bar and brightness rows before the last three, so Cancel sits at index 7
    // on phones and 9 on tablets.
    s.tag = st.tablet ? kSettingsTabletSheet : kSettingsPhoneSheet;
    s.buttons = {
        {LocalizedString(st.privateMode ? "Disable Private Mode" : "Enable Private Mode"), A::TogglePrivateMode},
        {LocalizedString(st.orientationLock ? "Unlock Rotation" : "Lock Rotation"), A::ToggleRotationLock},
        {LocalizedString("Increase Font"), A::IncreaseFont},
        {LocalizedString("Decrease Font Size"), A::DecreaseFont},
        {LocalizedString("Save Font for Site"), A::SaveFontForSite},
    };
    if (st.tablet) {
        // Table-view tabs take precedence over the tab-bar state; "Show Tabs" and "Display Tab
        // Bar" are used as written while "Hide Tab Bar" is localized.
        std::string tabs = st.useTableViewTabs ? "Show Tabs"
                           : st.displayTabs    ? LocalizedString("Hide Tab Bar")
                                               : "Display Tab Bar";
        s.buttons.push_back({tabs, A::ToggleTabs});
        s.buttons.push_back({LocalizedString("Adjust Brightness"), A::AdjustBrightness});
    }
    s.buttons.push_back({LocalizedString("Identify Browser As"), A::IdentifyBrowserAs});
    s.buttons.push_back({LocalizedString("Settings"), A::Settings});
    s.buttons.push_back({LocalizedString("Cancel"), A::None});
    s.cancelIndex = static_cast<long>(s.buttons.size()) - 1;
    return s;
}

SheetModel tabSheet() {
    using A = SheetAction;
    SheetModel s{kTabSheet,
                "",
                {{LocalizedString("Close Tab"), A::CloseTab},
                 {LocalizedString("Close All Tabs"), A::CloseAllTabs},
                 {LocalizedString("Close Other Tabs"), A::CloseOtherTabs},
                 {LocalizedString("Reorder Tabs"), A::ReorderTabs},
                 {LocalizedString("Cancel"), A::None}}};
    // Fixed at 4, the position of Cancel among the five buttons above; it has to move if a row is
    // added before Cancel.
    s.cancelIndex = 4;
    return s;
}

SheetModel startupSheet() {
    using A = SheetAction;
    // No cancelIndex is set, so it stays -1 and every index maps to a start-up action.
    return {kStartupSheet,
            LocalizedString("Startup Options"),
            {{"Last Page Viewed", A::StartupLastPage},
             {"Last Session", A::StartupLastSession},
             {"Home Page", A::StartupHomePage},
             {"Blank Page", A::StartupBlankPage}}};
}

SheetModel rateSheet() {
    using A = SheetAction;
    SheetModel s{kRateSheet,
                 LocalizedString("Like This App?"),
                 {{LocalizedString("Rate App"), A::RateApp},
                  {LocalizedString("Don't ask again"), A::DontAskToRate},
                  {LocalizedString("Cancel"), A::None}}};
    // cancelIndex is not set here, so buttonAt returns the Cancel button itself, titled and with
    // action None, rather than the empty button.
    s.message = LocalizedString("Please take a second to leave a review.  5 star ratings keep the updates coming.");
    return s;
}

SheetModel pageMenuSheet(bool tablet) {
    // Add as Bookmark, Set as Home Page, Open in Safari, then sharing (the tablet's e-mail, social network and
    // microblog; the phone's share menu), Save Webpage, View Source, Print.
    const std::vector<long long> phone{33, 29, 30, 32, 31, 28, 27}, pad{33, 29, 30, 24, 22, 23, 31, 28, 27};
    SheetModel s{tablet ? kMainTabletSheet : kMainPhoneSheet, "", {}};
    // Each row carries its number as the value of a BrowserAction button, titled by FSButton for
    // that number.
    for (long long action : tablet ? pad : phone)
        s.buttons.push_back({FSButton::titleForType(action), SheetAction::BrowserAction, action});
    // Only the phone menu ends with Cancel; the tablet menu has no cancel button.
    if (!tablet) {
        s.buttons.push_back({LocalizedString("Cancel"), SheetAction::None});
        s.cancelIndex = static_cast<long>(s.buttons.size()) - 1;
    }
    return s;
}

SheetModel actionMenuSheet(const std::vector<long long>& items, bool phone) {
    SheetModel s{kActionMenuSheet, "", {}};
    // The items' order is kept; an empty list gives a sheet holding at most the phone's Cancel.
    for (long long item : items) s.buttons.push_back({FSButton::titleForType(item), SheetAction::BrowserAction, item});
    if (phone) {
        s.buttons.push_back({"Cancel", SheetAction::None});
        s.cancelIndex = static_cast<long>(s.buttons.size()) - 1;
    }
    return s;
}

}  // namespace quiven
