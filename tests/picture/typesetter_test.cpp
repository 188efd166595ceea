#include "picture/typesetter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "picture/bitmap.h"
#include "picture/upright_marks.h"
#include "picture_fonts.h"
#include "png_reading.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

const std::u16string kMongol = u"\u182E\u1823\u1829\u182D\u1823\u182F";  // MONGOL
const std::u16string kBichig = u"\u182A\u1822\u1834\u1822\u182D";        // BICHIG

Font standard() { return Font::standard(100); }

std::vector<uint32_t> glyphIds(const TextLine& line) {
  std::vector<uint32_t> out;
  for (const auto& run : line.runs())
    for (const auto& g : run.glyphs) out.push_back(g.glyph);
  return out;
}

TEST(PinnedFonts, EveryFileIsInstalled) {
  for (const std::string& file : PinnedFonts::files()) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(standard().face()->postScriptName(), "NotoSansMongolian-Regular");
}

TEST(Font, FallbackChoosesOneFacePerCharacter) {
  struct Case {
    std::u16string cluster;
    std::string family;
  };
  const Case cases[] = {
      {u"\u1820", "Noto Sans Mongolian"},
      {u"\u1820\u180B", "Noto Sans Mongolian"},  // a variation selector needs no glyph of its own
      {u".", "Noto Sans"},
      {u"7", "Noto Sans"},
      {u"\u4E2D", "Noto Sans CJK SC"},           // Simplified Chinese shapes
      {u"\uFF01", "Noto Sans CJK SC"},
      {u"\U0001F600", "Noto Color Emoji"},        // colour, not a monochrome symbol font
      {u"\U0001F44D\U0001F3FD", "Noto Color Emoji"},  // skin tone stays with its emoji
      {u"\U0001F1F2\U0001F1F3", "Noto Color Emoji"},  // a flag is one character
  };
  const Font font = standard();
  for (const Case& c : cases) {
    auto face = font.faceFor(c.cluster);
    ASSERT_TRUE(face) << fromUtf16(c.cluster);
    EXPECT_EQ(face->familyName(), c.family) << fromUtf16(c.cluster);
  }
  // Nothing installed has a private-use character.
  EXPECT_FALSE(font.faceFor(u"\uE000"));
}

TEST(FontFace, SharedByFileAndFaceIndexNotByName) {
  const std::string ttc = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  auto a = FontFace::open(ttc, 0);
  auto b = FontFace::open(ttc, 0);
  auto c = FontFace::open(ttc, 1);
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a->identity(), c->identity());
  // The same file read into memory carries the same PostScript name but is another face.
  std::ifstream in(PinnedFonts::files()[0], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  auto memory = FontFace::fromData(data);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->postScriptName(), standard().face()->postScriptName());
  EXPECT_NE(memory->identity(), standard().face()->identity());
  EXPECT_FALSE(FontFace::open("/nonexistent.ttf"));
  EXPECT_FALSE(FontFace::fromData({1, 2, 3}));
}

TEST(Typesetter, JoinsLettersAcrossTheWholeText) {
  const Font font = standard();
  // A A A: initial, medial and final forms; a lone A is a fourth form.
  Typesetter three(u"\u1820\u1820\u1820", font);
  const auto ids = glyphIds(three.wholeLine());
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  Typesetter lone(u"\u1820", font);
  EXPECT_EQ(glyphIds(lone.wholeLine()).size(), 1u);
  EXPECT_NE(glyphIds(lone.wholeLine())[0], ids[0]);
  // A full stop from another face does not take the word's final form away.
  Typesetter word(kMongol, font);
  Typesetter stop(kMongol + u".", font);
  const auto plain = glyphIds(word.wholeLine());
  const auto withStop = glyphIds(stop.wholeLine());
  ASSERT_EQ(withStop.size(), plain.size() + 1);
  EXPECT_EQ(withStop[plain.size() - 1], plain.back());
  EXPECT_NE(stop.faceAt(6), stop.faceAt(5));
}

TEST(Typesetter, PenPositionsPerUtf16Index) {
  Typesetter t(kMongol + u" \U0001F600 " + kBichig, standard());
  ASSERT_EQ(t.length(), 6 + 1 + 2 + 1 + 5);
  for (int64_t i = 0; i < t.length(); ++i) EXPECT_LE(t.offset(i), t.offset(i + 1)) << i;
  EXPECT_GT(t.offset(6), 0);
  EXPECT_EQ(t.offset(8), t.offset(7));  // inside the surrogate pair: the character's start
  EXPECT_GT(t.offset(9), t.offset(7));
  EXPECT_EQ(t.totalWidth(), t.offset(t.length()));
  EXPECT_EQ(t.offset(-5), 0);
  EXPECT_EQ(t.offset(1000), t.totalWidth());
  // A line's offsets are the text's, from the line's start.
  TextLine line = t.line({7, 8});
  EXPECT_DOUBLE_EQ(line.offset(10), t.offset(10) - t.offset(7));
  EXPECT_DOUBLE_EQ(line.offset(0), 0);  // clamped to the line's start
}

