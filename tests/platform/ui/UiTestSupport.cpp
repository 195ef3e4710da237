/*
 * Helpers for GTK UI tests. Suite setup stops the run when no display is available, and waits are
 * done by running the main queue until a predicate holds. Mouse and keyboard input is simulated by
 * building xdotool command lines and running them through the shell. Widget lookups walk the GTK
 * widget tree recursively, and middleOf turns a widget into window coordinates for the click
 * helpers. Rendering snapshots a widget through a paintable and its native renderer into a
 * texture, which is then either saved as a PNG or downloaded into a Pixels buffer.
 */
#include "UiTestSupport.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace quiven::test {

void UiTest::SetUpTestSuite() {
    // Aborting instead of failing stops the whole binary, since no test in the suite can run
    // without an initialised toolkit.
    if (!Application::initToolkit()) {
        std::fprintf(stderr, "No display: run under scripts/test or xvfb-run\n");
        std::abort();
    }
}

bool UiTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return MainQueue::runUntil(predicate, seconds);
}

namespace {
// Titles, keys and texts come from the tests themselves; single quotes are kept out of them.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
// The single quotes make the shell pass a title or text as one argument even when it has spaces;
// nothing inside is escaped.
std::string quoted(const std::string& text) { return "'" + text + "'"; }
}  // namespace

// Anchoring with ^ and $ makes --name match the whole title rather than any title containing it,
// and --sync blocks until a visible match exists.
bool pressKeys(const std::string& windowTitle, const std::string& keys) {
    return run("xdotool search --sync --onlyvisible --name " + quoted("^" + windowTitle + "$") +
               " windowfocus --sync key --clearmodifiers " + keys);
}

bool typeText(const std::string& text) { return run("xdotool type --delay 20 " + quoted(text)); }

// %1 names the first window found by the search, so x and y are relative to that window, as
// middleOf produces them.
bool clickInWindow(const std::string& windowTitle, int x, int y) {
    return run("xdotool search --sync --onlyvisible --name " + quoted("^" + windowTitle + "$") + " mousemove --window %1 " +
               std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool moveInWindow(const std::string& windowTitle, int x, int y) {
    return run("xdotool search --sync --onlyvisible --name " + quoted("^" + windowTitle + "$") + " mousemove --window %1 " +
               std::to_string(x) + " " + std::to_string(y));
}

bool pressInWindow(const std::string& windowTitle, int x, int y) {
    return run("xdotool search --sync --onlyvisible --name " + quoted("^" + windowTitle + "$") + " mousemove --window %1 " +
               std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
}

bool releaseMouse() { return run("xdotool mouseup 1"); }

bool pressMouse() { return run("xdotool mousedown 1"); }

// The path is split into four evenly spaced moves with short pauses so motion events arrive
// between press and release; dragging from (0,0) to (100,40) visits (25,10), (50,20), (75,30) and
// (100,40), with integer division truncating.
bool dragInWindow(const std::string& windowTitle, int x, int y, int toX, int toY) {
    std::string command = "xdotool search --sync --onlyvisible --name " + quoted("^" + windowTitle + "$") +
                          " mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
    for (int step = 1; step <= 4; ++step)
        command += " sleep 0.05 mousemove --window %1 " + std::to_string(x + (toX - x) * step / 4) + " " +
                   std::to_string(y + (toY - y) * step / 4);
    return run(command + " sleep 0.05 mouseup 1");
}

bool clickWidget(const std::string& windowTitle, GtkWidget* widget) {
    auto at = middleOf(widget);
    return at && clickInWindow(windowTitle, at->first, at->second);
}

std::optional<std::pair<int, int>> middleOf(GtkWidget* widget) {
    // Null, undrawable, negatively placed or smaller than 8 by 8 widgets yield nullopt, so
    // clickWidget reports failure instead of clicking a guessed spot.
    if (!widget || !gtk_widget_is_drawable(widget)) return std::nullopt;
    GtkNative* native = gtk_widget_get_native(widget);
    graphene_rect_t bounds;
    if (!native || !gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &bounds) || bounds.origin.x < 0 ||
        bounds.origin.y < 0 || bounds.size.width < 8 || bounds.size.height < 8)
        return std::nullopt;
    double dx = 0, dy = 0;
    // Bounds are relative to the native widget, and the surface transform shifts them onto the
    // surface: origin (10,20), size 100x30 and transform (5,5) give (65,40).
    gtk_native_get_surface_transform(native, &dx, &dy);
    return std::make_pair(static_cast<int>(dx + bounds.origin.x + bounds.size.width / 2),
                          static_cast<int>(dy + bounds.origin.y + bounds.size.height / 2));
}

// The search does not stop at a match, so the last drawable label with this exact text in
// depth-first order is returned.
GtkWidget* labelShowing(GtkWidget* root, const std::string& text) {
    GtkWidget* found = nullptr;
    if (GTK_IS_LABEL(root) && gtk_widget_is_drawable(root) && text == gtk_label_get_text(GTK_LABEL(root))) found = root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* inner = labelShowing(c, text)) found = inner;
    return found;
}

std::shared_ptr<Window> showWindow(const Rect& frame) {
    auto window = std::make_shared<Window>(frame);
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    return window;
}

namespace {
bool drawTo(GtkWidget* native, const std::filesystem::path& file) {
    int w = gtk_widget_get_width(native), h = gtk_widget_get_height(native);
    // A zero size means the window is not laid out yet; returning false lets saveScreenshot's
    // retry loop try again.
    if (w <= 0 || h <= 0) return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(native);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool ok = false;
    if (node) {
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(native)), node, &viewport);
        std::filesystem::create_directories(file.parent_path());
        ok = texture && gdk_texture_save_to_png(texture, file.c_str());
        if (texture) g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return ok;
}
}  // namespace

bool saveScreenshot(Window& window, const std::filesystem::path& file) {
    // A window shown a moment ago may not have been laid out or drawn yet on a busy machine.
    GtkWidget* native = window.nativeWindow();
    // Retries drawing for up to five seconds and returns false if no attempt succeeded.
    return MainQueue::runUntil([&] { return drawTo(native, file); }, 5);
}

// No bounds check is done; pixel (2,1) in a 10-wide buffer starts at byte (1*10+2)*4 = 48, and
// alpha is dropped.
std::array<double, 3> Pixels::at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
}

Pixels renderWidget(GtkWidget* widget) {
    Pixels out;
    int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    // On failure the default Pixels is returned unchanged, so callers should check width and
    // height before calling at.
    if (w <= 0 || h <= 0 || !native) return out;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        if (GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &viewport)) {
            out.width = w;
            out.height = h;
            out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
            // GDK's download format is premultiplied BGRA in memory on little-endian machines.
            gdk_texture_download(texture, out.rgba.data(), static_cast<std::size_t>(w) * 4);
            // Swapping bytes 0 and 2 of each pixel turns BGRA into RGBA, which is the order at
            // reads.
            for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
            g_object_unref(texture);
        }
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return out;
}

// Unlike labelShowing, this returns the first match in depth-first order and compares only a
// button's label property.
GtkWidget* findButton(GtkWidget* w, const std::string& label) {
    const char* shown = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    if (shown && label == shown) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findButton(c, label)) return found;
    return nullptr;
}

}  // namespace quiven::test
