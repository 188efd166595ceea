#include <gtest/gtest.h>

#include "core/dictionary/packed_dictionary.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

using D = PackedDictionary;
using S = std::u32string;

constexpr char32_t A = 0x1820, I = 0x1822, O = 0x1823, U = 0x1824, OE = 0x1825, UE = 0x1826;
constexpr char32_t NA = 0x1828, ANG = 0x1829, B = 0x182A, QA = 0x182C, GA = 0x182D, L = 0x182F, YA = 0x1836;
constexpr char32_t FVS1 = 0x180B, FVS2 = 0x180C, FVS3 = 0x180D, FVS4 = 0x180F, MVS = 0x180E, NNBSP = 0x180A;

struct FoldCase {
  S input;
  S folded;
};

TEST(PackedDictionaryFold, FollowsTheFoldingTable) {
  const FoldCase cases[] = {
      {{U, FVS1}, {O}},
      {{B, NNBSP, A, FVS2, L, FVS3, A, FVS4}, {B, A, L, A}},
      {{B, U, L, U}, {B, O, L, O}},
      {{A, YA, I}, {A, I}},
      {{YA, I}, {YA, I}},                      // Y first
      {{A, YA}, {A, YA}},                      // Y last
      {{B, YA, I}, {B, YA, I}},                // no vowel before the Y
      {{A, FVS1, YA, I}, {A, I}},              // selectors are gone before the Y is judged
      {{OE, L, OE}, {OE, L, O}},
      {{UE, L, UE}, {OE, L, O}},
      {{OE, L, OE, GA}, {OE, L, OE, GA}},      // a GA anywhere keeps OE
      {{QA, OE, L, OE}, {QA, OE, L, OE}},
      {{B, OE, UE, L, OE}, {B, OE, OE, L, O}},  // the whole first vowel run keeps OE
      {{A, YA, I, L, OE}, {A, I, L, O}},
      {{OE, MVS, OE}, {OE, MVS, O}},           // the separator stays and ends the first syllable
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D::fold(c.input), c.folded) << fromScalars(c.input);
  }
  EXPECT_EQ(D::foldText(fromScalars(S{B, U, L, UE})), fromScalars(S{B, O, L, O}));
}

struct PairCase {
  S a;
  S b;
  bool same;
};

TEST(PackedDictionaryDrawSame, ComparesHowSpellingsAreDrawn) {
  const PairCase cases[] = {
      {{O, L, U}, {U, L, O}, true},
      {{O, FVS1}, {U, FVS1}, false},              // a selector fixes the drawn form
      {{B, A, MVS, O}, {B, A, MVS, U}, false},    // differences after the separator count
      {{O, OE, MVS, A}, {U, OE, MVS, A}, false},  // two-letter stem of rounded vowels
      {{O, OE, MVS, A}, {O, OE, MVS, A}, true},
      {{O, OE, L}, {U, OE, L}, true},
      {{B, O, L}, {B, A, L}, false},
      {{B, O}, {B, O, L}, false},
      {{}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D::drawSame(c.a, c.b), c.same) << fromScalars(c.a) << " / " << fromScalars(c.b);
  }
}

