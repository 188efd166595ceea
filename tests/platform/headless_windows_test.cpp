/*
 * Drives a window layer that has no screen and whose clock moves only when a test calls advance,
 * so timers and fades run on the test's own thread at known times. Panels come from the layer and
 * share that clock, which is why a fade ends inside advance. Tests that click or render cast the
 * panel to its headless type to reach clickOnScreen and render. The last test is separate and
 * checks the key code tables in both directions.
 */
#include "platform/windows/headless_windows.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "platform/input/mac_key_codes.h"

namespace kavor {
namespace {

TEST(HeadlessWindowLayer, TimersRunInTimeOrderWhenTheClockPassesThem) {
  HeadlessWindowLayer layer;
  std::vector<int> ran;
  layer.after(2, [&] { ran.push_back(2); });
  const auto cancelled = layer.after(1, [&] { ran.push_back(99); });
  // Due at 0.5, so the advance to 0.6 runs it alone. The timer it adds is due before the one set
  // for 2, which gives the order 1, 3, 2 once the clock reaches 2.6.
  layer.after(0.5, [&] {
    ran.push_back(1);
    // Work scheduled by a timer runs in the same advance when it falls due.
    layer.after(0.25, [&] { ran.push_back(3); });
  });
  layer.cancel(cancelled);
  layer.advance(0.6);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  layer.advance(2);
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(layer.pendingTimers(), 0u);
  EXPECT_DOUBLE_EQ(layer.now(), 2.6);
}

TEST(HeadlessPanel, FadeEndsWithAlphaZeroUnlessTheAlphaIsSetAgain) {
  HeadlessWindowLayer layer;
  auto panel = layer.makePanel();
  bool done = false;
  panel->fadeOut(0.2, [&] { done = true; });
  layer.advance(0.1);
  panel->setAlpha(1);  // stops the fade
  layer.advance(1);
  EXPECT_FALSE(done);
  EXPECT_EQ(panel->alpha(), 1);
  panel->fadeOut(0.2, [&] { done = true; });
  // A new fade counts from the current time, 1.1, and not from the first fade; advancing by
  // exactly its length is enough to finish it.
  layer.advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_EQ(panel->alpha(), 0);
}

TEST(HeadlessPanel, ClicksReachOnlyAShownPanelWithAHandler) {
  HeadlessWindowLayer layer;
  auto window = layer.makePanel();
  auto& panel = static_cast<HeadlessPanel&>(*window);
  panel.setContentSize({100, 50});
  panel.setOrigin({200, 300});
  std::vector<Point> clicks;
  EXPECT_FALSE(panel.clickOnScreen({210, 340}));  // hidden, no handler
  panel.orderFront();
  EXPECT_FALSE(panel.clickOnScreen({210, 340}));  // no handler: passes through
  panel.setClickHandler([&](const Point& p) { clicks.push_back(p); });
  // The frame spans x 200 to 300 and y 300 to 350 with screen y running up, so the click lands at
  // 210 - 200 = 10 across and 350 - 340 = 10 down.
  EXPECT_TRUE(panel.clickOnScreen({210, 340}));
  EXPECT_FALSE(panel.clickOnScreen({199, 340}));  // outside the frame
  // Content coordinates run from the top left, y down.
  EXPECT_EQ(clicks, std::vector<Point>{(Point{10, 10})});
}

TEST(HeadlessPanel, RendersBackgroundBorderAndDrawing) {
  HeadlessWindowLayer layer;
  auto window = layer.makePanel();
  auto& panel = static_cast<HeadlessPanel&>(*window);
  panel.setContentSize({40, 30});
  panel.setBorder(true);
  panel.setDrawing([](cairo_t* cr, const Size& size) {
    EXPECT_EQ(size, (Size{40, 30}));
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 10, 10, 5, 5);
    cairo_fill(cr);
  });
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
  cairo_t* cr = cairo_create(surface);
  panel.render(cr);
  cairo_destroy(cr);
  // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    // An ARGB32 pixel is one native-endian 32-bit word with alpha in the top byte and blue in the
    // lowest. Rows are stride bytes apart, which may be more than 4 * width.
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                              y * cairo_image_surface_get_stride(surface) + x * 4);
  };
  EXPECT_EQ(pixel(12, 12), 0xffff0000u);         // the drawing
  EXPECT_EQ(pixel(0, 0) >> 24, 0u);              // outside the rounded corner
  EXPECT_GT(pixel(20, 15) >> 24, 240u);          // the background
  EXPECT_LT(pixel(20, 0) & 0xff, pixel(20, 15) & 0xff);  // the darker border at the top edge
  cairo_surface_destroy(surface);
}

TEST(MacKeyCodes, EvdevCodesBothWays) {
  struct Case {
    uint16_t mac;
    uint16_t evdev;
  };
  const Case cases[] = {{0, 30}, {35, 25}, {8, 46}, {49, 57}, {36, 28}, {53, 1}, {122, 59}, {123, 105}, {126, 103}};
  for (const auto& c : cases) {
    EXPECT_EQ(MacKeyCodes::evdevCode(c.mac), c.evdev) << c.mac;
    EXPECT_EQ(MacKeyCodes::fromEvdevCode(c.evdev), c.mac) << c.evdev;
  }
  // Zero is a real key on the Mac side (the letter a) but no key in evdev, so absence has to be an
  // empty optional and not 0.
  EXPECT_EQ(MacKeyCodes::evdevCode(52), std::nullopt);
  EXPECT_EQ(MacKeyCodes::fromEvdevCode(0), std::nullopt);
  EXPECT_EQ(MacKeyCodes::usCharacter(0), u"a");
  EXPECT_EQ(MacKeyCodes::usCharacter(49), u" ");
  EXPECT_EQ(MacKeyCodes::usCharacter(36), std::nullopt);
}

}  // namespace
}  // namespace kavor
