#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/fixes/spelling_fix.h"
#include "platform/text/json.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using S = std::u32string;
using Map = std::unordered_map<std::string, std::string>;

constexpr char32_t A = 0x1820, I = 0x1822, O = 0x1823, U = 0x1824, B = 0x182A, L = 0x182F, SHA = 0x1831;
constexpr char32_t RA = 0x1837, FVS1 = 0x180B, FVS2 = 0x180C;

std::string t(const S& s) { return fromScalars(s); }

std::string row(const std::string& typed, const std::string& text) {
  return R"({"typed": ")" + typed + R"(", "text": ")" + text + R"("})";
}

TEST(SpellingFix, ParsesRowsKeepingTheFirstOfEachTypedSpelling) {
  const auto table = SpellingFix::parse(R"({"version": 3, "spellings": [)" + row("ab", "AB") + "," +
                                        R"({"typed": "cd", "text": "CD", "note": 1},)" + row("ab", "XY") + "]}");
  EXPECT_EQ(table.spellings, (Map{{"ab", "AB"}, {"cd", "CD"}}));
  EXPECT_EQ(SpellingFix::parse(R"({"spellings": []})").spellings, Map{});
}

TEST(SpellingFix, PassesOverEmptyAndDoNothingRows) {
  const auto table = SpellingFix::parse(R"({"spellings": [)" + row("", "inserted") + "," + row("ab", "ab") + "," +
                                        row("ab", "AB") + "," + row("cd", "") + "]}");
  // The later row of "ab" stands, since the first one was passed over; an empty text
  // (deleting the word) is a real fix.
  EXPECT_EQ(table.spellings, (Map{{"ab", "AB"}, {"cd", ""}}));
  EXPECT_EQ(table.fix("x "), std::nullopt);
  EXPECT_EQ(table.fix(""), std::nullopt);
  // The same rows in a table built in code give no edit either.
  const SpellingFix built(Map{{"", "inserted"}, {t({B, A}), t({B, A})}});
  EXPECT_EQ(built.fix("x "), std::nullopt);
  EXPECT_EQ(built.fix(t({B, A})), std::nullopt);
}

TEST(SpellingFix, RejectsInvalidFiles) {
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"rows": []})",
      R"({"spellings": {}})",
      R"({"spellings": null})",
      R"({"spellings": [)" + row("ab", "AB") + R"(, 3]})",
      R"({"spellings": [{"typed": "ab"}]})",
      R"({"spellings": [{"text": "AB"}]})",
      R"({"spellings": [{"typed": 1, "text": "AB"}]})",
      R"({"spellings": [{"typed": "ab", "text": null}]})",
      R"({"spellings": [{"typed": "ab", "text": ["AB"]}]})",
      // A bad row after a good one still rejects the whole file.
      R"({"spellings": [)" + row("ab", "AB") + R"(, {"typed": "cd", "text": false}]})",
  };
  for (const auto& c : cases) EXPECT_THROW(SpellingFix::parse(c), json::DecodeError) << c;
}

TEST(SpellingFix, BundledTableIsEmptyWhenMissingOrInvalid) {
  TempHome home;
  const auto folder = home.path() / "Data.bundle";
  std::filesystem::create_directories(folder);
  auto bundle = Bundle::open(folder);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(SpellingFix::bundledFrom(*bundle).spellings, Map{});
  auto write = [&](const std::string& text) { std::ofstream(folder / "spellings.json") << text; };
  write(R"({"spellings": [)" + row("ab", "AB") + "]}");
  EXPECT_EQ(SpellingFix::bundledFrom(*bundle).spellings, (Map{{"ab", "AB"}}));
  write(R"({"spellings": [{"typed": "ab"}]})");
  EXPECT_EQ(SpellingFix::bundledFrom(*bundle).spellings, Map{});
  EXPECT_THROW(SpellingFix::load(folder / "missing.json"), json::DecodeError);
}

TEST(SpellingFix, FixesTheWordBeforeTheCaret) {
  const std::string word = t({B, A, FVS1, L});  // three characters: B, A with its selector, L
  std::string longWord;
  for (int i = 0; i < 70; ++i) longWord += t({i % 2 ? A : B});
  const std::string last64 = t(toScalars(longWord).substr(6));
  const SpellingFix table(Map{{word, "fixed"}, {last64, "long"}});
  struct Case {
    std::string before;
    std::optional<TextEdit> expected;
  };
  const Case cases[] = {
      {word, TextEdit(3, "fixed")},
      {"abc " + word, TextEdit(3, "fixed")},
      {t({RA}) + word, std::nullopt},  // the in-word run is longer than the table's word
      {word + " ", std::nullopt},
      {word + ".", std::nullopt},
      {"", std::nullopt},
      {longWord, TextEdit(64, "long")},
  };
  for (const auto& c : cases) EXPECT_EQ(table.fix(c.before), c.expected) << c.before;
}

