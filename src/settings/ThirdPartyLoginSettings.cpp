#include "ThirdPartyLoginSettings.h"

#include <optional>

#include "common/QuivenStrings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "settings/DropboxSettingsViewController.h"
#include "settings/SettingsHost.h"
#include "settings/ThirdPartyApps.h"

namespace quiven {

namespace {
// The sharer key of a service whose login is a user name and a password.
std::optional<std::string> loginSharer(int type) {
    switch (type) {
        case ThirdPartyApps::ReadItLater:
        case ThirdPartyApps::Instapaper:
        case ThirdPartyApps::Pinboard:
        case ThirdPartyApps::Delicious: return ThirdPartyApps::keyNameForType(type);
        default: return std::nullopt;
    }
}
}  // namespace

ThirdPartyLoginSettings::ThirdPartyLoginSettings(int type) : type_(type) {}

void ThirdPartyLoginSettings::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle(ThirdPartyApps::nameForType(type_).value_or(""));
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>("Save", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { save(); }));
}

std::vector<SettingsSection> ThirdPartyLoginSettings::makeContent() {
    // The fields start with what is stored; they edit no settings key.
    const Dictionary stored = getUsernamePasswordForType(type_);
    SettingsRow username = SettingsRow::textField("", "User name");
    if (const Value* v = stored.find("username")) username.text = v->toString();
    SettingsRow password = SettingsRow::textField("", "Password");
    password.secure = true;
    if (const Value* v = stored.find("password")) password.text = v->toString();
    return {SettingsSection("Username", {std::move(username)}), SettingsSection("Password", {std::move(password)})};
}

void ThirdPartyLoginSettings::save() {
    auto keep = shared_from_this();
    if (!saveUserName(textOf(kUsernameRow), textOf(kPasswordRow), type_)) {
        auto alert = std::make_shared<AlertView>("Login Not Saved", "The keychain did not store the login.", nullptr,
                                                 kSTR_OK);
        alert->show();
        return;
    }
    closeView();
}

void ThirdPartyLoginSettings::closeView() {
    NavigationController* nav = navigationController();
    if (nav && nav->viewControllers().size() >= 2)
        popPage();
    else
        dismissPage();
}

Dictionary ThirdPartyLoginSettings::getUsernamePasswordForType(int type) {
    Dictionary values;
    const auto sharer = loginSharer(type);
    if (!sharer) return values;
    auto& host = SettingsHost::shared();
    if (auto password = host.serviceLoginValue("password", *sharer)) values.set("password", *password);
    if (auto username = host.serviceLoginValue("username", *sharer)) values.set("username", *username);
    return values;
}

bool ThirdPartyLoginSettings::saveUserName(const std::string& username, const std::string& password, int type) {
    const auto sharer = loginSharer(type);
    if (!sharer) return false;
    auto& host = SettingsHost::shared();
    bool ok = true;
    for (const auto& [key, value] : {std::pair{"username", &username}, std::pair{"password", &password}})
        ok = (value->empty() ? host.removeServiceLoginValue(key, *sharer) : host.setServiceLoginValue(*value, key, *sharer)) && ok;
    return ok;
}

void ThirdPartyLoginSettings::installAccountPages() {
    ThirdPartyApps::setAccountPageFactory([](int type) -> std::shared_ptr<ViewController> {
        if (type == ThirdPartyApps::Dropbox) return std::make_shared<DropboxSettingsViewController>();
        return std::make_shared<ThirdPartyLoginSettings>(type);
    });
}

}  // namespace quiven
