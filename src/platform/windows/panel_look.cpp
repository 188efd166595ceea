/*
 * Builds panel backgrounds from Cairo paths and colours; paintBackground() clears, fills and
 * optionally strokes, and restores the caller's context state afterwards.
 */
#include "platform/windows/panel_look.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kavor::PanelLook {

void setColor(cairo_t* cr, const Color& color) {
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

void roundedRectangle(cairo_t* cr, const Rect& rect, double radius) {
  // Keeps the corners from overlapping and the radius from going negative: a 10 × 6 rectangle with
  // radius 8 gets 3.
  const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
  const double x = rect.minX(), y = rect.minY(), w = rect.width(), h = rect.height();
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void paintBackground(cairo_t* cr, const Size& size, bool border) {
  cairo_save(cr);
  // Clearing first keeps the translucent fill from blending with earlier pixels and leaves the
  // area outside the rounded corners transparent.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  roundedRectangle(cr, Rect(0, 0, size.width, size.height), cornerRadius);
  setColor(cr, background);
  cairo_fill(cr);
  if (border) {
    // The stroke runs along the inside of the edge so it is never cut off.
    roundedRectangle(cr, Rect(0.5, 0.5, std::max(0.0, size.width - 1), std::max(0.0, size.height - 1)),
                     cornerRadius - 0.5);
    setColor(cr, separator);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace kavor::PanelLook
