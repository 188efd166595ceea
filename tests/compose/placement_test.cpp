#include "compose/placement.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

using Placement::Anchor;
using Placement::Orientation;

TEST(Placement, Orientation) {
  struct Case {
    std::optional<bool> saysVertical;
    Rect line;
    std::optional<Orientation> expected;
  };
  const Case cases[] = {
      {std::nullopt, {0, 0, 20, 2}, Orientation::vertical},
      {std::nullopt, {0, 0, 2, 20}, Orientation::horizontal},
      {std::nullopt, {0, 0, 10, 10}, std::nullopt},
      {std::nullopt, {0, 0, 0, 0}, std::nullopt},
      {std::nullopt, {0, 0, 0, 20}, Orientation::horizontal},  // zero-width caret is tall
      {std::nullopt, {0, 0, 20, 0}, Orientation::vertical},
      {std::nullopt, {0, 0, 20, 5}, Orientation::vertical},    // height exactly a quarter of the width
      {std::nullopt, {0, 0, 20, 5.01}, std::nullopt},
      {std::nullopt, {0, 0, 5, 20}, Orientation::horizontal},  // width exactly a quarter of the height
      {false, {0, 0, 20, 2}, Orientation::vertical},           // a flat caret wins over the client
      {true, {0, 0, 2, 20}, Orientation::vertical},
      {false, {0, 0, 10, 10}, Orientation::horizontal},
      {false, {0, 0, 0, 0}, Orientation::horizontal},
      {true, {0, 0, 0, 0}, Orientation::vertical},
      {std::nullopt, {30, 40, -20, -2}, Orientation::vertical},  // sizes are read standardized
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "says " << (c.saysVertical ? (*c.saysVertical ? "true" : "false") : "-")
                                    << " line " << c.line.size.width << "x" << c.line.size.height);
    EXPECT_EQ(Placement::orientation(c.saysVertical, c.line), c.expected);
  }
}

TEST(Placement, Origin) {
  const Rect screen(0, 0, 1000, 800);
  const Point inset{8, 6};
  struct Case {
    const char* name;
    Size size;
    Anchor anchor;
    Rect visible;
    Point expected;
  };
  const Case cases[] = {
      // Horizontal: content lined up with the caret, panel 4 points under the line.
      {"horizontal below", {200, 50}, {Rect(100, 400, 2, 20), std::nullopt, Orientation::horizontal}, screen,
       {92, 346}},
      // The word rectangle has no effect on horizontal text.
      {"horizontal ignores word", {200, 50},
       {Rect(100, 400, 2, 20), Rect(60, 400, 40, 20), Orientation::horizontal}, screen, {92, 346}},
      // Near the bottom the panel flips above the line.
      {"horizontal flips up", {200, 50}, {Rect(100, 30, 2, 20), std::nullopt, Orientation::horizontal}, screen,
       {92, 54}},
      // Flipped above and then over the top: the clamp pulls its top edge to the visible top.
      {"horizontal flips and clamps", {200, 100}, {Rect(100, 20, 2, 700), std::nullopt, Orientation::horizontal},
       Rect(0, 0, 1000, 760), {92, 660}},
      // No orientation: 4 points to the right of the caret line, below it.
      {"unknown", {200, 50}, {Rect(100, 400, 10, 10), std::nullopt, std::nullopt}, screen, {114, 346}},
      {"unknown flips up", {200, 50}, {Rect(100, 20, 10, 10), std::nullopt, std::nullopt}, screen, {114, 34}},
      // Vertical: right of the word, top edge at the word's top plus inset.y.
      {"vertical right of word", {120, 300}, {Rect(100, 400, 20, 2), Rect(95, 300, 30, 102), Orientation::vertical},
       screen, {129, 108}},
      {"vertical right of line", {120, 300}, {Rect(100, 400, 20, 2), std::nullopt, Orientation::vertical}, screen,
       {124, 108}},
      // Near the right edge: left of the word, or of the line when the word is absent.
      {"vertical flips left of word", {120, 300},
       {Rect(900, 400, 20, 2), Rect(895, 300, 30, 102), Orientation::vertical}, screen, {771, 108}},
      {"vertical flips left of line", {120, 300}, {Rect(900, 400, 20, 2), std::nullopt, Orientation::vertical},
       screen, {776, 108}},
      // Top clamp for vertical text near the top of the screen.
      {"vertical clamped to top", {120, 300}, {Rect(100, 798, 20, 2), std::nullopt, Orientation::vertical}, screen,
       {124, 500}},
      // Left clamp: a horizontal caret at the left edge with an inset.
      {"clamped left", {200, 50}, {Rect(2, 400, 2, 20), std::nullopt, Orientation::horizontal}, screen, {0, 346}},
      // A panel larger than the frame keeps its right and top edges on the frame's.
      {"wider than frame", {1200, 900}, {Rect(100, 400, 2, 20), std::nullopt, Orientation::horizontal}, screen,
       {-200, -100}},
      // A visible frame that does not start at the origin (second screen, menu bar excluded).
      {"offset frame", {200, 50}, {Rect(-1500, 130, 2, 20), std::nullopt, Orientation::horizontal},
       Rect(-1440, 100, 1440, 800), {-1440, 154}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Point origin = Placement::origin(c.size, c.anchor, inset, c.visible);
    EXPECT_DOUBLE_EQ(origin.x, c.expected.x);
    EXPECT_DOUBLE_EQ(origin.y, c.expected.y);
  }
}

TEST(Placement, AnchorEquality) {
  const Anchor plain{Rect(1, 2, 3, 4)};
  EXPECT_EQ(plain, (Anchor{Rect(1, 2, 3, 4), std::nullopt, std::nullopt}));
  EXPECT_NE(plain, (Anchor{Rect(1, 2, 3, 4), Rect(1, 2, 3, 4), std::nullopt}));
  EXPECT_NE(plain, (Anchor{Rect(1, 2, 3, 4), std::nullopt, Orientation::horizontal}));
  EXPECT_NE(plain, (Anchor{Rect(1, 2, 3, 5)}));
  EXPECT_EQ((Anchor{Rect(4, 6, -3, -4), Rect(0, 0, 1, 1), Orientation::vertical}),
            (Anchor{Rect(1, 2, 3, 4), Rect(0, 0, 1, 1), Orientation::vertical}));
}

}  // namespace
}  // namespace kavor
