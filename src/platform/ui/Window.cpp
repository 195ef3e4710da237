#include "Window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ViewController.h"

namespace quiven {

struct WindowSignals {
    static gboolean closeRequest(GtkWindow*, gpointer data) {
        static_cast<Window*>(data)->close();
        return TRUE;  // the window object owns the native window; it is hidden, not destroyed
    }
    static void activeChanged(GObject*, GParamSpec*, gpointer data) { static_cast<Window*>(data)->activeChanged(); }
    static void stateChanged(GObject*, GParamSpec*, gpointer data) { static_cast<Window*>(data)->minimizedChanged(); }
    static void realized(GtkWidget* widget, gpointer data) {
        auto* self = static_cast<Window*>(data);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
        if (surface && GDK_IS_TOPLEVEL(surface))
            self->surfaceHandler_ = g_signal_connect(surface, "notify::state", G_CALLBACK(stateChanged), self);
    }
    // Escape closes the panel, sheet or modal screen on top (through its close, Cancel, Done or back button) before
    // anything below sees it; nothing under a panel or a sheet hears it.
    static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
        if (keyval != GDK_KEY_Escape || (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK))) return FALSE;
        if (!AlertView::visibleAlerts().empty()) return FALSE;  // the alert on top answers it
        auto* self = static_cast<Window*>(data);
        if (!self->subviews().empty())
            if (std::function<void()> close = self->subviews().back()->escapeAction()) {
                close();
                return TRUE;
            }
        if (auto sheet = ActionSheet::sheetCovering(self)) {
            sheet->pressEscape();
            return TRUE;
        }
        // A popover over the window answers it, for itself and for what lies above it.
        if (Popover* popover = Popover::visiblePopover(); popover && popover->window() == self) return FALSE;
        ViewController* modal = ViewController::topModalViewControllerIn(self);
        return modal && modal->pressEscape();
    }
    static gboolean event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
        return static_cast<Window*>(data)->nativeEvent(event);
    }
    static void unrealize(GtkWidget* widget, gpointer data) {
        auto* self = static_cast<Window*>(data);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
        if (surface && self->surfaceHandler_) g_signal_handler_disconnect(surface, self->surfaceHandler_);
        self->surfaceHandler_ = 0;
    }
};

Window::Window(Rect frame) : View(frame) {
    window_ = gtk_window_new();
    g_object_ref(window_);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(frame.width)),
                                static_cast<int>(std::lround(frame.height)));
    gtk_window_set_child(GTK_WINDOW(window_), widget());
    // The window itself takes the first focus, so no text field starts editing just because the window opened.
    gtk_widget_set_focusable(widget(), TRUE);
    g_signal_connect(window_, "close-request", G_CALLBACK(WindowSignals::closeRequest), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(WindowSignals::activeChanged), this);
    g_signal_connect(window_, "realize", G_CALLBACK(WindowSignals::realized), this);
    g_signal_connect(window_, "unrealize", G_CALLBACK(WindowSignals::unrealize), this);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(WindowSignals::keyPressed), this);
    gtk_widget_add_controller(window_, keys);
    GtkEventController* touches = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(touches, GTK_PHASE_CAPTURE);
    g_signal_connect(touches, "event", G_CALLBACK(WindowSignals::event), this);
    gtk_widget_add_controller(window_, touches);
    Application::sharedApplication().windowCreated(this);
}

Window::~Window() {
    Application::sharedApplication().windowDestroyed(this);
    for (unsigned id : inputWaits_) g_source_remove(id);
    if (rootViewController_) rootViewController_->view()->removeFromSuperview();
    if (GtkWidget* w = window_) {
        if (gtk_widget_get_realized(w)) WindowSignals::unrealize(w, this);
        g_signal_handlers_disconnect_by_data(w, this);
        gtk_window_set_child(GTK_WINDOW(w), nullptr);
        gtk_window_destroy(GTK_WINDOW(w));
        g_object_unref(w);
    }
}

void Window::setFrame(Rect frame) {
    View::setFrame(frame);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(frame.width)),
                                static_cast<int>(std::lround(frame.height)));
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        rootViewController_->viewWillDisappear(false);
        rootViewController_->view()->removeFromSuperview();
        rootViewController_->viewDidDisappear(false);
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    auto view = rootViewController_->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(View::FlexibleSize);
    rootViewController_->viewWillAppear(false);
    insertSubview(view, 0);
    rootViewController_->viewDidAppear(false);
}

void Window::makeKeyAndVisible() {
    gtk_window_present(GTK_WINDOW(window_));
}

bool Window::isVisible() const { return gtk_widget_get_visible(window_); }

bool Window::isKeyWindow() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

