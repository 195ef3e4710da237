/*
 * Makes a push button as a Control whose content widget is a GtkButton. `rebuild` replaces the
 * button's whole content whenever the title, selected title, images, colour, font or selection
 * changes. The type decides the default icon and whether the button keeps its frame. A custom
 * button showing only a picture or only a title drops the text-button padding through a style
 * class. Clicks go to `tap`; a long-press gesture, added when the first long-press action is set,
 * claims the press so that no click follows it.
 */
#include "Button.h"

#include <utility>

#include "platform/ui/Image.h"
#include "platform/ui/Styling.h"

namespace quiven {

namespace {
// A custom button showing only a picture shows it as drawn, without the padding of a text button.
void installStyle() {
    // Called from each rebuild. The rules hide the pressed picture until the button is active, and
    // then hide the unpressed one.
    styling::installDisplayStyle(
        "button.quiven-picture { padding: 0; min-width: 0; min-height: 0; }\n"
        "button .quiven-pressed, button:active .quiven-unpressed { opacity: 0; }\n"
        "button:active .quiven-pressed { opacity: 1; }\n");
}

// Standard icons of the typed buttons. Both info types share one icon, and other types such as
// RoundedRect and Custom get null.
const char* iconFor(Button::Type type) {
    switch (type) {
        case Button::Type::DetailDisclosure: return "go-next-symbolic";
        case Button::Type::InfoLight:
        case Button::Type::InfoDark: return "dialog-information-symbolic";
        case Button::Type::ContactAdd: return "list-add-symbolic";
        default: return nullptr;
    }
}
}  // namespace

Button::Button(Type type, Rect frame) : Control(frame), type_(type) {
    GtkWidget* button = gtk_button_new();
    // Every type except RoundedRect is drawn flat, without a button frame.
    if (type != Type::RoundedRect) gtk_widget_add_css_class(button, "flat");
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<Button*>(self)->tap(); }), this);
    setContentWidget(button);
    rebuild();
}

void Button::setLongPressAction(std::function<void(Button&)> action) {
    longPress_ = std::move(action);
    // The gesture is attached only once. Clearing the action later leaves it attached, and its
    // handler then does nothing.
    if (longPressWatched_ || !longPress_) return;
    longPressWatched_ = true;
    // Ahead of the button's own click: once the hold is recognised the press is ours, so its release clicks nothing.
    GtkGesture* hold = gtk_gesture_long_press_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(hold), GTK_PHASE_CAPTURE);
    g_signal_connect(hold, "pressed", G_CALLBACK(+[](GtkGestureLongPress* gesture, double, double, gpointer self) {
        auto* button = static_cast<Button*>(self);
        // For a disabled button or a cleared action the press stays unclaimed, so its release
        // clicks as usual.
        if (!button->longPress_ || !button->isEnabled()) return;
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        button->longPress();
    }), this);
    gtk_widget_add_controller(contentWidget(), GTK_EVENT_CONTROLLER(hold));
}

void Button::longPress() {
    // Can also be called directly; the same checks as in the gesture handler apply.
    if (!longPress_ || !isEnabled()) return;
    auto action = longPress_;  // the action may replace itself
    action(*this);
}

void Button::setTitle(const std::string& title) {
    title_ = title;
    rebuild();
}

void Button::setSelectedTitle(const std::string& title) {
    selectedTitle_ = title;
    rebuild();
}

void Button::setImage(std::shared_ptr<Image> image) {
    // The picture shown already builds nothing anew: a tab switch sets the bar's and the strip's pictures again, and
    // each build lays the window out again.
    if (Image::samePicture(image, image_)) return;
    image_ = std::move(image);
    rebuild();
}

void Button::setPressedImage(std::shared_ptr<Image> image) {
    // As in `setImage`, the same picture set again causes no rebuild.
    if (Image::samePicture(image, pressedImage_)) return;
    pressedImage_ = std::move(image);
    rebuild();
}

void Button::setTitleColor(std::optional<Color> color) {
    titleColor_ = color;
    rebuild();
}

void Button::setFont(Font font) {
    font_ = font;
    rebuild();
}

void Button::setSelected(bool selected) {
    // Control keeps the selection state; the rebuild switches to the selected title when one is
    // set.
    Control::setSelected(selected);
    rebuild();
}

void Button::rebuild() {
    GtkWidget* button = contentWidget();
    // The selected title shows only while the button is selected and that title is not empty;
    // otherwise the normal title shows.
    const std::string& text = isSelected() && !selectedTitle_.empty() ? selectedTitle_ : title_;
    // A fresh box replaces the whole content each time, so no icon or label from an earlier build
    // remains.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    // Padding is dropped only for Custom buttons with a drawn picture and no text, or with text
    // and no image. An icon image keeps the padding.
    bool pictureOnly = image_ && !image_->isIcon() && text.empty() && type_ == Type::Custom;
    bool titleOnly = !image_ && !text.empty() && type_ == Type::Custom;
    installStyle();
    if (pictureOnly || titleOnly)
        gtk_widget_add_css_class(button, "quiven-picture");
    else
        gtk_widget_remove_css_class(button, "quiven-picture");
    if (image_ && image_->isIcon()) {
        GtkWidget* icon = gtk_image_new_from_icon_name(image_->iconName().c_str());
        gtk_image_set_pixel_size(GTK_IMAGE(icon), static_cast<int>(image_->size().height));
        gtk_box_append(GTK_BOX(box), icon);
    } else if (image_) {
        // A drawn picture keeps its own size and shape (an icon is square).
        auto pictureOf = [](const Image& image) {
            GtkWidget* picture = gtk_picture_new_for_paintable(image.paintable());
            gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
            // The request is the image's size truncated to whole units. Shrinking lets a tight
            // layout squeeze the picture below that size.
            gtk_widget_set_size_request(picture, static_cast<int>(image.size().width),
                                        static_cast<int>(image.size().height));
            return picture;
        };
        GtkWidget* picture = pictureOf(*image_);
        // A pressed image that is an icon is ignored; only a drawn one is stacked over the normal
        // picture.
        if (pressedImage_ && !pressedImage_->isIcon()) {
            // Both pictures in one place; the style shows one of them by the button's state.
            GtkWidget* stack = gtk_overlay_new();
            gtk_widget_add_css_class(picture, "quiven-unpressed");
            gtk_overlay_set_child(GTK_OVERLAY(stack), picture);
            GtkWidget* pressed = pictureOf(*pressedImage_);
            gtk_widget_add_css_class(pressed, "quiven-pressed");
            gtk_overlay_add_overlay(GTK_OVERLAY(stack), pressed);
            picture = stack;
        }
        gtk_box_append(GTK_BOX(box), picture);
    } else if (const char* icon = iconFor(type_)) {
        gtk_box_append(GTK_BOX(box), gtk_image_new_from_icon_name(icon));
    }
    if (!text.empty()) {
        GtkWidget* label = gtk_label_new(text.c_str());
        // Long titles end in an ellipsis instead of widening the button.
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        styling::applyToLabel(label, font_, titleColor_);
        gtk_box_append(GTK_BOX(box), label);
    }
    gtk_button_set_child(GTK_BUTTON(button), box);
}

}  // namespace quiven