TEST(Correction, TypedWordAndWordBeforeAreTheRunOfWordScalarsInTheLast64) {
  // Runs shorter and longer than a short read of the text's end and than 64 scalars,
  // after spaces, other text and malformed bytes; the word before the caret passes over
  // one final space first.
  const std::vector<std::string> fragments = {"\u1820", "\u182A\u1820", "\u180E", "\u180B", "\u200D", " ", "a", ".",
                                           "\xE1\xA0", "\xA0", "\xF0", "\u00E9"};
  std::mt19937 rng(3);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const size_t length = rng() % 60;
    for (size_t j = 0; j < length; ++j) {
      const size_t p = rng() % fragments.size();
      // Mostly word scalars, so that long runs come up.
      text += fragments[rng() % 4 == 0 ? p : p % 5];
    }
    std::u32string s = toScalars(text);
    if (s.size() > 64) s.erase(0, s.size() - 64);
    size_t begin = s.size();
    while (begin > 0 && PackedDictionary::isInWord(s[begin - 1])) --begin;
    EXPECT_EQ(Correction::typedWord(text), s.substr(begin)) << text;
    if (!s.empty() && s.back() == U' ') s.pop_back();
    begin = s.size();
    while (begin > 0 && PackedDictionary::isInWord(s[begin - 1])) --begin;
    EXPECT_EQ(PackedDictionary::wordBefore(text), s.substr(begin)) << text;
  }
}

TEST(Correction, PrefersTheTableAndDotsItsText) {
  DictionaryBuilder b;
  b.word(t({B, U, L, U}), 5);
  const SpellingFix table(Map{{t({B, O, L, O}), t({SHA, I, L})}});
  const Correction correction{table, b.build(), false, false, false};
  // The dictionary would give B O L U; the table's text wins, with SHA I dotted.
  EXPECT_EQ(correction.fix("x " + t({B, O, L, O})), TextEdit(4, t({SHA, FVS2, I, L})));
}

TEST(Correction, RewritesByTheDictionary) {
  DictionaryBuilder b;
  b.word(t({B, U, L, U}), 5).word(t({SHA, I, L, U}), 5).word(t({B, A, L, A}), 5);
  auto d = b.build();
  const Correction plain{SpellingFix(), d, false, false, false};
  struct Case {
    std::string before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      // Only the differing end is replaced.
      {"x " + t({B, O, L, O}), "x " + t({B, O, L, U})},
      // The stored spelling gets its dots.
      {t({SHA, I, L, O}), t({SHA, FVS2, I, L, U})},
      {t({B, A, L, A}), std::nullopt},
      {"x ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto edit = plain.fix(c.before);
    ASSERT_EQ(edit.has_value(), c.after.has_value()) << c.before;
    if (edit) {
      EXPECT_EQ(edit->apply(c.before), *c.after) << c.before;
    }
  }
  EXPECT_EQ(plain.fix("x " + t({B, O, L, O})), TextEdit(1, t({U})));

  // The dictionary's spelling is itself a typed spelling of the table: its text is used.
  const Correction chained{SpellingFix(Map{{t({B, O, L, U}), t({B, A, L, A})}}), d, false, false, false};
  EXPECT_EQ(chained.fix(t({B, O, L, O})), TextEdit(3, t({A, L, A})));
  // ... and when that text is the typed word, nothing changes.
  const Correction back{SpellingFix(Map{{t({B, O, L, U}), t({B, O, L, O})}}), d, false, false, false};
  EXPECT_EQ(back.fix(t({B, O, L, O})), std::nullopt);

  // The switches reach the dictionary.
  DictionaryBuilder apart;
  apart.word(t({B, A, L, 0x180E, A}), 5);
  Correction withApart{SpellingFix(), apart.build(), false, false, false};
  EXPECT_EQ(withApart.fix(t({B, A, L, A})), std::nullopt);
  withApart.apart = true;
  EXPECT_EQ(withApart.fix(t({B, A, L, A})), TextEdit(1, t({0x180E, A})));
}

TEST(Correction, WithoutADictionaryOnlyTheTableApplies) {
  const Correction correction{SpellingFix(Map{{"\u182A\u1823", "\u182A\u1824"}}), nullptr, true, true, true};
  EXPECT_EQ(correction.fix("\u182A\u1823"), TextEdit(2, "\u182A\u1824"));
  EXPECT_EQ(correction.fix(t({B, O, L, O})), std::nullopt);
}

}  // namespace
}  // namespace kavor
