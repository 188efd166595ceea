#include "picture/upright_marks.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "picture/bitmap.h"
#include "picture_fonts.h"
#include "png_reading.h"

namespace kavor {
namespace {

Font standard() { return Font::standard(100); }

TEST(UprightMarks, TurnedRule) {
  struct Case {
    char32_t mark;
    double ratio;
    std::optional<double> bang;
    bool turned;
  };
  const Case cases[] = {
      {U'?', 1.3, std::nullopt, true},   // a tall mark already lying along the line
      {U'?', 1.0, std::nullopt, false},
      {U'?', 1.2, std::nullopt, false},  // comparisons are strict
      {U',', 1.21, 5.0, true},
      {U'"', 1.5, std::nullopt, false},
      {U'"', 1.9, std::nullopt, true},
      {U'\'', 1.81, std::nullopt, true},
      {0x2048, 0.1, 1.5, true},          // follows the face's exclamation mark, not its own ratio
      {0x2049, 9.0, std::nullopt, false},
      {0x2049, 9.0, 1.2, false},
      {U'.', 10, 10, false},             // full stops are never turned
      {0xFF0E, 10, 10, false},
      {0x3001, 10, 10, false},
      {0x3002, 10, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UprightMarks::isTurned(c.mark, c.ratio, c.bang), c.turned) << std::hex << uint32_t(c.mark) << " " << c.ratio;
}

TEST(UprightMarks, MeasuresTheFacesOwnGlyphs) {
  // Noto Sans Mongolian draws its own ! and ? already turned; Noto Sans draws . upright.
  auto mongolian = standard().face();
  auto latin = standard().faceFor(u".");
  ASSERT_TRUE(mongolian && latin);
  EXPECT_TRUE(UprightMarks::isTurned(U'!', *mongolian->glyph(U'!'), *mongolian));
  EXPECT_TRUE(UprightMarks::isTurned(U'?', *mongolian->glyph(U'?'), *mongolian));
  EXPECT_FALSE(UprightMarks::isTurned(U'.', *latin->glyph(U'.'), *latin));
  EXPECT_FALSE(UprightMarks::isTurned(U',', *latin->glyph(U','), *latin));
}

TEST(UprightMarks, UprightEastAsianAndWideCharacters) {
  struct Case {
    char32_t c;
    bool upright;
  };
  const Case cases[] = {
      {0x4E2D, true},  {0x3042, true},  {0xAC00, true},  {0xFF01, true},  {0x3001, true},
      {0x300C, false}, {0x300D, false}, {0xFF08, false}, {0xFF09, false}, {0x30FC, false},
      {0x3030, false}, {0xFFE3, false}, {0x1820, false}, {U'A', false},   {0x20001, true},
  };
  for (const Case& c : cases) EXPECT_EQ(UprightMarks::isUprightCJK(c.c), c.upright) << std::hex << uint32_t(c.c);
  EXPECT_TRUE(UprightMarks::isWide(u"\U0001F600"));
  EXPECT_TRUE(UprightMarks::isWide(u"\U0001F1F2\U0001F1F3"));
  EXPECT_TRUE(UprightMarks::isWide(u"1\uFE0F\u20E3"));
  EXPECT_TRUE(UprightMarks::isWide(u"\u263A\uFE0F"));
  EXPECT_FALSE(UprightMarks::isWide(u"\u263A"));
  EXPECT_FALSE(UprightMarks::isWide(u"A\u1820"));
  EXPECT_FALSE(UprightMarks::isWide(u"\xD83D"));  // a lone surrogate
}

TEST(UprightMarks, SpineOnTheScriptsStem) {
  // The stem of Noto Sans Mongolian lies well below the middle of its ascent-to-descent box.
  const FontMetrics m = standard().metrics();
  const double middle = (m.ascent - m.descent) / 2;
  auto stem = UprightMarks::stem(*standard().face());
  ASSERT_TRUE(stem);
  EXPECT_GT(*stem, 20);
  EXPECT_LT(*stem, middle - 5);
  EXPECT_NEAR(UprightMarks::spine(Font::standard(20)), *stem / 5, 1e-9);  // one ratio for every size
  // A face without the script's letters takes the middle of its box.
  auto latin = standard().faceFor(u"A");
  ASSERT_TRUE(latin);
  EXPECT_FALSE(UprightMarks::stem(*latin));
  const FontMetrics lm = latin->metrics(100);
  EXPECT_NEAR(UprightMarks::spine(Font(latin, 100)), (lm.ascent - lm.descent) / 2, 1e-9);
}

TEST(UprightMarks, MakeRoom) {
  const Font font = standard();
  struct Case {
    const char* name;
    std::u16string text;
    int64_t at;        // the character looked at
    bool room;         // gets room along the line
    bool wide;         // drawn upright as a wide character
  };
  const Case cases[] = {
      // A mark gets room only when its height plus 14 % of the size exceeds its advance.
      {"ideographic full stop: a mark already a full em long, never wide", u"\u1820\u3002\u1820", 1, false, false},
      {"Latin colon from the fallback face", u"\u1820:\u1820", 1, true, false},
      {"the face's own turned exclamation mark", u"\u1820!\u1820", 1, false, false},
      {"CJK ideograph: already a full em long", u"\u1820\u4E2D\u1820", 1, false, true},
      {"corner bracket keeps the line's orientation", u"\u1820\u300C\u1820", 1, false, false},
      {"fullwidth parenthesis keeps it too", u"\u1820\uFF08\u1820", 1, false, false},
      {"long vowel mark keeps it too", u"\u1820\u30FC\u1820", 1, false, false},
  };
  for (const Case& c : cases) {
    Typesetter before(c.text, font);
    Typesetter after(c.text, font);
    UprightMarks::makeRoom(after);
    const int64_t end = c.at + (c.text[static_cast<size_t>(c.at)] >= 0xD800 ? 2 : 1);
    const double was = before.offset(end) - before.offset(c.at);
    const double is = after.offset(end) - after.offset(c.at);
    if (c.room)
      EXPECT_GT(is, was + 0.5) << c.name;
    else
      EXPECT_DOUBLE_EQ(is, was) << c.name;
    EXPECT_EQ(after.wideRangeAt(c.at).has_value(), c.wide) << c.name;
  }
  // An empty text gets nothing.
  Typesetter empty(u"", font);
  UprightMarks::makeRoom(empty);
  EXPECT_TRUE(empty.wideRanges().empty());
}

TEST(UprightMarks, WideCharactersStandInRoomOfTheFontSize) {
  // A CJK ideograph is as wide as the font size: room max(size, height) along the line.
  Typesetter t(u"\u1820\u4E2D\u1820", standard());
  UprightMarks::makeRoom(t);
  auto face = t.faceAt(1);
  auto box = face->glyphBounds(*face->glyph(0x4E2D), 100);
  ASSERT_TRUE(box);
  EXPECT_NEAR(t.offset(2) - t.offset(1), std::max(100.0, box->height()), 0.01);
}

TEST(UprightMarks, AFlagIsOneWideRangeAndEqualFlagsMeasureAlike) {
  Typesetter t(u"\u1820\U0001F1F2\U0001F1F3\u1820\U0001F1F2\U0001F1F3", standard());
  UprightMarks::makeRoom(t);
  ASSERT_EQ(t.wideRanges().size(), 2u);
  EXPECT_EQ(t.wideRanges()[0].range, Utf16Range(1, 4));
  EXPECT_EQ(t.wideRanges()[1].range, Utf16Range(6, 4));
  EXPECT_DOUBLE_EQ(t.offset(5) - t.offset(1), t.offset(10) - t.offset(6));
  EXPECT_DOUBLE_EQ(t.wideRanges()[0].spine, UprightMarks::spine(standard()));
}

TEST(UprightMarks, WideBand) {
  Typesetter plain(u"\u1820\u1820 \u1820.", standard());
  UprightMarks::makeRoom(plain);
  EXPECT_FALSE(UprightMarks::wideBand(plain.wholeLine()));
  Typesetter mixed(u"\u1820 \u4E2D", standard());
  UprightMarks::makeRoom(mixed);
  auto band = UprightMarks::wideBand(mixed.wholeLine());
  ASSERT_TRUE(band);
  const double spine = UprightMarks::spine(standard());
  EXPECT_NEAR((band->lower + band->upper) / 2, spine, 1e-6);  // centred on the stem
  EXPECT_GT(band->width(), 50);
}

// Ink box of what a column drawing left on a white bitmap.
std::optional<Rect> inkBox(const Bitmap& b) {
  int x0 = b.width(), y0 = b.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.pixel(x, y).red < 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return std::nullopt;
  return Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST(UprightMarks, DrawsUprightCharactersStandingInTheColumn) {
  // 日 is taller than wide. Drawn upright it keeps that shape in the column; drawn as the
  // turned line draws it, it would lie on its side, wider than tall.
  Typesetter t(u"\u65E5", Font::standard(100));
  UprightMarks::makeRoom(t);
  const TextLine line = t.wholeLine();
  auto draw = [&](bool upright) {
    auto b = Bitmap::make(300, 300);
    cairo_t* cr = cairo_create(b->surface());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (upright) {
      UprightMarks::drawColumn(cr, line, 150, 100, 1);
    } else {
      cairo_translate(cr, 150, 100);
      cairo_rotate(cr, M_PI / 2);
      line.draw(cr);
    }
    cairo_destroy(cr);
    return *b;
  };
  const Bitmap standing = draw(true);
  auto box = inkBox(standing);
  ASSERT_TRUE(box);
  EXPECT_GT(box->height(), box->width());
  auto lying = inkBox(draw(false));
  ASSERT_TRUE(lying);
  EXPECT_GT(lying->width(), lying->height());
  keepForLooking("upright-cjk.png", *standing.png());
}

TEST(UprightMarks, MarksOutsideTheTextHaveNoMark) {
  // A glyph whose index plus the offset falls outside the text is drawn as set, and nothing
  // breaks.
  Typesetter t(u"\u1820.", standard());
  UprightMarks::makeRoom(t);
  auto b = Bitmap::make(50, 50);
  cairo_t* cr = cairo_create(b->surface());
  UprightMarks::draw(t.wholeLine(), cr, u"\u1820.", 100);
  UprightMarks::draw(t.wholeLine(), cr, u"", -5);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
}

}  // namespace
}  // namespace kavor
