/*
 * Checks the layout and drawing of text set in vertical columns, from page defaults and column
 * breaking to the finished pixels. Most tests build a picture from a text, a page and a scale of
 * 3, then compare its geometry, given in picture units, with the decoded PNG, where one unit is
 * three pixels as long as the picture has not grown. The sample words have known lengths, so
 * ranges into the text can be written as plain numbers.
 */
#include "picture/column_picture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "picture_fonts.h"
#include "png_reading.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

// Six UTF-16 units, and the word below has five; the ranges and offsets in the tests count on
// these lengths.
const std::u16string kMongol = u"\u182E\u1823\u1829\u182D\u1823\u182F";
const std::u16string kBichig = u"\u182A\u1822\u1834\u1822\u182D";

ColumnPicture::Page standardPage() { return ColumnPicture::Page::copied(std::string(Font::standardName)); }

// The words repeat every six: kMongol, kBichig, kBichig with a full stop, kBichig, kMongol,
// kBichig with a full stop. Each is followed by a space, the last one too, which gives columns a
// place to break.
std::u16string words(int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += (i % 3 == 2 ? kBichig + u"." : i % 2 ? kBichig : kMongol) + u" ";
  return out;
}

TEST(ColumnPicturePage, StandardPageAndMarkColour) {
  const auto page = standardPage();
  EXPECT_EQ(page.foreground, ColumnPicture::ink);
  EXPECT_EQ(page.background, ColumnPicture::paper);
  EXPECT_EQ(page.markColour, ColumnPicture::violet);
  EXPECT_FALSE(page.framed);
  EXPECT_EQ(page.aspect, 1);
  EXPECT_EQ(page.marginAcross, 0.1);
  EXPECT_EQ(page.marginDown, 0.13);
  EXPECT_TRUE(page.mark);
  EXPECT_FALSE(page.grid);
  EXPECT_EQ(page.maximumPixels, 3'000'000);
  EXPECT_EQ(ColumnPicture::paper, Colour::bytes(245, 242, 234));
  // Without a mark colour: violet on paper, paper on anything else.
  struct Case {
    Colour background;
    Colour mark;
  };
  const Case cases[] = {{ColumnPicture::paper, ColumnPicture::violet},
                        {ColumnPicture::ink, ColumnPicture::paper},
                        {ColumnPicture::violet, ColumnPicture::paper},
                        {Colour{1, 1, 1}, ColumnPicture::paper}};
  for (const Case& c : cases) {
    // The foreground stays ink in each case, even on an ink background, so the mark colour is
    // shown to follow the background alone.
    ColumnPicture::Page p("x", ColumnPicture::ink, c.background, std::nullopt, false, 1, 1, 0.1, 0.1, true);
    EXPECT_EQ(p.markColour, c.mark);
  }
  EXPECT_EQ(ColumnPicture::pixelMarkCell(360, 3), 5);  // 360 × 0.06 × 3 ÷ 12 = 5.4
  EXPECT_EQ(ColumnPicture::pixelMarkCell(10, 1), 1);   // at least one pixel
}

TEST(ColumnPictureWriting, ColumnsLeaveClosingSpacesAndLineEndsOut) {
  // The first paragraph is 6 letters, 3 spaces and a line end, units 0 to 10; the second has its
  // letters at 10 to 15, then a space and a separator; the third starts at 17. The limit of 1e7 is
  // far longer than any of them, so only the paragraph ends break columns.
  ColumnPicture::Writing w(ColumnPicture::typeset(kMongol + u"   \n" + kBichig + u" \u2029" + kMongol, standardPage()));
  const auto columns = w.columns(1e7);
  ASSERT_EQ(columns.size(), 3u);
  const Typesetter& t = w.typesetter();
  // The range keeps the closing spaces and the line end, so no unit of the text is lost between
  // columns, while the length stops after the sixth letter.
  EXPECT_EQ(columns[0].range, Utf16Range(0, 10));
  EXPECT_DOUBLE_EQ(columns[0].length, t.offset(6) - t.offset(0));
  EXPECT_DOUBLE_EQ(columns[1].length, t.offset(15) - t.offset(10));
  // The block's height is the longest used length, not counting the hanging spaces.
  const auto fit = w.fit(1e7, Size{100, 100});
  EXPECT_DOUBLE_EQ(fit.block.height, std::max({columns[0].length, columns[1].length, columns[2].length}));
  // Three columns span two pitches from first to last, plus the full band of one column.
  EXPECT_DOUBLE_EQ(fit.block.width, w.pitch() * 2 + w.band().width());
  EXPECT_GT(w.longestWord(), t.offset(6));
  EXPECT_TRUE(w.columns(100).size() >= 3u);
  EXPECT_TRUE(ColumnPicture::Writing(ColumnPicture::typeset(u"", standardPage())).columns(100).empty());
}

