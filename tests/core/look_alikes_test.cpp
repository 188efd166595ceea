#include <gtest/gtest.h>

#include "core/spelling/spell_check.h"
#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;
using Place = SpellCheck::Place;
using Split = SpellCheck::Split;

const SpellCheck::Swap& row(size_t number) { return SpellCheck::swaps().at(number - 1); }

TEST(LookAlikes, PlaceOfAnIndex) {
  const std::vector<std::tuple<S, int64_t, Place>> cases = {
      {{A}, 0, Place::initial},
      {{B, A, LA}, 0, Place::initial},
      {{B, A, LA}, 1, Place::medial},
      {{B, A, LA}, 2, Place::final},
      {{B, A, NA, MVS, DA, A}, 2, Place::final},
      {{B, A, NA, MVS, DA, A}, 3, Place::medial},
      {{B, A, NA, MVS, DA, A}, 4, Place::medial},
  };
  for (const auto& [c, n, p] : cases) EXPECT_EQ(SpellCheck::place(c, n), p) << t(c) << " at " << n;
}

TEST(LookAlikes, SwapsApplyOnlyInTheirPlaces) {
  ASSERT_EQ(SpellCheck::swaps().size(), 25u);
  // Row 7 is the final NA drawn as A; row 13 swaps NA and A inside a word and is not
  // drawn the same; row 5 swaps TA for DA except at the end.
  ASSERT_EQ(row(7), (SpellCheck::Swap{NA, A, row(7).places, true}));
  ASSERT_EQ(row(13), (SpellCheck::Swap{NA, A, row(13).places, false}));
  const std::vector<std::tuple<size_t, S, int64_t, bool>> cases = {
      {7, {B, A, NA}, 2, true},  {7, {B, A, NA, MVS, A}, 2, true},
      {7, {B, NA, A}, 1, false}, {7, {NA, A}, 0, false},
      {13, {B, NA, A}, 1, true}, {13, {B, A, NA}, 2, false},
      {5, {TA, A}, 0, true},     {5, {A, TA, A}, 1, true},
      {5, {A, TA}, 1, false},    {1, {O}, 0, true},
      {1, {U}, 0, false},        {9, {B, A, I}, 2, true},
      {9, {B, I, A}, 1, false},
  };
  for (const auto& [number, c, n, expected] : cases) {
    EXPECT_EQ(SpellCheck::applies(row(number), c, n), expected) << "row " << number << " on " << t(c) << " at " << n;
  }
  // Every swap drawn the same comes before those that are not.
  for (size_t i = 1; i <= 25; ++i) EXPECT_EQ(row(i).same, i <= 9) << "row " << i;
}

TEST(LookAlikes, SplitKeepsTheHeadInKeyFormAndTheRestAsTyped) {
  const std::vector<std::tuple<const char*, S, Split>> cases = {
      {"no suffix", {B, A, LA, A}, {{B, A, LA, A}, {}}},
      {"joined suffix", {B, A, LA, MVS, DA, A}, {{B, A, LA}, {MVS, DA, A}}},
      {"suffix after U+202F", {B, A, LA, NNBSP, DA, A}, {{B, A, LA}, {MVS, DA, A}}},
      {"selectors in head and rest", {B, FVS1, A, LA, FVS2, MVS, DA, A, FVS1}, {{B, A, LA}, {MVS, DA, A, FVS1}}},
      {"final A apart", {TA, A, LA, MVS, A}, {{TA, A, LA, MVS, A}, {}}},
      {"final E apart, then a suffix", {B, E, LA, MVS, E, MVS, DA, U}, {{B, E, LA, MVS, E}, {MVS, DA, U}}},
      {"second part of two letters", {TA, A, LA, MVS, A, B}, {{TA, A, LA}, {MVS, A, B}}},
      {"second part of another letter", {TA, A, LA, MVS, I}, {{TA, A, LA}, {MVS, I}}},
      {"leading separators", {MVS, NNBSP, B, A, ZWJ}, {{B, A}, {}}},
      {"joiner inside", {B, ZWJ, A, ZWNJ, LA, NNBSP, DA, NNBSP, A}, {{B, A, LA}, {MVS, DA, MVS, A}}},
      {"only separators", {MVS, NNBSP, MVS}, {{}, {}}},
      // A selector or joiner before the leading separators is not a letter of the head.
      {"joiner before a leading separator", {ZWJ, MVS, B, A, MVS, DA}, {{B, A}, {MVS, DA}}},
      {"selector first", {FVS1, B, A, NNBSP, DA}, {{B, A}, {MVS, DA}}},
      {"empty", {}, {{}, {}}},
  };
  for (const auto& [name, s, expected] : cases) EXPECT_EQ(SpellCheck::split(s), expected) << name;
}

