#include "BrowserUserAgentSettings.h"

#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "settings/SettingsHost.h"

namespace quiven {

namespace {
constexpr const char* kCodeKey = "browserUserAgent";

// Web views take the registered agent; the engine's own when none is registered.
void registerAgent(const std::string& agent) { userDefaults().registerDefaults({{"UserAgent", agent}}); }
}  // namespace

const std::vector<std::int64_t>& BrowserUserAgentSettings::offeredCodes() {
    static const std::vector<std::int64_t> codes{0, 8, 7, 1, 6, 2, 11, 3, 4, 5, 9, 12};
    return codes;
}

std::string BrowserUserAgentSettings::UserAgentStringName(std::int64_t code) {
    return BrowserUserAgents::UserAgentStringName(code);
}

void BrowserUserAgentSettings::viewDidLoad() {
    updateTabs_ = false;
    SettingsViewController::viewDidLoad();
    setTitle("Identify Browser As");
    if (quickView_ && !Device::isIpad())
        navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
            LocalizedString("Cancel"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { closeView(); }));
}

std::vector<SettingsSection> BrowserUserAgentSettings::makeContent() {
    SettingsSection choices = SettingsSection::choiceList("", kCodeKey);
    for (std::int64_t code : offeredCodes()) choices.rows.push_back(SettingsRow::choice(UserAgentStringName(code), code));
    choices.chosen = [this](std::int64_t code) { choose(code); };

    SettingsRow custom = SettingsRow::textField(kSTR_CUSTOM_USERAGENT, "Type the custom User Agent string here");
    custom.clean = BrowserUserAgents::cleanAgent;
    custom.action = [this] { updateTabs_ = true; };
    return {std::move(choices), SettingsSection("Custom User Agent:", {std::move(custom)})};
}

void BrowserUserAgentSettings::choose(std::int64_t) {
    SettingsHost::shared().changeUAs();
    if (auto agent = BrowserUserAgents::getBrowserUserAgent()) registerAgent(*agent);
    updateTabs_ = true;
    if (quickView_) closeView();
}

void BrowserUserAgentSettings::viewWillDisappear(bool animated) {
    if (updateTabs_) {
        updateTabs_ = false;
        if (hasField(kCustomRow)) {
            std::string text = BrowserUserAgents::cleanAgent(textOf(kCustomRow));
            textChanged(kCustomRow, text);
            userDefaults().setString(kSTR_CUSTOM_USERAGENT, text);
            if (userDefaults().integerForKey(kCodeKey) == 12) {
                registerAgent(text);
                // Every tab takes the edited agent, not only the current one.
                SettingsHost::shared().changeUAs();
            }
        }
        SettingsHost::shared().resetCurrentTab();
    }
    SettingsViewController::viewWillDisappear(animated);
}

bool BrowserUserAgentSettings::shouldAutorotateToInterfaceOrientation(int orientation) const {
    if (userDefaults().integerForKey("orientationLock") != 0) return orientation == userDefaults().integerForKey("screenOrientation");
    return Device::isIpad() || orientation != 2;
}

void BrowserUserAgentSettings::closeView() {
    if (Device::isIpad()) {
        NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(static_cast<ViewController*>(this)));
        return;
    }
    dismissPage();
}

}  // namespace quiven