TEST(ColumnPicture, OneWordKeepsTheFirstFitCentredAtTheCap) {
  ColumnPicture p(u"  " + kMongol + u"\n ", standardPage(), 3);
  EXPECT_EQ(p.text(), kMongol);  // trimmed
  ASSERT_EQ(p.lines().size(), 1u);
  EXPECT_EQ(p.growth(), 1);
  // A short word would fit larger than 1.08: it is drawn at 1.08 × textShare.
  ColumnPicture shortWord(u"\u1820\u1820", standardPage(), 3);
  EXPECT_GT(shortWord.fit().scale, 1.08);
  EXPECT_DOUBLE_EQ(shortWord.drawn(), 1.08);
  EXPECT_EQ(p.size(), (Size{360, 360}));
  EXPECT_EQ(p.pixelSize(), (std::pair<int64_t, int64_t>{1080, 1080}));
  auto share = standardPage();
  share.textShare = 0.5;
  // The share is applied after the cap: 1.08 × 0.5 = 0.54.
  EXPECT_DOUBLE_EQ(ColumnPicture(u"\u1820\u1820", share, 3).drawn(), 0.54);

  // The picture: the background at the corners, ink only in the column's rectangle and the
  // mark, the column centred across.
  auto png = p.png();
  ASSERT_TRUE(png);
  keepForLooking("one-word.png", *png);
  auto decoded = decodePng(*png);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 1080);
  ASSERT_EQ(decoded->height, 1080);
  const Rgb paper{245, 242, 234};
  EXPECT_EQ(decoded->at(1079, 1079), paper);
  const auto rects = p.rects({0, static_cast<int64_t>(p.text().size())});
  ASSERT_EQ(rects.size(), 1u);
  const Rect column = rects[0];
  EXPECT_NEAR(column.midX(), 180, 1);
  // The limits start reversed, so the first ink pixel found sets both.
  int minX = 1080, maxX = -1;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1080; ++x) {
      if (!isInk(decoded->at(x, y), paper)) continue;
      const double px = x / 3.0, py = y / 3.0;
      // The mark's corner reaches 18 + 21.6 + 1 = 40.6 units across and down, the last unit being
      // slack for smoothed edges.
      const bool inMark = px < 0.05 * 360 + 0.06 * 360 + 1 && py < 0.05 * 360 + 0.06 * 360 + 1;
      if (inMark) continue;
      EXPECT_TRUE(px >= column.minX() - 1 && px <= column.maxX() + 1 && py >= column.minY() - 2 && py <= column.maxY() + 2)
          << x << "," << y;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
    }
  // Half the sum of the edges is the middle in pixels, and a further third turns it into units: a
  // middle at pixel 540 gives 1080 ÷ 6 = 180.
  EXPECT_NEAR((minX + maxX) / 6.0, 180, 8);
  // The mark in violet near the top-left corner.
  EXPECT_EQ(decoded->at(static_cast<int>(0.065 * 1080), static_cast<int>(0.09 * 1080)), (Rgb{109, 40, 217}));
}

TEST(ColumnPicture, ColumnsRunLeftToRightAndReadTopToBottom) {
  ColumnPicture p(words(40), standardPage(), 3);
  ASSERT_GE(p.lines().size(), 3u);
  auto png = p.png();
  ASSERT_TRUE(png);
  keepForLooking("columns.png", *png);
  auto decoded = decodePng(*png);
  ASSERT_TRUE(decoded);
  const Rgb paper{245, 242, 234};
  // Counts ink pixels inside a rectangle given in picture units. The factor 3 holds only for a
  // picture that has not grown or lost scale; parts of the rectangle outside the image are
  // skipped.
  auto inkIn = [&](const Rect& r) {
    int count = 0;
    for (int y = static_cast<int>(r.minY() * 3); y < static_cast<int>(r.maxY() * 3); ++y)
      for (int x = static_cast<int>(r.minX() * 3); x < static_cast<int>(r.maxX() * 3); ++x)
        if (x >= 0 && y >= 0 && x < decoded->width && y < decoded->height && isInk(decoded->at(x, y), paper)) ++count;
    return count;
  };
  // Column 1 is left of column 2, and each holds ink where its text is.
  const TextLine& first = p.lines()[0];
  const TextLine& second = p.lines()[1];
  const auto a = p.rects(first.range());
  const auto b = p.rects(second.range());
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_LT(a[0].maxX(), b[0].minX() + 1);
  EXPECT_GT(inkIn(a[0]), 0);
  EXPECT_GT(inkIn(b[0]), 0);
  // The first word at the top of column 1, the last word at its bottom.
  const auto head = p.rects({first.start(), 6});
  // Starting six units before the end and taking five leaves out the column's closing space and
  // stays within the last word, whichever sample word that is: for kBichig and its space it is
  // exactly the five letters.
  const auto tail = p.rects({first.end() - 6, 5});
  ASSERT_EQ(head.size(), 1u);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_LT(head[0].maxY(), tail[0].minY());
  EXPECT_GT(inkIn(head[0]), 0);
  EXPECT_GT(inkIn(tail[0]), 0);
  // Nothing right of the last column.
  const auto last = p.rects(p.lines().back().range());
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(inkIn(Rect(last[0].maxX() + 1, 0, 360 - last[0].maxX() - 1, 360)), 0);
}

