/*
 * Builds and keeps the GTK widget of a bar item. The constructors only record a title, image,
 * system item or custom view; nothing is shown until `widget` is first called. From then on each
 * setter calls `rebuild`, which brings that one widget in line with the item's fields: a box for a
 * space, otherwise a button whose content is picked in the order icon image, drawn image, system
 * icon, title. A click reaches `tap` through a signal whose data is the item itself, and the
 * destructor disconnects that signal before it detaches and releases the widget.
 */
#include "BarButtonItem.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/foundation/LocalizedString.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace quiven {

namespace {

// Only these four system items get a standard title; every other item gets null here, so its title
// stays empty.
const char* systemTitle(BarButtonItem::SystemItem item) {
    using S = BarButtonItem::SystemItem;
    switch (item) {
        case S::Done: return "Done";
        case S::Cancel: return "Cancel";
        case S::Edit: return "Edit";
        case S::Save: return "Save";
        default: return nullptr;
    }
}

// Theme icon names for the system items shown as pictures; titled items and spaces get null, and
// `rebuild` then falls back to the title.
const char* systemIcon(BarButtonItem::SystemItem item) {
    using S = BarButtonItem::SystemItem;
    switch (item) {
        case S::Add: return "list-add-symbolic";
        case S::Compose: return "document-edit-symbolic";
        case S::Reply: return "mail-reply-sender-symbolic";
        case S::Action: return "document-send-symbolic";
        case S::Organize: return "folder-symbolic";
        case S::Bookmarks: return "user-bookmarks-symbolic";
        case S::Search: return "system-search-symbolic";
        case S::Refresh: return "view-refresh-symbolic";
        case S::Stop: return "process-stop-symbolic";
        case S::Camera: return "camera-photo-symbolic";
        case S::Trash: return "user-trash-symbolic";
        case S::Play: return "media-playback-start-symbolic";
        case S::Pause: return "media-playback-pause-symbolic";
        case S::Rewind: return "media-seek-backward-symbolic";
        case S::FastForward: return "media-seek-forward-symbolic";
        case S::Undo: return "edit-undo-symbolic";
        case S::Redo: return "edit-redo-symbolic";
        default: return nullptr;
    }
}

}  // namespace

BarButtonItem::BarButtonItem(const std::string& title, Style style, Action action)
    : title_(title), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<Image> image, Style style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

// The title is localized once here, so a later `setTitle` replaces it; only Done changes the
// default Bordered style.
BarButtonItem::BarButtonItem(SystemItem item, Action action) : system_(true), systemItem_(item), action_(std::move(action)) {
    if (const char* t = systemTitle(item)) title_ = LocalizedString(t);
    if (item == SystemItem::Done) style_ = Style::Done;
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

std::shared_ptr<BarButtonItem> BarButtonItem::editButton(TableView& table, std::function<void(bool editing)> changed) {
    // The table is captured by reference, so it must outlive the action. The new state is read
    // from the table before `changed` runs, and the title follows that state; the table itself
    // changes only through `changed`.
    auto toggle = [&table, changed = std::move(changed)](BarButtonItem& item) {
        bool editing = !table.isEditing();
        item.setTitle(editing ? LocalizedString("Done") : LocalizedString("Edit"));
        changed(editing);
    };
    return std::make_shared<BarButtonItem>(SystemItem::Edit, std::move(toggle));
}

BarButtonItem::~BarButtonItem() {
    // The "clicked" signal carries this item as its data, so it is disconnected first; a click
    // arriving later would otherwise call `tap` on a freed item.
    if (widget_) {
        g_signal_handlers_disconnect_by_data(widget_, this);
        // The widget is taken out of whatever bar holds it, and the item's own reference, taken in
        // `widget`, is dropped last.
        if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
            if (GTK_IS_BOX(parent))
                gtk_box_remove(GTK_BOX(parent), widget_);
            else
                gtk_widget_unparent(widget_);
        }
        g_object_unref(widget_);
    }
}

