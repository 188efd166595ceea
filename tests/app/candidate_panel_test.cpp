#include "app/panels/candidate_panel.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "platform/windows/headless_windows.h"
#include "platform/text/text.h"
#include "support/pinned_fonts.h"

namespace kavor {
namespace {

using Placement::Anchor;

// A writing of known metrics: every UTF-16 unit is 10 points long, lines are 20 high; it
// draws each text as a filled bar so the columns show in pixels.
class BarWriting : public CandidateWriting {
 public:
  explicit BarWriting(std::string face = "") : face(std::move(face)) {}
  Size measure(const std::string& text) override {
    ++measures;
    return {10.0 * static_cast<double>(utf16Length(text)), 20};
  }
  double lineHeight() override { return 20; }
  void draw(cairo_t* cr, const std::string& text, const Point& start, const PanelLook::Color& color) override {
    // The line's box runs down from `start`, 20 wide to its left; the bar sits 4 inside it.
    PanelLook::setColor(cr, color);
    cairo_rectangle(cr, start.x - 16, start.y, 12, 10.0 * static_cast<double>(utf16Length(text)));
    cairo_fill(cr);
  }
  std::string face;
  int measures = 0;
};

struct Fixture {
  HeadlessWindowLayer layer;
  std::vector<std::optional<std::string>> made;
  std::optional<std::string> face;
  CandidatePanel panel{layer,
                       [this](const std::optional<std::string>& f) {
                         made.push_back(f);
                         return std::make_unique<BarWriting>(f.value_or(""));
                       },
                       [this] { return face; }};
  HeadlessPanel& window() { return static_cast<HeadlessPanel&>(panel.window()); }
};

const Anchor caret(Rect(300, 400, 2, 16), std::nullopt, Placement::Orientation::horizontal);

TEST(CandidatePanel, Size) {
  Fixture f;
  // One candidate 30 points long: one column (20 + 8) plus the margins, 30 + 20 high.
  f.panel.show({"abc"}, std::nullopt, caret, std::nullopt);
  EXPECT_EQ(f.panel.window().frame().size, (Size{28 + 10, 50}));
  // A very short candidate still gets 48 points.
  f.panel.show({"a", "b", "c"}, 0, caret, std::nullopt);
  EXPECT_EQ(f.panel.window().frame().size, (Size{3 * 28 + 10, 48}));
  // The panel's list starts at the caret minus the margin; its text 10 below its top.
  EXPECT_EQ(f.panel.window().frame().minX(), 295);
  EXPECT_TRUE(f.panel.isVisible());
}

TEST(CandidatePanel, ClickPicksTheColumnUnderThePointer) {
  Fixture f;
  std::vector<size_t> picks;
  f.panel.setOnPick([&](size_t i) { picks.push_back(i); });
  f.panel.show({"a", "bb", "ccc"}, std::nullopt, caret, std::nullopt);
  struct Case {
    double x;
    std::optional<size_t> picked;
  };
  const Case cases[] = {
      {3, std::nullopt},  // in the left margin: nothing, not the first column
      {4.99, std::nullopt},
      {5, 0},
      {32.9, 0},
      {33, 1},
      {88.9, 2},
      {89, std::nullopt},  // the right margin
      {500, std::nullopt},
  };
  for (const auto& c : cases) {
    picks.clear();
    EXPECT_TRUE(f.window().click({c.x, 20}));
    if (c.picked) {
      EXPECT_EQ(picks, std::vector<size_t>{*c.picked}) << c.x;
    } else {
      EXPECT_TRUE(picks.empty()) << c.x;
    }
  }
}

TEST(CandidatePanel, ClickWithoutHandlerDoesNothing) {
  Fixture f;
  f.panel.show({"a"}, std::nullopt, caret, std::nullopt);
  EXPECT_TRUE(f.window().click({10, 10}));
}

TEST(CandidatePanel, AnnouncesAChangedHighlightToARunningScreenReader) {
  Fixture f;
  f.layer.setScreenReaderRunning(true);
  struct Step {
    std::vector<std::string> texts;
    std::optional<size_t> highlighted;
    std::optional<std::string> announced;
  };
  const Step steps[] = {
      {{"a", "b"}, std::nullopt, std::nullopt},
      {{"a", "b"}, 0, "a"},           // a first highlight
      {{"a", "b"}, 0, std::nullopt},  // the same again
      {{"a", "b"}, 1, "b"},           // moved
      {{"c", "d"}, 1, "d"},           // the same index over new texts
      {{"c", "d"}, 7, std::nullopt},  // outside the list: treated as none
      {{"c", "d"}, std::nullopt, std::nullopt},
  };
  for (const auto& s : steps) {
    const size_t before = f.window().announcements().size();
    f.panel.show(s.texts, s.highlighted, caret, std::nullopt);
    const auto& said = f.window().announcements();
    if (s.announced) {
      ASSERT_EQ(said.size(), before + 1);
      EXPECT_EQ(said.back(), *s.announced);
    } else {
      EXPECT_EQ(said.size(), before);
    }
  }
  const Accessible a = f.panel.window().accessible();
  EXPECT_EQ(a.role, Accessible::Role::panel);
  EXPECT_EQ(a.attributes.at("live"), "polite");
}

TEST(CandidatePanel, AccessibleNameFollowsTheHighlightWithoutAnnouncingWhenNoScreenReaderRuns) {
  Fixture f;
  f.panel.show({"a", "b"}, 1, caret, std::nullopt);
  EXPECT_TRUE(f.window().announcements().empty());
  EXPECT_EQ(f.panel.window().accessible().name, "b");
  EXPECT_EQ(f.panel.list().highlighted, 1u);
}

TEST(CandidatePanel, WritingIsRemadeOnlyWhenTheFaceFileChanges) {
  Fixture f;
  f.panel.show({"a"}, std::nullopt, caret, std::nullopt);
  f.panel.show({"b"}, std::nullopt, caret, std::nullopt);
  EXPECT_EQ(f.made.size(), 1u);
  f.face = "/fonts/new.ttf";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  cairo_t* cr = cairo_create(surface);
  f.window().render(cr);  // the next drawing
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  ASSERT_EQ(f.made.size(), 2u);
  EXPECT_EQ(f.made.back(), "/fonts/new.ttf");
  EXPECT_EQ(static_cast<BarWriting&>(f.panel.writing()).face, "/fonts/new.ttf");
}

TEST(CandidatePanel, VeryLongCandidatesStayOnTheScreen) {
  Fixture f;
  const std::string long_(1000, 'x');
  f.panel.show({long_, long_}, 0, Anchor(Rect(1400, 20, 2, 16)), std::nullopt);
  const Rect frame = f.panel.window().frame();
  EXPECT_EQ(frame.height(), 10020);
  // Taller than the screen: its top stays on the visible frame's top.
  EXPECT_EQ(frame.maxY(), 875);
  EXPECT_LE(frame.maxX(), 1440);
}

TEST(CandidatePanel, DrawsTheHighlightBehindItsColumn) {
  Fixture f;
  f.panel.show({"aaaa", "bbbb", "cccc"}, 1, caret, std::nullopt);
  const std::string path = std::string(std::getenv("KAVOR_BUILD_DIR") ? std::getenv("KAVOR_BUILD_DIR") : ".") +
                           "/candidate-panel-bars.png";
  f.window().writePNG(path, 1);
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4); };
  auto blue = [](uint32_t p) { return (p & 0xff) > 150 && ((p >> 16) & 0xff) < 60; };
  // Column 1 spans x 33..61: its background is the selection colour away from the text,
  // columns 0 and 2 are not.
  EXPECT_TRUE(blue(pixel(36, 30)));
  EXPECT_FALSE(blue(pixel(8, 30)));
  EXPECT_FALSE(blue(pixel(64, 30)));
  // Each column carries its text's bar down the middle: dark in 0 and 2, white in 1.
  auto dark = [](uint32_t p) { return (p >> 24) > 200 && (p & 0xff) < 80 && ((p >> 8) & 0xff) < 80; };
  EXPECT_TRUE(dark(pixel(19, 30)));
  EXPECT_TRUE(dark(pixel(75, 30)));
  EXPECT_EQ(pixel(47, 30) & 0xffffff, 0xffffffu);
  cairo_surface_destroy(png);
}

}  // namespace
}  // namespace kavor