TEST(LookAlikes, StringLeavesOutValuesThatAreNotScalars) {
  EXPECT_EQ(SpellCheck::string(S{B, 0xD800, A, 0x110000, 0xDFFF, LA}), t({B, A, LA}));
  EXPECT_EQ(SpellCheck::string(S{0x1F600, MVS}), "\xF0\x9F\x98\x80\xE1\xA0\x8E");
}

TEST(LookAlikes, TheWordThatFoldsLikeTheHeadComesFirst) {
  DictionaryBuilder b;
  b.word(S{TA, U, LA, U}).word(S{DA, O, LA, U});
  auto c = checker(b);
  const S rest{MVS, DA, A};
  // The head is not listed (a later O), but folds like TULU and is drawn like it; DOLU
  // is two swaps away. Swapping back to TOLU again adds nothing new.
  EXPECT_EQ(c->lookAlikeSearch(S{TA, O, LA, O}, rest),
            (std::vector<std::string>{t({TA, O, LA, U, MVS, DA, A}), t({DA, O, LA, U, MVS, DA, A})}));
}

TEST(LookAlikes, SearchSwapsOnlyLettersDrawnTheSame) {
  DictionaryBuilder b;
  b.word(S{TA, A, LA, A})
      .word(S{DA, A, LA, A})
      .word(S{B, A, LA, A})
      .word(S{MA, A, A, LA})
      .word(S{DA, A, DA, A, DA, A})
      .word(S{DA, E, DA, E, DA, E, DA, E})
      .word(S{B, A, SHA, A});
  auto c = checker(b);
  using V = std::vector<std::string>;
  const std::vector<std::tuple<const char*, S, V>> cases = {
      // A listed head is not its own look-alike, but others are still found.
      {"listed head", {TA, A, LA, A}, V{t({DA, A, LA, A})}},
      {"final NA as A", {B, A, LA, NA}, V{t({B, A, LA, A})}},
      // Inside a word NA and A are not drawn the same.
      {"medial NA", {MA, A, NA, LA}, V{}},
      {"three swaps", {TA, A, TA, A, TA, A}, V{t({DA, A, DA, A, DA, A})}},
      {"four swaps", {TA, E, TA, E, TA, E, TA, E}, V{}},
      // SA and SHA are often mixed up but drawn differently.
      {"not drawn the same", {B, A, SA, A}, V{}},
  };
  for (const auto& [name, head, expected] : cases) EXPECT_EQ(c->lookAlikeSearch(head, S{}), expected) << name;
}

TEST(LookAlikes, LookAlikesCarryTheTypedSuffixesAndRefuseLongHeads) {
  DictionaryBuilder b;
  b.word(S{DA, A, LA, A});
  S longWord(33, LA);
  longWord[0] = TA;
  b.word(S(longWord).replace(0, 1, 1, DA));
  auto c = checker(b);
  EXPECT_EQ(c->lookAlikes(t({TA, A, LA, A, NNBSP, DA, A, FVS1})),
            std::vector<std::string>{t({DA, A, LA, A, MVS, DA, A, FVS1})});
  EXPECT_EQ(c->lookAlikes(t({TA, A, FVS1, LA, A})), std::vector<std::string>{t({DA, A, LA, A})});
  EXPECT_TRUE(c->lookAlikes(t(longWord)).empty());
  EXPECT_TRUE(c->lookAlikes(t({MVS, NNBSP})).empty());
  EXPECT_EQ(c->cacheSizes().alike, 2);
}

}  // namespace
}  // namespace kavor
