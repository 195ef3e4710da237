#include "ButtonSettingsViews.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/ActionChooserViewController.h"
#include "settings/BrowserActions.h"
#include "settings/SettingsHost.h"

namespace quiven {

namespace {

void redrawButtons() { SettingsHost::shared().drawFullScreenButtons(); }

SettingsRow opacitySlider(const char* key) {
    SettingsRow row = SettingsRow::slider("", key, 0.1, 1.0);
    row.action = redrawButtons;
    return row;
}

// Pages that open before the user ever moved the slider show, and store, 0.7.
void storeOpacityIfUnset(const char* key) {
    if (userDefaults().floatForKey(key) == 0) userDefaults().setFloat(key, 0.7f);
}

std::string buttonKey(const char* prefix, int button) { return prefix + std::to_string(button) + "_ButtonType"; }

// Opens a chooser for the page; its answer reaches the page only while the page lives.
template <typename Page, typename Chooser, typename... Args>
SettingsRow::PageFactory chooser(Page* page, std::function<void(Page&, int)> answer, Args... args) {
    std::weak_ptr<ViewController> weak = page->weak_from_this();
    return [weak, answer, args...] {
        return std::make_shared<Chooser>(args..., [weak, answer](int action) {
            if (auto self = std::static_pointer_cast<Page>(weak.lock())) answer(*self, action);
        });
    };
}

}  // namespace

// ---- Full screen ----------------------------------------------------------------------------------------------------

void FullScreenSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Full Screen Settings");
}

std::string FullScreenSettingsView::buttonKeyName(int button, std::int64_t action) {
    return std::to_string(button) + ": " + BrowserActions::titleForType(action);
}

std::vector<SettingsSection> FullScreenSettingsView::makeContent() {
    std::vector<SettingsSection> content{
        SettingsSection("", {SettingsRow::makeSwitch("Auto Full Screen", "autoFullScreen"),
                             SettingsRow::description("When this setting is turned on,  the browser will automatically "
                                                      "go into full screen mode after a page completes loading.")}),
        SettingsSection("", {SettingsRow::makeSwitch("Show Tab Bar", "fullScreenTabBar"),
                             SettingsRow::description("When this setting is turned on, the tab bar will be displayed "
                                                      "in fullscreen mode")}),
        SettingsSection("Full Screen Button Opacity:",
                        {opacitySlider("fullScreenTransparency"),
                         SettingsRow::description(
                             "This setting adjusts the transparency of the menus shown in full screen view.")}),
    };
    SettingsSection buttons("Full Screen Buttons");
    for (int button = 1; button <= 7; ++button)
        buttons.rows.push_back(SettingsRow::menu(
            buttonKeyName(button, userDefaults().integerForKey(buttonKey("fs", button))),
            chooser<FullScreenSettingsView, FullScreenButtonViewController>(
                this, [button](FullScreenSettingsView& page, int action) { page.updateButton(button, action); },
                button)));
    content.push_back(std::move(buttons));
    return content;
}

void FullScreenSettingsView::updateButton(int button, int action) {
    if (button < 1 || button > 7) return;
    userDefaults().setInteger(buttonKey("fs", button), action);
    IndexPath ip{Buttons, static_cast<std::size_t>(button - 1)};
    mutableRowAt(ip).label = buttonKeyName(button, action);
    redrawRow(ip);
    redrawButtons();
}

// ---- Regular screen -------------------------------------------------------------------------------------------------

void RegularScreenSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Regular Screen Buttons");
}

std::vector<SettingsSection> RegularScreenSettingsView::makeContent() {
    storeOpacityIfUnset("regularScreenTransparency");
    auto row = [this](int button, int placement, const std::string& key) {
        return SettingsRow::menu(
            FullScreenSettingsView::buttonKeyName(button, userDefaults().integerForKey(key)),
            chooser<RegularScreenSettingsView, RegularScreenButtonViewController>(
                this,
                [button, placement](RegularScreenSettingsView& page, int action) {
                    page.updateButton(button, action, placement);
                },
                button, placement));
    };
    SettingsSection opacity("Regular Screen Button Opacity:", {opacitySlider("regularScreenTransparency")});
    opacity.footer = "These buttons will be placed on the bottom of the screen while the browser is in regular screen "
                     "mode.";
    SettingsSection buttons("Regular Screen Buttons:");
    for (int button = 1; button <= 7; ++button) buttons.rows.push_back(row(button, 1, buttonKey("rs", button)));
    return {std::move(opacity), std::move(buttons),
            SettingsSection("Address Bar Button:", {row(1, 2, kSTR_ADDRESSBAR_BUTTON_FUNCTION)})};
}

