#include "shell/ColoredUINavigationController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationBar.h"
#include "shell/UIColorTheme.h"

namespace quiven {

ColoredUINavigationController::~ColoredUINavigationController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ColoredUINavigationController::doChangeTheme() {
    if (UIColorTheme::barsTinted()) {
        ThemeColor c = UIColorTheme::getUIColor(1.0f);
        navigationBar().setTintColor(Color{c.red, c.green, c.blue, c.alpha});
    } else {
        navigationBar().setTintColor(std::nullopt);
    }
}

void ColoredUINavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    doChangeTheme();
    NotificationCenter::defaultCenter().addObserver(this, "changeTheme", [this](const Notification&) { doChangeTheme(); });
}

}  // namespace quiven
