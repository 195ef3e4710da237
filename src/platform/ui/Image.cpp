/*
 * Wraps a GdkTexture, or for theme icons only an icon name, with a point size, an alpha flag and
 * an orientation. Pictures come from resource files through a decode cache keyed by path, write
 * time and size, from the icon theme, from encoded bytes or from cairo surfaces, and each decoder
 * tries GdkPixbuf first and GDK's own loader second. Pixel operations download the texture into a
 * fresh ARGB32 cairo surface, draw into another surface and wrap that through fromSurface, so an
 * existing Image's pixels are never changed. PNG output goes through GDK, JPEG through GdkPixbuf.
 */
#include "Image.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/foundation/Paths.h"

namespace quiven {

Image::~Image() {
    // Icon images hold no texture; any texture held here is one owned reference, from a decoder or
    // from g_object_ref.
    if (texture_) g_object_unref(texture_);
}

namespace {

// Toolbar pictures the browser names by file come from the icon theme instead: their tone variants ("_grey",
// "_white", "_disabled") all map to one symbolic icon, which the theme colours itself.
const char* themeIconFor(const std::string& name) {
    static const std::pair<const char*, const char*> kByPrefix[] = {
        {"l_", "go-previous-symbolic"},
        {"r_", "go-next-symbolic"},
        {"bookmark", "user-bookmarks-symbolic"},
        {"bookmrk", "user-bookmarks-symbolic"},
        {"plus", "list-add-symbolic"},
        {"settings", "emblem-system-symbolic"},
        {"home", "go-home-symbolic"},
        {"download", "folder-download-symbolic"},
        {"fullscreen", "view-fullscreen-symbolic"},
        {"safari_stop", "process-stop-symbolic"},
        {"safari_reload", "view-refresh-symbolic"},
        {"cancel", "window-close-symbolic"},
    };
    for (const auto& [prefix, icon] : kByPrefix)
        if (name.rfind(prefix, 0) == 0) return icon;
    return nullptr;
}

// A resource picture is decoded once while its file stays the same: a tab switch restyles the strip and the bar with
// the same few pictures, and decoding them from their files each time held the switch back. Images never change
// after they are made, so one may be shared.
std::shared_ptr<Image> resourceImage(const std::filesystem::path& file) {
    struct Decoded {
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
        std::shared_ptr<Image> image;
    };
    static std::mutex mutex;
    // Never destroyed: textures are not let go while the process ends.
    static auto* decoded = new std::map<std::string, Decoded>();
    std::error_code ec;
    // Write time and byte size together mark a version of the file; a file changed in either is
    // decoded again.
    const auto written = std::filesystem::last_write_time(file, ec);
    // file_size runs only if the time lookup succeeded; otherwise size stays 0 and ec keeps the
    // first error.
    const auto size = ec ? 0 : std::filesystem::file_size(file, ec);
    // A file that cannot be examined is decoded without the cache; a failed decode still yields
    // null.
    if (ec) return Image::imageWithContentsOfFile(file);
    {
        std::lock_guard lock(mutex);
        auto it = decoded->find(file.string());
        // A hit needs both stamps to match; the lock is released before decoding so other callers
        // are not held through the slow path.
        if (it != decoded->end() && it->second.written == written && it->second.size == size) return it->second.image;
    }
    // Two callers missing at once may both decode; the later store replaces the earlier entry.
    auto image = Image::imageWithContentsOfFile(file);
    // Failed decodes are not stored, so a bad file is decoded again on every call.
    if (image) {
        std::lock_guard lock(mutex);
        (*decoded)[file.string()] = {written, size, image};
    }
    return image;
}

}  // namespace

// Lookup order: a regular resource file, then a theme icon with exactly this name, then the prefix
// table; null when all three miss.
std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    std::error_code ec;
    auto file = Paths::resource(name);
    if (std::filesystem::is_regular_file(file, ec))
        if (auto image = resourceImage(file)) return image;
    GdkDisplay* display = gdk_display_get_default();
    // With no default display the theme lookup is skipped, leaving only the prefix table.
    if (display && gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), name.c_str())) return iconNamed(name);
    if (const char* icon = themeIconFor(name)) return iconNamed(icon);
    return nullptr;
}

// Only the name and a square size are stored; with no texture, pixelWidth and pixelHeight report 0
// and the pixel methods return null or clear.
std::shared_ptr<Image> Image::iconNamed(const std::string& iconName, double pointSize) {
    std::shared_ptr<Image> image(new Image());
    image->iconName_ = iconName;
    image->size_ = {pointSize, pointSize};
    return image;
}

