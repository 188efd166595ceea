// The pad's column layout over the script's standard face: the empty text, the final line
// end, narrow views, hit tests on character boundaries, neighbour columns at both ends,
// column bounds, rectangles over several columns, incremental layout equal to a full one,
// and questions after an edit answered for the current text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pad/composed_characters.h"
#include "pad/pad_document.h"
#include "pad/pad_layout.h"
#include "pad_printers.h"
#include "support/pinned_fonts.h"

namespace kavor {
namespace {

// The pad's tests see the project's own fonts only.
const std::string pinnedFonts = PinnedFonts::pin();

const std::u16string MONGOL = u"\u182E\u1823\u1829\u182D\u1823\u182F", BICHIG = u"\u182A\u1822\u1834\u1822\u182D",
                     SMILE = u"\U0001F600", A_FVS = u"\u1820\u180B";

Font padFont() { return Font::standard(22); }

// A few sentences of words, `count` words long.
std::u16string words(int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += (i % 3 == 2 ? BICHIG : MONGOL) + (i % 7 == 6 ? u"\u202F\u1822 " : u" ");
  return out;
}

TEST(PadLayout, AnEmptyTextHasOneEmptyColumn) {
  PadLayout layout(padFont());
  for (bool laidOut : {false, true}) {
    if (laidOut) layout.layout(u"", 300);
    const double advance = layout.columnAdvance();
    EXPECT_GT(advance, 20);
    EXPECT_EQ(layout.columnCount(), 1);
    EXPECT_EQ(layout.contentWidth(), advance + 32);
    EXPECT_EQ(layout.point(0, false), (Point{16 + 0.5 * advance, 16}));
    const double w = std::round(advance * 0.8);
    EXPECT_EQ(layout.caret(5), Rect(16 + 0.5 * advance - w / 2, 15, w, 2));
    for (Point p : {Point{0, 0}, Point{500, 500}, Point{-3, 40}}) EXPECT_EQ(layout.index(p), 0);
    EXPECT_TRUE(layout.rects({0, 4}).empty());
    EXPECT_EQ(layout.columnBounds(3), Utf16Range(0, 0));
    EXPECT_EQ(layout.index(0, true), 0);
  }
}

TEST(PadLayout, AFinalLineEndOpensAnEmptyColumn) {
  PadLayout layout(padFont());
  const std::u16string text = MONGOL + u"\n" + BICHIG + u"\n";
  layout.layout(text, 300);
  ASSERT_EQ(layout.lines().size(), 2u);
  EXPECT_EQ(layout.columnCount(), 3);
  const double advance = layout.columnAdvance();
  EXPECT_EQ(layout.contentWidth(), 3 * advance + 32);
  const auto length = static_cast<int64_t>(text.size());
  EXPECT_EQ(layout.point(length, false), (Point{16 + 2.5 * advance, 16}));
  EXPECT_EQ(layout.index(Point{16 + 2.5 * advance, 100}), length);
  // That column belongs to the last line's bounds, without its line end.
  EXPECT_EQ(layout.columnBounds(length), Utf16Range(7, 5));
  EXPECT_EQ(layout.columnBounds(0), Utf16Range(0, 6));
  // A click below the end of a column that ends with a line end lands before the line end.
  EXPECT_EQ(layout.index(Point{16 + 0.5 * advance, 290}), 6);
  EXPECT_EQ(layout.index(Point{16 + 1.5 * advance, 290}), 12);

  // Only line ends: a column each, and the empty one after them; NUL and CR LF among them.
  const std::u16string ends = std::u16string(u"\n\r\n\0\n", 5);
  layout.layout(ends, 300);
  ASSERT_EQ(layout.lines().size(), 3u);
  EXPECT_EQ(layout.columnCount(), 4);
  EXPECT_EQ(layout.columnBounds(1), Utf16Range(1, 0));  // a CR LF closes its column as one
  EXPECT_EQ(layout.columnBounds(3), Utf16Range(3, 1));
  EXPECT_EQ(layout.index(Point{layout.columnCentre(1), 100}), 1);
  EXPECT_EQ(layout.index(Point{layout.columnCentre(3), 100}), 5);
  EXPECT_EQ(layout.point(5, false), (Point{layout.columnCentre(3), 16}));
}

TEST(PadLayout, ANarrowViewStillHoldsWholeCharactersInEveryColumn) {
  PadLayout layout(padFont());
  const std::u16string text = SMILE + A_FVS + u"e\u0301\u0301" + MONGOL + SMILE + u"\u1820\u200D\u1828";
  for (double height : {0.0, 10.0, 40.0, 60.0}) {
    layout.layout(text, height);
    int64_t expected = 0;
    for (const auto& line : layout.lines()) {
      EXPECT_EQ(line.start, expected);
      EXPECT_GE(line.length, 1);
      EXPECT_TRUE(ComposedCharacters::isBoundary(text, line.start));
      EXPECT_TRUE(ComposedCharacters::isBoundary(text, line.end()));
      expected = line.end();
    }
    EXPECT_EQ(expected, static_cast<int64_t>(text.size()));
    EXPECT_GT(layout.lines().size(), 3u) << height;
  }
}

// How far a column's text reaches down its column, the white space that hangs past its
// end left out.
double reach(PadLayout& layout, const PadLayout::Line& line) {
  const std::u16string& text = layout.text();
  int64_t end = line.end();
  while (end > line.start && (text[static_cast<size_t>(end - 1)] == u' ' || PadDocument::endsLine(text[static_cast<size_t>(end - 1)])))
    --end;
  return line.line->offset(end - line.base);
}

// A word too long for its column is cut, and the cut pieces take their initial and final
// forms, which are longer than the forms the break was measured in: the pieces still fit.
TEST(PadLayout, AColumnNeverReachesPastTheColumnLength) {
  std::u16string longWord;
  for (int i = 0; i < 6; ++i) longWord += i % 2 ? BICHIG : MONGOL;
  const struct {
    const char* what;
    std::u16string text;
  } texts[] = {
      {"one long word", longWord},
      {"a long word among short ones", MONGOL + u" " + longWord + u" " + BICHIG + u" " + MONGOL + u"\n" + longWord},
      {"long words after suffixes", longWord + u"\u202F\u1822 " + longWord + u"\u180E\u1820 " + words(6)},
  };
  for (const auto& t : texts) {
    for (double height : {60.0, 75.0, 100.0, 148.0, 220.0}) {
      SCOPED_TRACE(std::string(t.what) + ", height " + std::to_string(height));
      PadLayout layout(padFont());
      layout.layout(t.text, height);
      const double length = std::max(height - 32, layout.columnAdvance());
      int64_t expected = 0;
      for (const auto& line : layout.lines()) {
        EXPECT_EQ(line.start, expected);
        expected = line.end();
        // Every unit here is a character of its own; one longer than the column stands alone.
        if (line.length == 1) continue;
        EXPECT_LE(reach(layout, line), length + 1e-6) << "column " << line.column << " holds " << line.start
                                                      << "..." << line.end();
      }
      EXPECT_EQ(expected, static_cast<int64_t>(t.text.size()));
    }
  }
}

TEST(PadLayout, HitTestsLandOnCharacterBoundaries) {
  PadLayout layout(padFont());
  const std::u16string text = u"a" + SMILE + u"e\u0301" + A_FVS + SMILE + u"b";
  layout.layout(text, 400);
  ASSERT_EQ(layout.lines().size(), 1u);
  const double x = layout.columnCentre(0);
  int64_t last = 0;
  for (double y = 0; y < 400; y += 0.5) {
    const int64_t i = layout.index(Point{x, y});
    EXPECT_TRUE(ComposedCharacters::isBoundary(text, i)) << "y " << y << " gives " << i;
    EXPECT_GE(i, last);
    last = i;
  }
  EXPECT_EQ(last, static_cast<int64_t>(text.size()));
  // Each boundary is where its own point lies.
  for (int64_t p : {0, 1, 3, 5, 7, 9}) EXPECT_EQ(layout.index(layout.point(p, false)), p);
}

TEST(PadLayout, MovesToNeighbourColumns) {
  PadLayout layout(padFont());
  const std::u16string text = words(30);
  layout.layout(text, 200);
  const auto& lines = layout.lines();
  ASSERT_GE(lines.size(), 3u);
  const auto length = static_cast<int64_t>(text.size());
  // From the first column backward: the start; from the last forward: the end.
  EXPECT_EQ(layout.index(lines[0].start + 2, false), 0);
  EXPECT_EQ(layout.index(lines.back().start + 1, true), length);
  // At the same height in the next column.
  const int64_t p = lines[1].start + 3;
  const int64_t q = layout.index(p, true);
  EXPECT_EQ(layout.columnBounds(q).location, lines[2].start);
  EXPECT_NEAR(layout.point(q, false).y, layout.point(p, false).y, 20);
  EXPECT_EQ(layout.point(q, false).x, layout.columnCentre(2));
  EXPECT_EQ(layout.columnBounds(layout.index(q, false)).location, lines[1].start);
}

TEST(PadLayout, PlacesColumnBoundariesByWhichEndTheyClose) {
  PadLayout layout(padFont());
  layout.layout(words(30), 200);
  const auto& lines = layout.lines();
  ASSERT_GE(lines.size(), 2u);
  const int64_t boundary = lines[1].start;
  const Point closing = layout.point(boundary, true);
  EXPECT_EQ(closing.x, layout.columnCentre(0));
  EXPECT_GT(closing.y, 100);
  EXPECT_EQ(layout.point(boundary, false), (Point{layout.columnCentre(1), 16}));
}

TEST(PadLayout, CoversARangeOverThreeColumnsWithThreeRectangles) {
  PadLayout layout(padFont());
  layout.layout(words(40), 200);
  const auto& lines = layout.lines();
  ASSERT_GE(lines.size(), 4u);
  const Utf16Range range(lines[0].start + 2, lines[2].start + 3 - (lines[0].start + 2));
  const auto rects = layout.rects(range);
  ASSERT_EQ(rects.size(), 3u);
  const double advance = layout.columnAdvance();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rects[static_cast<size_t>(i)].minX(), layout.columnLeft(i));
    EXPECT_EQ(rects[static_cast<size_t>(i)].width(), advance);
  }
  EXPECT_GT(rects[0].minY(), 16);        // starts inside the first column
  EXPECT_EQ(rects[1].minY(), 16);        // the whole middle column
  EXPECT_EQ(rects[2].minY(), 16);
  EXPECT_LT(rects[2].maxY(), rects[1].maxY());
  EXPECT_TRUE(layout.rects({3, 0}).empty());
  EXPECT_TRUE(layout.rects({3, -2}).empty());
}

