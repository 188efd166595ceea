#include "pack/transliteration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text/text.h"

namespace kavor {
namespace {

std::string utf8(std::u32string_view s) { return fromScalars(s); }

TEST(Transliteration, TableCoversEveryScriptCodePointOnce) {
  std::set<char32_t> expected;
  for (char32_t c = 0x1820; c <= 0x1842; ++c) expected.insert(c);  // the 35 letters
  for (char32_t c = 0x1800; c <= 0x1805; ++c) expected.insert(c);  // punctuation
  for (char32_t c : {0x180A, 0x180B, 0x180C, 0x180D, 0x180E, 0x180F, 0x200C, 0x200D})
    expected.insert(c);
  std::set<char32_t> scalars;
  std::set<char> tokens;
  for (const auto& row : Transliteration::table()) {
    EXPECT_TRUE(scalars.insert(row.scalar).second) << "scalar listed twice: " << static_cast<uint32_t>(row.scalar);
    EXPECT_TRUE(tokens.insert(row.token).second) << "token listed twice: " << row.token;
    EXPECT_LT(static_cast<unsigned char>(row.token), 128u);
  }
  for (char32_t c : expected) EXPECT_EQ(scalars.count(c), 1u) << "missing U+" << std::hex << static_cast<uint32_t>(c);
}

TEST(Transliteration, EveryTokenRoundTripsAlone) {
  for (const auto& row : Transliteration::table()) {
    const std::string token(1, row.token);
    const std::string script = Transliteration::toScript(token);
    EXPECT_EQ(script, utf8(std::u32string(1, row.scalar))) << token;
    EXPECT_EQ(Transliteration::fromScript(script), token);
    EXPECT_EQ(Transliteration::scalar(row.token), row.scalar);
    EXPECT_EQ(Transliteration::token(row.scalar), row.token);
  }
}

TEST(Transliteration, WholeTableRoundTripsAsOneText) {
  std::string all;
  std::u32string scalars;
  for (const auto& row : Transliteration::table()) {
    all += row.token;
    scalars += row.scalar;
  }
  const std::string script = Transliteration::toScript(all);
  EXPECT_EQ(script, utf8(scalars));
  EXPECT_EQ(Transliteration::fromScript(script), all);
}

TEST(Transliteration, ConvertsWordsWithSuffixesAndSelectors) {
  struct Case {
    const char* text;
    std::u32string scalars;
  };
  const Case cases[] = {
      {"moNgol", U"\u182E\u1823\u1829\u182D\u1823\u182F"},
      {"ger-tU", U"\u182D\u1821\u1837\u180E\u1832\u1826"},
      {"bagS2i", U"\u182A\u1820\u182D\u1831\u180C\u1822"},
      {"qar-a.", U"\u182C\u1820\u1837\u180E\u1820\u1803"},
      {"n1n_a, Ene", U"\u1828\u180B\u1828\u180A\u1820\u1802\u0020\u1827\u1828\u1821"},
      {"", U""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Transliteration::toScript(c.text), utf8(c.scalars)) << c.text;
    EXPECT_EQ(Transliteration::fromScript(utf8(c.scalars)), c.text) << c.text;
  }
}

TEST(Transliteration, UnknownTokenIsAnErrorAtItsPosition) {
  // Every byte that is not in the table is refused, ASCII or not.
  for (int b = 0; b < 256; ++b) {
    const char ch = static_cast<char>(b);
    if (Transliteration::scalar(ch)) continue;
    const std::string text = std::string("ab") + ch + "e";
    try {
      Transliteration::toScript(text);
      ADD_FAILURE() << "byte " << b << " accepted";
    } catch (const Transliteration::Error& e) {
      EXPECT_EQ(e.kind, Transliteration::Error::Kind::unknownToken);
      EXPECT_EQ(e.position, 2);
      EXPECT_EQ(e.value, static_cast<char32_t>(b));
    }
  }
}

TEST(Transliteration, ScriptCharacterWithoutTokenIsAnErrorAtItsByteOffset) {
  struct Case {
    std::u32string scalars;
    int64_t position;
    char32_t value;
  };
  const Case cases[] = {
      {U"\u1820\u202F\u1820", 3, 0x202F},   // narrow no-break space
      {U"\u1820\u1821\u1810", 6, 0x1810},   // Mongolian digit zero
      {U"x", 0, U'x'},                      // Latin letter
      {U"\u1820\u1806", 3, 0x1806},         // punctuation outside the table
      {U"\u1843", 0, 0x1843},               // letter beyond the 35
      {U"\u1820\t", 3, U'\t'},
      {U"\u1820\U0001F600", 3, 0x1F600},
  };
  for (const auto& c : cases) {
    try {
      Transliteration::fromScript(utf8(c.scalars));
      ADD_FAILURE() << "accepted U+" << std::hex << static_cast<uint32_t>(c.value);
    } catch (const Transliteration::Error& e) {
      EXPECT_EQ(e.kind, Transliteration::Error::Kind::unknownCharacter);
      EXPECT_EQ(e.position, c.position);
      EXPECT_EQ(e.value, c.value);
    }
  }
}

TEST(Transliteration, MalformedUtf8IsAnError) {
  const std::string cases[] = {
      std::string("\xE1\xA0", 2),               // truncated letter
      std::string("\xE1\xA0\xA0\xFF", 4),       // stray byte
      std::string("\xC0\xAE", 2),               // overlong
      std::string("\xED\xA0\x80", 3),           // surrogate
      std::string("\xE1\xA0\xA0\x80", 4),       // lone continuation byte
  };
  const int64_t positions[] = {0, 3, 0, 0, 3};
  for (size_t k = 0; k < std::size(cases); ++k) {
    try {
      Transliteration::fromScript(cases[k]);
      ADD_FAILURE() << "case " << k << " accepted";
    } catch (const Transliteration::Error& e) {
      EXPECT_EQ(e.kind, Transliteration::Error::Kind::invalidUtf8) << k;
      EXPECT_EQ(e.position, positions[k]) << k;
    }
  }
}

}  // namespace
}  // namespace kavor