namespace {

// Decodes through GdkPixbuf, which tells whether the picture has an alpha channel; null when it cannot.
GdkTexture* decodeWithPixbuf(GdkPixbuf* pixbuf, bool& alpha) {
    // A failed decode passes through as null and leaves alpha untouched.
    if (!pixbuf) return nullptr;
    alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
    return texture;
}

GdkPixbuf* pixbufFromData(const Data& data) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    // Close finishes decoding, so both write and close must succeed before the pixbuf is read.
    if (gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns its pixbuf, so an extra reference keeps it alive past the loader's
        // release below.
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        // A failed write still gets close so the loader finishes before it is released.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

std::shared_ptr<Image> Image::imageWithData(const Data& data) {
    if (data.empty()) return nullptr;
    // alpha starts true, so a picture decoded by GDK's fallback, which reports no alpha here,
    // counts as possibly transparent.
    bool alpha = true;
    GdkTexture* texture = decodeWithPixbuf(pixbufFromData(data), alpha);
    // Formats GdkPixbuf cannot read get a second try through GDK's own loader.
    if (!texture) {
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        texture = gdk_texture_new_from_bytes(bytes, nullptr);
        g_bytes_unref(bytes);
    }
    if (!texture) return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->texture_ = texture;
    image->alpha_ = alpha;
    // The point size equals the pixel size, one point per pixel.
    image->size_ = {static_cast<double>(gdk_texture_get_width(texture)), static_cast<double>(gdk_texture_get_height(texture))};
    return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& file) {
    bool alpha = true;
    // The error argument is null, so failures show only as a null texture.
    GdkTexture* texture = decodeWithPixbuf(gdk_pixbuf_new_from_file(file.c_str(), nullptr), alpha);
    if (!texture) {
        GFile* f = g_file_new_for_path(file.c_str());
        texture = gdk_texture_new_from_file(f, nullptr);
        g_object_unref(f);
    }
    if (!texture) return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->texture_ = texture;
    image->alpha_ = alpha;
    image->size_ = {static_cast<double>(gdk_texture_get_width(texture)), static_cast<double>(gdk_texture_get_height(texture))};
    return image;
}

std::shared_ptr<Image> Image::imageWithTexture(GdkTexture* texture) {
    if (!texture) return nullptr;
    std::shared_ptr<Image> image(new Image());
    // The caller keeps its own reference; the Image takes a separate one.
    image->texture_ = g_object_ref(texture);
    image->size_ = {static_cast<double>(gdk_texture_get_width(texture)), static_cast<double>(gdk_texture_get_height(texture))};
    return image;
}

bool Image::writePNGToFile(const std::filesystem::path& file) const {
    // False for an icon image, which has no texture, or when writing fails.
    return texture_ && gdk_texture_save_to_png(GDK_TEXTURE(texture_), file.c_str());
}

Data Image::pngData() const {
    if (!texture_) return {};
    GBytes* bytes = gdk_texture_save_to_png_bytes(GDK_TEXTURE(texture_));
    gsize length = 0;
    auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &length));
    Data out(p, p + length);
    g_bytes_unref(bytes);
    return out;
}

