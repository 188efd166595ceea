#include <gtest/gtest.h>

#include <algorithm>

#include "core/spelling/spell_check.h"
#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;

bool emits(const std::vector<Edit>& edits, const S& word) {
  return std::any_of(edits.begin(), edits.end(), [&](const Edit& e) { return e.word == word; });
}

SpellSuggestion suggestion(const S& word, std::vector<std::string> cyrillic = {},
                           std::optional<std::string> ending = std::nullopt, bool alike = false) {
  return SpellSuggestion{t(word), std::move(cyrillic), std::move(ending), alike};
}

TEST(SpellingSuggestions, LettersAreTheBlockWithoutANG) {
  const S& l = SpellCheck::letters();
  ASSERT_EQ(l.size(), 34u);
  EXPECT_EQ(l.front(), A);
  EXPECT_EQ(l.back(), 0x1842);
  EXPECT_EQ(l.find(0x1829), S::npos);
  EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
}

TEST(SpellingSuggestions, EditsComeInAFixedOrderWithTheirCosts) {
  const auto all = editsOf({A, NA}, false);
  // Index 0: 33 replacements, the removal, the exchange. Index 1: the two final-NA swaps,
  // 31 replacements (not NA, nor A and E that the swaps put there), the removal. Then
  // 34 insertions at each of 3 positions.
  ASSERT_EQ(all.size(), 33u + 1 + 1 + 2 + 31 + 1 + 3 * 34);
  EXPECT_EQ(all[0], (Edit{{E, NA}, 10, false}));
  EXPECT_EQ(all[32], (Edit{{0x1842, NA}, 10, false}));
  EXPECT_EQ(all[33], (Edit{{NA}, 10, false}));
  EXPECT_EQ(all[34], (Edit{{NA, A}, 10, false}));
  EXPECT_EQ(all[35], (Edit{{A, A}, 1, true}));
  EXPECT_EQ(all[36], (Edit{{A, E}, 1, true}));
  EXPECT_EQ(all[37], (Edit{{A, I}, 10, false}));
  EXPECT_EQ(all[68], (Edit{{A}, 10, false}));
  EXPECT_EQ(all[69], (Edit{{A, A, NA}, 10, false}));
  EXPECT_EQ(all.back(), (Edit{{A, NA, 0x1842}, 10, false}));
  EXPECT_FALSE(emits(all, {A, 0x1829}));

  EXPECT_EQ(editsOf({A, NA}, true), (std::vector<Edit>{{{A, A}, 1, true}, {{A, E}, 1, true}}));

  // Swaps of letters that are not drawn the same cost 4.
  const auto medial = editsOf({B, A, LA}, false);
  EXPECT_EQ(std::vector<Edit>(medial.begin() + 35, medial.begin() + 37),
            (std::vector<Edit>{{{B, E, LA}, 4, false}, {{B, NA, LA}, 4, false}}));
  EXPECT_TRUE(editsOf({B, A, LA}, true).empty());
}

TEST(SpellingSuggestions, EditsLeaveTheSeparatorAndEqualNeighboursAlone) {
  const auto around = editsOf({B, MVS, A}, false);
  EXPECT_FALSE(emits(around, {B, A}));       // the separator is not removed
  EXPECT_FALSE(emits(around, {B, E, A}));    // nor replaced
  EXPECT_FALSE(emits(around, {MVS, B, A}));  // nor exchanged
  EXPECT_FALSE(emits(around, {B, A, MVS}));
  EXPECT_TRUE(emits(around, {B, MVS, A, A}));
  const auto doubled = editsOf({B, B}, false);
  EXPECT_EQ(std::count_if(doubled.begin(), doubled.end(), [](const Edit& e) { return e.word == S{B, B}; }), 0);
}

TEST(SpellingSuggestions, RankedByCostThenFrequencyThenSpelling) {
  DictionaryBuilder b;
  b.word(S{DA, A, LA, A}, 10)        // a swap drawn the same
      .word(S{TA, E, LA, A}, 10)     // a swap not drawn the same
      .word(S{TA, A, RA, A}, 10)     // a replacement
      .word(S{TA, A, LA, A, B}, 10)  // an insertion, as frequent: the smaller spelling first
      .word(S{TA, A, MA, A}, 5000);  // a replacement, more frequent
  auto c = checker(b);
  ASSERT_GT(c->dictionary().unigram(b.id(t({TA, A, MA, A}))), c->dictionary().unigram(b.id(t({TA, A, RA, A}))));
  const std::vector<SpellSuggestion> expected = {
      suggestion({DA, A, LA, A}, {}, std::nullopt, true),
      suggestion({TA, E, LA, A}),
      suggestion({TA, A, MA, A}),
      suggestion({TA, A, LA, A, B}),
  };
  EXPECT_EQ(c->suggestions(t({TA, A, LA, A})), expected);

  // The typed suffixes follow every suggestion; a U+202F before them becomes U+180E.
  const auto withSuffix = c->suggestions(t({TA, A, FVS1, LA, A, NNBSP, DA, U}));
  ASSERT_EQ(withSuffix.size(), 4u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(withSuffix[i].word, expected[i].word + t({MVS, DA, U}));
    EXPECT_EQ(withSuffix[i].alike, expected[i].alike);
  }
}

