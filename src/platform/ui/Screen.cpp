#include "platform/ui/Screen.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

#include <gtk/gtk.h>
// Last: Xlib's macros must not meet the project's headers.
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace quiven {

namespace {

Screen::MonitorSource& source() {
    static Screen::MonitorSource s;
    return s;
}

std::vector<ScreenInfo>& lastSeen() {
    static std::vector<ScreenInfo> seen;
    return seen;
}

bool& seenOnce() {
    static bool once = false;
    return once;
}

std::vector<ScreenInfo> gdkScreens() {
    std::vector<ScreenInfo> out;
    if (!gtk_is_initialized()) return out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        const char* connector = gdk_monitor_get_connector(monitor);
        out.push_back({connector ? connector : "monitor-" + std::to_string(i),
                       {static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                        static_cast<double>(area.height)}});
        g_object_unref(monitor);
    }
    return out;
}

const ScreenInfo* named(const std::vector<ScreenInfo>& list, const std::string& name) {
    for (const auto& s : list)
        if (s.name == name) return &s;
    return nullptr;
}

void post(const char* name, const ScreenInfo& s) {
    NotificationCenter::defaultCenter().postNotificationName(
        name, std::any(s.name),
        Dictionary{{"name", s.name}, {"x", s.bounds.x}, {"y", s.bounds.y}, {"width", s.bounds.width},
                   {"height", s.bounds.height}});
}

}  // namespace

std::vector<ScreenInfo> Screen::screens() {
    auto now = source() ? source()() : gdkScreens();
    if (!seenOnce()) {
        lastSeen() = now;
        seenOnce() = true;
    }
    return now;
}

void Screen::setMonitorSource(MonitorSource s) {
    source() = std::move(s);
    seenOnce() = false;
}

void Screen::monitorsChanged() {
    std::vector<ScreenInfo> before = seenOnce() ? lastSeen() : std::vector<ScreenInfo>{};
    bool hadList = seenOnce();
    std::vector<ScreenInfo> now = source() ? source()() : gdkScreens();
    lastSeen() = now;
    seenOnce() = true;
    if (!hadList) return;
    for (const auto& s : before)
        if (!named(now, s.name)) post(kDidDisconnect, s);
    for (const auto& s : now) {
        const ScreenInfo* old = named(before, s.name);
        if (!old)
            post(kDidConnect, s);
        else if (!(old->bounds == s.bounds))
            post(kModeDidChange, s);
    }
}

void Screen::startWatching() {
    static bool watching = false;
    if (watching || !gtk_is_initialized() || !gdk_display_get_default()) return;
    watching = true;
    screens();  // the list the first change is compared with
    g_signal_connect(gdk_display_get_monitors(gdk_display_get_default()), "items-changed",
                     G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer) { Screen::monitorsChanged(); }),
                     nullptr);
}

// ---- MirrorWindow ---------------------------------------------------------------------------------------------------

MirrorWindow::MirrorWindow(const ScreenInfo& screen) : screen_(screen) {
    window_ = gtk_window_new();
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), "Quiven Mirror");
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_focus_visible(GTK_WINDOW(window_), FALSE);
    gtk_widget_set_focusable(window_, FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(screen.bounds.width),
                                static_cast<int>(screen.bounds.height));
    static GtkCssProvider* css = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p, "window.quiven-mirror { background: black; }", -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(p),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return p;
    }();
    (void)css;
    gtk_widget_add_css_class(window_, "quiven-mirror");
    picture_ = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_CONTAIN);
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
    gtk_window_set_child(GTK_WINDOW(window_), picture_);
    // Shown without being presented: the browser window keeps the keyboard.
    gtk_widget_realize(window_);
    place();
    gtk_widget_set_visible(window_, TRUE);
    place();
}

MirrorWindow::~MirrorWindow() {
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(window_);
}

void MirrorWindow::place() {
    // A window manager puts a full-screen window on the monitor that holds it; without one (or for a screen that
    // is no monitor of the display) the window is moved there itself.
    GdkDisplay* display = gdk_display_get_default();
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        const char* connector = gdk_monitor_get_connector(monitor);
        if (connector && screen_.name == connector) gtk_window_fullscreen_on_monitor(GTK_WINDOW(window_), monitor);
        g_object_unref(monitor);
    }
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        if (!surface) return;
        Display* x = gdk_x11_display_get_xdisplay(display);
        ::Window xid = gdk_x11_surface_get_xid(surface);
        XMoveResizeWindow(x, xid, static_cast<int>(screen_.bounds.x), static_cast<int>(screen_.bounds.y),
                          static_cast<unsigned>(screen_.bounds.width), static_cast<unsigned>(screen_.bounds.height));
        XFlush(x);
    }
#endif
}

void MirrorWindow::showPictureOf(View& view) {
    GtkWidget* widget = view.widget();
    if (!widget || gtk_widget_get_width(widget) <= 0) return;
    GdkPaintable* live = gtk_widget_paintable_new(widget);
    GdkPaintable* still = gdk_paintable_get_current_image(live);
    gtk_picture_set_paintable(GTK_PICTURE(picture_), still);
    g_object_unref(still);
    g_object_unref(live);
    ++frames_;
}

void MirrorWindow::showNothing() { gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr); }

bool MirrorWindow::isVisible() const { return gtk_widget_get_visible(window_); }

}  // namespace quiven
