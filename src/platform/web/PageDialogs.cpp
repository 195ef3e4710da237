#include "platform/web/PageDialogs.h"

#include <algorithm>
#include <set>
#include <utility>

namespace quiven {

namespace {

bool g_locked = false;

std::set<PageDialogs*>& everyView() {
    static std::set<PageDialogs*> views;
    return views;
}

// The keyboard is in a text field of the browser's own: outside the page, whose own fields are the page's business.
bool typingOutside(GtkWidget* page) {
    GtkRoot* root = gtk_widget_get_root(page);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (!focus || focus == page || gtk_widget_is_ancestor(focus, page)) return false;
    if (GTK_IS_EDITABLE(focus)) return gtk_editable_get_editable(GTK_EDITABLE(focus));
    if (GTK_IS_TEXT_VIEW(focus)) return gtk_text_view_get_editable(GTK_TEXT_VIEW(focus));
    return false;
}

std::vector<GtkWidget*> children(GtkWidget* widget) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) out.push_back(c);
    return out;
}

}  // namespace

PageDialogs::PageDialogs(WebKitWebView* view) : view_(view) { everyView().insert(this); }

PageDialogs::~PageDialogs() {
    everyView().erase(this);
    drop();
    for (GtkWidget* widget : shown_) g_object_unref(widget);
}

gboolean PageDialogs::raise(WebKitScriptDialog* dialog) {
    if (held_.empty() && mayShow()) {
        show(dialog);
    } else {
        held_.push_back(webkit_script_dialog_ref(dialog));
        watchFocus(true);
    }
    return TRUE;
}

void PageDialogs::drop() {
    watchFocus(false);
    // The last reference closes a dialog unanswered (a confirm as refused, a prompt as cancelled).
    for (WebKitScriptDialog* dialog : std::exchange(held_, {})) webkit_script_dialog_unref(dialog);
}

bool PageDialogs::shows() const {
    std::erase_if(shown_, [this](GtkWidget* widget) {
        if (gtk_widget_get_parent(widget) == GTK_WIDGET(view_)) return false;
        g_object_unref(widget);
        return true;
    });
    return std::any_of(shown_.begin(), shown_.end(), [](GtkWidget* widget) { return gtk_widget_get_visible(widget); });
}

void PageDialogs::setLocked(bool locked) {
    g_locked = locked;
    if (locked) return;
    for (PageDialogs* view : std::vector<PageDialogs*>(everyView().begin(), everyView().end()))
        if (everyView().count(view)) view->release();
}

bool PageDialogs::locked() { return g_locked; }

bool PageDialogs::mayShow() const { return !g_locked && !typingOutside(GTK_WIDGET(view_)); }

void PageDialogs::release() {
    if (held_.empty() || !mayShow()) return;
    watchFocus(false);
    for (WebKitScriptDialog* dialog : std::exchange(held_, {})) {
        show(dialog);
        webkit_script_dialog_unref(dialog);
    }
}

// As the engine shows it, noting the widget it draws the dialog in, which it takes away once answered.
void PageDialogs::show(WebKitScriptDialog* dialog) {
    GtkWidget* page = GTK_WIDGET(view_);
    const std::vector<GtkWidget*> before = children(page);
    WEBKIT_WEB_VIEW_GET_CLASS(view_)->script_dialog(view_, dialog);
    for (GtkWidget* child : children(page))
        if (std::find(before.begin(), before.end(), child) == before.end())
            shown_.push_back(GTK_WIDGET(g_object_ref(child)));
}

void PageDialogs::focusChanged(GObject*, GParamSpec*, gpointer data) { static_cast<PageDialogs*>(data)->release(); }

// The window's keyboard focus is watched while dialogs are held: its leaving the browser's fields lets them show.
void PageDialogs::watchFocus(bool watch) {
    GtkRoot* root = watch ? gtk_widget_get_root(GTK_WIDGET(view_)) : nullptr;
    if (root == watched_) return;
    if (watched_) {
        g_signal_handler_disconnect(watched_, focusHandler_);
        g_object_unref(watched_);
    }
    watched_ = root ? GTK_ROOT(g_object_ref(root)) : nullptr;
    focusHandler_ = root ? g_signal_connect(root, "notify::focus-widget", G_CALLBACK(focusChanged), this) : 0;
}

}  // namespace quiven