TEST(Typesetter, MissingGlyphsAndControlsTakeNoRoomAndDrawNothing) {
  // U+180F shapes to the missing glyph in Noto Sans Mongolian; a line feed is a control.
  const std::u16string text = u"\u1820\u180F\u1820\n\u1820";
  Typesetter t(text, standard());
  EXPECT_EQ(t.offset(2), t.offset(1));
  EXPECT_EQ(t.offset(4), t.offset(3));
  for (const auto& run : t.wholeLine().runs())
    for (const auto& g : run.glyphs) {
      EXPECT_NE(g.glyph, 0u);
      EXPECT_NE(text[static_cast<size_t>(g.index)], u'\n');
    }
  Typesetter tab(u"\u1820\t\u1820", standard());
  EXPECT_GT(tab.offset(2), tab.offset(1));
}

TEST(Typesetter, SuggestsLineBreaks) {
  const Font font = standard();
  const std::u16string two = kMongol + u" " + kBichig;
  Typesetter t(two, font);
  const double first = t.offset(6);
  const double all = t.totalWidth();
  struct Case {
    const char* name;
    int64_t start;
    double width;
    int64_t expected;
  };
  const Case cases[] = {
      {"everything fits", 0, all + 1, t.length()},
      {"first word, its space hanging", 0, first + 1, 7},
      {"space past the width still hangs", 0, first, 7},
      {"from the second word", 7, all, 5},
      {"at the end", t.length(), 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(t.suggestLineBreak(c.start, c.width), c.expected) << c.name;

  // A word too long for the line is cut after the last letter that fits, at least one.
  const int64_t cut = t.suggestLineBreak(0, first / 2);
  EXPECT_GT(cut, 0);
  EXPECT_LT(cut, 6);
  EXPECT_EQ(t.suggestLineBreak(0, 0.001), 1);

  // A hard line end closes the line, which keeps it.
  Typesetter lines(kMongol + u"\n" + kBichig, font);
  EXPECT_EQ(lines.suggestLineBreak(0, 1e7), 7);
  // No break after a narrow no-break space (a suffix stays with its word).
  Typesetter suffix(kMongol + u"\u202F\u1824\u1828 " + kBichig, font);
  EXPECT_EQ(suffix.suggestLineBreak(0, suffix.offset(9) + 1), 10);
  EXPECT_FALSE(suffix.isBreakOpportunity(7));
}

TEST(Typesetter, AWordCutInTheMiddleIsShapedAgainAtTheCut) {
  const Font font = standard();
  const std::u16string word = u"\u1820\u1820\u1820\u1820\u1820\u1820";
  Typesetter t(word, font);
  const auto whole = glyphIds(t.wholeLine());
  Typesetter pair(u"\u1820\u1820", font);
  const auto twoForms = glyphIds(pair.wholeLine());  // initial, final
  TextLine head = t.line({0, 2});
  TextLine tail = t.line({2, 4});
  const auto headIds = glyphIds(head);
  const auto tailIds = glyphIds(tail);
  ASSERT_EQ(headIds.size(), 2u);
  EXPECT_EQ(headIds[1], twoForms[1]) << "the cut end takes the final form";
  EXPECT_NE(headIds[1], whole[1]) << "not the medial form of the whole word";
  EXPECT_EQ(tailIds[0], twoForms[0]) << "the next line starts with the initial form";
  // Lines at break opportunities keep the glyphs of the whole text.
  Typesetter words(kMongol + u" " + kBichig, font);
  const auto all = glyphIds(words.wholeLine());
  EXPECT_EQ(glyphIds(words.line({0, 7})), std::vector<uint32_t>(all.begin(), all.begin() + 7));
}

TEST(TextLine, IndexNearestAnOffset) {
  Typesetter t(kMongol + u" " + kBichig, standard());
  TextLine line = t.wholeLine();
  EXPECT_EQ(line.index(-10), 0);
  EXPECT_EQ(line.index(1e6), t.length());
  EXPECT_EQ(line.index(t.offset(7) + 0.1), 7);
  auto ink = line.inkBounds();
  ASSERT_TRUE(ink);
  EXPECT_LT(ink->minY(), 0);  // below the baseline
  EXPECT_GT(ink->maxY(), 0);
  EXPECT_FALSE(Typesetter(u"   ", standard()).wholeLine().inkBounds());
}

TEST(TextLine, DrawnAsAColumnReadsTopToBottom) {
  // Two words in one column: ink of the first letter lies above that of the last.
  Typesetter t(kMongol + u" \u4E2D \U0001F600", Font::standard(40));
  UprightMarks::makeRoom(t);
  TextLine line = t.wholeLine();
  const int height = static_cast<int>(line.width()) + 40;
  auto bitmap = Bitmap::make(120, height);
  ASSERT_TRUE(bitmap);
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  UprightMarks::drawColumn(cr, line, 60, 20, 1);
  cairo_destroy(cr);
  auto inkRows = [&](int from, int to) {
    int rows = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < 120; ++x)
        if (bitmap->pixel(x, y).red < 128) {
          ++rows;
          break;
        }
    return rows;
  };
  EXPECT_EQ(inkRows(0, 18), 0) << "nothing above the column's top";
  EXPECT_GT(inkRows(20, 20 + static_cast<int>(t.offset(6))), 0) << "the first word at the top";
  // No ink left of the baseline beyond the descent, none right beyond the ascent.
  for (int y = 0; y < height; ++y) EXPECT_GT(bitmap->pixel(5, y).red, 128);
  auto png = bitmap->png();
  ASSERT_TRUE(png);
  keepForLooking("typesetter-column.png", *png);
}

}  // namespace
}  // namespace kavor