void Window::setTitle(const std::string& title) {
    title_ = title;
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void Window::close() {
    if (!isVisible()) return;
    gtk_widget_set_visible(window_, false);
    Application::sharedApplication().windowClosed(this);
}

void Window::activeChanged() { Application::sharedApplication().windowActivityChanged(); }

void Window::minimizedChanged() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    bool minimized = surface && GDK_IS_TOPLEVEL(surface) &&
                     (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    if (minimized == minimized_) return;
    minimized_ = minimized;
}

// The fingers down at the moment, in the order they came down.
struct Window::TouchTracker {
    struct Finger {
        const void* sequence;
        Point at;        // where it is now
        Point reported;  // where it was when last sent on
    };
    std::vector<Finger> fingers;
    // A touchpad swipe stands for two fingers set down side by side that move together.
    Point swipeOrigin, swipeDelta;
    Point mouseLast;
};

// A hand holding the mouse button still trembles: moves shorter than this do not restart a hold.
static constexpr double kMouseSlop = 6;
// A fingertip wanders further: the screen reports the middle of its contact, which shifts as the pad flattens and
// rolls under the pressure of a hold. 10 points (under 3 mm at 96 dpi, a quarter of a fingertip's width) take that
// in while the finger still covers the link it was put on.
static constexpr double kFingerSlop = 10;

void Window::fingerEvent(const void* sequence, TouchPhase phase, Point p, std::uint32_t time) {
    if (!touches_) touches_ = std::make_unique<TouchTracker>();
    auto& fingers = touches_->fingers;
    auto it = std::find_if(fingers.begin(), fingers.end(), [&](auto& f) { return f.sequence == sequence; });
    if (phase == TouchPhase::Began && it == fingers.end()) {
        fingers.push_back({sequence, p, p});
        it = fingers.end() - 1;
    }
    if (it == fingers.end()) return;
    it->at = p;
    if (phase == TouchPhase::Moved && std::hypot(p.x - it->reported.x, p.y - it->reported.y) < kFingerSlop) return;
    it->reported = p;
    // The toolkit reports one finger per event; the others are taken as moving with it (a hand moves its fingers
    // together), so a two-finger movement is judged when a finger lifts.
    TouchEvent out;
    for (auto& f : fingers) {
        TouchPhase other = phase == TouchPhase::Began ? TouchPhase::Stationary : TouchPhase::Moved;
        out.touches.push_back(touchAt(f.sequence == sequence ? phase : other, f.at));
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) fingers.erase(it);
    out.time = time;
    sendEvent(std::move(out));
}

bool Window::nativeEvent(void* nativeEventPointer) {
    auto* ev = static_cast<GdkEvent*>(nativeEventPointer);
    if (!touches_) touches_ = std::make_unique<TouchTracker>();
    TouchTracker& t = *touches_;
    auto position = [&]() -> Point {
        double x = 0, y = 0, sx = 0, sy = 0, wx = 0, wy = 0;
        gdk_event_get_position(ev, &x, &y);
        if (GtkNative* native = gtk_widget_get_native(window_)) gtk_native_get_surface_transform(native, &sx, &sy);
        if (!gtk_widget_translate_coordinates(window_, widget(), x - sx, y - sy, &wx, &wy)) return {x - sx, y - sy};
        return {wx, wy};
    };
    TouchEvent out;
    GdkEventType type = gdk_event_get_event_type(ev);
    switch (type) {
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
        TouchPhase phase = type == GDK_TOUCH_BEGIN    ? TouchPhase::Began
                           : type == GDK_TOUCH_UPDATE ? TouchPhase::Moved
                           : type == GDK_TOUCH_END    ? TouchPhase::Ended
                                                      : TouchPhase::Cancelled;
        fingerEvent(gdk_event_get_event_sequence(ev), phase, position(), gdk_event_get_time(ev));
        return FALSE;
    }
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY: {
        if (gdk_event_get_pointer_emulated(ev)) return FALSE;
        if (type == GDK_MOTION_NOTIFY) {
            if (!mouseDown_) return FALSE;
            // The toolkit makes up a motion after a layout, with the buttons as the display has them now. When the
            // button went up there but its release is still on its way to us (a busy program), that motion would
            // tell the button's click that the press ended elsewhere and cancel it, and the release that follows
            // would click nothing. The release itself ends the press.
            if (gdk_event_get_time(ev) == 0 && !(gdk_event_get_modifier_state(ev) & GDK_BUTTON1_MASK)) return TRUE;
            Point p = position();
            if (std::hypot(p.x - t.mouseLast.x, p.y - t.mouseLast.y) < kMouseSlop) return FALSE;
            t.mouseLast = p;
            out.touches.push_back(touchAt(TouchPhase::Moved, p));
        } else {
            if (gdk_button_event_get_button(ev) != GDK_BUTTON_PRIMARY) return FALSE;
            Point p = position();
            if (type == GDK_BUTTON_PRESS) {
                mouseDown_ = true;
                swallowRelease_ = false;
                t.mouseLast = p;
                out.touches.push_back(touchAt(TouchPhase::Began, p));
            } else {
                // (Still down while the lift is handed on: a hold recognised at the lift may swallow it.)
                if (!mouseDown_) return FALSE;
                out.touches.push_back(touchAt(TouchPhase::Ended, p));
            }
        }
        out.fromMouse = true;
        break;
    }
    case GDK_TOUCHPAD_SWIPE: {
        GdkTouchpadGesturePhase phase = gdk_touchpad_event_get_gesture_phase(ev);
        double dx = 0, dy = 0;
        gdk_touchpad_event_get_deltas(ev, &dx, &dy);
        TouchPhase each = TouchPhase::Moved;
        if (phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) {
            t.swipeOrigin = position();
            t.swipeDelta = {};
            each = TouchPhase::Began;
        } else if (phase == GDK_TOUCHPAD_GESTURE_PHASE_UPDATE) {
            t.swipeDelta.x += dx;
            t.swipeDelta.y += dy;
        } else {
            each = phase == GDK_TOUCHPAD_GESTURE_PHASE_END ? TouchPhase::Ended : TouchPhase::Cancelled;
        }
        Point a{t.swipeOrigin.x + t.swipeDelta.x, t.swipeOrigin.y + t.swipeDelta.y};
        out.touches.push_back(touchAt(each, a));
        out.touches.push_back(touchAt(each, {a.x + 40, a.y}));
        break;
    }
    case GDK_TOUCHPAD_HOLD: {
        if (gdk_touchpad_event_get_n_fingers(ev) != 1) return FALSE;
        GdkTouchpadGesturePhase phase = gdk_touchpad_event_get_gesture_phase(ev);
        TouchPhase each = phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN ? TouchPhase::Began
                          : phase == GDK_TOUCHPAD_GESTURE_PHASE_END ? TouchPhase::Ended
                                                                    : TouchPhase::Cancelled;
        out.touches.push_back(touchAt(each, position()));
        break;
    }
    default:
        return FALSE;
    }
    out.time = gdk_event_get_time(ev);
    sendEvent(std::move(out));
    if (type == GDK_BUTTON_RELEASE) mouseDown_ = false;
    if (type == GDK_BUTTON_RELEASE && swallowRelease_) {
        swallowRelease_ = false;
        return TRUE;
    }
    return FALSE;
}

