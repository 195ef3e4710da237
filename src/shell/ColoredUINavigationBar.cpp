#include "shell/ColoredUINavigationBar.h"

#include "platform/foundation/NotificationCenter.h"
#include "shell/UIColorTheme.h"

namespace quiven {

namespace {
std::optional<Color> barTint() {
    if (!UIColorTheme::barsTinted()) return std::nullopt;
    ThemeColor c = UIColorTheme::getUIColor(1.0f);
    return Color{c.red, c.green, c.blue, c.alpha};
}
}  // namespace

ColoredUINavigationBar::~ColoredUINavigationBar() { NotificationCenter::defaultCenter().removeObserver(this); }

void ColoredUINavigationBar::doChangeTheme() { setTintColor(barTint()); }

void ColoredUINavigationBar::willMoveToSuperview(View* newSuperview) {
    if (newSuperview) {
        doChangeTheme();
        setTag(kTag);
        if (!observing_) {
            observing_ = true;
            NotificationCenter::defaultCenter().addObserver(this, "changeTheme", [this](const Notification&) { doChangeTheme(); });
        }
    }
    NavigationBar::willMoveToSuperview(newSuperview);
}

}  // namespace quiven
