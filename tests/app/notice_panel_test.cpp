/*
 * Drives NoticePanel through a headless window layer, where advance() moves the timers on, so its
 * waits and fades are checked without a real display or real delays. Each test builds the layer
 * first and the panel on it, then calls show() and reads back the window's frame, visibility,
 * alpha and the count of pending timers. The place that may take a notice instead of the window is
 * set through a static call, so the test that sets it also clears it. The last two tests write
 * pictures, to the folder in KAVOR_BUILD_DIR or else the current one.
 */
#include "app/panels/notice_panel.h"

#include "app/front_end/key_names.h"
#include "compose/interface_text.h"
#include "keys/shortcuts.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/headless_windows.h"

namespace kavor {
namespace {

using Placement::Anchor;

// The downcast is unchecked: it holds only for a panel built on a HeadlessWindowLayer, as each one
// here is.
HeadlessPanel& headless(NoticePanel& panel) { return static_cast<HeadlessPanel&>(panel.window()); }

// The y axis points up: this caret's lower edge is y 400, and a notice below it has its top edge
// at 396, leaving a gap of 4.
const Anchor caret(Rect(300, 400, 2, 16), std::nullopt, Placement::Orientation::horizontal);

TEST(NoticePanel, SizeIsTheLabelWithPadding) {
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  panel.show("Picture copied. Paste it wherever you like.", caret, std::nullopt);
  const Size label = NoticePanel::labelSize("Picture copied. Paste it wherever you like.");
  EXPECT_GT(label.width, 100);
  EXPECT_GT(label.height, 10);
  // The label is rounded up to whole units before the padding is added: 12 at the left and right,
  // 6 above and below.
  EXPECT_EQ(panel.window().frame().size, (Size{std::ceil(label.width) + 24, std::ceil(label.height) + 12}));
  // Below the caret line, its left edge at the caret.
  EXPECT_EQ(panel.window().frame().minX(), 300);
  EXPECT_EQ(panel.window().frame().maxY(), 396);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.window().alpha(), 1);
}

// Where the input-method server's own text stands in for our windows, a notice it takes shows
// there, for the notice's time, instead of in the window; one it does not take shows in the
// window, and the one shown there goes at once.
TEST(NoticePanel, ANoticeTakenElsewhereShowsThereInsteadOfTheWindow) {
  struct Shown {
    std::vector<std::pair<std::string, double>> notices;
    int hides = 0;
    bool takes = true;
  };
  // Both callbacks hold a share of this record, so it lives as long as they stay set.
  auto shown = std::make_shared<Shown>();
  // The returned value decides the place: true keeps the notice out of the window, false sends it
  // there.
  NoticePanel::setElsewhere({[shown](const std::string& text, double seconds) {
                               if (shown->takes) shown->notices.emplace_back(text, seconds);
                               return shown->takes;
                             },
                             [shown] { ++shown->hides; }});
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  panel.show("Text copied.", caret, std::nullopt);
  EXPECT_EQ(shown->notices, (std::vector<std::pair<std::string, double>>{{"Text copied.", NoticePanel::shownSeconds}}));
  EXPECT_FALSE(panel.isVisible());
  // With the window unused, no hide is left waiting for it.
  EXPECT_EQ(layer.pendingTimers(), 0u);

  shown->takes = false;
  panel.show("Picture copied. Paste it wherever you like.", caret, std::nullopt);
  EXPECT_EQ(shown->hides, 1);
  EXPECT_TRUE(panel.isVisible());
  // A notice taken elsewhere while the window shows one takes the window away.
  shown->takes = true;
  // The window goes at once, without a fade, and its pending hide is cancelled with it.
  panel.show("Text copied.", caret, std::nullopt);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(layer.pendingTimers(), 0u);
  // The refused notice was not recorded, so these two are the first and the third.
  EXPECT_EQ(shown->notices.size(), 2u);
  NoticePanel::setElsewhere({});
}

TEST(NoticePanel, FadesOutTwoSecondsAfterItAppears) {
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  panel.show("Text copied.", caret, std::nullopt);
  layer.advance(1.99);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(headless(panel).fading());
  // The clock is now at 2 s, when the fade starts; the window still counts as visible until the
  // fade ends at 2.2 s.
  layer.advance(0.01);
  EXPECT_TRUE(headless(panel).fading());
  EXPECT_TRUE(panel.isVisible());
  layer.advance(0.2);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(panel.window().alpha(), 0);
  EXPECT_EQ(layer.pendingTimers(), 0u);
}

TEST(NoticePanel, ASecondNoticeReplacesTheFirstAndRestartsTheWait) {
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  panel.show("Text copied.", caret, std::nullopt);
  layer.advance(1);
  panel.show("Picture copied. Paste it wherever you like.", Anchor(Rect(600, 500, 2, 16)), std::nullopt);
  EXPECT_EQ(panel.text(), "Picture copied. Paste it wherever you like.");
  layer.advance(1.5);  // the first notice's hide would have run at 2 s
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(headless(panel).fading());
  // The second notice came at 1 s, so its fade starts at 3 s and is over at 3.2 s, the time
  // reached here.
  layer.advance(0.5 + 0.2);
  EXPECT_FALSE(panel.isVisible());
}

TEST(NoticePanel, ANoticeShownDuringTheFadeStays) {
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  panel.show("Text copied.", caret, std::nullopt);
  layer.advance(2.1);  // half way through the fade
  ASSERT_TRUE(headless(panel).fading());
  // Showing again has to stop the running fade and restore full alpha, or the old fade's end would
  // hide the new notice.
  panel.show("Picture copied. Paste it wherever you like.", caret, std::nullopt);
  layer.advance(0.5);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.window().alpha(), 1);
  // This reaches 4.3 s: the new notice, shown at 2.1 s, starts to fade at 4.1 s and is gone 0.2 s
  // later.
  layer.advance(1.7);
  EXPECT_FALSE(panel.isVisible());
}

