#include "GestureRecognizer.h"

#include <cmath>
#include <cstdlib>

#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

// ---- Gesture ----------------------------------------------------------------------------------------------------

int Gesture::determineSwipeType(int dx, int dy, bool tablet, bool shortGestures, int orientation) {
    int longest = tablet ? (shortGestures ? 400 : 600) : (shortGestures ? 180 : 250);
    int cross = tablet ? (shortGestures ? 300 : 500) : (shortGestures ? 80 : 100);
    int h = dx, v = dy;
    switch (orientation) {
    case 2: h = -dx; v = -dy; break;
    case 3: h = dy; v = -dx; break;
    case 4: h = -dy; v = dx; break;
    default: break;
    }
    if (std::abs(h) > std::abs(v) && std::abs(h) >= longest) return std::abs(v) <= cross ? (h < 0 ? 2 : 3) : 0;
    if (std::abs(v) >= longest && std::abs(h) <= cross) return v < 0 ? 4 : 5;
    return 0;
}

int Gesture::determineSwipeType(int dx, int dy) {
    return determineSwipeType(dx, dy, Device::isIpad(), UserDefaults::standardUserDefaults().boolForKey("shortGestures"), orientation());
}

Point Gesture::pointForOrientation(int x, int y, bool tablet, int orientation, double b) {
    double w = tablet ? 768 : 320, h = tablet ? 1024 : 480;
    switch (orientation) {
    case 3: return {double(y), w - x - b};
    case 4: return {h - y, x - b};
    case 2: return {w - x, h - y - b};
    default: return {double(x), y - b};
    }
}

// The desktop has no status bar.
Point Gesture::pointForOrientation(int x, int y) { return pointForOrientation(x, y, Device::isIpad(), orientation(), 0); }

// A desktop window's coordinates already follow what the screen shows, whichever way the window is drawn out.
int Gesture::orientation() { return 1; }

// ---- Clock ------------------------------------------------------------------------------------------------------

namespace {
class MainLoopClock : public GestureClock {
public:
    TimerId after(double seconds, std::function<void()> block) override {
        return MainQueue::after(seconds, std::move(block));
    }
    void cancel(TimerId id) override { MainQueue::cancel(id); }
};
}  // namespace

GestureClock& GestureClock::mainLoop() {
    // Never destroyed, so a late cancel still finds it.
    static auto* clock = new MainLoopClock();
    return *clock;
}

// ---- Recogniser -------------------------------------------------------------------------------------------------

GestureRecognizer::GestureRecognizer(GestureClock& clock, Environment environment, Post post)
    : clock_(clock), env_(std::move(environment)), post_(std::move(post)) {}

GestureRecognizer::~GestureRecognizer() {
    invalidateTimer();
    cancelTapReport();
}

void GestureRecognizer::clearTouchLocations() { touchOne_ = touchTwo_ = {kUnset, kUnset}; }
void GestureRecognizer::clearTouchLocations1() { touchOne1_ = touchTwo1_ = {kUnset, kUnset}; }

static bool unset(Point p) { return p.x == GestureRecognizer::kUnset && p.y == GestureRecognizer::kUnset; }
bool GestureRecognizer::isNewDoubleTouch() const { return unset(touchOne_) && unset(touchTwo_); }
bool GestureRecognizer::isNewDoubleTouch1() const { return unset(touchOne1_) && unset(touchTwo1_); }

void GestureRecognizer::startTimer(std::uint32_t time, bool fromMouse) {
    invalidateTimer();
    holdStart_ = time;
    holdFromMouse_ = fromMouse;
    holdTimer_ = clock_.after(kHoldSeconds, [this] {
        holdTimer_ = 0;
        if (holdStart_ == 0) {
            timerFired();
        } else if (holdFromMouse_) {
            if (env_.mouseButtonDownAtDisplay && !env_.mouseButtonDownAtDisplay())
                liftDecides_ = true;
            else
                timerFired();
        } else if (env_.afterPendingInput) {
            waitingForInput_ = true;
            env_.afterPendingInput([this, generation = holdGeneration_] {
                // A lift handled meanwhile has decided (and ended this hold).
                if (generation == holdGeneration_ && waitingForInput_) timerFired();
            });
        } else {
            timerFired();
        }
    });
}

void GestureRecognizer::invalidateTimer() {
    if (holdTimer_) clock_.cancel(holdTimer_);
    holdTimer_ = 0;
    liftDecides_ = false;
    waitingForInput_ = false;
    ++holdGeneration_;
}

void GestureRecognizer::cancelTapReport() {
    if (tapTimer_) clock_.cancel(tapTimer_);
    tapTimer_ = 0;
}

void GestureRecognizer::timerFired() {
    post_(Dictionary{{"count", 1},
                     {"x", location_.x},
                     {"y", location_.y},
                     {"winX", windowLocation_.x},
                     {"winY", windowLocation_.y},
                     {"viewTag", double(viewTag_)}});
    invalidateTimer();
}

