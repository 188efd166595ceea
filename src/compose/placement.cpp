/*
 * Judges text direction from a caret's shape, then uses a direction to pick a panel's side, flips
 * it when space runs out and clamps last.
 */
#include "compose/placement.h"

#include <algorithm>

namespace kavor::Placement {

std::optional<Orientation> orientation(std::optional<bool> saysVertical, const Rect& line) {
  const double width = line.width();
  const double height = line.height();
  if (saysVertical == true) return Orientation::vertical;
  // Tested before a "not vertical" statement so shape can overrule it: 20 wide by 5 high passes,
  // since 5 <= 0.25 * 20.
  if (width > 0 && height <= 0.25 * width) return Orientation::vertical;
  if (saysVertical == false) return Orientation::horizontal;
  if (height > 0 && width <= 0.25 * height) return Orientation::horizontal;
  return std::nullopt;
}

Point origin(const Size& size, const Anchor& anchor, const Point& inset, const Rect& visible) {
  double x = 0;
  double y = 0;
  if (anchor.orientation == Orientation::vertical) {
    const Rect& reference = anchor.word ? *anchor.word : anchor.line;
    x = reference.maxX() + gap;
    // Puts the content's top, not the panel's, level with the reference's top.
    y = reference.maxY() + inset.y - size.height;
    if (x + size.width > visible.maxX()) x = reference.minX() - gap - size.width;
  } else {
    const Rect& line = anchor.line;
    // With orientation unknown, the panel goes right of the line as well as below.
    x = anchor.orientation ? line.minX() - inset.x : line.maxX() + gap;
    y = line.minY() - gap - size.height;
    if (y < visible.minY()) y = line.maxY() + gap;
  }
  // The outer min wins when the panel is too large.
  x = std::min(visible.maxX() - size.width, std::max(x, visible.minX()));
  y = std::min(visible.maxY() - size.height, std::max(y, visible.minY()));
  return {x, y};
}

}  // namespace kavor::Placement
