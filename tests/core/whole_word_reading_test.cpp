#include <gtest/gtest.h>

#include "core/spelling/spell_check.h"
#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;
using Entry = SpellCheck::Entry;
using Listed = SpellCheck::Listed;

S fold(const S& s) { return PackedDictionary::fold(s); }

TEST(WholeWordReading, KeyDropsSelectorsAndJoinersAndSeparatesSuffixes) {
  const std::vector<std::pair<S, S>> cases = {
      {{A, FVS1, NNBSP, A}, {A, MVS, A}},
      {{B, NIRUGU, A, FVS2, 0x180D, 0x180F, LA, ZWJ, ZWNJ, A}, {B, A, LA, A}},
      {{MVS, B, A, MVS, NNBSP}, {MVS, B, A, MVS, MVS}},
      {{B, A, U' ', 0x1F600, 0xD800}, {B, A, U' ', 0x1F600, 0xD800}},
      {{}, {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SpellCheck::key(in), out) << t(in);
}

TEST(WholeWordReading, DroppingBareYLeavesOutOnlyAYBetweenAVowelAndI) {
  const std::vector<std::pair<S, S>> cases = {
      {{TA, A, YA, I, MA}, {TA, A, I, MA}},
      {{B, EE, YA, I}, {B, EE, I}},
      {{B, A, YA, I, YA, I}, {B, A, I, I}},            // both, each judged on the typed scalars
      {{YA, I, LA}, {YA, I, LA}},                      // the first scalar
      {{B, A, YA}, {B, A, YA}},                        // the last scalar
      {{B, A, YA, A}, {B, A, YA, A}},                  // not before I
      {{B, LA, YA, I}, {B, LA, YA, I}},                // not after a vowel
      {{B, A, MVS, A, YA, I}, {B, A, MVS, A, YA, I}},  // after the first separator
      {{B, A, YA, MVS, I}, {B, A, YA, MVS, I}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SpellCheck::droppingBareY(in), out) << t(in);
}

TEST(WholeWordReading, FitsIsTheVerbEndingCondition) {
  EXPECT_TRUE(SpellCheck::fits("consonant", S{A, B}));
  EXPECT_FALSE(SpellCheck::fits("consonant-not-n", S{NA, FVS1}));
  EXPECT_TRUE(SpellCheck::fits("n", S{MVS}));
}

TEST(WholeWordReading, ListedAllowsTheFirstSyllableChoiceAndABareYUnlessMarked) {
  DictionaryBuilder b;
  b.word(S{B, U, LA, U})
      .word(S{DA, A, FVS1, LA, A})
      .word(S{TA, A, YA, I, MA})
      .word(S{SA, A, I, MA})
      .word(S{B, UE, YA, I, LA}, 1, true)
      .word(S{CHA, E, B, E, LA, E});
  auto c = checker(b);
  auto id = [&](const S& s) { return static_cast<int64_t>(b.id(t(s))); };
  const std::vector<std::pair<S, std::optional<Listed>>> cases = {
      {{B, U, LA, U}, Listed{id({B, U, LA, U}), {B, U, LA, U}}},
      {{B, O, LA, U}, Listed{id({B, U, LA, U}), {B, U, LA, U}}},
      // Only the first syllable may differ.
      {{B, O, LA, O}, std::nullopt},
      {{B, U, LA, O}, std::nullopt},
      // The stored spelling with its selector, for the key without it.
      {{DA, A, LA, A}, Listed{id({DA, A, FVS1, LA, A}), {DA, A, FVS1, LA, A}}},
      {{TA, A, I, MA}, Listed{id({TA, A, YA, I, MA}), {TA, A, YA, I, MA}}},
      {{SA, A, YA, I, MA}, Listed{id({SA, A, I, MA}), {SA, A, I, MA}}},
      // A marked word: its own key or the first-syllable choice, never a dropped Y.
      {{B, UE, YA, I, LA}, Listed{id({B, UE, YA, I, LA}), {B, UE, YA, I, LA}}},
      {{B, OE, YA, I, LA}, Listed{id({B, UE, YA, I, LA}), {B, UE, YA, I, LA}}},
      {{B, UE, I, LA}, std::nullopt},
      // A node without a word, and no node.
      {{CHA, E, B, E}, std::nullopt},
      {{QA, A, QA}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(c->listed(typed), expected) << t(typed);
}

TEST(WholeWordReading, DictionaryWordsKeepTheTypedFirstSyllable) {
  DictionaryBuilder b;
  b.word(S{B, U, LA, U}).word(S{DA, A, FVS1, LA, A});
  auto c = checker(b);
  EXPECT_EQ(c->readWhole(S{B, O, LA, U}), (Entry{b.id(t({B, U, LA, U})), {B, O, LA, U}, {B, O, LA, O}, std::nullopt}));
  EXPECT_EQ(c->readWhole(S{DA, A, LA, A}),
            (Entry{b.id(t({DA, A, FVS1, LA, A})), {DA, A, FVS1, LA, A}, {DA, A, LA, A}, std::nullopt}));
  EXPECT_EQ(c->readWhole(S{B, O, LA, O}), std::nullopt);
}

// Verbs by their citation forms (root, QA, U or UE).
DictionaryBuilder verbs() {
  DictionaryBuilder b;
  b.word(S{A, B, QA, U})          // a root ending in a consonant
      .word(S{I, DA, E, QA, UE})  // a feminine root ending in a vowel
      .word(S{OE, GA, QA, UE})    // a feminine root ending in a consonant
      .word(S{TA, A, LA, QA, U})  // a root read both ways
      .word(S{TA, A, LA, QA, UE})
      .word(S{B, U, LA, QA, U})         // a first syllable typed either way
      .word(S{SA, A, LA, FVS1, QA, U})  // a citation form carrying a selector
      .word(S{B, QA, U})                // a root of one letter
      .word(S{A, B, MVS, A, QA, U});    // a root holding the separator
  return b;
}

TEST(WholeWordReading, ReadsVerbFormsByTheirCitationForms) {
  const DictionaryBuilder b = verbs();
  auto c = checker(b);
  auto entry = [&](const S& citation, const S& spelling, const char* ending) {
    return Entry{b.id(t(citation)), spelling, fold(citation), std::string(ending)};
  };
  const S ab{A, B, QA, U};
  const std::vector<std::pair<S, std::optional<Entry>>> cases = {
      // The linking vowel is required after a consonant and stays as typed.
      {{A, B, U, B, A}, entry(ab, {A, B, U, B, A}, "ба")},
      {{A, B, B, A}, std::nullopt},
      {{OE, GA, UE, B, E}, entry({OE, GA, QA, UE}, {OE, GA, UE, B, E}, "бэ")},
      {{OE, GA, B, E}, std::nullopt},
      {{I, DA, E, B, E}, entry({I, DA, E, QA, UE}, {I, DA, E, B, E}, "бэ")},
      // A masculine ending does not read a feminine verb.
      {{I, DA, E, B, A}, std::nullopt},
      {{I, DA, E, J, U}, entry({I, DA, E, QA, UE}, {I, DA, E, J, U}, "ж")},
      // Voices: one without a linking vowel, one that needs it after consonants.
      {{A, B, GA, U, LA, J, U}, entry(ab, {A, B, GA, U, LA, J, U}, "-уул + -ж")},
      {{A, B, GA, DA, J, U}, std::nullopt},
      {{A, B, U, GA, DA, J, U}, entry(ab, {A, B, U, GA, DA, J, U}, "-гд + -ж")},
      // The typed first syllable is kept.
      {{B, O, LA, J, U}, entry({B, U, LA, QA, U}, {B, O, LA, J, U}, "ж")},
      // The stored citation form is not the typed root plus two: the typed root is kept.
      {{SA, A, LA, J, U}, entry({SA, A, LA, FVS1, QA, U}, {SA, A, LA, J, U}, "ж")},
      // Roots of one letter, roots holding the separator, a word that is only an ending.
      {{B, J, U}, std::nullopt},
      {{A, B, MVS, A, J, U}, std::nullopt},
      {{J, U}, std::nullopt},
      {{B, A}, std::nullopt},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(c->readWhole(typed), expected) << t(typed);
}

TEST(WholeWordReading, ANeutralEndingTriesTheMasculineCitationFirst) {
  const DictionaryBuilder b = verbs();
  auto c = checker(b);
  auto e = c->readWhole(S{TA, A, LA, J, U});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, b.id(t({TA, A, LA, QA, U})));
  EXPECT_EQ(e->gloss, fold({TA, A, LA, QA, U}));
}

TEST(WholeWordReading, AttachedEndingsAgreeInHarmonyWithTheWord) {
  DictionaryBuilder b;
  b.word(S{B, A, LA, A})      // masculine
      .word(S{E, B, E, LA})   // feminine
      .word(S{TA, E, MA, A})  // neutral: both kinds of vowel
      .word(S{B, I, LA, I})   // I alone: feminine
      .word(S{B, U, LA, U});
  auto c = checker(b);
  auto entry = [&](const S& word, const S& spelling) {
    return Entry{b.id(t(word)), spelling, fold(word), std::nullopt};
  };
  const std::vector<std::pair<S, std::optional<Entry>>> cases = {
      {{B, A, LA, A, CHA, A}, entry({B, A, LA, A}, {B, A, LA, A, CHA, A})},
      {{B, A, LA, A, CHA, E}, std::nullopt},
      {{B, A, LA, A, MA, I}, entry({B, A, LA, A}, {B, A, LA, A, MA, I})},
      {{E, B, E, LA, CHA, E}, entry({E, B, E, LA}, {E, B, E, LA, CHA, E})},
      {{E, B, E, LA, CHA, A}, std::nullopt},
      {{TA, E, MA, A, CHA, A}, entry({TA, E, MA, A}, {TA, E, MA, A, CHA, A})},
      {{TA, E, MA, A, CHA, E}, entry({TA, E, MA, A}, {TA, E, MA, A, CHA, E})},
      {{B, I, LA, I, CHA, E}, entry({B, I, LA, I}, {B, I, LA, I, CHA, E})},
      {{B, I, LA, I, CHA, A}, std::nullopt},
      {{B, O, LA, U, CHA, A}, entry({B, U, LA, U}, {B, O, LA, U, CHA, A})},
      {{CHA, A}, std::nullopt},
      {{B, A, LA, CHA, A}, std::nullopt},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(c->readWhole(typed), expected) << t(typed);
}

TEST(WholeWordReading, WithoutEndingsOnlyDictionaryWordsRead) {
  DictionaryBuilder b;
  b.word(S{A, B, QA, U}).word(S{B, A, LA, A});
  auto c = checker(b, VerbEndings{});
  EXPECT_TRUE(c->readWhole(S{B, A, LA, A}));
  EXPECT_FALSE(c->readWhole(S{A, B, U, B, A}));
  EXPECT_FALSE(c->readWhole(S{B, A, LA, A, CHA, A}));
}

}  // namespace
}  // namespace kavor
