#include "Popover.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Styling.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {

Popover* g_visible = nullptr;

// The bubble keeps this far from the window's edges and this far from its anchor.
constexpr double kEdgeMargin = 4;
constexpr double kAnchorGap = 2;

void installStyle() {
    styling::installDisplayStyle(
        ".quiven-popover { background-color: @view_bg_color; color: @view_fg_color;"
        " border: 1px solid alpha(black, 0.18); border-radius: 8px;"
        " box-shadow: 0 2px 8px alpha(black, 0.25); }");
}

Window* windowOfWidget(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    for (Window* w : Application::sharedApplication().windows())
        if (root && GTK_WIDGET(root) == w->nativeWindow()) return w;
    return nullptr;
}

// A tap outside is acted on after the event that caused it, since dismissing removes the controller handling it.
void tapOutsideLater(Popover* popover) {
    std::weak_ptr<Popover> weak = popover->weak_from_this();
    MainQueue::post([weak] {
        if (auto p = weak.lock()) p->tapOutside();
    });
}

}  // namespace

// The bubble is a view over everything else in the window, not a window of its own: no grab, no stacking or
// compositing of a second window, and the same picture with or without a window manager.
struct PopoverSignals {
    // A click on the cover below the bubble: outside the popover.
    static void coverPressed(GtkGestureClick* gesture, int, double, double, gpointer data) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        tapOutsideLater(static_cast<Popover*>(data));
    }
    // A pass-through popover has no cover: it watches the window's clicks on their way in and lets them go on.
    static void windowPressed(GtkGestureClick*, int, double x, double y, gpointer data) {
        auto* self = static_cast<Popover*>(data);
        if (self->bubble_ && !self->hitsPassthroughOrBubble(x, y)) tapOutsideLater(self);
    }
    // Escape first closes what the popover's screen shows on top (its modal screen, a pushed screen) through its
    // Cancel, Done or back button; only when nothing does so does the popover go, as after a tap outside. A modal
    // screen shown over the window after the popover (from the popover's screen or not) lies above it and is closed
    // first. (The window leaves the key to a popover it shows.)
    static gboolean windowKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
        auto* self = static_cast<Popover*>(data);
        if (!self->bubble_ || keyval != GDK_KEY_Escape) return FALSE;
        if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK)) return FALSE;
        if (!AlertView::visibleAlerts().empty()) return FALSE;  // the alert on top answers it
        if (ViewController* over = ViewController::topModalViewControllerIn(self->window_);
            over && self->liesBelow(*over->view()))
            return over->pressEscape();
        if (auto content = self->content_; content && content->isViewLoaded()) {
            ViewController* modal = ViewController::topModalViewControllerIn(content->view().get());
            if (modal ? modal->pressEscape() : content->pressEscape()) return TRUE;
        }
        tapOutsideLater(self);
        return TRUE;
    }
};

Popover::Popover(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}

Popover::~Popover() {
    keepAlive_.reset();
    close();
}

Popover* Popover::visiblePopover() { return g_visible; }

std::vector<std::shared_ptr<View>> Popover::passthroughViews() const {
    std::vector<std::shared_ptr<View>> views;
    for (const auto& weak : passthrough_)
        if (auto view = weak.lock()) views.push_back(view);
    return views;
}

void Popover::setPassthroughViews(const std::vector<std::shared_ptr<View>>& views) {
    passthrough_.assign(views.begin(), views.end());
}

void Popover::setContentViewController(std::shared_ptr<ViewController> content, bool) {
    Window* window = window_;
    Rect anchor = anchorInWindow_;
    View* anchorView = anchorView_;
    if (window) close();
    content_ = std::move(content);
    if (window) {
        show(*window, anchor);
        anchorView_ = anchorView;
    }
}

Size Popover::popoverContentSize() const {
    if (size_.width > 0 && size_.height > 0) return size_;
    if (content_) {
        Size wish = content_->contentSizeForViewInPopover();
        if (wish.width > 0 && wish.height > 0) return wish;
    }
    return {320, 480};
}

void Popover::setPopoverContentSize(Size size, bool) {
    size_ = size;
    applySize();
}

void Popover::applySize() {
    if (bubble_) place();
}

Rect Popover::bubbleFrame() const { return bubble_ ? bubble_->frame() : Rect{}; }

void Popover::presentPopoverFromRect(Rect rect, View* view, bool) {
    if (!view) return;
    auto keep = weak_from_this().lock();
    close();
    Window* window = view->window();
    if (!window) return;  // a popover floats over a window
    anchor_ = rect;
    show(*window, view->convertRectToView(rect, nullptr));
    anchorView_ = view;
}

