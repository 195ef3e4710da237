#pragma once
// Internal to the ui layer: turns fonts and colours into GTK text attributes.

#include <gtk/gtk.h>

#include <optional>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace quiven::styling {

// Attributes for a label with the font and colour (a new list; the caller hands it to the widget and unrefs it).
inline PangoAttrList* attributes(const Font& font, const std::optional<Color>& color) {
    PangoAttrList* list = pango_attr_list_new();
    if (font.pointSize > 0) pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(font.pointSize * PANGO_SCALE)));
    if (font.bold) pango_attr_list_insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    if (color) {
        auto c16 = [](double v) { return static_cast<guint16>(v * 65535.0 + 0.5); };
        pango_attr_list_insert(list, pango_attr_foreground_new(c16(color->red), c16(color->green), c16(color->blue)));
        if (color->alpha < 1) pango_attr_list_insert(list, pango_attr_foreground_alpha_new(c16(color->alpha)));
    }
    return list;
}

inline void applyToLabel(GtkWidget* label, const Font& font, const std::optional<Color>& color) {
    PangoAttrList* list = attributes(font, color);
    gtk_label_set_attributes(GTK_LABEL(label), list);
    pango_attr_list_unref(list);
}

inline float xalign(TextAlignment a) { return a == TextAlignment::Left ? 0.0f : a == TextAlignment::Center ? 0.5f : 1.0f; }

}  // namespace quiven::styling
