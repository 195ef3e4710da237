#pragma once
// The outside services whose accounts the settings list: their names, the keys their logins are kept under, and
// the account page each one opens. The account pages belong to the settings that manage those services; until
// one is installed for a type, that type opens nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace quiven {

class NavigationController;
class ViewController;

class ThirdPartyApps {
public:
    enum Type { Dropbox = 1, ReadItLater = 2, Instapaper = 3, Twitter = 4, Facebook = 5, Pinboard = 6, Delicious = 7 };

    static std::optional<std::string> nameForType(int type);
    static std::optional<std::string> keyNameForType(int type);
    // Whether the type has an account page (1, 2, 3, 6 and 7).
    static bool hasAccountPage(int type);
    // Pushes the account page of the type onto the navigation controller; false when the type has none.
    static bool performActionForType(int type, NavigationController& navController);
    // The settings section that lists the services: {"sectionTitleKey", "labelKey", "sourceKey", "subMenuArray"}.
    static Dictionary ThirdPartyAppDict();

    // The account page of a type (the cloud-storage page for 1, the login page for 2, 3, 6 and 7); installed by
    // the settings that build them. Types 4 and 5 never open a page.
    using PageFactory = std::function<std::shared_ptr<ViewController>(int type)>;
    static void setAccountPageFactory(PageFactory factory);
};

}  // namespace quiven
