#include "platform/web/EnginePrinting.h"

#include <optional>
#include <utility>
#include <vector>

namespace quiven {

namespace {

// One print dialog at a time: each runs a loop of its own until it is answered, and one over another (a page's
// while the browser's is up, another view's) stacked them.
bool printDialogUp = false;
// The view whose page the dialog up prints: the dialog goes with it.
WebKitWebView* printDialogView = nullptr;

void setPrintDialogUp(WebKitWebView* view) {
    printDialogUp = view != nullptr;
    printDialogView = view;
}

// A print dialog's window closed (the title bar's close, Alt+F4) would be destroyed under the engine, which destroys
// it itself once its loop ends and used it after it was gone: it is answered as its Cancel instead.
gboolean onPrintDialogCloseRequest(GtkWindow* dialog, gpointer) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return TRUE;
}

// The engine keeps its print dialog to itself: it is known among the windows by its type.
bool isPrintDialog(gpointer window) {
    const GType type = g_type_from_name("GtkPrintUnixDialog");
    return type && G_TYPE_CHECK_INSTANCE_TYPE(window, type);
}

void onToplevelsChanged(GListModel* windows, guint position, guint, guint added, gpointer) {
    for (guint i = position; i < position + added; ++i) {
        GObject* window = G_OBJECT(g_list_model_get_item(windows, i));
        if (isPrintDialog(window))
            g_signal_connect(window, "close-request", G_CALLBACK(onPrintDialogCloseRequest), nullptr);
        g_object_unref(window);
    }
}

void watchPrintDialogs() {
    static bool watching = false;
    if (std::exchange(watching, true)) return;
    g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(onToplevelsChanged), nullptr);
}

struct PrintDialogUp {
    explicit PrintDialogUp(WebKitWebView* view) { setPrintDialogUp(view); }
    ~PrintDialogUp() { setPrintDialogUp(nullptr); }
};

struct PrintCall {
    std::weak_ptr<int> alive;
    WebView::PrintCompletion completion;
    std::optional<Error> failure;
};

// "finished" follows "failed", so it alone ends the operation.
void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* call = static_cast<PrintCall*>(data);
    call->failure = Error{"PrintErrorDomain", error->code, error->message ? error->message : "", {}};
}

void onPrintFinished(WebKitPrintOperation* op, gpointer data) {
    std::unique_ptr<PrintCall> call(static_cast<PrintCall*>(data));
    g_signal_handlers_disconnect_by_data(op, data);
    if (!call->alive.expired() && call->completion) call->completion(!call->failure, call->failure);
    g_object_unref(op);
}

}  // namespace

void printPage(WebKitWebView* view, const PrintJob& job, WebView::PrintCompletion completion,
               std::weak_ptr<int> alive) {
    if (job.pdfFile.empty() && printDialogUp) {
        if (!alive.expired() && completion) completion(false, std::nullopt);
        return;
    }
    auto* op = webkit_print_operation_new(view);
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The engine names the queue's job after the page; our job name is what a printed file is called.
    if (!job.jobName.empty()) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, job.jobName.c_str());
    if (!job.pdfFile.empty()) {
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gchar* uri = g_filename_to_uri(job.pdfFile.c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
    }
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    auto* call = new PrintCall{std::move(alive), std::move(completion), {}};
    g_signal_connect(op, "failed", G_CALLBACK(onPrintFailed), call);
    g_signal_connect(op, "finished", G_CALLBACK(onPrintFinished), call);
    if (!job.pdfFile.empty()) {
        webkit_print_operation_print(op);
        return;
    }
    watchPrintDialogs();
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    WebKitPrintOperationResponse response;
    {
        PrintDialogUp up(view);
        response = webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    }
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
        // A cancelled dialog prints nothing and finishes nothing.
        g_signal_handlers_disconnect_by_data(op, call);
        std::unique_ptr<PrintCall> done(call);
        g_object_unref(op);
        if (!done->alive.expired() && done->completion) done->completion(false, std::nullopt);
    }
}

gboolean refusePagePrint(WebKitWebView* view, WebKitPrintOperation* operation) {
    if (printDialogUp) return TRUE;
    // The engine runs its dialog (in a loop of its own) once the request's handlers are done, and lets the operation
    // go when the dialog is answered or what it started has printed.
    watchPrintDialogs();
    setPrintDialogUp(view);
    g_object_weak_ref(G_OBJECT(operation), [](gpointer, GObject*) { setPrintDialogUp(nullptr); }, nullptr);
    return FALSE;
}

void putAwayPrintDialog(WebKitWebView* view) {
    if (!printDialogUp || printDialogView != view) return;
    printDialogView = nullptr;
    // It is the one print dialog among the windows. Answered as its Cancel does (closing it would destroy the window
    // the engine still holds), it ends once its loop runs again.
    std::vector<GtkWindow*> shown;
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(windows, i));
        if (isPrintDialog(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
            shown.push_back(window);
        else
            g_object_unref(window);
    }
    for (GtkWindow* window : shown) {
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        g_object_unref(window);
    }
}

}  // namespace quiven
