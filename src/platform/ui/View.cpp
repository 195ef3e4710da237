#include "View.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

// The container widget: it reports its view's frame size as its natural size and places the native content over
// the whole allocation and every subview's widget at that subview's frame.
struct QuivenViewWidget {
    GtkWidget parent_instance;
    quiven::View* owner;
};
struct QuivenViewWidgetClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(QuivenViewWidget, quiven_view_widget, GTK_TYPE_WIDGET)

namespace quiven {

// The container widget reaches the view's private state through this.
struct ViewWidgetAccess {
    static void measure(const View* view, GtkOrientation orientation, int* minimum, int* natural) {
        *minimum = 0;
        double size = orientation == GTK_ORIENTATION_HORIZONTAL ? view->frame_.width : view->frame_.height;
        *natural = std::max(0, static_cast<int>(std::lround(size)));
    }

    static void allocate(View* view, int width, int height) {
        // A view whose parent is not one of ours (a window's root) takes the size GTK gives it.
        GtkWidget* parent = gtk_widget_get_parent(view->widget_);
        if (!parent || !G_TYPE_CHECK_INSTANCE_TYPE(parent, quiven_view_widget_get_type())) view->allocatedSize(width, height);
        if (view->content_) allocateChild(view->content_, {0, 0, static_cast<double>(width), static_cast<double>(height)});
        for (const auto& sub : view->subviews_)
            allocateChild(sub->widget_, sub->frame_.offsetBy(-view->boundsOrigin_.x, -view->boundsOrigin_.y), sub->scale_);
    }

    static void allocateChild(GtkWidget* child, Rect frame, double scale = 1) {
        if (!gtk_widget_should_layout(child)) return;
        int minWidth = 0, minHeight = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, nullptr, nullptr, nullptr);
        int width = std::max(minWidth, static_cast<int>(std::lround(frame.width)));
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &minHeight, nullptr, nullptr, nullptr);
        int height = std::max(minHeight, static_cast<int>(std::lround(frame.height)));
        graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(frame.x), static_cast<float>(frame.y));
        GskTransform* at = gsk_transform_translate(nullptr, &origin);
        if (scale != 1) {
            const graphene_point_t centre = GRAPHENE_POINT_INIT(width / 2.0f, height / 2.0f);
            const graphene_point_t back = GRAPHENE_POINT_INIT(-width / 2.0f, -height / 2.0f);
            at = gsk_transform_translate(at, &centre);
            at = gsk_transform_scale(at, static_cast<float>(scale), static_cast<float>(scale));
            at = gsk_transform_translate(at, &back);
        }
        gtk_widget_allocate(child, width, height, -1, at);
    }

    static const std::optional<Color>& background(const View* view) { return view->backgroundColor_; }
    static double cornerRadius(const View* view) { return view->cornerRadius_; }
    static bool passesPointerThrough(const View* view) { return view->passesPointerThrough_; }
    static void press(View* view, double x, double y) {
        if (view->pressAction_) {
            auto action = view->pressAction_;  // the action may replace itself
            action({x, y});
        }
    }
};

}  // namespace quiven

namespace {

void viewWidgetMeasure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int*, int*) {
    auto* self = reinterpret_cast<QuivenViewWidget*>(widget);
    *minimum = *natural = 0;
    if (self->owner) quiven::ViewWidgetAccess::measure(self->owner, orientation, minimum, natural);
}

void viewWidgetAllocate(GtkWidget* widget, int width, int height, int) {
    auto* self = reinterpret_cast<QuivenViewWidget*>(widget);
    if (self->owner) quiven::ViewWidgetAccess::allocate(self->owner, width, height);
}

void viewWidgetSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = reinterpret_cast<QuivenViewWidget*>(widget);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(widget)),
                                                static_cast<float>(gtk_widget_get_height(widget)));
    const double radius = self->owner ? quiven::ViewWidgetAccess::cornerRadius(self->owner) : 0;
    if (radius > 0) {
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &bounds, static_cast<float>(radius));
        gtk_snapshot_push_rounded_clip(snapshot, &rounded);
    }
    if (self->owner) {
        const auto& bg = quiven::ViewWidgetAccess::background(self->owner);
        if (bg && !bg->isClear()) {
            GdkRGBA rgba{static_cast<float>(bg->red), static_cast<float>(bg->green), static_cast<float>(bg->blue),
                         static_cast<float>(bg->alpha)};
            gtk_snapshot_append_color(snapshot, &rgba, &bounds);
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        gtk_widget_snapshot_child(widget, child, snapshot);
    if (radius > 0) gtk_snapshot_pop(snapshot);
}

gboolean viewWidgetContains(GtkWidget* widget, double x, double y) {
    auto* self = reinterpret_cast<QuivenViewWidget*>(widget);
    if (self->owner && quiven::ViewWidgetAccess::passesPointerThrough(self->owner)) return FALSE;
    return GTK_WIDGET_CLASS(quiven_view_widget_parent_class)->contains(widget, x, y);
}

void viewWidgetDispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(quiven_view_widget_parent_class)->dispose(object);
}

}  // namespace

static void quiven_view_widget_class_init(QuivenViewWidgetClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = viewWidgetMeasure;
    widgetClass->size_allocate = viewWidgetAllocate;
    widgetClass->snapshot = viewWidgetSnapshot;
    widgetClass->contains = viewWidgetContains;
    G_OBJECT_CLASS(klass)->dispose = viewWidgetDispose;
}

static void quiven_view_widget_init(QuivenViewWidget* self) { self->owner = nullptr; }

namespace quiven {

namespace {

// Takes a root view's widget out of the native container that holds it (a window, a popover, a box, a row).
void detachFromNativeParent(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent) return;
    GtkWidget* popover = gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER);
    if (GTK_IS_WINDOW(parent))
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else if (popover && gtk_popover_get_child(GTK_POPOVER(popover)) == widget)
        gtk_popover_set_child(GTK_POPOVER(popover), nullptr);
    else if (GTK_IS_BOX(parent))
        gtk_box_remove(GTK_BOX(parent), widget);
    else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) != widget)
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
    else if (GTK_IS_LIST_BOX_ROW(parent))
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(parent), nullptr);
    else if (GTK_IS_CENTER_BOX(parent) && gtk_center_box_get_center_widget(GTK_CENTER_BOX(parent)) == widget)
        gtk_center_box_set_center_widget(GTK_CENTER_BOX(parent), nullptr);
    else
        gtk_widget_unparent(widget);
}

}  // namespace

View::View(Rect frame) : frame_(frame) {
    widget_ = GTK_WIDGET(g_object_new(quiven_view_widget_get_type(), nullptr));
    g_object_ref_sink(widget_);
    reinterpret_cast<QuivenViewWidget*>(widget_)->owner = this;
}

std::shared_ptr<View> View::adoptNative(GtkWidget* widget, Rect frame) {
    auto view = std::make_shared<View>(frame);
    view->setContentWidget(widget);
    return view;
}

View::~View() {
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
        gtk_widget_unparent(sub->widget_);
    }
    subviews_.clear();
    reinterpret_cast<QuivenViewWidget*>(widget_)->owner = nullptr;
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);  // the widget may outlive us for a moment
        gtk_widget_unparent(content_);
        g_object_unref(content_);
    }
    detachFromNativeParent(widget_);  // a root view may still be held by a window or popover
    g_object_unref(widget_);
}

void View::setContentWidget(GtkWidget* widget) {
    if (content_ == widget) return;
    if (content_) {
        gtk_widget_unparent(content_);
        g_object_unref(content_);
    }
    content_ = widget;
    if (content_) {
        g_object_ref_sink(content_);
        if (passesPointerThrough_) gtk_widget_set_can_target(content_, FALSE);
        gtk_widget_insert_after(content_, widget_, nullptr);
    }
    gtk_widget_queue_allocate(widget_);
}

void View::queueLayout() {
    // Our container places children from their frames when it allocates, so a changed frame needs a new allocation
    // of the superview; a root view (in a window) needs a new size request.
    if (superview_)
        gtk_widget_queue_allocate(superview_->widget_);
    else
        gtk_widget_queue_resize(widget_);
}

void View::setFrame(Rect frame) {
    if (frame == frame_) return;
    Size old = frame_.size();
    frame_ = frame;
    queueLayout();
    if (!(old == frame_.size())) resized(old);
}

