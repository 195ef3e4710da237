#pragma once
// A page's file chooser (its <input type=file>), run by the view rather than the engine so that it goes with the
// view: put away, cancelled, when the view leaves sight or goes. The engine's own stayed over the tab in view and gave
// what was chosen there to a page not shown, or gone. Private to src/platform/web.

#include <webkit/webkit.h>

namespace quiven {

class PageFileChooser {
public:
    PageFileChooser() = default;
    ~PageFileChooser() { putAway(); }
    PageFileChooser(const PageFileChooser&) = delete;
    PageFileChooser& operator=(const PageFileChooser&) = delete;

    // Opens the desktop's chooser over the view's window; a request while one is up is cancelled.
    void run(WebKitWebView* view, WebKitFileChooserRequest* request);
    // Closes one up, its request cancelled.
    void putAway() { end(nullptr); }

private:
    static void onResponse(GtkNativeDialog* dialog, int response, gpointer data);
    // Answers the request with the chooser's files, or cancels it without one.
    void end(GtkFileChooser* chosen);

    GtkFileChooserNative* dialog_ = nullptr;
    WebKitFileChooserRequest* request_ = nullptr;
};

}  // namespace quiven
