#include "ProgressView.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace quiven {

ProgressView::ProgressView(Rect frame) : View(frame) {
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
    setContentWidget(bar);
}

void ProgressView::setProgress(double progress) {
    progress_ = std::clamp(progress, 0.0, 1.0);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(contentWidget()), progress_);
}

}  // namespace quiven
