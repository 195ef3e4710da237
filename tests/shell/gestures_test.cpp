// The window's gesture recogniser on a fake clock: holds, swipes, taps by third, three fingers, cancellations;
// and the same recogniser fed through the window's event seam.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../platform/ui/UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/web/FakeWebView.h"
#include "shell/GestureRecognizer.h"
#include "shell/MyUIWindow.h"
#include "shell/WebViewController.h"

namespace quiven::test {
namespace {

class FakeClock : public GestureClock {
public:
    double now = 0;
    TimerId after(double seconds, std::function<void()> block) override {
        timers_[++next_] = {now + seconds, std::move(block)};
        return next_;
    }
    void cancel(TimerId id) override { timers_.erase(id); }
    void advance(double seconds) {
        double until = now + seconds;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.first <= until && (due == timers_.end() || it->second.first < due->second.first))
                    due = it;
            if (due == timers_.end()) break;
            now = due->second.first;
            auto block = std::move(due->second.second);
            timers_.erase(due);
            block();
        }
        now = until;
    }
    std::size_t pending() const { return timers_.size(); }

private:
    TimerId next_ = 0;
    std::map<TimerId, std::pair<double, std::function<void()>>> timers_;
};

using P = TouchPhase;

struct Rig {
    FakeClock clock;
    bool tablet = false, shortGestures = false;
    bool buttonDownAtDisplay = true;
    int orientation = 1;
    Rect web{0, 60, 320, 360};
    std::vector<Dictionary> posted;
    std::vector<std::function<void()>> afterInput;  // waiting for the input on its way to be handled
    GestureRecognizer recognizer{clock,
                                 {[this] { return tablet; }, [this] { return shortGestures; },
                                  [this] { return orientation; }, [this] { return web; }, {},
                                  [this] { return buttonDownAtDisplay; },
                                  [this](std::function<void()> block) { afterInput.push_back(std::move(block)); }},
                                 [this](const Dictionary& d) { posted.push_back(d); }};

    // The input the display had sent has all been handled.
    void inputHandled() {
        auto blocks = std::move(afterInput);
        afterInput.clear();
        for (auto& block : blocks) block();
    }

    void one(P phase, Point p, std::int64_t tag = 0) {
        recognizer.sendEvent(TouchEvent{{Touch{phase, p, {p.x - 5, p.y - 7}, nullptr, tag}}});
    }
    void two(P a, Point pa, P b, Point pb) {
        recognizer.sendEvent(TouchEvent{{touchAt(a, pa), touchAt(b, pb)}});
    }
    void three(P a, P b, P c) {
        recognizer.sendEvent(TouchEvent{{touchAt(a, {10, 10}), touchAt(b, {50, 10}), touchAt(c, {90, 10})}});
    }
    // Two fingers down at a and b, moved by (dx, dy) each, and lifted.
    void swipe(Point a, Point b, double dx, double dy) {
        two(P::Began, a, P::Began, b);
        two(P::Moved, {a.x + dx / 2, a.y + dy / 2}, P::Moved, {b.x + dx / 2, b.y + dy / 2});
        two(P::Ended, {a.x + dx, a.y + dy}, P::Ended, {b.x + dx, b.y + dy});
    }
    std::string summary() const {
        std::string s;
        for (const auto& d : posted) {
            if (!s.empty()) s += " ";
            s += std::to_string(d["count"].toInteger());
            if (d.contains("type")) s += ":" + std::to_string(d["type"].toInteger());
        }
        return s;
    }
};

