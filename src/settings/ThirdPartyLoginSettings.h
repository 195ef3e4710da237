#pragma once
// The login page of a service that takes a user name and a password (the read-later and bookmarking services):
// "Save" keeps both in the keychain under the service's sharer key, through the sharing manager, where the
// service's sharer finds them. Nothing of the login goes into the settings file.

#include "platform/foundation/Value.h"
#include "settings/SettingsViewController.h"

namespace quiven {

class ThirdPartyLoginSettings : public SettingsViewController {
public:
    static constexpr IndexPath kUsernameRow{0, 0};
    static constexpr IndexPath kPasswordRow{1, 0};

    // A service type of ThirdPartyApps (2, 3, 6 or 7).
    explicit ThirdPartyLoginSettings(int type);
    int type() const { return type_; }

    void viewDidLoad() override;
    // Stores both fields and leaves the page; when the keychain refuses, says so and stays.
    void save();
    // Leaves the page: back to the page below, or out of the presentation when it is the only one.
    void closeView();

    // {"password", "username"}: each stored value, read on its own (a missing one is left out).
    static Dictionary getUsernamePasswordForType(int type);
    // Stores both values for the type's sharer key; an empty one is forgotten. False when the type has no login or
    // the keychain refused either value.
    static bool saveUserName(const std::string& username, const std::string& password, int type);
    // Makes ThirdPartyApps open the settings' account pages: the cloud-storage page and this login page.
    static void installAccountPages();

protected:
    std::vector<SettingsSection> makeContent() override;

private:
    int type_;
};

}  // namespace quiven
