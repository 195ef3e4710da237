#include "SegmentedControl.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace quiven {

struct SegmentedSignals {
    static void toggled(GtkToggleButton* button, gpointer data) {
        auto* self = static_cast<SegmentedControl*>(data);
        if (self->settingInCode_ || !gtk_toggle_button_get_active(button)) return;
        long index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "quiven-segment"));
        self->tapSegment(index);
    }
};

SegmentedControl::SegmentedControl(const std::vector<std::string>& items, Rect frame) : Control(frame), titles_(items) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
    setContentWidget(box);
    rebuild();
}

SegmentedControl::~SegmentedControl() {
    for (GtkWidget* c = gtk_widget_get_first_child(contentWidget()); c; c = gtk_widget_get_next_sibling(c))
        g_signal_handlers_disconnect_by_data(c, this);
}

std::string SegmentedControl::titleForSegmentAtIndex(long index) const {
    return index >= 0 && index < numberOfSegments() ? titles_[static_cast<std::size_t>(index)] : std::string();
}

void SegmentedControl::setTitleForSegmentAtIndex(const std::string& title, long index) {
    if (index < 0 || index >= numberOfSegments()) return;
    titles_[static_cast<std::size_t>(index)] = title;
    rebuild();
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, long index) {
    index = std::clamp(index, 0L, numberOfSegments());
    titles_.insert(titles_.begin() + index, title);
    if (selected_ >= index) ++selected_;
    rebuild();
}

void SegmentedControl::removeSegmentAtIndex(long index) {
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
    if (selected_ == index)
        selected_ = kNoSegment;
    else if (selected_ > index)
        --selected_;
    rebuild();
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    selected_ = kNoSegment;
    rebuild();
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
    showSelection();
}

void SegmentedControl::tapSegment(long index) {
    if (!isEnabled() || index < 0 || index >= numberOfSegments()) return;
    selected_ = index;
    sendActionsForControlEvents(ValueChanged);
    if (momentary_) selected_ = kNoSegment;
    showSelection();
}

void SegmentedControl::rebuild() {
    GtkWidget* box = contentWidget();
    while (GtkWidget* c = gtk_widget_get_first_child(box)) {
        g_signal_handlers_disconnect_by_data(c, this);
        gtk_box_remove(GTK_BOX(box), c);
    }
    GtkToggleButton* group = nullptr;
    for (long i = 0; i < numberOfSegments(); ++i) {
        GtkWidget* button = gtk_toggle_button_new_with_label(titles_[static_cast<std::size_t>(i)].c_str());
        g_object_set_data(G_OBJECT(button), "quiven-segment", GINT_TO_POINTER(static_cast<int>(i)));
        if (group) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), group);
        else group = GTK_TOGGLE_BUTTON(button);
        g_signal_connect(button, "toggled", G_CALLBACK(SegmentedSignals::toggled), this);
        gtk_box_append(GTK_BOX(box), button);
    }
    showSelection();
}

void SegmentedControl::showSelection() {
    settingInCode_ = true;
    long i = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(contentWidget()); c; c = gtk_widget_get_next_sibling(c), ++i)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), i == selected_);
    settingInCode_ = false;
}

}  // namespace quiven
