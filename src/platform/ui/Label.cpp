#include "Label.h"

#include "platform/ui/Styling.h"

namespace quiven {

Label::Label(Rect frame, const std::string& text) : View(frame), text_(text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    setContentWidget(label);
    setNumberOfLines(1);
}

void Label::setText(const std::string& text) {
    text_ = text;
    gtk_label_set_text(GTK_LABEL(contentWidget()), text.c_str());
}

void Label::setFont(Font font) {
    font_ = font;
    restyle();
}

void Label::setTextColor(std::optional<Color> color) {
    textColor_ = color;
    restyle();
}

void Label::restyle() { styling::applyToLabel(contentWidget(), font_, textColor_); }

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    gtk_label_set_xalign(GTK_LABEL(contentWidget()), styling::xalign(alignment));
    gtk_label_set_justify(GTK_LABEL(contentWidget()), alignment == TextAlignment::Left     ? GTK_JUSTIFY_LEFT
                                                      : alignment == TextAlignment::Center ? GTK_JUSTIFY_CENTER
                                                                                          : GTK_JUSTIFY_RIGHT);
}

void Label::setNumberOfLines(int lines) {
    lines_ = lines;
    GtkLabel* label = GTK_LABEL(contentWidget());
    gtk_label_set_wrap(label, lines != 1);
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_label_set_lines(label, lines > 0 ? lines : -1);
}

}  // namespace quiven