TEST(GestureRecognizerTest, OneFingerHoldByTagTimingAndEnding) {
    struct Case {
        const char* name;
        std::int64_t tag;
        std::vector<std::pair<double, P>> steps;  // wait, then a phase at (100, 200)
        double tail;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"rests 0.8 s on page content", 0, {{0, P::Began}}, 0.8, "1"},
        {"lifted early", 0, {{0, P::Began}, {0.7, P::Ended}}, 1.0, ""},
        {"each move restarts the wait", 0, {{0, P::Began}, {0.5, P::Moved}, {0.5, P::Moved}}, 0.79, ""},
        {"held after the last move", 0, {{0, P::Began}, {0.5, P::Moved}}, 0.8, "1"},
        {"resting does not restart", 0, {{0, P::Began}, {0.5, P::Stationary}}, 0.3, "1"},
        {"tab view", 10000, {{0, P::Began}}, 1.0, "1"},
        {"bookmark-bar button", 20005, {{0, P::Began}}, 1.0, "1"},
        {"a control (tag 1..9999)", 343, {{0, P::Began}}, 2.0, ""},
        {"a control with a negative tag", -4, {{0, P::Began}}, 2.0, ""},
        {"taken away by the system: no late menu", 0, {{0, P::Began}, {0.3, P::Cancelled}}, 2.0, ""},
        {"fires once", 0, {{0, P::Began}}, 5.0, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (auto [wait, phase] : c.steps) {
            rig.clock.advance(wait);
            rig.one(phase, {100, 200}, c.tag);
        }
        rig.clock.advance(c.tail);
        EXPECT_EQ(rig.summary(), c.expected);
    }
}

// A busy program may get a press and its lift together, long after they were made: the events' own time stamps
// tell a hold from a tap, though the program's clock has not moved between them. Mouse and finger alike.
TEST(GestureRecognizerTest, EventsHandledLateAreJudgedByTheirOwnTimes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, P>> events;  // time stamp (ms), phase
        std::string expected;
    };
    const Case cases[] = {
        {"held 1.3 s", {{5000, P::Began}, {6300, P::Ended}}, "1"},
        {"held exactly 0.8 s", {{5000, P::Began}, {5800, P::Ended}}, "1"},
        {"lifted after 0.7 s", {{5000, P::Began}, {5700, P::Ended}}, ""},
        {"a move restarts the hold", {{5000, P::Began}, {5600, P::Moved}, {6300, P::Ended}}, ""},
        {"held 0.8 s after the move", {{5000, P::Began}, {5600, P::Moved}, {6400, P::Ended}}, "1"},
        {"taken away by the system", {{5000, P::Began}, {6300, P::Cancelled}}, ""},
        {"no time stamps", {{0, P::Began}, {0, P::Ended}}, ""},
        // The toolkit makes up motions of its own (no time stamp) and they reach the window during a hold.
        {"a made-up motion during a 1.5 s hold", {{5000, P::Began}, {0, P::Moved}, {6500, P::Ended}}, "1"},
        {"a made-up motion during a tap", {{5000, P::Began}, {0, P::Moved}, {5100, P::Ended}}, ""},
    };
    for (bool mouse : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mouse ? "mouse: " : "finger: ") + c.name);
            Rig rig;
            for (auto [time, phase] : c.events) {
                TouchEvent event{{Touch{phase, {100, 200}, {95, 193}, nullptr, 0}}};
                event.fromMouse = mouse;
                event.time = time;
                rig.recognizer.sendEvent(event);
            }
            EXPECT_EQ(rig.summary(), c.expected);
            EXPECT_FALSE(rig.recognizer.holdPending());  // nothing left to fire later
        }
    }
}

// The other way round: the program's clock passes the hold's time between handling a press and its lift. When the
// lift has already happened at the display, it is on its way and its own time stamp decides: a click or a tap on a
// link under load stays one. The display is asked for the mouse's button; a finger's lift shows among the input
// the display has sent.
TEST(GestureRecognizerTest, AHoldTimeOnTheProgramsClockWaitsForALiftTheDisplayHasSeen) {
    struct Case {
        const char* name;
        bool downAtDisplay;  // when the program's clock reaches the hold's time
        std::uint32_t liftTime;
        std::string expected;
    };
    const Case cases[] = {
        {"clicked: lifted 0.1 s after the press", false, 5100, ""},
        {"held 0.9 s, the lift handled late", false, 5900, "1"},
        {"still down at the display", true, 5100, "1"},
    };
    for (bool mouse : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mouse ? "mouse: " : "finger: ") + c.name);
            Rig rig;
            auto send = [&](P phase, std::uint32_t time) {
                TouchEvent event{{Touch{phase, {100, 200}, {95, 193}, nullptr, 0}}};
                event.fromMouse = mouse;
                event.time = time;
                rig.recognizer.sendEvent(event);
            };
            send(P::Began, 5000);
            rig.buttonDownAtDisplay = c.downAtDisplay;
            rig.clock.advance(1.0);
            if (c.downAtDisplay) {
                rig.inputHandled();
                EXPECT_EQ(rig.summary(), "1");  // the menu comes while the finger or the button still rests
                send(P::Ended, c.liftTime);
            } else {
                send(P::Ended, c.liftTime);
                rig.inputHandled();
            }
            rig.clock.advance(2.0);
            EXPECT_EQ(rig.summary(), c.expected);
            EXPECT_FALSE(rig.recognizer.holdPending());
        }
    }
}

