#pragma once
// An image: pixels decoded from a file or from data, or a named icon of the desktop's icon theme.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

typedef struct _GdkPaintable GdkPaintable;
typedef struct _GdkTexture GdkTexture;

namespace quiven {

class Image {
public:
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A resource image ("cancel.png" in the resources folder); else an icon of the theme with that name; else null.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // An icon of the theme (not checked: the theme shows its "missing" icon for an unknown name).
    static std::shared_ptr<Image> iconNamed(const std::string& iconName, double pointSize = 16);
    // Decoded PNG, JPEG, GIF ...; null when the bytes are not an image.
    static std::shared_ptr<Image> imageWithData(const Data& data);
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& file);
    // Pixels the toolkit already has (a snapshot); the image takes its own reference.
    static std::shared_ptr<Image> imageWithTexture(GdkTexture* texture);

    Size size() const { return size_; }
    bool isIcon() const { return !iconName_.empty(); }
    const std::string& iconName() const { return iconName_; }
    // PNG bytes of the pixels (empty for an icon).
    Data pngData() const;
    bool writePNGToFile(const std::filesystem::path& file) const;

    // The pixels for GTK (null for an icon).
    GdkPaintable* paintable() const;

private:
    Image() = default;
    void* texture_ = nullptr;  // GdkTexture
    std::string iconName_;
    Size size_;
};

}  // namespace quiven
