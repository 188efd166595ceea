#include "app/panels/floating_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/windows/headless_windows.h"

namespace kavor {
namespace {

using Placement::Anchor;
using Placement::Orientation;

// Two screens side by side: the main one on the left, a second one to its right whose
// visible frame leaves out a bar at the top.
std::vector<Screen> twoScreens() {
  return {Screen{Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 780)},
          Screen{Rect(1000, 0, 800, 600), Rect(1000, 0, 800, 575)}};
}

TEST(FloatingPanel, PlacesBesideTheCaretOnTheCaretsScreen) {
  HeadlessWindowLayer layer;
  layer.setScreens(twoScreens());
  layer.setMouseLocation({500, 400});
  FloatingPanel panel(layer);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Anchor anchor;
    Point origin;
  };
  const Case cases[] = {
      // Horizontal text: below the line, 4 points away, left edge at the caret minus the inset.
      {"main screen", Anchor(Rect(100, 300, 2, 16), std::nullopt, Orientation::horizontal), {95, 236}},
      {"second screen", Anchor(Rect(1200, 300, 2, 16), std::nullopt, Orientation::horizontal), {1195, 236}},
      // Near the second screen's right edge the panel is kept inside that screen, not the main one.
      {"clamped right", Anchor(Rect(1790, 300, 2, 16), std::nullopt, Orientation::horizontal), {1720, 236}},
      // No room below the line: above it.
      {"flipped up", Anchor(Rect(1200, 30, 2, 16), std::nullopt, Orientation::horizontal), {1195, 50}},
      // Near the top of the second screen: kept under its visible frame (575 − 60).
      {"clamped top", Anchor(Rect(1200, 590, 2, 16), std::nullopt, Orientation::horizontal), {1195, 515}},
      // Off every screen: the main screen's visible frame bounds the panel.
      {"off screens", Anchor(Rect(5000, 5000, 2, 16), std::nullopt, Orientation::horizontal), {920, 720}},
      // No caret, and carets that cannot be used: beside the mouse pointer.
      {"zero caret", Anchor(Rect()), {495, 336}},
      {"NaN caret", Anchor(Rect(nan, 10, 2, 16)), {495, 336}},
      {"infinite caret", Anchor(Rect(10, 10, inf, 16)), {495, 336}},
  };
  for (const auto& c : cases) {
    panel.place({80, 60}, c.anchor, {5, 10}, std::nullopt);
    EXPECT_EQ(panel.window().frame(), Rect(c.origin, Size{80, 60})) << c.what;
  }
}

TEST(FloatingPanel, WithoutScreensTheOriginIsNotClamped) {
  HeadlessWindowLayer layer;
  layer.setScreens({}, std::nullopt);
  FloatingPanel panel(layer);
  panel.place({80, 60}, Anchor(Rect(-5000, -5000, 2, 16), std::nullopt, Orientation::horizontal), {5, 10},
              std::nullopt);
  EXPECT_EQ(panel.window().frame().origin, (Point{-5005, -5064}));
}

TEST(FloatingPanel, LevelIsAboveTheClientAndAtLeastThePopUpMenuLevel) {
  struct Case {
    std::optional<int64_t> client;
    int64_t expected;
  };
  const Case cases[] = {
      {std::nullopt, WindowLevel::popUpMenu},
      {WindowLevel::normal, WindowLevel::popUpMenu},
      {WindowLevel::popUpMenu, WindowLevel::popUpMenu + 1},
      {1000, 1001},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},  // no overflow
      {std::numeric_limits<int64_t>::min(), WindowLevel::popUpMenu},
  };
  HeadlessWindowLayer layer;
  FloatingPanel panel(layer);
  for (const auto& c : cases) {
    panel.place({10, 10}, Anchor(Rect(100, 100, 2, 16)), {}, c.client);
    EXPECT_EQ(panel.window().level(), c.expected);
  }
}

TEST(FloatingPanel, BorderFollowsTheContrastSettingWhileThePanelExists) {
  HeadlessWindowLayer layer;
  layer.setIncreasesContrast(true);
  auto panel = std::make_unique<FloatingPanel>(layer);
  EXPECT_TRUE(panel->window().hasBorder());
  layer.setIncreasesContrast(false);
  EXPECT_FALSE(panel->window().hasBorder());
  layer.setIncreasesContrast(true);
  EXPECT_TRUE(panel->window().hasBorder());
  panel.reset();
  layer.setIncreasesContrast(false);  // a panel that is gone is not called
}

TEST(FloatingPanel, AShownPanelMovesOntoARemainingScreenWhenItsScreenGoes) {
  HeadlessWindowLayer layer;
  layer.setScreens(twoScreens());
  FloatingPanel panel(layer);
  panel.place({80, 60}, Anchor(Rect(1500, 300, 2, 16), std::nullopt, Orientation::horizontal), {5, 10},
              std::nullopt);
  panel.window().orderFront();
  layer.setScreens({twoScreens()[0]});
  const Rect frame = panel.window().frame();
  EXPECT_GE(frame.minX(), 0);
  EXPECT_LE(frame.maxX(), 1000);
  EXPECT_GE(frame.minY(), 0);
  EXPECT_LE(frame.maxY(), 780);
}

TEST(FloatingPanel, PlacingDoesNotShow) {
  HeadlessWindowLayer layer;
  FloatingPanel panel(layer);
  panel.place({10, 10}, Anchor(Rect(100, 100, 2, 16)), {}, std::nullopt);
  EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace kavor
