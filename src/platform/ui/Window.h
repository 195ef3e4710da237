#pragma once
// A top-level window. It is the root view of its tree: its frame's size is the window's size, and its subviews
// (the root view controller's view first) fill it as their frames say.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/ui/TouchEvent.h"
#include "platform/ui/View.h"

namespace quiven {

class Window : public View {
public:
    explicit Window(Rect frame = {0, 0, 1024, 768});
    ~Window() override;

    void setFrame(Rect frame) override;

    // The controller whose view fills the window (added as the lowest subview).
    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Shows the window and gives it the keyboard focus.
    void makeKeyAndVisible();
    bool isVisible() const;
    bool isKeyWindow() const;
    // Iconified by the user (the application goes to the background when all its windows are).
    bool isMinimized() const { return minimized_; }
    std::string title() const { return title_; }
    void setTitle(const std::string& title);

    // Closes the window as the user does (the application hears of it; the last window ends the application).
    void close();

    GtkWidget* nativeWindow() const { return window_; }

    // Every touch the window receives goes to the filter first and then on to the views, unchanged. The toolkit's
    // touch, touchpad swipe and hold, and left-button events arrive here; tests send their own through sendEvent.
    using EventFilter = std::function<void(const TouchEvent&)>;
    void setEventFilter(EventFilter filter) { filter_ = std::move(filter); }
    // Fills each touch's view, tag and location from its window point, then hands the event to the filter.
    void sendEvent(TouchEvent event);
    // One finger's news as the toolkit gives it (a finger per event, known by its sequence), sent on as an event of
    // every finger down; a move that stays within a finger's tremor from where it was last reported is not. The
    // toolkit's touch events come through here; tests give their own.
    void fingerEvent(const void* sequence, TouchPhase phase, Point window, std::uint32_t time);
    // The deepest visible view under a window point (the window itself when no subview is there).
    View* viewAtPoint(Point point);
    // The mouse press under way has been answered (a hold showed its menu): its release goes to no view, so that it
    // does not also click what lies under it. Nothing happens when the button is already up.
    void swallowPointerRelease() { swallowRelease_ = mouseDown_; }
    // Whether the display has the mouse's primary button down now, whatever events of it the program has yet to
    // handle (it asks the display server; where that cannot tell, the last event handled decides).
    bool primaryButtonDownAtDisplay() const;
    // Runs the block on the main loop once every input event the display had made by now has been handled (a
    // round trip to the display server, then a turn of the loop below the input's priority).
    void afterPendingInput(std::function<void()> block);

private:
    struct TouchTracker;
    bool nativeEvent(void* event);
    void activeChanged();
    void minimizedChanged();

    GtkWidget* window_ = nullptr;
    std::shared_ptr<ViewController> rootViewController_;
    std::string title_;
    bool minimized_ = false;
    unsigned long surfaceHandler_ = 0;
    EventFilter filter_;
    std::unique_ptr<TouchTracker> touches_;
    bool mouseDown_ = false;
    bool swallowRelease_ = false;
    std::set<unsigned> inputWaits_;  // afterPendingInput's calls still to come

    friend struct WindowSignals;
};

}  // namespace quiven
