// The laid-out pad as a picture, checked against its ink: each column's ink lies in its
// column and along the length the layout gives it, the selection's rectangles lie under the
// selected text, and the caret is where the layout puts it. The pictures are written to the
// build folder (pad/) to be looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pad/pad_layout.h"
#include "pad/pad_picture.h"

namespace kavor {
namespace {

constexpr double kScale = 2;
constexpr double kHeight = 220;

const std::u16string MONGOL = u"\u182E\u1823\u1829\u182D\u1823\u182F", BICHIG = u"\u182A\u1822\u1834\u1822\u182D";

std::u16string sample() {
  std::u16string out;
  for (int i = 0; i < 14; ++i) out += (i % 2 ? BICHIG : MONGOL) + (i == 6 ? u"\n" : u" ");
  return out + u"\U0001F600 \u3001\u4E2D";
}

bool isInk(Rgb c) { return c.red < 110 && c.green < 110 && c.blue < 110; }

void save(const Bitmap& bitmap, const std::string& name) {
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  const std::filesystem::path folder =
      (build ? std::filesystem::path(build) : std::filesystem::temp_directory_path()) / "pad";
  std::filesystem::create_directories(folder);
  const auto png = bitmap.png();
  ASSERT_TRUE(png);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                      static_cast<std::streamsize>(png->size()));
}

// Device pixels of a rectangle in points, shrunk by `inset` pixels on every side.
struct Pixels {
  int x0, y0, x1, y1;
};
Pixels pixels(const Rect& r, int inset) {
  return {static_cast<int>(std::ceil(r.minX() * kScale)) + inset, static_cast<int>(std::ceil(r.minY() * kScale)) + inset,
          static_cast<int>(std::floor(r.maxX() * kScale)) - inset,
          static_cast<int>(std::floor(r.maxY() * kScale)) - inset};
}

TEST(PadPicture, ShowsTheColumnsTheSelectionAndTheCaretWhereTheLayoutSaysTheyAre) {
  PadLayout layout(Font::standard(22));
  const std::u16string text = sample();
  layout.layout(text, kHeight);
  const auto& lines = layout.lines();
  ASSERT_GE(lines.size(), 3u);
  const double advance = layout.columnAdvance();

  // The selection from the middle of the first column into the second.
  const Utf16Range selected(lines[0].start + 3, lines[1].start + 4 - (lines[0].start + 3));
  const auto withSelection = PadPicture::render(layout, kHeight, selected, selected.end(), kScale);
  ASSERT_TRUE(withSelection);
  save(*withSelection, "pad-selection.png");
  const Bitmap& picture = *withSelection;
  EXPECT_EQ(picture.width(), static_cast<int>(std::ceil(layout.contentWidth() * kScale)));

  // Every column's ink lies inside its column and no further down than its line reaches.
  for (const auto& line : lines) {
    const double left = layout.columnLeft(line.column);
    const double reach = layout.point(line.end(), true).y;
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (!isInk(picture.pixel(x, y))) continue;
        const double px = (x + 0.5) / kScale, py = (y + 0.5) / kScale;
        if (px < left || px >= left + advance) continue;
        ++ink;
        EXPECT_GE(py, PadLayout::inset - 2) << "column " << line.column;
        EXPECT_LE(py, reach + 2) << "column " << line.column;
      }
    }
    EXPECT_GT(ink, 20) << "column " << line.column << " has no ink";
  }
  // No ink right of the last column.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = static_cast<int>(std::ceil(layout.columnLeft(layout.columnCount()) * kScale)) + 1; x < picture.width();
         ++x) {
      EXPECT_FALSE(isInk(picture.pixel(x, y))) << x << "," << y;
    }
  }

  // The selection's rectangles: two, filled with the selection colour around the ink of the
  // selected text, and that colour nowhere else.
  const auto rects = layout.rects(selected);
  ASSERT_EQ(rects.size(), 2u);
  for (const Rect& r : rects) {
    const Pixels p = pixels(r, 1);
    int tint = 0, ink = 0, other = 0;
    for (int y = p.y0; y < p.y1; ++y) {
      for (int x = p.x0; x < p.x1; ++x) {
        const Rgb c = picture.pixel(x, y);
        if (c == PadPicture::selection) {
          ++tint;
        } else if (isInk(c)) {
          ++ink;
        } else if (c == PadPicture::paper) {
          ++other;
        }
      }
    }
    EXPECT_GT(tint, (p.x1 - p.x0) * (p.y1 - p.y0) / 3);
    EXPECT_GT(ink, 10) << "no selected text under the selection";
    EXPECT_EQ(other, 0) << "paper showing inside the selection";
  }
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) != PadPicture::selection) continue;
      const double px = (x + 0.5) / kScale, py = (y + 0.5) / kScale;
      bool inside = false;
      for (const Rect& r : rects) inside |= px >= r.minX() && px <= r.maxX() && py >= r.minY() && py <= r.maxY();
      ASSERT_TRUE(inside) << "selection colour at " << x << "," << y;
    }
  }
  // No caret with a selection.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ASSERT_NE(picture.pixel(x, y), PadPicture::caret);

  // The caret inside the second column: the bar across the column, at the position's height.
  const int64_t head = lines[1].start + 5;
  const auto withCaret = PadPicture::render(layout, kHeight, Utf16Range(head, 0), head, kScale);
  ASSERT_TRUE(withCaret);
  save(*withCaret, "pad-caret.png");
  const Rect bar = layout.caret(head);
  EXPECT_EQ(bar.midX(), layout.columnCentre(1));
  int caretPixels = 0;
  for (int y = 0; y < withCaret->height(); ++y) {
    for (int x = 0; x < withCaret->width(); ++x) {
      if (withCaret->pixel(x, y) != PadPicture::caret) continue;
      ++caretPixels;
      const double px = (x + 0.5) / kScale, py = (y + 0.5) / kScale;
      EXPECT_TRUE(px >= bar.minX() && px <= bar.maxX() && py >= bar.minY() && py <= bar.maxY()) << x << "," << y;
    }
  }
  EXPECT_GE(caretPixels, static_cast<int>(bar.width() * kScale * 2 * 0.9));
}

}  // namespace
}  // namespace kavor