TEST(NoticePanel, IsANotificationToScreenReadersAndLetsClicksThrough) {
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  panel.show("Text copied.", caret, 5);
  const Accessible a = panel.window().accessible();
  EXPECT_EQ(a.role, Accessible::Role::notification);
  EXPECT_EQ(a.name, "Text copied.");
  EXPECT_EQ(headless(panel).announcements(), std::vector<std::string>{"Text copied."});
  EXPECT_TRUE(headless(panel).ignoresMouse());
  // The point lies inside the panel, whose left edge is 300 and top edge 396, so the click is
  // refused because the window ignores the mouse, not because it missed.
  EXPECT_FALSE(headless(panel).clickOnScreen({305, 390}));
  EXPECT_EQ(panel.window().level(), WindowLevel::popUpMenu);
}

TEST(NoticePanel, ADestroyedPanelsHideDoesNothing) {
  HeadlessWindowLayer layer;
  auto panel = std::make_unique<NoticePanel>(layer);
  panel->show("Text copied.", caret, std::nullopt);
  panel.reset();
  layer.advance(3);  // no timer of the panel is left to run
  EXPECT_EQ(layer.pendingTimers(), 0u);
}

TEST(NoticePanel, WritesAPicture) {
  HeadlessWindowLayer layer;
  layer.setIncreasesContrast(true);
  NoticePanel panel(layer);
  panel.show("Picture copied. Paste it wherever you like.", caret, std::nullopt);
  const std::string path = std::string(std::getenv("KAVOR_BUILD_DIR") ? std::getenv("KAVOR_BUILD_DIR") : ".") +
                           "/notice-panel.png";
  headless(panel).writePNG(path, 2);
  // On a failed read cairo still returns a surface, one with an error status, so the status is
  // checked before any pixel is read.
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const int width = cairo_image_surface_get_width(png);
  const int height = cairo_image_surface_get_height(png);
  EXPECT_EQ(width, static_cast<int>(panel.window().frame().width() * 2));
  // Dark label pixels inside the padding, none in the padding's corners.
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  int dark = 0;
  // The picture has two pixels to a unit, so the padding of 12 by 6 units is 24 by 12 pixels.
  for (int y = 12; y < height - 12; ++y)
    for (int x = 24; x < width - 24; ++x) {
      // Rows are stride bytes apart, which may be more than width * 4. A pixel is a native-endian
      // 32-bit value with alpha in the top byte and blue in the lowest.
      const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      // Nearly opaque with little blue counts as dark.
      if ((pixel >> 24) > 200 && (pixel & 0xff) < 100) ++dark;
    }
  EXPECT_GT(dark, 100);
  // The corner outside the rounded background is transparent.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data) >> 24, 0u);
  cairo_surface_destroy(png);
}

// The notices that name keys, as a user reads them in English and Mongolian: the unreadable
// app's notice with the standard picture shortcut, and the taken pad key's.
TEST(NoticePanel, WritesTheNoticesThatNameKeysInEnglishAndMongolian) {
  const std::string folder = std::getenv("KAVOR_BUILD_DIR") ? std::getenv("KAVOR_BUILD_DIR") : ".";
  for (const Interface::Language language : {Interface::Language::en, Interface::Language::mn}) {
    const std::string lang(Interface::rawValue(language));
    const std::pair<std::string, std::string> notices[] = {
        {"unreadable", Interface::string(Interface::Text::pictureUnreadable, language,
                                         KeyNames::name(Shortcut(Shortcut::picture).standard(), language))},
        {"pad-taken", Interface::string(Interface::Text::shortcutTaken, language,
                                        KeyNames::name(Shortcut(Shortcut::pad).standard(), language))},
    };
    for (const auto& [name, text] : notices) {
      HeadlessWindowLayer layer;
      NoticePanel panel(layer);
      panel.show(text, caret, std::nullopt);
      const std::string path = folder + "/notice-" + name + "-" + lang + ".png";
      headless(panel).writePNG(path, 2);
      EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
      // U+2318 is the Mac's Command sign; the key names put into these notices must not use it.
      EXPECT_EQ(text.find("\u2318"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace kavor
