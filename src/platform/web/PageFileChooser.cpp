#include "platform/web/PageFileChooser.h"

#include <string>
#include <utility>
#include <vector>

namespace quiven {

void PageFileChooser::run(WebKitWebView* view, WebKitFileChooserRequest* request) {
    if (dialog_) {
        webkit_file_chooser_request_cancel(request);
        return;
    }
    const bool many = webkit_file_chooser_request_get_select_multiple(request);
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    dialog_ = gtk_file_chooser_native_new(many ? "Select Files" : "Select File",
                                          GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
                                          GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    request_ = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
    auto* chooser = GTK_FILE_CHOOSER(dialog_);
    gtk_file_chooser_set_select_multiple(chooser, many);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request); selected && *selected) {
        GFile* file = g_file_new_for_path(selected[0]);
        gtk_file_chooser_set_file(chooser, file, nullptr);
        g_object_unref(file);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
    g_signal_connect(dialog_, "response", G_CALLBACK(onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void PageFileChooser::onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    static_cast<PageFileChooser*>(data)->end(response == GTK_RESPONSE_ACCEPT ? GTK_FILE_CHOOSER(dialog) : nullptr);
}

void PageFileChooser::end(GtkFileChooser* chosen) {
    GtkFileChooserNative* dialog = std::exchange(dialog_, nullptr);
    WebKitFileChooserRequest* request = std::exchange(request_, nullptr);
    if (!dialog) return;
    g_signal_handlers_disconnect_by_data(dialog, this);
    std::vector<std::string> paths;
    if (chosen) {
        GListModel* files = gtk_file_chooser_get_files(chosen);
        for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
            auto* file = G_FILE(g_list_model_get_item(files, i));
            if (char* path = g_file_get_path(file)) {
                paths.emplace_back(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        g_object_unref(files);
    }
    // Put away from here, a chooser up tells nothing: its request is answered here.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    if (paths.empty()) {
        webkit_file_chooser_request_cancel(request);
    } else {
        std::vector<const gchar*> list;
        for (const auto& path : paths) list.push_back(path.c_str());
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(request, list.data());
    }
    g_object_unref(request);
}

}  // namespace quiven
