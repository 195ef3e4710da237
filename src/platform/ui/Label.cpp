#include "Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

void Label::setShadowColor(std::optional<Color> color) {
    shadowColor_ = color;
    GtkWidget* label = contentWidget();
    auto* provider = static_cast<GtkCssProvider*>(shadowStyle_);
    if (!provider) {
        provider = gtk_css_provider_new();
        shadowStyle_ = provider;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_weak_ref(G_OBJECT(label), [](gpointer p, GObject*) { g_object_unref(p); }, provider);
    }
    char css[160] = "label { text-shadow: none; }";
    if (color)
        std::snprintf(css, sizeof css, "label { text-shadow: 0 -1px rgba(%d,%d,%d,%.3f); }",
                      static_cast<int>(color->red * 255), static_cast<int>(color->green * 255),
                      static_cast<int>(color->blue * 255), color->alpha);
    gtk_css_provider_load_from_data(provider, css, -1);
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
    // Any number of lines is no ellipsis: an ellipsized label without a limit stops at one line a paragraph.
    gtk_label_set_ellipsize(label, lines == 0 ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
    gtk_label_set_lines(label, lines > 0 ? lines : -1);
}

Size Label::sizeOfText(const std::string& text, Font font) {
    // A label's own layout measures exactly what a label shows.
    GtkWidget* label = g_object_ref_sink(gtk_label_new(text.c_str()));
    styling::applyToLabel(label, font, std::nullopt);
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(label);
    return {static_cast<double>(width), static_cast<double>(height)};
}

double Label::heightOfText(const std::string& text, Font font, double width) {
    // Measured as a view lays out a label of any number of lines (setNumberOfLines(0)).
    GtkWidget* label = g_object_ref_sink(gtk_label_new(text.c_str()));
    styling::applyToLabel(label, font, std::nullopt);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    int height = 0;
    gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, std::max(0, static_cast<int>(std::lround(width))), &height,
                       nullptr, nullptr, nullptr);
    g_object_unref(label);
    return height;
}

}  // namespace quiven
