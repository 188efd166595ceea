/*
 * Turns a look into the colours and margins of a picture page. page() starts from the copied page
 * of a font and overwrites what the look decides, and preview() takes that page and changes its
 * pixel budget alone. named() and offered() both walk all(), so a new look has to be listed there
 * as well as in the switches.
 */
#include "picture/picture_look.h"

#include <cmath>

namespace kavor {

std::optional<PictureLook> PictureLook::named(std::string_view name) {
  for (PictureLook look : all())
    if (look.name() == name) return look;
  return std::nullopt;
}

std::string_view PictureLook::name() const {
  switch (value_) {
    case paper: return "paper";
    case violet: return "violet";
    case ink: return "ink";
    case framed: return "framed";
  }
  // Reached only by a value outside the enumerators.
  return "paper";
}

const std::vector<PictureLook>& PictureLook::all() {
  static const std::vector<PictureLook> looks = {paper, violet, ink, framed};
  return looks;
}

std::vector<PictureLook> PictureLook::offered(bool pixel) {
  std::vector<PictureLook> out;
  for (PictureLook look : all())
    if (look.isOffered(pixel)) out.push_back(look);
  return out;
}

Colour PictureLook::background() const {
  switch (value_) {
    case violet: return ColumnPicture::violet;
    case ink: return ColumnPicture::ink;
    default: return ColumnPicture::paper;
  }
}

Colour PictureLook::foreground() const {
  // The two dark backgrounds take paper-coloured text and marks; the marks of the light looks are
  // violet instead of ink.
  return value_ == violet || value_ == ink ? ColumnPicture::paper : ColumnPicture::ink;
}

Colour PictureLook::markColour() const {
  return value_ == violet || value_ == ink ? ColumnPicture::paper : ColumnPicture::violet;
}

double PictureLook::marginAcross() const { return value_ == framed ? 0.135 : 0.1; }

ColumnPicture::Page PictureLook::page(std::string fontName, std::function<double(double)> grid) const {
  ColumnPicture::Page p = ColumnPicture::Page::copied(std::move(fontName));
  p.foreground = foreground();
  p.background = background();
  p.markColour = markColour();
  p.framed = isFramed();
  p.marginAcross = marginAcross();
  // With the mark, the margin down is 0.03 larger than across: 0.165 when framed, 0.13 otherwise.
  p.marginDown = marginDown(true);
  p.grid = std::move(grid);
  return p;
}

int64_t PictureLook::previewPixels(double points, double screenScale) {
  // Rounds the side up before squaring: 100.5 points at scale 1.5 give 150.75, so 151 × 151 =
  // 22801 pixels.
  const double side = std::ceil(points * screenScale);
  return static_cast<int64_t>(side * side);
}

double PictureLook::previewScale(double points, double screenScale) { return points * screenScale / 360; }

ColumnPicture::Page PictureLook::preview(std::string fontName, std::function<double(double)> grid, double points,
                                         double screenScale) const {
  ColumnPicture::Page p = page(std::move(fontName), std::move(grid));
  p.maximumPixels = previewPixels(points, screenScale);
  return p;
}

}  // namespace kavor
