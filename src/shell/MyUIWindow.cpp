/*
 * Builds the window's gesture recogniser from device, setting and window state, and routes every
 * touch through it before the views see it. The recogniser queries that state through the lambdas
 * and reports each gesture as a "gestureOccured" notification sent from this window.
 */
#include "MyUIWindow.h"

#include "common/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/BetterWebView.h"
#include "shell/QuivenBrowserAppDelegate.h"

namespace quiven {

MyUIWindow::MyUIWindow(Rect frame, GestureClock& clock)
    : Window(frame),
      recognizer_(clock,
                  GestureRecognizer::Environment{
                      [] { return Device::isIpad(); },
                      [] { return UserDefaults::standardUserDefaults().boolForKey("shortGestures"); },
                      [] { return Gesture::orientation(); },
                      [] {
                          // Without a delegate the web frame is an empty rectangle.
                          auto* app = QuivenBrowserAppDelegate::sharedDelegate();
                          return app ? app->getWebFrame() : Rect{};
                      },
                      [](const View* view) { return dynamic_cast<const BetterWebView*>(view) != nullptr; },
                      [this] { return primaryButtonDownAtDisplay(); },
                      [this](std::function<void()> block) { afterPendingInput(std::move(block)); }},
                  [this](const Dictionary& info) {
                      NotificationCenter::defaultCenter().postNotificationName("gestureOccured", this, info);
                  }) {
    setEventFilter([this](const TouchEvent& event) { recognizer_.sendEvent(event); });
}

// Removing the filter first means no touch reaches the recogniser, which the filter reaches
// through this, while the window is torn down.
MyUIWindow::~MyUIWindow() { setEventFilter({}); }

}  // namespace quiven
