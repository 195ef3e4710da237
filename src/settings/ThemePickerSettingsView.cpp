#include "ThemePickerSettingsView.h"

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/UIColorTheme.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "settings/SettingsHost.h"

namespace quiven {

namespace {
// The sample button of the button-theme list shows this action.
constexpr int kSampleAction = 11;
}  // namespace

// ---- Overview -------------------------------------------------------------------------------------------------------

ThemePickerSettingsView::ThemePickerSettingsView() = default;

void ThemePickerSettingsView::viewWillAppear(bool animated) {
    SettingsViewController::viewWillAppear(animated);
    // Choices made on the pages below show when this one comes back.
    if (isViewLoaded()) reloadContent();
}

void ThemePickerSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Color Theme");
}

std::vector<SettingsSection> ThemePickerSettingsView::makeContent() {
    auto theme = [](std::string header, std::string key, SettingsRow::PageFactory page) {
        SettingsRow row = SettingsRow::menu(UIColorTheme::nameForTheme(userDefaults().integerForKey(key)), std::move(page));
        return SettingsSection(std::move(header), {std::move(row)});
    };
    auto buttons = [](int placement) {
        return [placement] { return std::make_shared<FullScreenButtonColors>(1, placement); };
    };
    std::vector<SettingsSection> content{
        theme("Main Color Theme:", "colorTheme", [] { return std::make_shared<ColorThemeTableView>(); }),
        theme("Quick Scroll Buttons:", kSTR_QUICKSCROLL_BUTTON_COLOR, buttons(3)),
        theme("Full Screen Buttons:", kSTR_FULLSCREEN_BUTTON_COLOR, buttons(0)),
    };
    if (Device::isIpad()) {
        content.push_back(theme("Regular Screen Buttons:", kSTR_REGULARSCREEN_BUTTON_COLOR, buttons(1)));
        content.push_back(theme("AddressBar Left Button:", kSTR_ADDRESSBAR_BUTTON_COLOR, buttons(2)));
    }
    return content;
}

// ---- Main theme -----------------------------------------------------------------------------------------------------

void ColorThemeTableView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Color Theme");
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        "Settings", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { popPage(); }));
}

std::vector<SettingsSection> ColorThemeTableView::makeContent() {
    SettingsSection themes = SettingsSection::choiceList("", "colorTheme");
    const std::pair<const char*, long long> order[] = {
        {"Aqua Marine", 11}, {"Black", 0}, {"Blue", 6},  {"Brown", 7},  {"Chocolate", 10},
        {"Gray", 2},         {"Green", 3}, {"Lavender", 9}, {"Orange", 13}, {"Pink", 8},
        {"Purple", 4},       {"Red", 5},   {"Safari", Device::isIpad() ? 14 : 1}, {"Sky Blue", 12},
    };
    for (const auto& [name, code] : order) themes.rows.push_back(SettingsRow::choice(name, code));
    themes.chosen = [this](std::int64_t) {
        NotificationCenter::defaultCenter().postNotificationName("changeTheme", std::any(static_cast<ViewController*>(this)));
        SettingsHost::shared().drawFullScreenButtons();
    };
    return {std::move(themes)};
}

// ---- Button themes --------------------------------------------------------------------------------------------------

FullScreenButtonColors::FullScreenButtonColors(int buttonID, int placement) : buttonID_(buttonID), placement_(placement) {}

std::string FullScreenButtonColors::keyForPlacement(int placement) {
    switch (placement) {
        case 0: return kSTR_FULLSCREEN_BUTTON_COLOR;
        case 1: return kSTR_REGULARSCREEN_BUTTON_COLOR;
        case 2: return kSTR_ADDRESSBAR_BUTTON_COLOR;
        case 3: return kSTR_QUICKSCROLL_BUTTON_COLOR;
        default: return "";
    }
}

void FullScreenButtonColors::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Choose Action");
}

std::vector<SettingsSection> FullScreenButtonColors::makeContent() {
    SettingsSection themes = SettingsSection::choiceList("", keyForPlacement(placement_));
    if (themes.choiceKey.empty()) return {};
    for (long long code : {11, 0, 6, 7, 10, 2, 3, 9, 13, 8, 4, 5, 12, 1}) {
        SettingsRow row = SettingsRow::choice(UIColorTheme::nameForTheme(code), code);
        row.font = Font::systemFontOfSize(16);
        row.image = SettingsHost::shared().buttonImage(kSampleAction, code);
        themes.rows.push_back(std::move(row));
    }
    themes.chosen = [this](std::int64_t) {
        SettingsHost::shared().drawFullScreenButtons();
        SettingsHost::shared().updateScrollPadButtons();
        popPage();
    };
    return {std::move(themes)};
}

}  // namespace quiven
