/*
 * Guesses the file's content type from its path, lists the desktop applications registered for
 * that type, and offers their names in an action sheet that reports back to this object. A picked
 * row is used as an index into a fresh application list. The object holds a reference to itself
 * from presenting until the sheet is dismissed.
 */
#include "DocumentInteraction.h"

#include <gio/gio.h>

#include "platform/foundation/Log.h"

namespace quiven {

DocumentInteraction::DocumentInteraction(std::string path) : path_(std::move(path)) {}

DocumentInteraction::~DocumentInteraction() {
    // The sheet can outlive this object through menu(), so it stops calling back here.
    if (sheet_) sheet_->setDelegate(nullptr);
}

std::vector<void*> DocumentInteraction::applications() const {
    std::vector<void*> out;
    gboolean uncertain = false;
    // No data is passed, so the guess rests on the file name alone.
    char* type = g_content_type_guess(path_.c_str(), nullptr, 0, &uncertain);
    GList* apps = type ? g_app_info_get_all_for_type(type) : nullptr;
    g_free(type);
    for (GList* l = apps; l; l = l->next) out.push_back(l->data);  // the list's references pass to the vector
    g_list_free(apps);
    return out;
}

std::vector<std::string> DocumentInteraction::applicationNames() const {
    std::vector<std::string> names;
    for (void* app : applications()) {
        names.push_back(g_app_info_get_name(G_APP_INFO(app)));
        // Each reference that applications() handed over is dropped right after its name is read.
        g_object_unref(app);
    }
    return names;
}

bool DocumentInteraction::presentOpenInMenuFromRect(Rect rect, View* view, bool animated) {
    auto names = applicationNames();
    if (names.empty()) return false;
    sheet_ = std::make_shared<ActionSheet>("Open in", this, "Cancel", "", names);
    sheet_->setCancelButtonIndex(sheet_->numberOfButtons() - 1);
    keepAlive_ = shared_from_this();
    sheet_->showFromRect(rect, view, animated);
    return true;
}

bool DocumentInteraction::openWithApplicationAtIndex(std::size_t index) {
    auto apps = applications();
    bool ok = false;
    if (index < apps.size()) {
        GFile* file = g_file_new_for_path(path_.c_str());
        GList files{file, nullptr, nullptr};
        GError* error = nullptr;
        ok = g_app_info_launch(G_APP_INFO(apps[index]), &files, nullptr, &error);
        if (!ok) {
            Logf("Could not open the file: %s", error ? error->message : "");
            g_clear_error(&error);
        }
        g_object_unref(file);
    }
    for (void* app : apps) g_object_unref(app);
    return ok;
}

void DocumentInteraction::clickedButtonAtIndex(ActionSheet& sheet, long index) {
    // Negative indices and the cancel row open nothing; other rows are passed straight on as
    // indices into the application list.
    if (index >= 0 && index != sheet.cancelButtonIndex()) openWithApplicationAtIndex(static_cast<std::size_t>(index));
}

void DocumentInteraction::didDismissWithButtonIndex(ActionSheet&, long) {
    // Moving the self reference into a local releases it on return, which may destroy this object
    // as the last step.
    auto self = std::move(keepAlive_);
}

}  // namespace quiven
