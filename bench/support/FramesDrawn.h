#pragma once
// How the UI benches tell a change is on screen: the frames the window rendered, counted by a hook on the surface's
// "render" signal. The window renders its frame in its own handler, which ends the emission, so only a hook sees
// every one (a frame clock's paint phase alone may end without anything rendered).

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Window.h"

namespace quiven::bench {

inline std::uint64_t framesRendered = 0;

// Shows the window and waits for its first frame; false, with the reason on standard error, when either never comes.
inline bool showUntilDrawn(Window& window) {
    window.makeKeyAndVisible();
    GtkWidget* native = window.nativeWindow();
    if (!MainQueue::runUntil([&] { return gtk_widget_get_mapped(native); }, 30)) {
        std::fprintf(stderr, "the window was never shown\n");
        return false;
    }
    g_signal_add_emission_hook(g_signal_lookup("render", GDK_TYPE_SURFACE), 0,
                               +[](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
                                   ++framesRendered;
                                   return TRUE;
                               },
                               nullptr, nullptr);
    gtk_widget_queue_draw(native);
    if (!MainQueue::runUntil([] { return framesRendered > 0; }, 10)) {
        std::fprintf(stderr, "the window never rendered a frame\n");
        return false;
    }
    return true;
}

// Runs the change, asks for a frame (a change out of sight asks for none) and turns the loop until one is rendered:
// the milliseconds that took, or -1 when no frame came.
template <typename Change>
double msUntilDrawn(GtkWidget* window, Change change) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = framesRendered;
    change();
    gtk_widget_queue_draw(window);
    if (!MainQueue::runUntil([&] { return framesRendered > before; }, 10)) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quiven::bench
