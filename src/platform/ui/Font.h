#pragma once
// A font as the screens ask for it: the system font at a size in points, optionally bold.

namespace quiven {

struct Font {
    double pointSize = 0;  // 0: the theme's size
    bool bold = false;

    static Font systemFontOfSize(double size) { return {size, false}; }
    static Font boldSystemFontOfSize(double size) { return {size, true}; }
    bool operator==(const Font&) const = default;
};

enum class TextAlignment { Left, Center, Right };

}  // namespace quiven