void RegularScreenSettingsView::updateButton(int button, int action, int placement) {
    std::size_t section = placement == 2 ? AddressBarButton : Buttons;
    if (button < 1 || static_cast<std::size_t>(button) > dataSourceArray().at(section).rows.size()) return;
    userDefaults().setInteger(placement == 2 ? std::string(kSTR_ADDRESSBAR_BUTTON_FUNCTION) : buttonKey("rs", button),
                          action);
    IndexPath ip{section, static_cast<std::size_t>(button - 1)};
    mutableRowAt(ip).label = FullScreenSettingsView::buttonKeyName(button, action);
    redrawRow(ip);
    redrawButtons();
}

// ---- Quick scroll ---------------------------------------------------------------------------------------------------

void QuickScrollSettings::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Quick Scroll Options");
}

void QuickScrollSettings::viewWillDisappear(bool animated) {
    SettingsHost::shared().updateScrollPadButtons();
    SettingsViewController::viewWillDisappear(animated);
}

std::string QuickScrollSettings::buttonKeyName(std::int64_t action) {
    std::string title = BrowserActions::titleForType(action);
    return title.empty() ? "Disabled" : title;
}

std::vector<SettingsSection> QuickScrollSettings::makeContent() {
    storeOpacityIfUnset(kSTR_QUICK_SCROLL_TRANSPARENCY);
    auto button = [this](const char* header, int number) {
        SettingsRow row = SettingsRow::menu(
            buttonKeyName(userDefaults().integerForKey(buttonKey("qs", number))),
            chooser<QuickScrollSettings, RegularScreenButtonViewController>(
                this, [number](QuickScrollSettings& page, int action) { page.updateButton(number, action, 3); },
                number, 3));
        return SettingsSection(header, {std::move(row)});
    };
    return {SettingsSection("", {SettingsRow::makeSwitch("Enable Quick Scroll", kSTR_SHOWSCROLLBAR, redrawButtons),
                                 SettingsRow::description("When this setting is turned on,  the right side of the "
                                                          "screen can be used to quickly scroll a webpage.")}),
            button("Top Button:", 1), button("Bottom Button:", 2),
            SettingsSection("Quick Scroll Button Opacity:", {opacitySlider(kSTR_QUICK_SCROLL_TRANSPARENCY)})};
}

void QuickScrollSettings::updateButton(int button, int action, int) {
    if (button != 1 && button != 2) return;
    userDefaults().setInteger(buttonKey("qs", button), action);
    IndexPath ip{static_cast<std::size_t>(button), 0};
    mutableRowAt(ip).label = buttonKeyName(action);
    redrawRow(ip);
    redrawButtons();
}

// ---- Multi-touch ----------------------------------------------------------------------------------------------------

void MultiTouchSettings::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("MultiTouch Options");
}

std::vector<SettingsSection> MultiTouchSettings::makeContent() {
    std::vector<SettingsSection> content{SettingsSection(
        "", {SettingsRow::makeSwitch("Enable Short Gestures", "shortGestures"),
             SettingsRow::description("When this is enabled,  shorter gestures are recognized. Warning: This may lead "
                                      "to performing gestures by accident .")})};
    auto gesture = [&](std::string header, int number) {
        SettingsRow row = SettingsRow::menu(
            QuickScrollSettings::buttonKeyName(
                userDefaults().integerForKey(MultiTouchChoicesViewController::keyFor(number))),
            chooser<MultiTouchSettings, MultiTouchChoicesViewController>(
                this, [number](MultiTouchSettings& page, int action) { page.updateButton(number, action); }, number));
        // The section's gesture number (its "sourceKey").
        row.code = number;
        content.push_back(SettingsSection(std::move(header), {std::move(row)}));
    };
    gesture("Shake Gesture:", MultiTouchChoicesViewController::kShakeGesture);
    const char* directions[] = {"Left", "Right", "Up", "Down"};
    for (int i = 0; i < 4; ++i) gesture(std::string("Two Finger Swipe ") + directions[i] + ":", i + 1);
    gesture("Two Finger Tap: Top of Screen", 6);
    gesture("Two Finger Tap: Middle of Screen", 7);
    gesture("Two Finger Tap: Bottom of Screen", 8);
    gesture("Three Finger Tap:", 5);
    return content;
}

std::optional<std::size_t> MultiTouchSettings::findSectionForBid(int gesture) const {
    for (std::size_t s = 1; s < dataSourceArray().size(); ++s)
        if (!dataSourceArray()[s].rows.empty() && dataSourceArray()[s].rows[0].code == gesture) return s;
    return std::nullopt;
}

void MultiTouchSettings::updateButton(int gesture, int action) {
    auto section = findSectionForBid(gesture);
    if (!section) return;
    userDefaults().setInteger(MultiTouchChoicesViewController::keyFor(gesture), action);
    IndexPath ip{*section, 0};
    mutableRowAt(ip).label = QuickScrollSettings::buttonKeyName(action);
    redrawRow(ip);
}

}  // namespace quiven
