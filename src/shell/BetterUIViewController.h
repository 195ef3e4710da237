#pragma once
// The base of the browser's screens: one rotation policy from the orientation settings, and rotation passed on
// to the main screen behind.

#include "platform/ui/ViewController.h"

namespace quiven {

enum InterfaceOrientation : int {
    OrientationPortrait = 1,
    OrientationPortraitUpsideDown = 2,
    OrientationLandscapeLeft = 3,
    OrientationLandscapeRight = 4,
};

class BetterUIViewController : public ViewController {
public:
    // "orientationLock" allows only "screenOrientation"; else tablets turn every way, phones every way but upside
    // down, and only upright while the passcode screen is up.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const;
    // The same policy, for the main screen.
    static bool rotationAllowed(int orientation);
    virtual void willRotateToInterfaceOrientation(int orientation, double duration);
};

}  // namespace quiven