TEST(GestureRecognizerTest, HoldPayloadCarriesBothPointsAndTheTag) {
    Rig rig;
    rig.one(P::Began, {100, 200}, 10003);
    rig.clock.advance(0.8);
    ASSERT_EQ(rig.posted.size(), 1u);
    const Dictionary& d = rig.posted[0];
    EXPECT_EQ(d["x"].toDouble(), 95);
    EXPECT_EQ(d["y"].toDouble(), 193);
    EXPECT_EQ(d["winX"].toDouble(), 100);
    EXPECT_EQ(d["winY"].toDouble(), 200);
    EXPECT_EQ(d["viewTag"].toDouble(), 10003);
    EXPECT_FALSE(rig.recognizer.holdPending());
}

TEST(GestureRecognizerTest, SecondFingerEndsTheHold) {
    Rig rig;
    rig.one(P::Began, {100, 200});
    rig.clock.advance(0.5);
    rig.two(P::Stationary, {100, 200}, P::Began, {160, 200});
    rig.clock.advance(1.0);
    EXPECT_EQ(rig.summary(), "");
}

TEST(GestureRecognizerTest, SwipeTypesByDeviceSizeAndOrientation) {
    struct Case {
        const char* name;
        bool tablet, shortGestures;
        int orientation;
        int dx, dy;
        int expected;
    };
    const std::vector<Case> cases = {
        {"phone left", false, false, 1, -260, 90, 2},
        {"phone left, too slanted", false, false, 1, -260, 110, 0},
        {"phone right at the threshold", false, false, 1, 250, 0, 3},
        {"phone too short", false, false, 1, 249, 0, 0},
        {"phone up", false, false, 1, 100, -250, 4},
        {"phone down", false, false, 1, -40, 300, 5},
        {"phone down, too slanted", false, false, 1, 101, 300, 0},
        {"phone short gestures", false, true, 1, -200, 50, 2},
        {"phone short gestures, slanted", false, true, 1, -200, 81, 0},
        {"tablet 599 is nothing", true, false, 1, -599, 0, 0},
        {"tablet 600 left", true, false, 1, -600, 0, 2},
        {"tablet 600 with a cross of 500", true, false, 1, 0, 600, 5},
        {"tablet short gestures 400", true, true, 1, 400, 0, 3},
        {"tablet short gestures 399", true, true, 1, 399, 0, 0},
        {"upside down turns left into right", false, false, 2, -260, 0, 3},
        {"orientation 3: dy is horizontal", false, false, 3, 0, -260, 2},
        {"orientation 3: dx is upside down vertical", false, false, 3, 260, 0, 4},
        {"orientation 4: -dy is horizontal", false, false, 4, 0, -260, 3},
        {"orientation 4: dx is vertical", false, false, 4, 260, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gesture::determineSwipeType(c.dx, c.dy, c.tablet, c.shortGestures, c.orientation), c.expected);
    }
}

TEST(GestureRecognizerTest, TwoFingerSwipeSumsBothFingersAndClearsNothingAfter) {
    Rig rig;
    // 130 each to the left: a summed -260.
    rig.swipe({200, 200}, {260, 200}, -130, 45);
    EXPECT_EQ(rig.summary(), "2:2");
    // One finger resting while the other moves is judged at every such event.
    Rig still;
    still.two(P::Began, {100, 100}, P::Began, {160, 100});
    still.two(P::Stationary, {100, 100}, P::Moved, {100, 360});
    still.two(P::Stationary, {100, 100}, P::Moved, {100, 380});
    EXPECT_EQ(still.summary(), "2:5 2:5");
    // Too short a movement lifts as a tap candidate instead, and the points start over.
    Rig shortMove;
    shortMove.swipe({100, 100}, {160, 100}, 40, 0);
    shortMove.clock.advance(1);
    EXPECT_EQ(shortMove.summary(), "");
    EXPECT_TRUE(shortMove.recognizer.isNewDoubleTouch());
    EXPECT_TRUE(shortMove.recognizer.isNewDoubleTouch1());
}

