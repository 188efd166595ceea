#pragma once
// Where a small floating panel (candidate bar, notice, picture preview) goes beside the
// caret: beside the word in vertical text, below or above the line in horizontal text,
// always kept inside the visible frame of the screen. Screen coordinates, origin at
// the bottom left, y up.
#include <optional>

#include "platform/windows/geometry.h"

namespace kavor::Placement {

enum class Orientation { horizontal, vertical };

struct Anchor {
  Rect line;                               // the caret's line rectangle as the client reports it
  std::optional<Rect> word;                // the word being typed, when known
  std::optional<Orientation> orientation;  // the text's orientation, when known

  Anchor(Rect line, std::optional<Rect> word = std::nullopt, std::optional<Orientation> orientation = std::nullopt)
      : line(line), word(word), orientation(orientation) {}

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Gap between a panel and the caret, in points.
constexpr double gap = 4;

// The text's orientation from the client's statement and the caret's shape, or absent
// when it cannot be told. A flat caret counts as vertical even when the client says
// the text is not vertical.
std::optional<Orientation> orientation(std::optional<bool> saysVertical, const Rect& line);

// Bottom-left origin for a panel of `size` beside `anchor`; `inset` is the distance from
// the panel's edge to its content. The result lies inside `visible` wherever the panel
// fits; a larger panel keeps its right and top edges on the frame's right and top.
Point origin(const Size& size, const Anchor& anchor, const Point& inset, const Rect& visible);

}  // namespace kavor::Placement