Data Image::jpegData(double quality) const {
    if (!texture_) return {};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_texture(GDK_TEXTURE(texture_));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!pixbuf) return {};
    if (gdk_pixbuf_get_has_alpha(pixbuf)) {
        // The JPEG writer takes three channels only.
        GdkPixbuf* opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, gdk_pixbuf_get_width(pixbuf),
                                           gdk_pixbuf_get_height(pixbuf));
        if (opaque) {
            // 0xffffffff fills opaque white, and compositing the source at full opacity over it
            // leaves transparent areas white rather than black.
            gdk_pixbuf_fill(opaque, 0xffffffff);
            gdk_pixbuf_composite(pixbuf, opaque, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), 0, 0,
                                 1, 1, GDK_INTERP_NEAREST, 255);
        }
        g_object_unref(pixbuf);
        // If the opaque copy could not be made, the source is already released and empty Data is
        // returned.
        pixbuf = opaque;
        if (!pixbuf) return {};
    }
    // Quality is clamped to 0..1 and rounded to a percentage; e.g. 0.856 gives 85.6 + 0.5 = 86.1,
    // truncated to "86".
    const std::string q = std::to_string(static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100 + 0.5));
    gchar* buffer = nullptr;
    gsize length = 0;
    Data out;
    // Data is copied out only when encoding succeeds; g_free of a null buffer does nothing.
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "jpeg", nullptr, "quality", q.c_str(), nullptr))
        out.assign(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Pixel work. Pixels are handled as cairo ARGB32 surfaces (premultiplied, the layout GDK's default memory format
// shares); an image without alpha keeps every pixel opaque and says so through `alpha_`.

namespace {

cairo_surface_t* asSurface(void* p) { return static_cast<cairo_surface_t*>(p); }

// Any value other than None, Low and High gets CAIRO_FILTER_GOOD.
cairo_filter_t filterFor(Image::InterpolationQuality quality) {
    switch (quality) {
        case Image::None: return CAIRO_FILTER_NEAREST;
        case Image::Low: return CAIRO_FILTER_FAST;
        case Image::High: return CAIRO_FILTER_BEST;
        default: return CAIRO_FILTER_GOOD;
    }
}

// The four orientations whose shown picture swaps width and height.
bool quarterTurn(Image::Orientation o) {
    return o == Image::Left || o == Image::Right || o == Image::LeftMirrored || o == Image::RightMirrored;
}

// Paints the stored pixels upright into a target of the given size.
void paintUpright(cairo_t* cr, cairo_surface_t* source, int rawWidth, int rawHeight, Image::Orientation o,
                  double targetWidth, double targetHeight, Image::InterpolationQuality quality) {
    // For quarter turns the shown size swaps the stored sides; e.g. stored 400x300 with Left shows
    // as 300x400.
    double shownWidth = quarterTurn(o) ? rawHeight : rawWidth, shownHeight = quarterTurn(o) ? rawWidth : rawHeight;
    cairo_save(cr);
    // Scaling comes first, mapping the shown size onto the target; the later steps then work in
    // stored-pixel units.
    cairo_scale(cr, targetWidth / shownWidth, targetHeight / shownHeight);
    // Every orientation ordered at or after UpMirrored is treated as mirrored and flipped across
    // the shown width.
    if (o >= Image::UpMirrored) {
        cairo_translate(cr, shownWidth, 0);
        cairo_scale(cr, -1, 1);
    }
    switch (o) {
        case Image::Down:
        case Image::DownMirrored:
            // Translating by the full stored size and rotating a half turn maps each pixel (x, y)
            // to (rawWidth - x, rawHeight - y), inside the same rectangle.
            cairo_translate(cr, rawWidth, rawHeight);
            cairo_rotate(cr, M_PI);
            break;
        case Image::Left:
        case Image::LeftMirrored:
            // Rotating back a quarter turn after this translation maps stored pixel (x, y) to (y,
            // rawWidth - x), so the picture spans rawHeight by rawWidth.
            cairo_translate(cr, 0, rawWidth);
            cairo_rotate(cr, -M_PI / 2);
            break;
        case Image::Right:
        case Image::RightMirrored:
            // A quarter turn forward after this translation maps stored pixel (x, y) to (rawHeight
            // - y, x).
            cairo_translate(cr, rawHeight, 0);
            cairo_rotate(cr, M_PI / 2);
            break;
        default: break;
    }
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filterFor(quality));
    // PAD makes filtering at the borders sample edge pixels rather than transparency, so edges do
    // not fade when scaled.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // The fill covers exactly the stored pixel rectangle in the transformed space.
    cairo_rectangle(cr, 0, 0, rawWidth, rawHeight);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Clamps to 0..1, then rounds to 0..255; e.g. 0.5 gives lround(127.5) = 128.
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

int Image::pixelWidth() const { return texture_ ? gdk_texture_get_width(GDK_TEXTURE(texture_)) : 0; }
int Image::pixelHeight() const { return texture_ ? gdk_texture_get_height(GDK_TEXTURE(texture_)) : 0; }

// Returns a new ARGB32 surface the caller must destroy, holding a copy of the texture's pixels, or
// 0x0 for an icon image; flush and mark_dirty bracket the direct write into cairo's memory.
void* Image::surface() const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
    if (texture_) {
        cairo_surface_flush(s);
        // The download uses the surface's own stride so padded rows line up.
        gdk_texture_download(GDK_TEXTURE(texture_), cairo_image_surface_get_data(s),
                             static_cast<gsize>(cairo_image_surface_get_stride(s)));
        cairo_surface_mark_dirty(s);
    }
    return s;
}

// Takes ownership of the surface: g_bytes_new copies its pixels and the surface is then destroyed;
// hasAlpha is recorded as given, not checked.
std::shared_ptr<Image> Image::fromSurface(void* p, bool hasAlpha) {
    cairo_surface_t* s = asSurface(p);
    cairo_surface_flush(s);
    int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(s), static_cast<gsize>(stride) * static_cast<gsize>(height));
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(stride));
    g_bytes_unref(bytes);
    cairo_surface_destroy(s);
    std::shared_ptr<Image> image(new Image());
    image->texture_ = texture;
    image->alpha_ = hasAlpha;
    image->size_ = {static_cast<double>(width), static_cast<double>(height)};
    return image;
}

