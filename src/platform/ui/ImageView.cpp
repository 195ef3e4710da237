#include "ImageView.h"

#include <gtk/gtk.h>

#include "platform/ui/Image.h"

namespace quiven {

ImageView::ImageView(Rect frame, std::shared_ptr<Image> image) : View(frame) { setImage(std::move(image)); }

void ImageView::setImage(std::shared_ptr<Image> image) {
    // The picture shown already: nothing is built anew (a new widget lays the window out again).
    if (contentWidget() && Image::samePicture(image, image_)) return;
    image_ = std::move(image);
    GtkWidget* widget;
    if (!image_) {
        widget = gtk_picture_new();
    } else if (image_->isIcon()) {
        widget = gtk_image_new_from_icon_name(image_->iconName().c_str());
        gtk_image_set_pixel_size(GTK_IMAGE(widget), static_cast<int>(image_->size().height));
    } else {
        widget = gtk_picture_new_for_paintable(image_->paintable());
        gtk_picture_set_content_fit(GTK_PICTURE(widget), GTK_CONTENT_FIT_FILL);
    }
    if (GTK_IS_PICTURE(widget)) gtk_picture_set_can_shrink(GTK_PICTURE(widget), TRUE);
    setContentWidget(widget);
}

}  // namespace quiven
