#pragma once
// Screen geometry in points: 64-bit floating-point values, origin at the bottom left,
// y growing upwards. Rectangles read their edges standardized, so a negative width or
// height still gives minX <= maxX and minY <= maxY.
#include <algorithm>
#include <cmath>

namespace kavor {

struct Point {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  // The same rectangle with a non-negative width and height.
  Rect standardized() const { return Rect(minX(), minY(), width(), height()); }

  // Equal when they cover the same area, whatever the signs of their sizes.
  friend bool operator==(const Rect& a, const Rect& b) {
    const Rect l = a.standardized();
    const Rect r = b.standardized();
    return l.origin == r.origin && l.size == r.size;
  }
};

}  // namespace kavor
