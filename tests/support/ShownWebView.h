#pragma once
// A view of the engine shown in a window of its own, the window going with it: a page lays out and paints only in
// a shown window. A test program keeps one, as a page process costs seconds and hundreds of MiB.

#include <gtk/gtk.h>

#include <memory>

#include "platform/web/WebContext.h"

namespace quiven::test {

class ShownWebView {
public:
    ShownWebView(WebContext& context, int width, int height)
        : view_(context.createWebView()), window_(GTK_WINDOW(gtk_window_new())) {
        gtk_window_set_default_size(window_, width, height);
        gtk_window_set_child(window_, view_->nativeWidget());
        gtk_window_present(window_);
    }
    ~ShownWebView() {
        view_.reset();
        gtk_window_destroy(window_);
    }
    ShownWebView(const ShownWebView&) = delete;
    ShownWebView& operator=(const ShownWebView&) = delete;
    WebView& view() { return *view_; }

private:
    std::unique_ptr<WebView> view_;
    GtkWindow* window_;
};

}  // namespace quiven::test
