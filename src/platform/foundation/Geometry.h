#pragma once
// Plain geometry values shared by the engine and the interface.
// Rectangles follow the image convention of the engine: y grows upwards from
// the lower-left corner unless a caller says otherwise.
#include <algorithm>
#include <cmath>

namespace umbrix {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.isEmpty(); }

    // Intersection; an empty rectangle at the origin when they do not meet.
    Rect intersection(const Rect& o) const {
        const double x0 = std::max(minX(), o.minX());
        const double y0 = std::max(minY(), o.minY());
        const double x1 = std::min(maxX(), o.maxX());
        const double y1 = std::min(maxY(), o.maxY());
        if (!(x1 > x0) || !(y1 > y0)) return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool isFinite() const {
        return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
               std::isfinite(size.height);
    }
};

}  // namespace umbrix
