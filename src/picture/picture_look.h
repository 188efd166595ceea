#pragma once
// Four ready-made looks of a picture page (colours, frame and margins), and the sizing of a page
// for an on-screen preview tile.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/column_picture.h"

namespace kavor {

class PictureLook {
 public:
  enum Value { paper, violet, ink, framed };

  constexpr PictureLook(Value v) : value_(v) {}
  // A look from its stored name ("paper", "violet", "ink", "framed"); nothing for any other text.
  static std::optional<PictureLook> named(std::string_view name);
  std::string_view name() const;
  static const std::vector<PictureLook>& all();

  // The looks offered for a font: pixel fonts are never framed.
  static std::vector<PictureLook> offered(bool pixel);
  bool isOffered(bool pixel) const { return !pixel || value_ != framed; }

  Colour background() const;
  Colour foreground() const;
  Colour markColour() const;
  bool isFramed() const { return value_ == framed; }
  double marginAcross() const;
  double marginDown(bool mark) const { return marginAcross() + (mark ? 0.03 : 0); }

  // The standard page of a font in this look.
  ColumnPicture::Page page(std::string fontName, std::function<double(double)> grid = {}) const;
  // The pixel budget of a square preview tile, the device scale at which a 360-point-wide
  // picture is as many pixels wide as the tile, and the page for such a tile.
  static int64_t previewPixels(double points, double screenScale);
  static double previewScale(double points, double screenScale);
  ColumnPicture::Page preview(std::string fontName, std::function<double(double)> grid, double points,
                              double screenScale) const;

  Value value() const { return value_; }
  friend bool operator==(PictureLook a, PictureLook b) { return a.value_ == b.value_; }

 private:
  Value value_;
};

}  // namespace kavor
