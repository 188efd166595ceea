/*
 * Renders a laid-out pad into a new bitmap from back to front: paper, selection rectangles, text,
 * then the caret. Drawing stays in points, and one scale on the context turns them into pixels.
 */
#include "pad/pad_picture.h"

#include <cairo.h>

#include <cmath>

namespace kavor {

namespace {

void fill(cairo_t* cr, Rgb colour, const Rect& r) {
  cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
  cairo_fill(cr);
}

}  // namespace

std::optional<Bitmap> PadPicture::render(PadLayout& layout, double height, Utf16Range selected, int64_t head,
                                         double scale) {
  const double width = layout.contentWidth();
  // Rounded up so that the far edges are not cut: 100.5 points at scale 1.5 give 150.75, so 151
  // pixels.
  auto bitmap = Bitmap::make(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)));
  if (!bitmap) return std::nullopt;
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_scale(cr, scale, scale);
  fill(cr, paper, Rect(0, 0, width, height));
  if (selected.found() && selected.length > 0) {
    for (const Rect& r : layout.rects(selected)) fill(cr, selection, r);
  }
  cairo_set_source_rgb(cr, ink.red / 255.0, ink.green / 255.0, ink.blue / 255.0);
  layout.draw(cr, Rect(0, 0, width, height));
  if (!selected.found() || selected.length == 0) fill(cr, caret, layout.caret(head));
  // A cairo context keeps its first error, so one check after all the drawing is enough.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) return std::nullopt;
  return bitmap;
}

}  // namespace kavor
