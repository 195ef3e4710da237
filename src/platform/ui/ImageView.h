#pragma once
// Shows an image stretched over its bounds (an icon keeps its size, centred).

#include <memory>

#include "platform/ui/View.h"

namespace quiven {

class Image;

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {}, std::shared_ptr<Image> image = nullptr);
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);

private:
    std::shared_ptr<Image> image_;
};

}  // namespace quiven