std::shared_ptr<Image> Image::imageWithPixels(int width, int height, const std::function<Color(int, int)>& pixel,
                                              bool hasAlpha) {
    if (width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Color c = pixel(x, y);
            // Without alpha every pixel is forced opaque, whatever alpha the callback returns.
            double a = hasAlpha ? std::clamp(c.alpha, 0.0, 1.0) : 1.0;
            auto* px = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
            *px = std::uint32_t{toByte(a)} << 24 | std::uint32_t{toByte(c.red * a)} << 16 |
                  std::uint32_t{toByte(c.green * a)} << 8 | toByte(c.blue * a);
        }
    cairo_surface_mark_dirty(s);
    return fromSurface(s, hasAlpha);
}

std::shared_ptr<Image> Image::imageWithOrientation(Orientation orientation) const {
    if (!texture_) return nullptr;
    std::shared_ptr<Image> image(new Image());
    // The texture is shared and only the orientation is recorded; the pixels are turned later,
    // when resizedImage paints them upright.
    image->texture_ = g_object_ref(texture_);
    image->alpha_ = alpha_;
    image->orientation_ = orientation;
    double w = pixelWidth(), h = pixelHeight();
    // The point size follows the shown shape; e.g. a 400x300 texture with Right gives size 300x400
    // while pixelWidth stays 400.
    image->size_ = quarterTurn(orientation) ? Size{h, w} : Size{w, h};
    return image;
}

Color Image::pixelAt(int x, int y) const {
    // Coordinates index the stored pixels, not the oriented picture; out-of-range points and icon
    // images give clear.
    if (!texture_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clear();
    // Each call downloads the whole texture into a fresh surface to read one pixel.
    cairo_surface_t* s = asSurface(surface());
    auto px = *(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s)) + x);
    cairo_surface_destroy(s);
    double a = ((px >> 24) & 0xff) / 255.0;
    // A fully transparent pixel carries no colour, and the division below would be by zero.
    if (a == 0) return Color::clear();
    // Undoes premultiplication; e.g. stored A=128 and R=64 give alpha 0.502 and red about 0.5.
    return {((px >> 16) & 0xff) / 255.0 / a, ((px >> 8) & 0xff) / 255.0 / a, (px & 0xff) / 255.0 / a, a};
}

std::shared_ptr<Image> Image::imageWithAlpha() const {
    // An image already marked with alpha is returned itself through shared ownership, not copied.
    if (alpha_) return std::const_pointer_cast<Image>(shared_from_this());
    if (!texture_) return nullptr;
    // The same pixels in a new Image marked as having alpha.
    return fromSurface(surface(), true);
}

std::shared_ptr<Image> Image::transparentBorderImage(unsigned border) const {
    auto withAlpha = imageWithAlpha();
    if (!withAlpha) return nullptr;
    // The picture is drawn offset by b into a canvas 2b larger each way; a new cairo surface
    // starts fully transparent, so the frame stays clear.
    int b = static_cast<int>(border), w = withAlpha->pixelWidth(), h = withAlpha->pixelHeight();
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w + 2 * b, h + 2 * b);
    cairo_surface_t* source = asSurface(withAlpha->surface());
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, source, b, b);
    cairo_rectangle(cr, b, b, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    return fromSurface(target, true);
}

