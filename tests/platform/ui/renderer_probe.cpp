// Starts the toolkit as the application does, makes a window and prints the name of the renderer that draws it.
// Without a display it prints "no display" and ends with kNoDisplay, so a test tells that from a wrong renderer.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/ui/Application.h"

namespace {
constexpr int kNoDisplay = 3;
}

int main() {
    if (!quiven::Application::initToolkit()) {
        std::printf("no display\n");
        return kNoDisplay;
    }
    GtkWidget* window = gtk_window_new();
    gtk_widget_realize(window);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    std::printf("%s\n", renderer ? G_OBJECT_TYPE_NAME(renderer) : "none");
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
