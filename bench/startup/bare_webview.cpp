// The floor of bench_startup: a bare GTK window holding one web view that shows the address it is given, as a
// developer would write it with the engine's defaults. It draws with the renderer our browser would choose on this
// machine (the same function decides), so that the two differ only in what the browser adds. Each line read on
// standard input opens that address in one more web view of the window, shown in front, as a new tab would be.
// Prints "renderer: NAME" on standard output once the window is up.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "platform/ui/RendererChoice.h"

namespace {

GtkStack* stack = nullptr;
std::string pending;

void openView(const std::string& address) {
    GtkWidget* view = webkit_web_view_new();
    gtk_stack_add_child(stack, view);
    gtk_stack_set_visible_child(stack, view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
}

gboolean readLines(gint fd, GIOCondition, gpointer) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return G_SOURCE_REMOVE;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty()) openView(line);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gtk_init();
    const std::string renderer = quiven::chooseRenderer();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    stack = GTK_STACK(gtk_stack_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(stack));
    openView(argv[1]);
    gtk_window_present(GTK_WINDOW(window));
    std::printf("renderer: %s\n", renderer.empty() ? "default" : renderer.c_str());
    std::fflush(stdout);
    g_unix_fd_add(STDIN_FILENO, G_IO_IN, readLines, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    g_main_loop_run(loop);
    return 0;
}
