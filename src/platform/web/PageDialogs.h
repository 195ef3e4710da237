#pragma once
// A web view's page dialogs (alert, confirm, prompt, leaving the page): the engine draws one inside the view and
// gives it the keyboard. So one waits, its page paused, while the browser is locked, and while the keyboard is in a
// text field of the browser's own (outside every page): the rest of what the person types would go to the dialog.
// It shows once neither holds. A page that went away meanwhile (another page shown in its view, its process ended,
// its view gone) drops what it held unanswered, so that no dialog shows later over a page that did not raise it.

#include <webkit/webkit.h>

#include <vector>

namespace quiven {

class PageDialogs {
public:
    explicit PageDialogs(WebKitWebView* view);
    ~PageDialogs();
    PageDialogs(const PageDialogs&) = delete;
    PageDialogs& operator=(const PageDialogs&) = delete;

    // The engine's "script-dialog": shown now or held; always handled.
    gboolean raise(WebKitScriptDialog* dialog);
    // The page is gone: its held dialogs close unanswered.
    void drop();
    // A dialog of the page shows in the view, waiting for its answer.
    bool shows() const;

    // The lock: while set, every view holds its dialogs. What else a page asks the engine to open (the desktop's print
    // dialog, a file chooser, a permission question) is refused meanwhile: it would show over the lock, and the print
    // dialog can write the page into a file.
    static void setLocked(bool locked);
    static bool locked();

private:
    static void focusChanged(GObject*, GParamSpec*, gpointer data);
    bool mayShow() const;
    // Shows the held dialogs once nothing holds them any more.
    void release();
    void show(WebKitScriptDialog* dialog);
    void watchFocus(bool watch);

    WebKitWebView* view_;
    std::vector<WebKitScriptDialog*> held_;
    // The widgets the engine drew its dialogs in (strong references, dropped once the engine removed them).
    mutable std::vector<GtkWidget*> shown_;
    GtkRoot* watched_ = nullptr;
    gulong focusHandler_ = 0;
};

}  // namespace quiven
