#pragma once
// The colours and the background every floating panel is drawn with, shared by the
// desktop windows and the headless renderer so that both show the same pixels.
#include "platform/windows/geometry.h"

typedef struct _cairo cairo_t;

namespace kavor::PanelLook {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

// The menu-like background, the separator colour of the thin border, the label colour,
// the selected-content background and the text colour drawn over it.
inline constexpr Color background{0.965, 0.965, 0.965, 0.97};
inline constexpr Color separator{0.0, 0.0, 0.0, 0.25};
inline constexpr Color label{0.0, 0.0, 0.0, 0.85};
inline constexpr Color selectedContentBackground{0.0, 0.39, 0.88, 1.0};
inline constexpr Color alternateSelectedText{1.0, 1.0, 1.0, 1.0};

// Corner radius of every panel, in points.
inline constexpr double cornerRadius = 8;

void setColor(cairo_t* cr, const Color& color);
// Adds a rounded rectangle path with the given corner radius (clamped to half the sides).
void roundedRectangle(cairo_t* cr, const Rect& rect, double radius);
// Clears the panel's area and paints its rounded background, with the 1-point border
// when `border` is on. `size` is in the units of `cr` (points).
void paintBackground(cairo_t* cr, const Size& size, bool border);

}  // namespace kavor::PanelLook
