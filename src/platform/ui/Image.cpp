#include "Image.h"

#include <gtk/gtk.h>

#include "platform/foundation/Paths.h"

namespace quiven {

Image::~Image() {
    if (texture_) g_object_unref(texture_);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    std::error_code ec;
    auto file = Paths::resource(name);
    if (std::filesystem::is_regular_file(file, ec))
        if (auto image = imageWithContentsOfFile(file)) return image;
    GdkDisplay* display = gdk_display_get_default();
    if (display && gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), name.c_str())) return iconNamed(name);
    return nullptr;
}

std::shared_ptr<Image> Image::iconNamed(const std::string& iconName, double pointSize) {
    std::shared_ptr<Image> image(new Image());
    image->iconName_ = iconName;
    image->size_ = {pointSize, pointSize};
    return image;
}

std::shared_ptr<Image> Image::imageWithData(const Data& data) {
    if (data.empty()) return nullptr;
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    if (!texture) return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->texture_ = texture;
    image->size_ = {static_cast<double>(gdk_texture_get_width(texture)), static_cast<double>(gdk_texture_get_height(texture))};
    return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& file) {
    GFile* f = g_file_new_for_path(file.c_str());
    GdkTexture* texture = gdk_texture_new_from_file(f, nullptr);
    g_object_unref(f);
    if (!texture) return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->texture_ = texture;
    image->size_ = {static_cast<double>(gdk_texture_get_width(texture)), static_cast<double>(gdk_texture_get_height(texture))};
    return image;
}

std::shared_ptr<Image> Image::imageWithTexture(GdkTexture* texture) {
    if (!texture) return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->texture_ = g_object_ref(texture);
    image->size_ = {static_cast<double>(gdk_texture_get_width(texture)), static_cast<double>(gdk_texture_get_height(texture))};
    return image;
}

bool Image::writePNGToFile(const std::filesystem::path& file) const {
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

GdkPaintable* Image::paintable() const { return texture_ ? GDK_PAINTABLE(texture_) : nullptr; }

}  // namespace quiven