void GestureRecognizer::sendEvent(const TouchEvent& event) {
    const auto& touches = event.touches;
    auto lifted = [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled; };
    if (touches.size() == 1) {
        const Touch& touch = touches.front();
        viewTag_ = touch.viewTag;
        bool holdable = viewTag_ > 9999 || (viewTag_ == 0 && (!env_.isPage || env_.isPage(touch.view)));
        if (holdable) {
            location_ = touch.location;
            windowLocation_ = touch.window;
            if (touch.phase == TouchPhase::Moved && event.time == 0 && holdStart_ != 0 && holdPending()) {
                // Among events with time stamps, one without is a motion the toolkit made up, no movement of the
                // hand: the hold and its start time stay.
            } else if (touch.phase == TouchPhase::Began || touch.phase == TouchPhase::Moved) {
                startTimer(event.time, event.fromMouse);
            } else if (touch.phase == TouchPhase::Ended && holdPending() && holdStart_ != 0 && event.time != 0 &&
                       static_cast<std::int32_t>(event.time - holdStart_) >= static_cast<std::int32_t>(kHoldSeconds * 1000)) {
                // Held long enough by the events' own times, though the program got them late (a busy machine):
                // a hold, not a tap.
                timerFired();
            } else if (lifted(touch)) {
                // A touch the system took away ends the hold as a lift does: no menu may appear after it.
                invalidateTimer();
            }
        } else {
            invalidateTimer();
        }
        clearTouchLocations();
        clearTouchLocations1();
        return;
    }
    invalidateTimer();
    if (touches.size() == 2) {
        const Touch& one = touches.front();
        const Touch& two = touches.back();
        if (isNewDoubleTouch()) {
            touchOne_ = one.window;
            touchTwo_ = two.window;
            if (isNewDoubleTouch1()) {
                touchOne1_ = touchOne_;
                touchTwo1_ = touchTwo_;
            }
        } else if (one.phase == TouchPhase::Stationary || two.phase == TouchPhase::Stationary || lifted(one) ||
                   lifted(two)) {
            if (determineSwipe(one.window, two.window) == 0) {
                if (lifted(one) || lifted(two)) {
                    determineDoubleTap(one.window, two.window);
                    clearTouchLocations1();
                }
                clearTouchLocations();
            }
        }
    } else if (touches.size() == 3) {
        cancelTapReport();
        for (const Touch& t : touches) {
            if (t.phase != TouchPhase::Began) continue;
            post_(Dictionary{{"count", 3}});
            clearTouchLocations();
            break;
        }
    }
}

int GestureRecognizer::determineSwipe(Point one, Point two) {
    int dx = static_cast<int>(float(one.x + two.x) - float(touchOne_.x) - float(touchTwo_.x));
    int dy = static_cast<int>(float(one.y + two.y) - float(touchOne_.y) - float(touchTwo_.y));
    int type = Gesture::determineSwipeType(dx, dy, env_.tablet && env_.tablet(),
                                           env_.shortGestures && env_.shortGestures(),
                                           env_.orientation ? env_.orientation() : 1);
    if (type != 0) post_(Dictionary{{"count", 2}, {"type", type}});
    return type;
}

bool GestureRecognizer::validDoubleTapErrorOffset(int limit, int x, int y) {
    return std::abs(x) <= limit && std::abs(y) <= limit;
}

bool GestureRecognizer::determineDoubleTap(Point one, Point two) {
    int d1 = static_cast<int>(one.x - touchOne1_.x);
    int d2 = static_cast<int>(one.x - touchTwo1_.x);
    Point paired = touchOne1_, other = touchTwo1_;
    if (std::abs(d2) < std::abs(d1)) std::swap(paired, other);
    int dy = static_cast<int>(paired.y - one.y);
    int dx = static_cast<int>(paired.x - one.x);
    if (!validDoubleTapErrorOffset(kTapErrorOffset, dx, dy)) return false;
    int dx2 = static_cast<int>(other.x - two.x);
    if (!validDoubleTapErrorOffset(kTapErrorOffset, dx2, dy)) return false;
    Rect web = env_.webFrame ? env_.webFrame() : Rect{};
    int h = static_cast<int>(web.height);
    int p = 0, q = 0;
    switch (env_.orientation ? env_.orientation() : 1) {
    case 2: p = int(-one.y); q = int(-two.y); break;
    case 3: p = int(-one.x); q = int(-two.x); break;
    case 4: p = int(one.x); q = int(two.x); break;
    default: p = int(one.y); q = int(two.y); break;
    }
    if (p < 0) p = static_cast<int>(p + h);
    if (q < 0) q = static_cast<int>(q + h);
    int third = h / 3;
    int s = (p + q) - static_cast<int>(web.y);
    int type = s < 2 * third ? 9 : s < 4 * third ? 10 : 11;
    cancelTapReport();
    tapTimer_ = clock_.after(kTapReportSeconds, [this, type] {
        tapTimer_ = 0;
        post_(Dictionary{{"count", 2}, {"type", type}});
    });
    return true;
}

}  // namespace quiven