TEST(SpellingSuggestions, TheTypedHeadIsNeverOffered) {
  DictionaryBuilder b;
  b.word(S{TA, A, LA, A}).word(S{DA, A, LA, A});
  auto c = checker(b);
  // DALA swaps back to TALA at the second level.
  EXPECT_EQ(c->suggestions(t({TA, A, LA, A})),
            std::vector<SpellSuggestion>{suggestion({DA, A, LA, A}, {}, std::nullopt, true)});
}

TEST(SpellingSuggestions, ACheaperPathReplacesTheFoldedSpelling) {
  // OO folds like UO but a two-letter stem of rounded vowels is not drawn alike (0.4);
  // swapping the first O for U reaches UO for 0.1, drawn the same.
  DictionaryBuilder b;
  b.word(S{U, O});
  auto c = checker(b);
  EXPECT_EQ(c->suggestions(t({O, O})), std::vector<SpellSuggestion>{suggestion({U, O}, {}, std::nullopt, true)});
}

TEST(SpellingSuggestions, GlossesAndEndingsComeFromTheReading) {
  DictionaryBuilder b;
  b.word(S{A, B, QA, U}).word(S{A, B, U, B, E, LA}).word(S{B, A, LA, A});
  auto glosses = glossesOf({
      {t({A, B, QA, U}), {"авах"}},
      {t({A, B, U, B, E, LA}), {"нэг", "хоёр", "гурав"}},
      {t({B, A, LA, A}), {"бал", "зөгийн бал"}},
  });
  auto c = checker(b, endingsTable(), glosses);
  // A verb form (its glosses are those of its citation form) and a word with three
  // glosses, of which two are shown.
  EXPECT_EQ(c->suggestions(t({A, B, U, B, E})),
            (std::vector<SpellSuggestion>{suggestion({A, B, U, B, A}, {"авах"}, std::string("ба")),
                                          suggestion({A, B, U, B, E, LA}, {"нэг", "хоёр"})}));
  // A word with an attached ending has no ending label.
  EXPECT_EQ(c->suggestions(t({B, A, LA, E, CHA, A})),
            std::vector<SpellSuggestion>{suggestion({B, A, LA, A, CHA, A}, {"бал", "зөгийн бал"})});

  auto bare = checker(b, endingsTable(), nullptr);
  EXPECT_EQ(bare->suggestions(t({A, B, U, B, E})),
            (std::vector<SpellSuggestion>{suggestion({A, B, U, B, A}, {}, std::string("ба")),
                                          suggestion({A, B, U, B, E, LA})}));
}

TEST(SpellingSuggestions, LongHeadsGetNone) {
  auto spelled = [](size_t letters, char32_t first) {
    S s(letters, LA);
    s[0] = first;
    return s;
  };
  DictionaryBuilder b;
  b.word(spelled(32, DA)).word(spelled(33, DA));
  auto c = checker(b);
  // The longer word is a swap and an insertion away.
  EXPECT_EQ(
      c->suggestions(t(spelled(32, TA))),
      (std::vector<SpellSuggestion>{suggestion(spelled(32, DA), {}, std::nullopt, true), suggestion(spelled(33, DA))}));
  EXPECT_TRUE(c->suggestions(t(spelled(33, TA))).empty());
  EXPECT_TRUE(c->suggestions(t({NNBSP, MVS})).empty());
  EXPECT_TRUE(c->suggestions("").empty());
}

TEST(SpellingSuggestions, StoredPerSplitWord) {
  DictionaryBuilder b;
  b.word(S{DA, A, LA, A});
  auto c = checker(b);
  const auto first = c->suggestions(t({TA, A, LA, A}));
  EXPECT_EQ(c->cacheSizes().suggested, 1);
  // The same head in another typed form shares the stored result.
  EXPECT_EQ(c->suggestions(t({TA, FVS1, A, ZWJ, LA, A})), first);
  EXPECT_EQ(c->suggestions(t({TA, A, LA, A})), first);
  EXPECT_EQ(c->cacheSizes().suggested, 1);
  c->suggestions(t({TA, A, LA, A, MVS, DA, U}));
  EXPECT_EQ(c->cacheSizes().suggested, 2);
}

}  // namespace
}  // namespace kavor
