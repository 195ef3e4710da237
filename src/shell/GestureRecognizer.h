#pragma once
// Gestures on the window's touches: a one-finger hold, a two-finger swipe, a two-finger tap (by third of the page)
// and a three-finger tap, recognised by a state machine whose timers run on a clock that tests replace.

#include <cstdint>
#include <functional>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TouchEvent.h"

namespace quiven {

class View;

// Geometry of gestures.
class Gesture {
public:
    // 0 none, 2 left, 3 right, 4 up, 5 down for a summed movement (dx, dy) in window coordinates, the thresholds
    // chosen by device and "shortGestures", turned by the interface orientation (1 portrait, 2 upside down, 3, 4).
    static int determineSwipeType(int dx, int dy, bool tablet, bool shortGestures, int orientation);
    // The same with the running device, the setting and the orientation of the main screen.
    static int determineSwipeType(int dx, int dy);
    // A window point in the coordinates of an orientation, below the status bar.
    static Point pointForOrientation(int x, int y, bool tablet, int orientation, double statusBar);
    static Point pointForOrientation(int x, int y);
    // The orientation window points are turned by.
    static int orientation();
};

// The timers of the recogniser.
class GestureClock {
public:
    using TimerId = std::uint64_t;
    virtual ~GestureClock() = default;
    virtual TimerId after(double seconds, std::function<void()> block) = 0;
    virtual void cancel(TimerId id) = 0;
    // The main loop's timers.
    static GestureClock& mainLoop();
};

class GestureRecognizer {
public:
    static constexpr double kHoldSeconds = 0.8;
    static constexpr double kTapReportSeconds = 0.2;
    static constexpr int kTapErrorOffset = 7;
    static constexpr float kUnset = 10000.0f;

    struct Environment {
        std::function<bool()> tablet;
        std::function<bool()> shortGestures;
        std::function<int()> orientation;
        std::function<Rect()> webFrame;  // where the page lies, for the thirds of a two-finger tap
        // Whether a view of tag 0 is the page. A hold elsewhere (the browser's own buttons, bars and fields, which
        // take a press as a click) is no gesture. Without it every view of tag 0 counts.
        std::function<bool(const View*)> isPage;
        // Whether the mouse button is down at the display now. A hold's time can pass on the program's clock
        // between handling a press and its lift (a busy machine); when the display has the button up already, the
        // lift is on its way and its own time stamp decides. Without it the program's clock decides.
        std::function<bool()> mouseButtonDownAtDisplay;
        // Runs the block once the input the display has made by now has been handled. A finger's state cannot be
        // asked of the display, so a touch hold whose time passed on the program's clock waits for the input on its
        // way: a lift among it is judged by its own time stamp. Without it the program's clock decides.
        std::function<void(std::function<void()>)> afterPendingInput;
    };
    using Post = std::function<void(const Dictionary& userInfo)>;

    GestureRecognizer(GestureClock& clock, Environment environment, Post post);
    ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void sendEvent(const TouchEvent& event);
    // Points start unset; the window calls this when it is shown.
    void clearTouchLocations();
    void clearTouchLocations1();
    bool isNewDoubleTouch() const;
    bool isNewDoubleTouch1() const;
    bool holdPending() const { return holdTimer_ != 0 || liftDecides_ || waitingForInput_; }

    int determineSwipe(Point one, Point two);
    bool determineDoubleTap(Point one, Point two);
    static bool validDoubleTapErrorOffset(int limit, int x, int y);

private:
    void startTimer(std::uint32_t time, bool fromMouse);
    void invalidateTimer();
    void timerFired();
    void cancelTapReport();

    GestureClock& clock_;
    Environment env_;
    Post post_;
    GestureClock::TimerId holdTimer_ = 0;
    std::uint32_t holdStart_ = 0;  // the time stamp of the event that started the pending hold (0 unknown)
    bool holdFromMouse_ = false;
    bool liftDecides_ = false;  // the hold's time passed with the button already up at the display
    bool waitingForInput_ = false;  // a touch hold's time passed; the input on its way decides
    std::uint64_t holdGeneration_ = 0;  // tells a late check which hold it was made for
    GestureClock::TimerId tapTimer_ = 0;
    Point location_, windowLocation_;
    std::int64_t viewTag_ = 0;
    Point touchOne_{kUnset, kUnset}, touchTwo_{kUnset, kUnset};
    Point touchOne1_{kUnset, kUnset}, touchTwo1_{kUnset, kUnset};
};

}  // namespace quiven