void View::setBoundsOrigin(Point origin) {
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    gtk_widget_queue_allocate(widget_);
}

void View::setCenter(Point center) {
    setFrame({center.x - frame_.width / 2, center.y - frame_.height / 2, frame_.width, frame_.height});
}

void View::allocatedSize(double width, double height) {
    if (width == frame_.width && height == frame_.height) return;
    Size old = frame_.size();
    frame_.width = width;
    frame_.height = height;
    resized(old);
}

void View::resized(Size oldSize) {
    if (autoresizesSubviews_) {
        for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->resizeWithOldSuperviewSize(oldSize, frame_.size());
    }
    gtk_widget_queue_allocate(widget_);
    layoutSubviews();
}

namespace {

// Shares a change of the superview's length among the stretchable parts of one axis (left margin, length, right
// margin) in proportion to their current lengths, or equally when they are all zero.
void stretch(double& origin, double& length, double oldSuper, double newSuper, bool flexLeading, bool flexLength,
             bool flexTrailing) {
    double delta = newSuper - oldSuper;
    if (delta == 0 || !(flexLeading || flexLength || flexTrailing)) return;
    double leading = origin, trailing = oldSuper - origin - length;
    double total = (flexLeading ? leading : 0) + (flexLength ? length : 0) + (flexTrailing ? trailing : 0);
    int count = int(flexLeading) + int(flexLength) + int(flexTrailing);
    auto share = [&](bool flexible, double part) {
        if (!flexible) return 0.0;
        return total > 0 ? delta * part / total : delta / count;
    };
    double dLeading = share(flexLeading, leading);
    double dLength = share(flexLength, length);
    origin += dLeading;
    length = std::max(0.0, length + dLength);
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize, Size newSize) {
    if (autoresizingMask_ == AutoresizingNone) return;
    Rect f = frame_;
    stretch(f.x, f.width, oldSize.width, newSize.width, autoresizingMask_ & FlexibleLeftMargin,
            autoresizingMask_ & FlexibleWidth, autoresizingMask_ & FlexibleRightMargin);
    stretch(f.y, f.height, oldSize.height, newSize.height, autoresizingMask_ & FlexibleTopMargin,
            autoresizingMask_ & FlexibleHeight, autoresizingMask_ & FlexibleBottomMargin);
    setFrame(f);
}

std::optional<Rect> View::allocationInWindow() const {
    Window* root = window();
    if (!root || !gtk_widget_is_drawable(widget_)) return std::nullopt;
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(widget_, root->widget(), &b)) return std::nullopt;
    return Rect{b.origin.x, b.origin.y, b.size.width, b.size.height};
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    gtk_widget_set_visible(widget_, !hidden);
}

// Only a container may set this (GTK resets it when the widget leaves its parent): applied again on every attach.
void View::setParked(bool parked) {
    parked_ = parked;
    if (superview_) gtk_widget_set_child_visible(widget_, !parked);
}

// A view that cannot be seen (alpha below 0.01) takes no clicks, as the platform's did.
void View::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    gtk_widget_set_opacity(widget_, alpha_);
    gtk_widget_set_can_target(widget_, userInteractionEnabled_ && alpha_ >= 0.01);
}

void View::setScale(double scale) {
    if (scale == scale_ || !(scale > 0)) return;
    scale_ = scale;
    queueLayout();
}

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    gtk_widget_queue_draw(widget_);
}

void View::setPassesPointerThrough(bool passes) {
    passesPointerThrough_ = passes;
    if (content_) gtk_widget_set_can_target(content_, !passes);
}

namespace {

// The view a press gesture is on: its widget may outlive the view for a moment.
View* pressedView(GtkGestureClick* gesture) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    return reinterpret_cast<QuivenViewWidget*>(widget)->owner;
}

// A press on a subview that takes the pointer itself (a button over the view) is that subview's.
bool onTheViewItself(GtkGestureClick* gesture, double x, double y) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    return gtk_widget_pick(widget, x, y, GTK_PICK_DEFAULT) == widget;
}

bool byMouse(GtkGestureClick* gesture) {
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
    if (!event) return false;
    const GdkEventType type = gdk_event_get_event_type(event);
    return (type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE) && !gdk_event_get_pointer_emulated(event);
}

}  // namespace

