#include "Pasteboard.h"

#include <gtk/gtk.h>

#include "platform/ui/Image.h"

namespace quiven {

namespace {
GdkClipboard* clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_clipboard(display) : nullptr;
}
}  // namespace

struct PasteboardSignals {
    static void changed(GdkClipboard* board, gpointer data) {
        auto* self = static_cast<Pasteboard*>(data);
        if (self->settingHere_ || gdk_clipboard_is_local(board)) return;
        gdk_clipboard_read_text_async(board, nullptr, +[](GObject* source, GAsyncResult* result, gpointer) {
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            if (text) {
                Pasteboard::generalPasteboard().string_ = text;
                Pasteboard::generalPasteboard().image_.reset();
                g_free(text);
            }
        }, nullptr);
    }
};

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard* board = new Pasteboard();
    return *board;
}

Pasteboard::Pasteboard() {
    if (GdkClipboard* board = clipboard()) g_signal_connect(board, "changed", G_CALLBACK(PasteboardSignals::changed), this);
}

void Pasteboard::setString(const std::string& text) {
    string_ = text;
    image_.reset();
    if (GdkClipboard* board = clipboard()) {
        settingHere_ = true;
        gdk_clipboard_set_text(board, text.c_str());
        settingHere_ = false;
    }
}

void Pasteboard::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    string_.clear();
    GdkClipboard* board = clipboard();
    if (!board || !image_ || !image_->paintable()) return;
    settingHere_ = true;
    gdk_clipboard_set_texture(board, GDK_TEXTURE(image_->paintable()));
    settingHere_ = false;
}

}  // namespace quiven
