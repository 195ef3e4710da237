#pragma once
// The application's window: it watches every touch before the views get it and hands it to the gesture
// recogniser, which posts each gesture as "gestureOccured".

#include "platform/ui/Window.h"
#include "shell/GestureRecognizer.h"

namespace quiven {

class MyUIWindow : public Window {
public:
    explicit MyUIWindow(Rect frame = {0, 0, 1024, 768}, GestureClock& clock = GestureClock::mainLoop());
    ~MyUIWindow() override;

    GestureRecognizer& recognizer() { return recognizer_; }

private:
    GestureRecognizer recognizer_;
};

}  // namespace quiven
