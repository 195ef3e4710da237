#include "Button.h"

#include "platform/ui/Image.h"
#include "platform/ui/Styling.h"

namespace quiven {

namespace {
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
    if (type != Type::RoundedRect) gtk_widget_add_css_class(button, "flat");
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<Button*>(self)->tap(); }), this);
    setContentWidget(button);
    rebuild();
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
    image_ = std::move(image);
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
    Control::setSelected(selected);
    rebuild();
}

void Button::rebuild() {
    GtkWidget* button = contentWidget();
    const std::string& text = isSelected() && !selectedTitle_.empty() ? selectedTitle_ : title_;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    if (image_) {
        GtkWidget* picture = image_->isIcon() ? gtk_image_new_from_icon_name(image_->iconName().c_str())
                                              : gtk_image_new_from_paintable(image_->paintable());
        gtk_image_set_pixel_size(GTK_IMAGE(picture), static_cast<int>(image_->size().height));
        gtk_box_append(GTK_BOX(box), picture);
    } else if (const char* icon = iconFor(type_)) {
        gtk_box_append(GTK_BOX(box), gtk_image_new_from_icon_name(icon));
    }
    if (!text.empty()) {
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        styling::applyToLabel(label, font_, titleColor_);
        gtk_box_append(GTK_BOX(box), label);
    }
    gtk_button_set_child(GTK_BUTTON(button), box);
}

}  // namespace quiven
