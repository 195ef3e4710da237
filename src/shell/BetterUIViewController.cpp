#include "shell/BetterUIViewController.h"

#include "common/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QuivenBrowserAppDelegate.h"

namespace quiven {

bool BetterUIViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return rotationAllowed(orientation);
}

bool BetterUIViewController::rotationAllowed(int orientation) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    if (d.integerForKey("orientationLock") != 0) return orientation == d.integerForKey("screenOrientation");
    if (Device::isIpad()) return true;
    QuivenBrowserAppDelegate* app = QuivenBrowserAppDelegate::sharedDelegate();
    if (app && app->pwController()) return orientation == OrientationPortrait;
    return orientation != OrientationPortraitUpsideDown;
}

void BetterUIViewController::willRotateToInterfaceOrientation(int orientation, double duration) {
    QuivenBrowserAppDelegate* app = QuivenBrowserAppDelegate::sharedDelegate();
    if (app && app->viewController()) app->viewController()->willRotateToInterfaceOrientation(orientation, duration, false);
}

}  // namespace quiven
