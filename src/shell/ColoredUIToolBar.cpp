#include "shell/ColoredUIToolBar.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "shell/ColoredUINavigationBar.h"
#include "shell/UIColorTheme.h"

namespace quiven {

ColoredUIToolBar::~ColoredUIToolBar() { NotificationCenter::defaultCenter().removeObserver(this); }

void ColoredUIToolBar::doChangeTheme() {
    if (UIColorTheme::barsTinted()) {
        ThemeColor c = UIColorTheme::getUIColor(1.0f);
        setTintColor(Color{c.red, c.green, c.blue, c.alpha});
    } else {
        setTintColor(std::nullopt);
    }
    // Setting each title again redraws the items in the new tint.
    for (const auto& item : items()) {
        std::string title = item->title();
        item->setTitle("");
        item->setTitle(title);
    }
}

void ColoredUIToolBar::willMoveToSuperview(View* newSuperview) {
    if (newSuperview) {
        doChangeTheme();
        setTag(ColoredUINavigationBar::kTag);
        if (!observing_) {
            observing_ = true;
            NotificationCenter::defaultCenter().addObserver(this, "changeTheme", [this](const Notification&) { doChangeTheme(); });
        }
    }
    Toolbar::willMoveToSuperview(newSuperview);
}

}  // namespace quiven