void View::setPressAction(std::function<void(Point)> action) {
    const bool watched = static_cast<bool>(pressAction_);
    pressAction_ = std::move(action);
    if (watched) return;
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
    g_signal_connect(press, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer) {
        View* view = pressedView(gesture);
        if (!view || !byMouse(gesture) || !onTheViewItself(gesture, x, y)) return;
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        ViewWidgetAccess::press(view, x, y);
    }), nullptr);
    // A touch (and the pointer press the system makes up from one) taps on lift, as a button does.
    g_signal_connect(press, "released", G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer) {
        View* view = pressedView(gesture);
        if (view && !byMouse(gesture) && onTheViewItself(gesture, x, y)) ViewWidgetAccess::press(view, x, y);
    }), nullptr);
    gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(press));
}

void View::setUserInteractionEnabled(bool enabled) {
    userInteractionEnabled_ = enabled;
    gtk_widget_set_can_target(widget_, enabled && alpha_ >= 0.01);
}

void View::setClipsToBounds(bool clips) {
    clipsToBounds_ = clips;
    gtk_widget_set_overflow(widget_, clips ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
}

void View::setCornerRadius(double radius) {
    cornerRadius_ = std::max(0.0, radius);
    gtk_widget_queue_draw(widget_);
}

void View::addSubview(std::shared_ptr<View> view) {
    if (!view) return;
    std::size_t index = subviews_.size();
    if (view->superview_ == this) --index;
    attach(std::move(view), index);
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) { attach(std::move(view), index); }

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    if (!view) return;
    if (view.get() != sibling && view->superview_ == this) view->removeFromSuperview();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    attach(std::move(view), static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    if (!view) return;
    if (view.get() != sibling && view->superview_ == this) view->removeFromSuperview();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    std::size_t index = it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    attach(std::move(view), index);
}

void View::attach(std::shared_ptr<View> view, std::size_t index) {
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    view->willMoveToSuperview(this);
    if (view->superview_) {
        std::shared_ptr<View> keep = view;  // removal must not free it
        view->removeFromSuperview();
    } else {
        detachFromNativeParent(view->widget_);
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    placeWidget(view.get());
    gtk_widget_set_child_visible(view->widget_, !view->parked_);
    gtk_widget_queue_allocate(widget_);
}

// Puts the subview's widget in the sibling order of `subviews_` (above the native content).
void View::placeWidget(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    GtkWidget* previous = it == subviews_.begin() ? content_ : (*(it - 1))->widget_;
    gtk_widget_insert_after(view->widget_, widget_, previous);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    willMoveToSuperview(nullptr);
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [&](const auto& v) { return v.get() == this; });
    std::shared_ptr<View> keep = shared_from_this();
    superview_ = nullptr;
    gtk_widget_unparent(widget_);
    if (it != parent->subviews_.end()) parent->subviews_.erase(it);
    gtk_widget_queue_allocate(parent->widget_);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    std::shared_ptr<View> keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    placeWidget(keep.get());
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    std::shared_ptr<View> keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    placeWidget(keep.get());
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

View* View::viewWithTag(std::int64_t tag) {
    if (tag_ == tag) return this;
    for (auto& sub : subviews_)
        if (View* found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

Window* View::window() const {
    const View* root = this;
    while (root->superview_) root = root->superview_;
    if (auto* window = dynamic_cast<Window*>(const_cast<View*>(root))) return window;
    // A tree shown in a popover or a table row lies in the window its native widgets lie in.
    GtkRoot* native = gtk_widget_get_root(root->widget_);
    for (Window* w : Application::sharedApplication().windows())
        if (native && GTK_WIDGET(native) == w->nativeWindow()) return w;
    return nullptr;
}

Rect View::convertRectToView(Rect rect, const View* view) const {
    // Up to the ancestor, or to the root (whose own origin is where it lies on screen) when `view` is not one.
    for (const View* v = this; v != view && v->superview_; v = v->superview_)
        rect = rect.offsetBy(v->frame_.x - v->superview_->boundsOrigin_.x,
                             v->frame_.y - v->superview_->boundsOrigin_.y);
    return rect;
}

}  // namespace quiven
