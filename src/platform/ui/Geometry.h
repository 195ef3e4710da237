/*
 * Plain value types with member-wise equality; Rect keeps an origin and a size, derives its far
 * edges from them, and treats its area as half-open.
 */
#pragma once
// Points, sizes, rectangles, insets and colours of the ui layer. One point is one GTK logical pixel.

#include <ostream>

namespace quiven {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // Half-open: a point on maxX or maxY is outside; e.g. Rect{0,0,10,10} contains (9.5,0) but not
    // (10,0).
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Shrinks each side by dx and dy; e.g. {0,0,10,10}.insetBy(2,3) gives {2,3,6,4}. Negative
    // values grow the rectangle, and insets over half a side give a negative width or height.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    // Whether the two share an area (touching edges do not count).
    bool intersects(const Rect& o) const { return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY(); }
    bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    // Alpha defaults to 1, so a colour brace-initialised with three components is opaque.
    double alpha = 1;

    static Color clear() { return {0, 0, 0, 0}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    // Any alpha at or below zero counts as fully transparent.
    bool isClear() const { return alpha <= 0; }
    bool operator==(const Color&) const = default;
};

}  // namespace quiven
