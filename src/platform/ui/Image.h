#pragma once
// An image: pixels decoded from a file or from data, or a named icon of the desktop's icon theme.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

typedef struct _GdkPaintable GdkPaintable;
typedef struct _GdkTexture GdkTexture;

namespace quiven {

class Image : public std::enable_shared_from_this<Image> {
public:
    // How the stored pixels are turned to be shown upright (the platform's numbers).
    enum Orientation : int {
        Up = 0, Down = 1, Left = 2, Right = 3, UpMirrored = 4, DownMirrored = 5, LeftMirrored = 6, RightMirrored = 7,
    };
    // How a picture fits a box when resized.
    enum ContentMode : int { AspectFit = 1, AspectFill = 2 };
    // Sampling when scaling (the platform's numbers).
    enum InterpolationQuality : int { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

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

    // Pixels made by a function of their position (colours not premultiplied); without alpha every pixel is opaque.
    static std::shared_ptr<Image> imageWithPixels(int width, int height, const std::function<Color(int x, int y)>& pixel,
                                                  bool hasAlpha);
    // The same pixels, shown with another orientation.
    std::shared_ptr<Image> imageWithOrientation(Orientation orientation) const;

    // The size shown, in points (width and height swap for the orientations that turn by a quarter).
    Size size() const { return size_; }
    Orientation imageOrientation() const { return orientation_; }
    // The stored pixels, before orientation.
    int pixelWidth() const;
    int pixelHeight() const;
    // A stored pixel (not premultiplied); clear outside the image and for an icon.
    Color pixelAt(int x, int y) const;

    // Whether the pixels carry an alpha channel.
    bool hasAlpha() const { return alpha_; }
    // This image when it has alpha; else a copy with an (opaque) alpha channel.
    std::shared_ptr<Image> imageWithAlpha() const;
    // A copy with a transparent border of `border` pixels around it (the image gains alpha first).
    std::shared_ptr<Image> transparentBorderImage(unsigned border) const;
    // The stored pixels inside the rectangle (clipped to the image); null when nothing is left.
    std::shared_ptr<Image> croppedImage(Rect rect) const;
    // Scaled to fit or to fill the bounds, keeping the aspect ratio. Throws std::invalid_argument
    // ("Unsupported content mode: N") for any other mode.
    std::shared_ptr<Image> resizedImageWithContentMode(int contentMode, Size bounds, InterpolationQuality quality) const;
    // Drawn upright at the size (whole pixels, rounded up).
    std::shared_ptr<Image> resizedImage(Size newSize, InterpolationQuality quality) const;
    // A square of `edge` pixels filled by the image, centred, with an optional transparent border and round corners.
    std::shared_ptr<Image> thumbnailImage(int edge, unsigned border, unsigned cornerRadius,
                                          InterpolationQuality quality) const;
    // Clipped to a rectangle inset by `borderSize` with corners of radius `cornerSize` (0: square corners).
    std::shared_ptr<Image> roundedCornerImage(int cornerSize, int borderSize) const;

    // The same picture: the same image, or the same theme icon at the same size (both null too).
    static bool samePicture(const std::shared_ptr<Image>& a, const std::shared_ptr<Image>& b) {
        return a == b ||
               (a && b && a->isIcon() && b->isIcon() && a->iconName() == b->iconName() && a->size() == b->size());
    }

    bool isIcon() const { return !iconName_.empty(); }
    const std::string& iconName() const { return iconName_; }
    // PNG bytes of the pixels (empty for an icon).
    Data pngData() const;
    bool writePNGToFile(const std::filesystem::path& file) const;
    // JPEG bytes of the pixels at a quality from 0 to 1 (empty for an icon or on failure); alpha is dropped.
    Data jpegData(double quality) const;

    // The pixels for GTK (null for an icon).
    GdkPaintable* paintable() const;

private:
    Image() = default;
    static std::shared_ptr<Image> fromSurface(void* surface, bool hasAlpha);  // cairo_surface_t, taken over
    void* surface() const;  // a new cairo_surface_t of the stored pixels

    void* texture_ = nullptr;  // GdkTexture
    std::string iconName_;
    Size size_;
    bool alpha_ = true;
    Orientation orientation_ = Up;
};

}  // namespace quiven