TEST(GestureRecognizerTest, TwoFingerTapByThirdReportedAfterAFifthOfASecond) {
    // The page lies from y 60, 360 high: thirds of 120. The sum of both fingers' heights, less 60, is compared
    // with 240 and 480.
    struct Case {
        const char* name;
        double y1, y2;
        double drift;  // horizontal movement of both fingers before the lift
        double rise;   // vertical movement of the first finger
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"top third", 100, 150, 0, 0, "2:9"},
        {"middle third", 200, 250, 0, 0, "2:10"},
        {"bottom third", 300, 350, 0, 0, "2:11"},
        {"within 7 points", 200, 250, 7, -7, "2:10"},
        {"moved sideways too far", 200, 250, 8, 0, ""},
        {"first finger rose too far", 200, 250, 0, 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.two(P::Began, {100, c.y1}, P::Began, {200, c.y2});
        rig.two(P::Ended, {100 + c.drift, c.y1 + c.rise}, P::Ended, {200 + c.drift, c.y2});
        rig.clock.advance(0.19);
        EXPECT_EQ(rig.summary(), "");
        rig.clock.advance(0.02);
        EXPECT_EQ(rig.summary(), c.expected);
    }
    // The fingers are paired with where they came down even when listed the other way round at the lift.
    Rig swapped;
    swapped.two(P::Began, {100, 100}, P::Began, {200, 150});
    swapped.two(P::Ended, {200, 150}, P::Ended, {100, 100});
    swapped.clock.advance(0.3);
    EXPECT_EQ(swapped.summary(), "2:9");
}

TEST(GestureRecognizerTest, ThreeFingersTapOnceAndDropAPendingTwoFingerTap) {
    Rig rig;
    rig.three(P::Stationary, P::Stationary, P::Began);
    rig.three(P::Moved, P::Moved, P::Moved);
    rig.three(P::Ended, P::Ended, P::Ended);
    EXPECT_EQ(rig.summary(), "3");
    // A third finger within the fifth of a second cancels the two-finger tap report.
    Rig late;
    late.two(P::Began, {100, 300}, P::Began, {200, 350});
    late.two(P::Ended, {100, 300}, P::Ended, {200, 350});
    late.clock.advance(0.1);
    late.three(P::Stationary, P::Stationary, P::Began);
    late.clock.advance(1);
    EXPECT_EQ(late.summary(), "3");
    // Three fingers also end a hold in progress.
    Rig hold;
    hold.one(P::Began, {10, 10});
    hold.three(P::Began, P::Began, P::Began);
    hold.clock.advance(2);
    EXPECT_EQ(hold.summary(), "3");
}

// Through the window: its seam finds the view under each finger, its tag and the point in that view.
class GestureWindowTest : public UiTest {};

TEST_F(GestureWindowTest, WindowSeamFindsTheViewUnderTheFingerAndPostsTheGesture) {
    FakeClock clock;
    MyUIWindow window({0, 0, 400, 600}, clock);
    auto strip = std::make_shared<View>(Rect{0, 40, 400, 30});
    auto tab = std::make_shared<View>(Rect{100, 0, 80, 30});
    tab->setTag(10002);
    strip->addSubview(tab);
    auto button = std::make_shared<View>(Rect{0, 0, 40, 40});
    button->setTag(12);
    window.addSubview(strip);
    window.addSubview(button);

    std::vector<Dictionary> posted;
    NotificationCenter::defaultCenter().addObserver(this, "gestureOccured",
                                                    [&](const Notification& n) { posted.push_back(n.userInfo); });
    window.sendEvent(TouchEvent{{touchAt(TouchPhase::Began, {130, 55})}});
    clock.advance(0.8);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["viewTag"].toInteger(), 10002);
    EXPECT_EQ(posted[0]["x"].toDouble(), 30);
    EXPECT_EQ(posted[0]["y"].toDouble(), 15);

    window.sendEvent(TouchEvent{{touchAt(TouchPhase::Began, {20, 20})}});  // on the button: no hold
    clock.advance(2);
    EXPECT_EQ(posted.size(), 1u);

    window.sendEvent(TouchEvent{{touchAt(TouchPhase::Began, {100, 300}), touchAt(TouchPhase::Began, {200, 300})}});
    window.sendEvent(TouchEvent{{touchAt(TouchPhase::Ended, {100, 600}), touchAt(TouchPhase::Ended, {200, 600})}});
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]["count"].toInteger(), 2);
    EXPECT_EQ(posted[1]["type"].toInteger(), 5);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// A finger held on a link trembles: moves within its slop from where it was last reported keep the hold, whose
