#pragma once
// A rectangle of the screen placed by its frame in its superview's coordinates. Every view is a fixed-position
// container: its subviews lie where their frames say, later subviews above earlier ones. A view may also show one
// native widget (a text field, a web view) that fills its bounds, below its subviews.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace quiven {

class Window;
class ViewController;

class View : public std::enable_shared_from_this<View> {
public:
    // How a view follows a change of its superview's size (the margins, width and height that may stretch).
    enum Autoresizing : unsigned {
        AutoresizingNone = 0,
        FlexibleLeftMargin = 1 << 0,
        FlexibleWidth = 1 << 1,
        FlexibleRightMargin = 1 << 2,
        FlexibleTopMargin = 1 << 3,
        FlexibleHeight = 1 << 4,
        FlexibleBottomMargin = 1 << 5,
        FlexibleSize = FlexibleWidth | FlexibleHeight,
    };

    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // A view showing a native widget (the view takes a reference and releases it with itself).
    static std::shared_ptr<View> adoptNative(GtkWidget* widget, Rect frame = {});

    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    // The view's own coordinates: origin 0, the frame's size.
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    Point center() const { return {frame_.x + frame_.width / 2, frame_.y + frame_.height / 2}; }
    void setCenter(Point center);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // A parked view keeps its place and size in its superview but is not drawn: native content in it knows it is off
    // screen and drops what it keeps for drawing, yet can still draw itself into an image (a hidden view has no size
    // to do that with).
    bool isParked() const { return parked_; }
    void setParked(bool parked);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // Draws the view and its subviews scaled about its centre (a panel growing into place); the frame stays.
    double scale() const { return scale_; }
    void setScale(double scale);
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    // A name for tests and assistive tools; the layout probe reports the views that have one.
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    // What Escape does while this view is the top layer of its window (a panel over everything): its close button's
    // action. Without one the key goes to what the window shows under it.
    const std::function<void()>& escapeAction() const { return escapeAction_; }
    void setEscapeAction(std::function<void()> action) { escapeAction_ = std::move(action); }
    // The tag a touch on this view reports: its own, unless what is touched is content the view hosts (a page),
    // whose parts carry none.
    virtual std::int64_t touchTag() const { return tag_; }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    // The toolkit hands the pointer over the view's own area, and over the native widget it shows, to what lies
    // below; its subviews still take it. The view keeps its place in this layer's own hit test (holds, gestures).
    bool passesPointerThrough() const { return passesPointerThrough_; }
    void setPassesPointerThrough(bool passes);
    // Runs the action with the point, in the view's coordinates, as the mouse's primary button goes down on the
    // view (or on a view above it that passes the pointer through), or as a finger lifts from a tap there: a finger
    // on its way to scroll taps nothing. A row of items whose presses their superview takes changes no widget's
    // hover state as the pointer crosses from item to item.
    void setPressAction(std::function<void(Point)> action);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    // Rounds the corners of the background and of everything drawn inside the view (0: square).
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // The tree. A view has at most one superview; adding it elsewhere moves it.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOfView(const View* view) const;
    // The first view with the tag, searching this view and then its subviews depth first.
    View* viewWithTag(std::int64_t tag);
    // The window the view lies in, if any.
    Window* window() const;
    // A rectangle in this view's coordinates, in the coordinates of `view` (an ancestor, or the root when null).
    Rect convertRectToView(Rect rect, const View* view) const;

    // Called after the view's size changed and its autoresizing subviews followed.
    virtual void layoutSubviews() {}
    // Something the layout depends on changed: lays the subviews out again at once.
    void setNeedsLayout() { layoutSubviews(); }
    // Where the toolkit placed the view in its window (its frame, or more where the content needs more room);
    // nullopt while it is not shown in a window.
    std::optional<Rect> allocationInWindow() const;
    // Called before the view enters a superview (null: before it leaves its superview).
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}

    // The view controller whose root view this is (set by the controller).
    ViewController* viewController() const { return viewController_; }
    void setViewController(ViewController* controller) { viewController_ = controller; }

    // The container widget that represents this view in GTK (owned by the view).
    GtkWidget* widget() const { return widget_; }
    // The native widget shown in the bounds, or null.
    GtkWidget* contentWidget() const { return content_; }

    // Called by the container widget when GTK gives a root view a new size (the window was resized).
    void allocatedSize(double width, double height);

protected:
    // Shows a native widget over the whole bounds, below the subviews; replaces the previous one.
    void setContentWidget(GtkWidget* widget);
    // The point of the subviews' coordinates shown at the view's top left corner (a scroll view's offset).
    Point boundsOrigin() const { return boundsOrigin_; }
    void setBoundsOrigin(Point origin);

private:
    void attach(std::shared_ptr<View> view, std::size_t index);
    void placeWidget(const View* view);
    void resized(Size oldSize);
    void resizeWithOldSuperviewSize(Size oldSize, Size newSize);
    void queueLayout();

    GtkWidget* widget_ = nullptr;
    GtkWidget* content_ = nullptr;
    Rect frame_;
    bool hidden_ = false;
    bool parked_ = false;
    double alpha_ = 1;
    double scale_ = 1;
    std::int64_t tag_ = 0;
    std::string accessibilityIdentifier_;
    std::function<void()> escapeAction_;
    std::optional<Color> backgroundColor_;
    bool userInteractionEnabled_ = true;
    bool passesPointerThrough_ = false;
    std::function<void(Point)> pressAction_;
    bool clipsToBounds_ = false;
    double cornerRadius_ = 0;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    Point boundsOrigin_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* viewController_ = nullptr;

    friend struct ViewWidgetAccess;
};

}  // namespace quiven