void Popover::presentPopoverFromBarButtonItem(BarButtonItem& item, bool) {
    auto keep = weak_from_this().lock();
    close();
    GtkWidget* anchor = item.widget();
    Window* window = windowOfWidget(anchor);
    graphene_rect_t bounds;
    if (!window || !gtk_widget_compute_bounds(anchor, window->widget(), &bounds)) return;
    anchor_ = {0, 0, bounds.size.width, bounds.size.height};
    show(*window, {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
    anchorView_ = nullptr;
}

void Popover::show(Window& window, Rect anchorInWindow) {
    if (g_visible && g_visible != this) {
        Popover* other = g_visible;
        auto keepOther = other->weak_from_this().lock();
        other->close();
        if (other->delegate_) other->delegate_->popoverControllerDidDismissPopover(*other);
    }
    installStyle();
    window_ = &window;
    anchorInWindow_ = anchorInWindow;
    bool passthrough = !passthroughViews().empty();
    if (!passthrough) {
        cover_ = std::make_shared<View>(window.bounds());
        cover_->setAutoresizingMask(View::FlexibleSize);
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
        g_signal_connect(click, "pressed", G_CALLBACK(PopoverSignals::coverPressed), this);
        gtk_widget_add_controller(cover_->widget(), GTK_EVENT_CONTROLLER(click));
        window.addSubview(cover_);
    }
    bubble_ = std::make_shared<View>();
    bubble_->setClipsToBounds(true);
    gtk_widget_add_css_class(bubble_->widget(), "quiven-popover");
    // Nothing in a pass-through popover may take the focus, or a click on a row would pull it out of the field.
    if (passthrough) gtk_widget_set_can_focus(bubble_->widget(), FALSE);
    if (content_) {
        auto view = content_->view();
        view->removeFromSuperview();
        bubble_->addSubview(view);
    }
    place();
    if (content_) content_->viewWillAppear(true);
    window.addSubview(bubble_);
    watchWindow();
    g_visible = this;
    keepAlive_ = weak_from_this().lock();
    if (content_) content_->viewDidAppear(true);
}

void Popover::place() {
    if (!bubble_ || !window_) return;
    Size wish = popoverContentSize();
    Rect bounds = window_->bounds();
    Rect a = anchorInWindow_;
    double width = std::min(wish.width, std::max(0.0, bounds.width - 2 * kEdgeMargin));
    double below = bounds.height - kEdgeMargin - (a.y + a.height + kAnchorGap);
    double above = a.y - kAnchorGap - kEdgeMargin;
    bool goesBelow = wish.height <= below || below >= above;
    double height = std::min(wish.height, std::max(0.0, goesBelow ? below : above));
    double x = std::clamp(a.x + a.width / 2 - width / 2, kEdgeMargin,
                          std::max(kEdgeMargin, bounds.width - kEdgeMargin - width));
    double y = goesBelow ? a.y + a.height + kAnchorGap : a.y - kAnchorGap - height;
    // Content that fits the window but not beside the anchor (a menu's last rows) slides over the anchor rather than
    // being cut off; what is taller than the window scrolls in the room beside it.
    if (height < wish.height && wish.height <= bounds.height - 2 * kEdgeMargin) {
        height = wish.height;
        y = std::clamp(y, kEdgeMargin, bounds.height - kEdgeMargin - height);
    }
    bubble_->setFrame({x, y, width, height});
    if (content_) content_->view()->setFrame({0, 0, width, height});
}

bool Popover::liesBelow(const View& view) const {
    const View* top = &view;
    while (top->superview() && top->superview() != window_) top = top->superview();
    const auto& layers = window_->subviews();
    auto at = [&](const View* v) {
        return std::find_if(layers.begin(), layers.end(), [v](const auto& layer) { return layer.get() == v; });
    };
    auto viewAt = at(top), bubbleAt = at(bubble_.get());
    return viewAt != layers.end() && bubbleAt != layers.end() && viewAt > bubbleAt;
}

bool Popover::hitsPassthroughOrBubble(double x, double y) const {
    GtkWidget* hit = gtk_widget_pick(window_->nativeWindow(), x, y, GTK_PICK_DEFAULT);
    if (!hit) return false;
    auto inside = [hit](const View& view) {
        return hit == view.widget() || gtk_widget_is_ancestor(hit, view.widget());
    };
    if (inside(*bubble_)) return true;
    for (const auto& weak : passthrough_)
        if (auto view = weak.lock(); view && inside(*view)) return true;
    return false;
}

void Popover::watchWindow() {
    GtkWidget* native = window_->nativeWindow();
    if (!passthrough_.empty()) {
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
        g_signal_connect(click, "pressed", G_CALLBACK(PopoverSignals::windowPressed), this);
        clickWatch_ = GTK_EVENT_CONTROLLER(click);
        gtk_widget_add_controller(native, clickWatch_);
    }
    keyWatch_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keyWatch_, GTK_PHASE_CAPTURE);
    g_signal_connect(keyWatch_, "key-pressed", G_CALLBACK(PopoverSignals::windowKey), this);
    gtk_widget_add_controller(native, keyWatch_);
}

void Popover::unwatchWindow() {
    if (!window_) return;
    for (GtkEventController* c : {clickWatch_, keyWatch_}) {
        if (!c) continue;
        g_signal_handlers_disconnect_by_data(c, this);
        gtk_widget_remove_controller(window_->nativeWindow(), c);
    }
    clickWatch_ = keyWatch_ = nullptr;
}

void Popover::close() {
    if (!bubble_) return;
    if (g_visible == this) g_visible = nullptr;
    unwatchWindow();
    if (content_) content_->viewWillDisappear(true);
    if (content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
    auto bubble = std::move(bubble_);
    auto cover = std::move(cover_);
    bubble->removeFromSuperview();
    if (cover) {
        GListModel* controllers = gtk_widget_observe_controllers(cover->widget());
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            GObject* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            g_signal_handlers_disconnect_by_data(c, this);
            g_object_unref(c);
        }
        g_object_unref(controllers);
        cover->removeFromSuperview();
    }
    window_ = nullptr;
    anchorView_ = nullptr;
    if (content_) content_->viewDidDisappear(true);
    auto release = std::move(keepAlive_);  // may end this object when the caller holds no reference
}

void Popover::dismissPopoverAnimated(bool) { close(); }

void Popover::tapOutside() {
    if (!bubble_) return;
    auto keep = weak_from_this().lock();
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)) return;  // stays up
    close();
    if (delegate_) delegate_->popoverControllerDidDismissPopover(*this);
}

}  // namespace quiven
