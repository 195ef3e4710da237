#pragma once
// A screen shown in a bubble beside a rectangle of a view. Only one popover is up at a time: showing another
// dismisses it (and tells its delegate). A tap outside or Escape dismisses it too, unless the delegate refuses;
// dismissing in code tells the delegate nothing.
// A popover with pass-through views (the text field it drops down from) never takes the keyboard focus: typing goes
// on into the field, clicks on those views reach them and leave the popover up, and a click anywhere else in the
// window counts as a tap outside (the click itself still reaches what was clicked). Without pass-through views a
// click outside only dismisses.

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkEventController GtkEventController;

namespace quiven {

class BarButtonItem;
class Popover;
class View;
class ViewController;
class Window;

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(Popover&) { return true; }
    virtual void popoverControllerDidDismissPopover(Popover&) {}
};

class Popover : public std::enable_shared_from_this<Popover> {
public:
    explicit Popover(std::shared_ptr<ViewController> content);
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    std::shared_ptr<ViewController> contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content, bool animated = false);
    // Zero: the content controller's wish, else 320 x 480.
    Size popoverContentSize() const;
    void setPopoverContentSize(Size size, bool animated = false);
    PopoverDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverDelegate* delegate) { delegate_ = delegate; }
    // Views the user can keep using while the popover is up (held weakly); set before presenting.
    std::vector<std::shared_ptr<View>> passthroughViews() const;
    void setPassthroughViews(const std::vector<std::shared_ptr<View>>& views);

    // Shows the popover beside `rect` (in the coordinates of `view`), below it where there is room.
    void presentPopoverFromRect(Rect rect, View* view, bool animated = true);
    void presentPopoverFromBarButtonItem(BarButtonItem& item, bool animated = true);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return bubble_ != nullptr; }
    // The window it floats over while shown.
    Window* window() const { return window_; }
    Rect anchorRect() const { return anchor_; }
    View* anchorView() const { return anchorView_; }
    // The bubble holding the content, in the window's coordinates (empty while not shown).
    Rect bubbleFrame() const;

    // What a tap outside the popover does.
    void tapOutside();

    // The popover that is up, if any.
    static Popover* visiblePopover();

private:
    friend struct PopoverSignals;
    void show(Window& window, Rect anchorInWindow);
    void close();
    void applySize();
    void place();
    void watchWindow();
    void unwatchWindow();
    bool hitsPassthroughOrBubble(double x, double y) const;
    // Whether the view lies in the window above the bubble (its layer of the window was added later).
    bool liesBelow(const View& view) const;

    std::shared_ptr<ViewController> content_;
    Size size_;
    PopoverDelegate* delegate_ = nullptr;
    Rect anchor_;
    View* anchorView_ = nullptr;
    std::vector<std::weak_ptr<View>> passthrough_;
    // While shown: the window, the bubble over everything in it, the anchor in the window's coordinates, and (without
    // pass-through views) a clear cover below the bubble that takes the clicks outside it.
    Window* window_ = nullptr;
    Rect anchorInWindow_;
    std::shared_ptr<View> bubble_;
    std::shared_ptr<View> cover_;
    GtkEventController* clickWatch_ = nullptr;
    GtkEventController* keyWatch_ = nullptr;
    std::shared_ptr<Popover> keepAlive_;
};

}  // namespace quiven