// menu comes on time; a finger that moves further, at once or drifting step by step, starts its hold again.
TEST_F(GestureWindowTest, AFingersHoldOutlastsItsTremorButNotAMove) {
    FakeClock clock;
    MyUIWindow window({0, 0, 400, 600}, clock);
    auto tab = std::make_shared<View>(Rect{100, 40, 80, 30});
    tab->setTag(10002);
    window.addSubview(tab);
    int holds = 0;
    NotificationCenter::defaultCenter().addObserver(this, "gestureOccured", [&](const Notification& n) {
        if (n.userInfo["count"].toInteger() == 1) ++holds;
    });
    const Point start{130, 55};
    const std::vector<std::tuple<const char*, std::vector<Point>, int>> cases = {
        {"held still", {}, 1},
        {"trembling", {{133, 57}, {127, 60}, {136, 51}, {131, 55}}, 1},
        {"moved away", {{150, 55}}, 0},
        {"drifting", {{134, 55}, {138, 55}, {142, 55}}, 0},
    };
    for (const auto& [name, moves, held] : cases) {
        holds = 0;
        const void* finger = name;  // the toolkit's sequence: one per finger put down
        std::uint32_t time = 5000;
        window.fingerEvent(finger, TouchPhase::Began, start, time);
        for (Point move : moves) {
            clock.advance(0.15);
            time += 150;
            window.fingerEvent(finger, TouchPhase::Moved, move, time);
        }
        // Lifted 0.9 s after it came down: a hold started again by a move has not run its time.
        clock.advance(0.9 - 0.15 * static_cast<double>(moves.size()));
        window.fingerEvent(finger, TouchPhase::Ended, moves.empty() ? start : moves.back(), 5900);
        EXPECT_EQ(holds, held) << name;
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

// A held press of tag 0 is a gesture only on the page: on the browser's own controls over it (a bar and its
// button, a floating button) it stays a press, so their click is not taken for a link menu. A control faded out
// is not there, and neither are the page's own hidden stop button and progress bar.
TEST_F(GestureWindowTest, AHoldIsAGestureOnlyOnThePage) {
    FakeClock clock;
    MyUIWindow window({0, 0, 400, 600}, clock);
    auto page = WebViewController::create(std::make_unique<FakeWebView>(), Rect{0, 0, 400, 600});
    auto bar = std::make_shared<View>(Rect{0, 0, 400, 42});
    auto barButton = std::make_shared<Button>(Button::Type::Custom);
    barButton->setFrame({5, 5, 32, 32});
    bar->addSubview(barButton);
    auto floating = std::make_shared<Button>(Button::Type::Custom);
    floating->setFrame({100, 550, 32, 32});
    auto faded = std::make_shared<Button>(Button::Type::Custom);
    faded->setFrame({200, 550, 32, 32});
    faded->setAlpha(0);
    for (const auto& view : std::vector<std::shared_ptr<View>>{page, bar, floating, faded}) window.addSubview(view);

    int holds = 0;
    NotificationCenter::defaultCenter().addObserver(this, "gestureOccured", [&](const Notification&) { ++holds; });
    const std::vector<std::tuple<const char*, Point, bool>> cases = {
        {"page", {200, 300}, true},          {"bar", {300, 20}, false},
        {"bar button", {20, 20}, false},     {"floating button", {116, 566}, false},
        {"faded button", {216, 566}, true},  {"page's stop button, hidden", {140, 590}, true},
    };
    for (const auto& [name, point, held] : cases) {
        holds = 0;
        window.sendEvent(TouchEvent{{touchAt(TouchPhase::Began, point)}});
        clock.advance(1);
        window.sendEvent(TouchEvent{{touchAt(TouchPhase::Ended, point)}});
        EXPECT_EQ(holds, held ? 1 : 0) << name;
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
}  // namespace quiven::test
