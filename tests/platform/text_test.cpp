#include <gtest/gtest.h>

#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace kavor {
namespace {

TEST(Text, RoundTripsEveryPlane) {
  const std::string s = "a\u00e9\u1820\u180e\u1821\U0001F600";
  EXPECT_EQ(fromScalars(toScalars(s)), s);
  EXPECT_EQ(fromUtf16(toUtf16(s)), s);
  EXPECT_EQ(utf16ToScalars(scalarsToUtf16(toScalars(s))), toScalars(s));
  EXPECT_EQ(utf16Length(s), 7);
}

TEST(Text, InvalidInputBecomesReplacement) {
  struct Case {
    std::string bytes;
    std::u32string scalars;
  };
  const Case cases[] = {
      {"\xff", U"\uFFFD"},
      {"a\xc3", U"a\uFFFD"},
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\u1820\xe1\xa0", U"\u1820\uFFFD"},          // a letter cut short at the end
      {"\xe1\xa0" "A\u1821", U"\uFFFDA\u1821"},     // cut short before more text
      {"\xef\xbf\xbe\xf4\x90\x80\x80", U"\uFFFE\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  // Decoding into a string that held something longer gives the same scalars.
  std::u32string into = U"\u1820\u1821\u1822\u1823\u1824\u1825";
  for (const auto& c : cases) {
    EXPECT_EQ(toScalars(c.bytes), c.scalars);
    toScalarsInto(c.bytes, into);
    EXPECT_EQ(into, c.scalars);
    EXPECT_FALSE(isValidUtf8(c.bytes));
  }
  EXPECT_TRUE(isValidUtf8("\uFFFD ok"));
  EXPECT_EQ(fromUtf16(std::u16string(1, u'\xD800')), "\uFFFD");
  EXPECT_EQ(fromScalars(std::u32string(1, U'\xD800')), "\uFFFD");
}

TEST(Text, DecodingIntoAgreesWithTheWholeDecoderOnRandomBytes) {
  // Bytes drawn mostly from the script's three-byte sequences, ASCII and their pieces, so
  // that well-formed and broken sequences meet at every place.
  const unsigned char pieces[] = {0xE1, 0xA0, 0xA1, 0xA2, 0x80, 0xBF, 0x41, 0x20, 0xC3, 0xA9,
                                  0xED, 0xEF, 0xE0, 0xF0, 0x9F, 0xFF, 0xC0, 0xEE};
  uint32_t seed = 12345;
  std::u32string into;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    seed = seed * 1664525 + 1013904223;
    // Mostly short; every fiftieth longer than the decoder's blocks of scalars.
    const int length = round % 50 == 0 ? 300 + static_cast<int>(seed >> 24) : static_cast<int>(seed >> 28);
    for (int k = 0; k < length; ++k) {
      seed = seed * 1664525 + 1013904223;
      bytes.push_back(static_cast<char>(pieces[(seed >> 24) % sizeof pieces]));
    }
    toScalarsInto(bytes, into);
    // toScalars decodes one scalar at a time with no shortcut.
    ASSERT_EQ(into, toScalars(bytes)) << "round " << round;
  }
}

TEST(Text, FromUtf16AgreesWithScalarByScalarEncodingOnRandomUnits) {
  // Units from every range: ASCII, two- and three-byte letters, both halves of pairs alone,
  // in order and swapped.
  const char16_t pieces[] = {u'a', 0x00E9, 0x07FF, 0x0800, 0x1820, 0x180E, 0xD83D, 0xDE00,
                             0xDBFF, 0xDC00, 0xFFFD, 0xFFFF, 0xE000};
  uint32_t seed = 777;
  for (int round = 0; round < 20000; ++round) {
    std::u16string units;
    seed = seed * 1664525 + 1013904223;
    const int length = static_cast<int>(seed >> 28);
    for (int k = 0; k < length; ++k) {
      seed = seed * 1664525 + 1013904223;
      units.push_back(pieces[(seed >> 24) % std::size(pieces)]);
    }
    // utf16ToScalars pairs the surrogates and replaces a lone half; fromScalars encodes.
    ASSERT_EQ(fromUtf16(units), fromScalars(utf16ToScalars(units))) << "round " << round;
  }
}

TEST(Graphemes, MongolianClusters) {
  // A letter with a selector is one character; the vowel separator is its own.
  const std::string word = "\u182A\u180B\u1820\u180E\u1821";
  EXPECT_EQ(characterCount(word), 4);
  EXPECT_EQ(dropLastCharacters(word, 2), "\u182A\u180B\u1820");
  EXPECT_EQ(lastCharacters(word, 3), "\u1820\u180E\u1821");
  EXPECT_EQ(dropLastCharacters(word, 9), "");
  std::u16string u = toUtf16(word);
  EXPECT_EQ(clusterStart(u, 1), 0);
  EXPECT_EQ(clusterStart(u, 3), 3);
  EXPECT_EQ(characters("a\u200Db").size(), 2u);
  // Inside a surrogate pair the cluster still starts at the pair's first unit.
  std::u16string astral = toUtf16("x\U0001D400b");
  EXPECT_EQ(clusterStart(astral, 1), 1);
  EXPECT_EQ(clusterStart(astral, 2), 1);
  EXPECT_EQ(clusterStart(astral, 3), 3);
}

TEST(Utf16Range, EndSaturatesInsteadOfWrapping) {
  EXPECT_EQ(Utf16Range(3, 4).end(), 7);
  EXPECT_EQ(Utf16Range().end(), Utf16Range::notFound);
  EXPECT_EQ(Utf16Range(-5, 2).end(), -3);
  EXPECT_EQ(Utf16Range(Utf16Range::notFound - 1, 5).end(), Utf16Range::notFound);
  EXPECT_EQ(Utf16Range(std::numeric_limits<int64_t>::min(), -1).end(), std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace kavor