bool Window::primaryButtonDownAtDisplay() const {
    GtkNative* native = window_ ? gtk_widget_get_native(window_) : nullptr;
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return mouseDown_;
    GdkModifierType state{};
    gdk_surface_get_device_position(surface, pointer, nullptr, nullptr, &state);
    return (state & GDK_BUTTON1_MASK) != 0;
}

void Window::afterPendingInput(std::function<void()> block) {
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    // After the round trip every event the server made before it is in the program's queue, and the toolkit's
    // event source, of a higher priority than an idle call, hands it all on first.
    if (display) gdk_display_sync(display);
    struct Wait {
        Window* window;
        std::function<void()> block;
        unsigned id = 0;
    };
    auto* wait = new Wait{this, std::move(block)};
    wait->id = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            w->window->inputWaits_.erase(w->id);
            auto block = std::move(w->block);
            block();
            return G_SOURCE_REMOVE;
        },
        wait, +[](gpointer data) { delete static_cast<Wait*>(data); });
    inputWaits_.insert(wait->id);
}

void Window::sendEvent(TouchEvent event) {
    for (Touch& touch : event.touches) {
        if (touch.view) continue;
        View* view = viewAtPoint(touch.window);
        touch.view = view;
        touch.viewTag = view ? view->touchTag() : 0;
        Rect inWindow = view ? view->convertRectToView({0, 0, 0, 0}, this) : Rect{};
        touch.location = {touch.window.x - inWindow.x, touch.window.y - inWindow.y};
    }
    if (filter_) filter_(event);
}

View* Window::viewAtPoint(Point point) {
    View* view = this;
    Point p = point;
    for (;;) {
        View* next = nullptr;
        const auto& subs = view->subviews();
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            // As the toolkit does: a view too faint to see takes no touch.
            if (!*it || (*it)->isHidden() || !(*it)->isUserInteractionEnabled() || (*it)->alpha() < 0.01 ||
                !(*it)->frame().contains(p))
                continue;
            next = it->get();
            break;
        }
        if (!next) return view;
        p = {p.x - next->frame().x, p.y - next->frame().y};
        view = next;
    }
}

}  // namespace quiven
