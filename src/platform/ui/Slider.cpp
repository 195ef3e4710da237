#include "Slider.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace quiven {

struct SliderSignals {
    static void valueChanged(GtkRange* range, gpointer data) {
        auto* self = static_cast<Slider*>(data);
        if (self->settingInCode_) return;
        self->value_ = gtk_range_get_value(range);
        self->sendActionsForControlEvents(Control::ValueChanged);
    }
};

Slider::Slider(Rect frame) : Control(frame) {
    GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.01);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    g_signal_connect(scale, "value-changed", G_CALLBACK(SliderSignals::valueChanged), this);
    setContentWidget(scale);
}

void Slider::setValue(double value, bool) {
    value_ = std::clamp(value, minimum_, maximum_);
    settingInCode_ = true;
    gtk_range_set_value(GTK_RANGE(contentWidget()), value_);
    settingInCode_ = false;
}

void Slider::setMinimumValue(double v) {
    minimum_ = v;
    updateRange();
}

void Slider::setMaximumValue(double v) {
    maximum_ = v;
    updateRange();
}

void Slider::updateRange() {
    settingInCode_ = true;
    gtk_range_set_range(GTK_RANGE(contentWidget()), minimum_, std::max(minimum_, maximum_));
    settingInCode_ = false;
    setValue(value_);
}

void Slider::slideTo(double value) {
    if (!isEnabled()) return;
    gtk_range_set_value(GTK_RANGE(contentWidget()), std::clamp(value, minimum_, maximum_));
}

}  // namespace quiven
