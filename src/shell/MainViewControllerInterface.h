#pragma once
// What the application delegate asks of the main view controller. The browser's main screen implements it; every
// method has a harmless default so that a partial screen still links.

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Geometry.h"

namespace quiven {

class ViewController;

class MainViewControllerInterface {
public:
    virtual ~MainViewControllerInterface() = default;

    // The screen itself: its view fills the window, and modal screens are presented from it.
    virtual ViewController& viewController() = 0;

    // The forwarded notifications, called on the main thread ("LoadURL" carries "URL", "NewTab", "resetSB").
    virtual void loadURL(const Notification&) {}
    virtual void loadingStarted(const Notification&) {}
    virtual void loadingStopped(const Notification&) {}
    virtual void gestureOccured(const Notification&) {}

    // Writes the open tabs ("savedTabs").
    virtual void saveState() {}
    // Closes every tab and empties the address and search fields.
    virtual void clearTabs() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void handleShakeGesture() {}
    // Lays the screen out again for its current orientation.
    virtual void reDraw() {}
    // A screen over the main one rotates (orientation 1 portrait, 2 upside down, 3 and 4 landscape).
    virtual void willRotateToInterfaceOrientation(int /*orientation*/, double /*duration*/, bool /*isRotating*/) {}
    virtual void loadBookmarkFolder() {}
    virtual void askToRate() {}
    virtual void showStartupOptions() {}
    // Whether the start-up page has been loaded.
    virtual bool didLoad() const { return false; }

    // The top bar: end editing of its fields, and empty them.
    virtual void topBarTextFieldLostFocusAnimation(bool /*animated*/) {}
    virtual void topBarClear() {}

    // The passcode lock screen is up (or about to be): nothing of the pages may show beyond it, neither the
    // window's title nor the picture on an external screen.
    virtual void setLocked(bool /*locked*/) {}

    virtual Rect getWebFrame() const { return {}; }
    virtual int webViewLoadingCount() const { return 0; }
};

}  // namespace quiven