namespace kavor {
namespace {

[[maybe_unused]] const std::string pinnedFonts = PinnedFonts::pin();

TEST(CandidatePanelScript, WritesEachCandidateDownItsOwnColumn) {
  HeadlessWindowLayer layer;
  CandidatePanel panel(layer);
  const std::vector<std::string> words{"\u182E\u1823\u1829\u182D\u1823\u182F", "\u1824\u1828",
                                       "\u182A\u1822\u1834\u1822\u182D", "\u1832\u1820\u1837\u1822\u1833 1"};
  panel.show(words, 1, Anchor(Rect(300, 400, 2, 16), std::nullopt, Placement::Orientation::horizontal),
             std::nullopt);
  CandidateWriting& writing = panel.writing();
  // Noto Sans Mongolian at 17 points: ascent and descent make a line of about 29.8 points.
  const double column = panel.list().columnWidth(writing);
  EXPECT_EQ(column, 38);
  const Size size = panel.window().frame().size;
  EXPECT_EQ(size.width, 4 * column + 10);
  double longest = 0;
  for (const auto& w : words) longest = std::max(longest, writing.measure(w).width);
  EXPECT_GT(longest, 40);
  EXPECT_EQ(size.height, std::ceil(longest) + 20);

  const std::string path = std::string(std::getenv("KAVOR_BUILD_DIR") ? std::getenv("KAVOR_BUILD_DIR") : ".") +
                           "/candidate-panel.png";
  auto& window = static_cast<HeadlessPanel&>(panel.window());
  window.writePNG(path, 2);
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  const int height = cairo_image_surface_get_height(png);
  // The ink of each column: dark letters in the plain columns, white ones on the highlight.
  for (size_t i = 0; i < words.size(); ++i) {
    const int left = static_cast<int>(2 * (5 + i * column)), right = static_cast<int>(2 * (5 + (i + 1) * column));
    int ink = 0, top = height;
    for (int y = 0; y < height; ++y)
      for (int x = left; x < right; ++x) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        const bool letter = i == 1 ? (p & 0xffffff) == 0xffffff : (p >> 24) > 200 && (p & 0xff) < 90;
        if (letter) {
          ++ink;
          top = std::min(top, y);
        }
      }
    EXPECT_GT(ink, 60) << i;
    EXPECT_GE(top, 2 * 10 - 2) << i;  // the text starts 10 points below the top
  }
  cairo_surface_destroy(png);
}

}  // namespace
}  // namespace kavor