std::shared_ptr<Image> Image::croppedImage(Rect rect) const {
    if (!texture_) return nullptr;
    // The rectangle is widened to whole pixels and clipped to the stored image; e.g. {1.5, 2, 10,
    // 10} on an 8x8 image keeps x 1..8 and y 2..8.
    int x0 = std::max(0, static_cast<int>(std::floor(rect.x))), y0 = std::max(0, static_cast<int>(std::floor(rect.y)));
    int x1 = std::min(pixelWidth(), static_cast<int>(std::ceil(rect.maxX())));
    int y1 = std::min(pixelHeight(), static_cast<int>(std::ceil(rect.maxY())));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    cairo_surface_t* source = asSurface(surface());
    cairo_t* cr = cairo_create(target);
    // SOURCE copies pixels unchanged, alpha included, instead of blending them over the target.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Offsetting the source by -x0, -y0 puts the crop's corner at the origin; the target's size
    // cuts off the rest.
    cairo_set_source_surface(cr, source, -x0, -y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    return fromSurface(target, alpha_);
}

std::shared_ptr<Image> Image::resizedImageWithContentMode(int contentMode, Size bounds, InterpolationQuality quality) const {
    // Ratios use the point size, which already reflects orientation; e.g. 400x200 into 100x100
    // gives 0.25 for AspectFit and 0.5 for AspectFill.
    double horizontal = bounds.width / size_.width, vertical = bounds.height / size_.height;
    double ratio;
    if (contentMode == AspectFit)
        ratio = std::min(horizontal, vertical);
    else if (contentMode == AspectFill)
        ratio = std::max(horizontal, vertical);
    else
        throw std::invalid_argument("Unsupported content mode: " + std::to_string(contentMode));
    return resizedImage({size_.width * ratio, size_.height * ratio}, quality);
}

std::shared_ptr<Image> Image::resizedImage(Size newSize, InterpolationQuality quality) const {
    if (!texture_) return nullptr;
    // Fractional sizes round up; e.g. 133.3 becomes 134 pixels.
    int w = static_cast<int>(std::ceil(newSize.width)), h = static_cast<int>(std::ceil(newSize.height));
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_t* source = asSurface(surface());
    cairo_t* cr = cairo_create(target);
    // The painting applies orientation_, so the new pixels are already upright; fromSurface sets
    // no orientation on the result.
    paintUpright(cr, source, pixelWidth(), pixelHeight(), orientation_, w, h, quality);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    return fromSurface(target, alpha_);
}

std::shared_ptr<Image> Image::thumbnailImage(int edge, unsigned border, unsigned cornerRadius,
                                             InterpolationQuality quality) const {
    // AspectFill makes the shorter side equal edge; e.g. edge 100 on a 400x200 picture gives
    // 200x100.
    auto resized = resizedImageWithContentMode(AspectFill, {double(edge), double(edge)}, quality);
    if (!resized) return nullptr;
    // Centres the square crop; e.g. a 200x100 resize with edge 100 crops from x = round(50) = 50,
    // y = 0.
    Rect crop{std::round((resized->size().width - edge) * 0.5), std::round((resized->size().height - edge) * 0.5),
              double(edge), double(edge)};
    auto cropped = resized->croppedImage(crop);
    if (!cropped) return nullptr;
    // The border adds transparent pixels around the square, so the result is edge + 2 * border
    // pixels wide.
    if (border > 0) cropped = cropped->transparentBorderImage(border);
    // The clip shape is inset by the same border, so the corners round on the picture itself, not
    // on the padded frame.
    return cropped->roundedCornerImage(static_cast<int>(cornerRadius), static_cast<int>(border));
}

std::shared_ptr<Image> Image::roundedCornerImage(int cornerSize, int borderSize) const {
    auto withAlpha = imageWithAlpha();
    if (!withAlpha) return nullptr;
    int w = withAlpha->pixelWidth(), h = withAlpha->pixelHeight();
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_t* source = asSurface(withAlpha->surface());
    cairo_t* cr = cairo_create(target);
    // The clip rectangle is the image inset by borderSize on every side.
    double x = borderSize, y = borderSize, rw = w - 2.0 * borderSize, rh = h - 2.0 * borderSize;
    if (cornerSize <= 0) {
        cairo_rectangle(cr, x, y, rw, rh);
    } else {
        double r = cornerSize;
        cairo_new_sub_path(cr);
        // Four arcs, clockwise from the top-right corner, trace the rounded rectangle.
        cairo_arc(cr, x + rw - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + rw - r, y + rh - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + rh - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }
    // Pixels outside the path stay transparent because the target surface starts cleared.
    cairo_clip(cr);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    // The result is always marked as having alpha, since the cut corners are transparent.
    return fromSurface(target, true);
}

// Null for an icon image, which has no texture.
GdkPaintable* Image::paintable() const { return texture_ ? GDK_PAINTABLE(texture_) : nullptr; }

}  // namespace quiven