void BarButtonItem::setTitle(const std::string& title) {
    title_ = title;
    rebuild();
}

void BarButtonItem::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    rebuild();
}

void BarButtonItem::setStyle(Style style) {
    style_ = style;
    rebuild();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Enabling updates the widget directly instead of rebuilding it. `tap` checks the flag too, so
    // a disabled item also ignores calls made from code.
    if (widget_) gtk_widget_set_sensitive(widget_, enabled);
}

void BarButtonItem::setWidth(double width) {
    width_ = width;
    rebuild();
}

void BarButtonItem::tap() {
    // `weak_from_this` yields null for an item not owned by a shared_ptr, so only a shared item is
    // kept alive through its action.
    if (!enabled_ || !action_) return;
    auto keep = weak_from_this().lock();  // the action may release the item
    Action action = action_;  // the action may replace itself
    action(*this);
}

GtkWidget* BarButtonItem::widget() {
    // The widget is made once. A custom view lends its own widget, with an extra reference that
    // balances the destructor's unref.
    if (widget_) return widget_;
    if (customView_) {
        widget_ = customView_->widget();
        g_object_ref(widget_);
        return widget_;
    }
    if (isSpace()) {
        widget_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    } else {
        widget_ = gtk_button_new();
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK needs.
        g_signal_connect(widget_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<BarButtonItem*>(self)->tap(); }), this);
    }
    // Sinking the floating reference makes the item an owner, so the widget outlives being added
    // to a bar and removed from it.
    g_object_ref_sink(widget_);
    gtk_widget_set_valign(widget_, GTK_ALIGN_CENTER);
    rebuild();
    return widget_;
}

void BarButtonItem::rebuild() {
    // Before the widget exists there is nothing to update, because `widget` applies the state when
    // it builds it. A custom view keeps its own look.
    if (!widget_ || customView_) return;
    gtk_widget_set_sensitive(widget_, enabled_);
    if (isSpace()) {
        bool flexible = systemItem_ == SystemItem::FlexibleSpace;
        gtk_widget_set_hexpand(widget_, flexible);
        // A flexible space grows to fill the bar. A fixed space asks for `width_` rounded, so 10.6
        // gives 11.
        gtk_widget_set_size_request(widget_, flexible ? -1 : static_cast<int>(std::lround(width_)), -1);
        return;
    }
    GtkButton* button = GTK_BUTTON(widget_);
    const char* icon = system_ ? systemIcon(systemItem_) : nullptr;
    // An image wins over the system icon, which wins over the title. A theme-icon image is set by
    // name; a drawn image becomes the button's child, sized to the image's height.
    if (image_ && image_->isIcon())
        gtk_button_set_icon_name(button, image_->iconName().c_str());
    else if (image_) {
        GtkWidget* picture = gtk_image_new_from_paintable(image_->paintable());
        gtk_image_set_pixel_size(GTK_IMAGE(picture), static_cast<int>(image_->size().height));
        gtk_button_set_child(button, picture);
    }
    else if (icon)
        gtk_button_set_icon_name(button, icon);
    else
        gtk_button_set_label(button, title_.c_str());
    // The classes are removed as well as added, because a rebuild reuses the same widget and a
    // class set for an earlier style would stay.
    if (style_ == Style::Plain)
        gtk_widget_add_css_class(widget_, "flat");
    else
        gtk_widget_remove_css_class(widget_, "flat");
    if (style_ == Style::Done)
        gtk_widget_add_css_class(widget_, "suggested-action");
    else
        gtk_widget_remove_css_class(widget_, "suggested-action");
    // A width of 0 keeps the natural width; a positive width is a minimum request, rounded, so
    // 44.4 gives 44.
    if (width_ > 0) gtk_widget_set_size_request(widget_, static_cast<int>(std::lround(width_)), -1);
}

}  // namespace quiven