TEST(ColumnPicture, RectanglesAcrossColumnsAndCarets) {
  ColumnPicture p(words(30), standardPage(), 3);
  ASSERT_GE(p.lines().size(), 2u);
  const int64_t boundary = p.lines()[0].end();
  // Three units on each side of the column break, so the range must split into one rectangle per
  // column, the left one first.
  const auto two = p.rects({boundary - 3, 6});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_LT(two[0].minX(), two[1].minX());
  EXPECT_DOUBLE_EQ(two[0].width(), p.writing().band().width() * p.drawn());
  // An empty range inside the text gives a caret, a rectangle half as high as it is wide. At the
  // very end of the text, for no range, or in a picture without lines, there is no rectangle.
  const auto caret = p.rects({2, 0});
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_DOUBLE_EQ(caret[0].height(), caret[0].width() / 2);
  EXPECT_TRUE(p.rects({static_cast<int64_t>(p.text().size()), 0}).empty());  // the very end
  EXPECT_TRUE(p.rects(Utf16Range::none()).empty());
  EXPECT_TRUE(ColumnPicture(u"   ", standardPage(), 3).rects({0, 1}).empty());
}

TEST(ColumnPicture, LongTextsGrowWithinThePixelBudget) {
  const std::u16string text = words(2500);
  ColumnPicture p(text, standardPage(), 3);
  ASSERT_GT(p.growth(), 1);
  const double t = std::min(p.fit().scale, 1.08);
  // At a first fit of 0.1 the text would be 100 × 0.1 = 10 points, so the picture grows by 20 ÷ 10
  // = 2, to 720 units a side.
  EXPECT_NEAR(p.growth(), 20 / (100 * t), 1e-9);
  EXPECT_NEAR(p.drawn(), 0.2, 1e-9);  // the text is drawn at 20 points in picture units
  EXPECT_EQ(p.size().width, std::ceil(360 * p.growth()));
  // Growth adds pixels, so the scale has to give way: 720 units at 3 would be 2160 × 2160, over
  // 4.6 million pixels, and 3 million allow a scale of about 2.4.
  EXPECT_LT(p.scale(), 3);
  const auto [w, h] = p.pixelSize();
  EXPECT_LE(w * h, 3'000'000);
  EXPECT_GT(w * h, 2'800'000);  // the scale drops in small steps, not far below the budget
  // The columns hold the whole text.
  EXPECT_EQ(p.lines().front().start(), 0);
  // Compared with the picture's own text, not the input, because trimming drops the space after
  // the last word.
  EXPECT_EQ(p.lines().back().end(), static_cast<int64_t>(p.text().size()));
}

TEST(ColumnPicture, PixelGridDrawsThePixelMarkOutlineFontsTheSmoothMark) {
  auto gridPage = standardPage();
  // Rounds a size to the nearest multiple of 8, so 100 becomes 104.
  gridPage.grid = [](double size) { return std::round(size / 8) * 8; };
  ColumnPicture pixel(kMongol, gridPage, 3);
  ColumnPicture outline(kMongol, standardPage(), 3);
  // With a grid the drawn size lands on the grid.
  EXPECT_NEAR(std::fmod(pixel.drawn() * 100 * 3, 8), 0, 1e-9);
  auto colours = [](const ColumnPicture& p) {
    auto decoded = decodePng(*p.png());
    std::set<std::tuple<int, int, int>> seen;
    // The mark's corner area only.
    for (int y = 40; y < 140; ++y)
      for (int x = 40; x < 140; ++x) {
        const Rgb c = decoded->at(x, y);
        seen.insert({c.red, c.green, c.blue});
      }
    return seen;
  };
  EXPECT_EQ(colours(pixel).size(), 2u);  // paper and violet, no smoothing
  EXPECT_GT(colours(outline).size(), 2u);
  keepForLooking("pixel-mark.png", *pixel.png());
}

TEST(ColumnPicture, EmptyTextGivesPageFrameAndMarkOnly) {
  auto framed = standardPage();
  framed.framed = true;
  // Nothing but white space trims to an empty text, which still has to give a full picture.
  ColumnPicture p(u" \n\t ", framed, 3);
  EXPECT_TRUE(p.lines().empty());
  auto decoded = decodePng(*p.png());
  ASSERT_TRUE(decoded);
  // The frame's line at 5 % of the width, in violet.
  EXPECT_EQ(decoded->at(540, 54), (Rgb{109, 40, 217}));
  EXPECT_EQ(decoded->at(540, 540), (Rgb{245, 242, 234}));
}

}  // namespace
}  // namespace kavor