// Columns as starts and lengths, to compare layouts.
std::vector<std::pair<int64_t, int64_t>> columns(PadLayout& layout) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& line : layout.lines()) out.emplace_back(line.start, line.length);
  return out;
}

TEST(PadLayout, LaysOutAnEditAsAFullLayoutWould) {
  const std::u16string base = words(12) + u"\n" + words(9) + u"\r\n" + words(10) + u"\n\n" + words(5);
  const auto middle = static_cast<int64_t>(words(12).size() + 5);
  struct Case {
    const char* what;
    std::u16string text;
    int64_t shaped;  // paragraphs shaped again
  };
  auto edited = [&](int64_t at, int64_t remove, std::u16string insert) {
    std::u16string t = base;
    t.replace(static_cast<size_t>(at), static_cast<size_t>(remove), insert);
    return t;
  };
  const auto firstEnd = static_cast<int64_t>(words(12).size());
  const std::vector<Case> cases = {
      {"a letter in the second paragraph", edited(middle, 0, u"\u1820"), 1},
      {"a word deleted in the second paragraph", edited(middle, 4, u""), 1},
      {"the first line end deleted: two paragraphs become one", edited(firstEnd, 1, u""), 1},
      {"a line end typed: one paragraph becomes two", edited(middle, 0, u"\n"), 2},
      {"the line end turned into a CR", edited(firstEnd, 1, u"\r"), 1},
      {"a CR typed before the line end", edited(firstEnd, 0, u"\r"), 1},
      {"typing at the end", base + u"\u1828", 1},
      {"a line end at the end", base + u"\n", 1},
      {"everything deleted", u"", 0},
      {"everything replaced", words(3), 1},
  };
  for (const auto& c : cases) {
    PadLayout incremental(padFont());
    incremental.layout(base, 220);
    incremental.layout(c.text, 220);
    EXPECT_EQ(incremental.shapedByLastLayout(), c.shaped) << c.what;
    PadLayout full(padFont());
    full.layout(c.text, 220);
    EXPECT_EQ(columns(incremental), columns(full)) << c.what;
    for (int64_t p = 0; p <= static_cast<int64_t>(c.text.size()); p += 7) {
      EXPECT_EQ(incremental.point(p, false), full.point(p, false)) << c.what << " at " << p;
    }
    EXPECT_EQ(incremental.columnCount(), full.columnCount()) << c.what;
  }
  // An LF typed after a lone CR joins it: the paragraph before is shaped again with the next.
  {
    PadLayout incremental(padFont());
    incremental.layout(edited(firstEnd, 1, u"\r"), 220);
    incremental.layout(edited(firstEnd, 1, u"\r\n"), 220);
    PadLayout full(padFont());
    full.layout(edited(firstEnd, 1, u"\r\n"), 220);
    EXPECT_EQ(columns(incremental), columns(full));
  }
  // A new height breaks every paragraph again and shapes none.
  PadLayout layout(padFont());
  layout.layout(base, 220);
  layout.layout(base, 400);
  EXPECT_EQ(layout.shapedByLastLayout(), 0);
  PadLayout tall(padFont());
  tall.layout(base, 400);
  EXPECT_EQ(columns(layout), columns(tall));
}

TEST(PadLayout, AnswersForTheDocumentsCurrentText) {
  PadDocument document(words(20));
  PadLayout layout(padFont());
  layout.follow(&document);
  layout.layout(document.text(), 200);
  const int64_t before = layout.columnCount();
  // An edit the view has not laid out yet: the bounds and neighbours follow the new text.
  document.replace({0, 0}, words(20) + u"\n");
  EXPECT_GT(layout.columnCount(), before);
  const Utf16Range bounds = layout.columnBounds(document.length());
  EXPECT_EQ(bounds.end(), document.length());
  EXPECT_EQ(layout.index(document.length(), true), document.length());
  document.restore(u"", {0, 0});
  EXPECT_EQ(layout.columnBounds(5), Utf16Range(0, 0));
  EXPECT_EQ(layout.columnCount(), 1);
  layout.follow(nullptr);
}

}  // namespace
}  // namespace kavor