TEST(PackedDictionaryFirstSyllable, CollectsTheFirstVowelRun) {
  EXPECT_EQ(D::firstSyllable(S{A, YA, I, L}), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(D::firstSyllable(S{B, A, FVS1, A, L, A}), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(D::firstSyllable(S{B, A, YA, A}), (std::vector<int64_t>{1}));  // Y before A ends the run
  EXPECT_EQ(D::firstSyllable(S{B, L}), (std::vector<int64_t>{}));
}

TEST(PackedDictionaryKeepingFirst, CarriesTheTypedRoundedVowel) {
  EXPECT_EQ(D::keepingFirst(S{B, U, L, O}, S{B, O, L, O}), (S{B, U, L, O}));
  // O typed against a dictionary OE: not the same side, the spelling stays.
  EXPECT_EQ(D::keepingFirst(S{B, O, L}, S{B, OE, L}), (S{B, OE, L}));
  // A two-letter stem of rounded vowels is not drawn alike after the change.
  EXPECT_EQ(D::keepingFirst(S{U, OE}, S{O, OE}), std::nullopt);
  EXPECT_EQ(D::keepingFirst(fromScalars(S{B, U, L}), fromScalars(S{B, O, L})), fromScalars(S{B, U, L}));
}

TEST(PackedDictionaryDroppingY, DropsTheYTheDictionaryLacks) {
  EXPECT_EQ(D::droppingY(S{A, YA, I, L}, S{A, I, L}), (S{A, I, L}));
  // The dictionary's selector 3 after the I is carried when the typed word has none.
  EXPECT_EQ(D::droppingY(S{A, YA, I}, S{A, I, FVS3}), (S{A, I, FVS3}));
  EXPECT_EQ(D::droppingY(S{A, YA, I, MVS, A}, S{A, I, FVS3, MVS, A}), (S{A, I, FVS3, MVS, A}));
  EXPECT_EQ(D::droppingY(S{A, YA, I, FVS1}, S{A, I, FVS3}), std::nullopt);  // the typed selector stays
  EXPECT_EQ(D::droppingY(S{A, YA, I}, S{A, YA, I}), std::nullopt);  // the dictionary keeps the Y
  EXPECT_EQ(D::droppingY(S{A, I, L}, S{A, I, L}), std::nullopt);    // nothing dropped
  EXPECT_EQ(D::droppingY(S{B, A, MVS, A, YA, I}, S{B, A, MVS, A, I}), std::nullopt);  // suffix part
  EXPECT_EQ(D::droppingY(S{}, S{}), std::nullopt);
}

TEST(PackedDictionaryLaterRule, WritesOAsUOutsideTheFirstSyllable) {
  EXPECT_EQ(D::laterRule(S{B, O, L, O}), (S{B, O, L, U}));
  EXPECT_EQ(D::laterRule(S{B, OE, L, OE}), (S{B, OE, L, UE}));
  EXPECT_EQ(D::laterRule(S{B, O, L, O, FVS1}), (S{B, O, L, O, FVS1}));
  EXPECT_EQ(D::laterRule(S{B, O, L, O, MVS, O}), (S{B, O, L, U, MVS, O}));  // the stem only
}

TEST(PackedDictionaryNg, FindsForcesAndMergesPairs) {
  EXPECT_EQ(D::ngPairs(S{NA, GA, FVS1}), (std::vector<int64_t>{}));
  EXPECT_EQ(D::ngPairs(S{NA, GA, MVS, A}), (std::vector<int64_t>{0}));
  EXPECT_EQ(D::ngPairs(S{A, NA, GA, A, NA, GA}), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(D::ngPairs(S{A, MVS, NA, GA}), (std::vector<int64_t>{}));
  EXPECT_EQ(D::ngPairs(S{NA}), (std::vector<int64_t>{}));

  EXPECT_EQ(D::forcedNg({1}, S{A, NA, GA, GA, A}), (std::vector<int64_t>{1}));
  EXPECT_EQ(D::forcedNg({0}, S{NA, GA, QA, A}), (std::vector<int64_t>{}));  // not after a letter
  EXPECT_EQ(D::forcedNg({1}, S{A, NA, GA}), (std::vector<int64_t>{}));
  EXPECT_EQ(D::forcedNg({1}, S{A, NA, GA, L}), (std::vector<int64_t>{}));

  EXPECT_EQ(D::mergingNg(S{A, NA, GA, A, NA, GA}, {1, 4}), (S{A, ANG, A, ANG}));
  EXPECT_EQ(D::mergingNg(S{A, NA, GA, A}, {}), (S{A, NA, GA, A}));
}

TEST(PackedDictionaryWordBefore, TakesTheLastRunOfInWordCharacters) {
  const std::string word = fromScalars(S{B, A, L, A});
  EXPECT_EQ(D::wordBefore("abc" + word + " "), (S{B, A, L, A}));
  EXPECT_EQ(D::wordBefore("abc" + word), (S{B, A, L, A}));
  EXPECT_EQ(D::wordBefore(word + "  "), S{});
  EXPECT_EQ(D::wordBefore(word + ","), S{});
  EXPECT_EQ(D::wordBefore(" "), S{});
  EXPECT_EQ(D::wordBefore(""), S{});
  const S longWord(70, A);
  EXPECT_EQ(D::wordBefore(fromScalars(longWord)), S(64, A));
}

TEST(PackedDictionaryPrefixKeys, KeepsTheShortestFoldedKeys) {
  // A final Y may be dropped before an I that follows.
  EXPECT_EQ(D::prefixKeys(S{A, YA}, false), (std::vector<S>{{A, YA}, {A, I}}));
  // A GA later in the word keeps OE unfolded.
  EXPECT_EQ(D::prefixKeys(S{B, OE, L, OE}, false), (std::vector<S>{{B, OE, L, O}, {B, OE, L, OE}}));
  EXPECT_EQ(D::prefixKeys(S{B, O}, false), (std::vector<S>{{B, O}}));
  EXPECT_EQ(D::prefixKeys(S{A, NA, GA}, false), (std::vector<S>{{A, NA, GA}}));
  EXPECT_EQ(D::prefixKeys(S{A, NA, GA}, true), (std::vector<S>{{A, NA, GA}, {A, ANG}}));
}

}  // namespace
}  // namespace kavor
