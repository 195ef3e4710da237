#pragma once
// Touches as the window sees them, whatever device they came from: a touchscreen's fingers, a touchpad's swipe or
// hold, or the mouse's left button standing in for one finger. One event carries every finger down at the time.

#include <cstdint>
#include <vector>

#include "platform/ui/Geometry.h"

namespace quiven {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    TouchPhase phase = TouchPhase::Began;
    Point window;          // in the window's coordinates
    Point location;        // in the coordinates of `view`
    View* view = nullptr;  // the view under the finger (may be null)
    std::int64_t viewTag = 0;
};

// A touch known only by its window point (the window fills in the rest).
inline Touch touchAt(TouchPhase phase, Point window) {
    Touch t;
    t.phase = phase;
    t.window = window;
    return t;
}

struct TouchEvent {
    std::vector<Touch> touches;
    bool fromMouse = false;
    // When the device reported it (milliseconds, the toolkit's own clock; 0 unknown): how long a finger was held is
    // told by these, not by when a busy program got round to the events.
    std::uint32_t time = 0;
};

}  // namespace quiven
