#include "core/spelling/spell_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;
using Set = std::unordered_set<std::string>;

Suffix suffix(const S& text) {
  return Suffix{t(text), "case", Suffix::Harmony::neutral, Suffix::Condition::any, false};
}

// Known words, one look-alike pair (TALA is drawn like DALA) and two words drawn like
// TOLO; a stem that drops its final NA before suffixes; the suffix DU.
DictionaryBuilder words() {
  DictionaryBuilder b;
  b.word(S{B, A, LA, A})
      .word(S{DA, A, LA, A})
      .word(S{TA, U, LA, U})
      .word(S{DA, O, LA, U})
      .word(S{MA, O, RA, I})
      .word(S{TA, A, LA, MVS, A});
  return b;
}

std::shared_ptr<SpellCheck> wordsChecker() { return checker(words(), endingsTable(), nullptr, {suffix({DA, U})}); }

SpellFinding finding(int64_t location, int64_t length, const S& word, std::optional<S> fix = std::nullopt) {
  return SpellFinding{Utf16Range(location, length), t(word), fix ? std::optional<std::string>(t(*fix)) : std::nullopt};
}

TEST(SpellCheck, MakeNeedsADictionaryAndVerbEndings) {
  auto dictionary = words().build();
  const KavorDataSet without(0, nullptr, SpellingFix{}, {suffix({DA, U})}, false);
  const KavorDataSet with(0, dictionary, SpellingFix{}, {suffix({DA, U}), suffix({B, E, FVS1})}, false);
  EXPECT_EQ(SpellCheck::make(without, endingsTable(), nullptr), nullptr);
  EXPECT_EQ(SpellCheck::make(with, std::nullopt, nullptr), nullptr);
  EXPECT_EQ(SpellCheck::make(without), nullptr);
  auto c = SpellCheck::make(with, endingsTable(), nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(&c->dictionary(), dictionary.get());
  EXPECT_EQ(c->endings(), endingsTable());
  EXPECT_EQ(c->glosses(), nullptr);
  EXPECT_EQ(c->particles(), (std::unordered_set<S>{{DA, U}, {B, E}}));
  EXPECT_EQ(c->cacheSizes(), SpellCheck::CacheSizes{});
}

TEST(SpellCheck, KeyOfDropsSelectorsJoinersAndLeadingSeparators) {
  EXPECT_EQ(SpellCheck::keyOf(t({MVS, NNBSP, B, FVS1, A, NNBSP, DA, ZWJ, U})), t({B, A, MVS, DA, U}));
  EXPECT_EQ(SpellCheck::keyOf(t({B, A, LA, A})), SpellCheck::keyOf(t({B, ZWNJ, A, FVS2, LA, A})));
  EXPECT_EQ(SpellCheck::keyOf(""), "");
}

TEST(SpellCheck, FindsTheWordsItCannotRead) {
  auto c = wordsChecker();
  const S unknown{QA, QA, A};
  const std::vector<std::tuple<const char*, std::string, std::vector<SpellFinding>>> cases = {
      {"empty", "", {}},
      {"no Mongolian", "  12 abc, \n", {}},
      {"single letters", t({B}) + " " + t({B, FVS1}) + " " + t({MVS, A, MVS}), {}},
      {"an extended letter", t({QA, QA, 0x1844}) + " " + t({B, 0x18AA, A}), {}},
      {"known words", t({B, A, LA, A}) + " " + t({B, A, FVS1, LA, A}) + "," + t({TA, A, LA, MVS, A}), {}},
      {"unknown", "x " + t(unknown) + ".", {finding(2, 3, unknown)}},
      // A scalar above U+FFFF counts two units.
      {"after an emoji", "\xF0\x9F\x98\x80" + t(unknown), {finding(2, 3, unknown)}},
      {"at the end", t({B, A, LA, A}) + " " + t(unknown), {finding(5, 3, unknown)}},
      // A known stem makes the word known whatever follows it.
      {"known stem, unknown suffix", t({B, A, LA, A, MVS, QA, QA, E}), {}},
      {"known stem, suffix after U+202F", t({B, A, LA, A, NNBSP, DA, U}), {}},
      {"unknown stem, known suffix", t({QA, QA, A, MVS, DA, U}), {finding(0, 6, {QA, QA, A, MVS, DA, U})}},
      {"unknown word with a final A apart", t({QA, QA, LA, MVS, A}), {finding(0, 5, {QA, QA, LA, MVS, A})}},
      // A stem whose final NA drops before a suffix.
      {"NA before a suffix", t({MA, O, RA, I, NA, MVS, U}), {}},
      {"NA alone", t({MA, O, RA, I, NA}), {finding(0, 5, {MA, O, RA, I, NA})}},
      // One look-alike is the fix; two are none.
      {"one look-alike",
       t({TA, A, LA, A, NNBSP, DA, A}),
       {finding(0, 7, {TA, A, LA, A, NNBSP, DA, A}, S{DA, A, LA, A, MVS, DA, A})}},
      {"two look-alikes", t({TA, O, LA, O}), {finding(0, 4, {TA, O, LA, O})}},
      {"in text order",
       t(unknown) + " " + t({B, A, LA, A}) + " " + t({QA, QA, E}),
       {finding(0, 3, unknown), finding(9, 3, {QA, QA, E})}},
      // A suffix text of the data set written alone.
      {"particle", t({DA, U}) + " " + t({DA, FVS1, U}), {}},
  };
  for (const auto& [name, text, expected] : cases) EXPECT_EQ(c->check(text, {}, {}), expected) << name;
}

TEST(SpellCheck, WithoutTheSuffixTheParticleIsReported) {
  auto c = checker(words());
  EXPECT_EQ(c->check(t({DA, U}), {}, {}), std::vector<SpellFinding>{finding(0, 2, {DA, U})});
}

TEST(SpellCheck, LongWordsAreReportedWithoutAFix) {
  // Each unknown word has exactly one look-alike: its first TA drawn as DA.
  auto spelled = [](size_t letters, char32_t first) {
    S s(letters, LA);
    s[0] = first;
    return s;
  };
  DictionaryBuilder b;
  b.word(spelled(32, DA)).word(spelled(33, DA));
  auto c = checker(b);
  EXPECT_EQ(c->check(t(spelled(32, TA)), {}, {}),
            std::vector<SpellFinding>{finding(0, 32, spelled(32, TA), spelled(32, DA))});
  EXPECT_EQ(c->check(t(spelled(33, TA)), {}, {}), std::vector<SpellFinding>{finding(0, 33, spelled(33, TA))});
  EXPECT_EQ(c->cacheSizes().alike, 1);
}

TEST(SpellCheck, LearntStemsAreKnownWithAnySuffixes) {
  auto c = wordsChecker();
  const Set learnt{t(PackedDictionary::fold(S{QA, QA, U}))};
  const std::vector<std::pair<S, bool>> cases = {
      {{QA, QA, U}, true},
      {{QA, QA, O}, true},  // folds like the learnt key
      {{QA, QA, U, MVS, DA, U}, true},
      {{QA, QA, U, NNBSP, B, E, MVS, E}, true},
      {{QA, QA, E}, false},
      {{QA, QA, U, QA}, false},
  };
  for (const auto& [word, known] : cases) {
    EXPECT_EQ(c->isKnown(t(word), learnt), known) << t(word);
    EXPECT_EQ(c->check(t(word), learnt, {}).empty(), known) << t(word);
    EXPECT_FALSE(c->isKnown(t(word), {})) << t(word);
  }
  // A learnt word with its suffix covers only that word.
  const Set withSuffix{t(PackedDictionary::fold(S{QA, QA, A, MVS, DA, U}))};
  EXPECT_TRUE(c->isKnown(t({QA, QA, A, NNBSP, DA, U}), withSuffix));
  EXPECT_FALSE(c->isKnown(t({QA, QA, A}), withSuffix));
}

// A checker that has cached nothing keeps its answers and caches them at the end of the
// text: what it caches must be what the known-word test caches word by word (the
// dictionary's reading, not a learnt word's, the cache emptied at its limit on the way),
// and its findings those of a checker that consults its cache.
TEST(SpellCheck, AFreshCheckerCachesWhatTheWordByWordTestCaches) {
  const Set learnt{t(PackedDictionary::fold(S{QA, QA, U}))};
  const std::string text = t({QA, QA, U}) + " " + t({B, A, LA, A}) + " " + t({QA, QA, E}) + " " + t({DA, U}) + " " +
                           t({TA, A, LA, A}) + " " + t({QA, QA, E});
  auto fresh = wordsChecker();
  const auto findings = fresh->check(text, learnt, {});
  EXPECT_EQ(findings,
            (std::vector<SpellFinding>{finding(9, 3, {QA, QA, E}), finding(16, 4, {TA, A, LA, A}, S{DA, A, LA, A}),
                                       finding(21, 3, {QA, QA, E})}));
  // Four keys cached (not the particle, the repeat once): the learnt word as the
  // dictionary reads it.
  EXPECT_EQ(fresh->cacheSizes().known, 4);
  EXPECT_FALSE(fresh->isKnown(t({QA, QA, U}), {}));
  EXPECT_EQ(fresh->cacheSizes().known, 4);
  auto consulting = wordsChecker();
  consulting->isKnown(t({MA, O, RA, I}), {});
  EXPECT_EQ(consulting->check(text, learnt, {}), findings);
  EXPECT_EQ(consulting->cacheSizes().known, 5);

  // More distinct keys than the cache holds (ignored, so that none is looked into further).
  const auto& letters = SpellCheck::letters();
  std::string many;
  Set ignored;
  int64_t keys = 0;
  for (size_t i = 0; i < letters.size() && keys < SpellCheck::cacheLimit + 3; ++i) {
    for (size_t j = 0; j < letters.size() && keys < SpellCheck::cacheLimit + 3; ++j) {
      for (size_t k = 0; k < letters.size() && keys < SpellCheck::cacheLimit + 3; ++k, ++keys) {
        const std::string word = t({GA, letters[i], letters[j], letters[k]});
        many += word + " ";
        ignored.insert(SpellCheck::keyOf(word));
      }
    }
  }
  auto full = wordsChecker();
  EXPECT_TRUE(full->check(many, {}, ignored).empty());
  EXPECT_EQ(full->cacheSizes().known, 3);
}

TEST(SpellCheck, IgnoredKeysCoverEveryTypedFormOfAWord) {
  auto c = wordsChecker();
  const Set ignored{SpellCheck::keyOf(t({QA, FVS1, QA, A}))};
  const std::string text = t({QA, QA, A}) + " " + t({QA, ZWJ, QA, FVS2, A}) + " " + t({QA, QA, A, MVS, DA, U});
  EXPECT_EQ(c->check(text, {}, ignored), std::vector<SpellFinding>{finding(10, 6, {QA, QA, A, MVS, DA, U})});
}

TEST(SpellCheck, KnownWordsCacheEmptiedAtItsLimitGivesTheSameResults) {
  auto c = wordsChecker();
  const std::vector<std::pair<S, bool>> probes = {
      {{B, A, LA, A}, true},
      {{QA, QA, A}, false},
      {{B, A, LA, A, MVS, QA, QA}, true},
      {{MA, O, RA, I, NA}, false},
  };
  auto checkProbes = [&] {
    for (const auto& [word, known] : probes) EXPECT_EQ(c->isKnown(t(word), {}), known) << t(word);
  };
  checkProbes();
  ASSERT_EQ(c->cacheSizes().known, 4);

  // Distinct keys of three letters (QA GA x, none of them a probe) up to the limit.
  const auto& letters = SpellCheck::letters();
  int64_t filled = c->cacheSizes().known;
  for (size_t i = 0; i < letters.size() && filled < SpellCheck::cacheLimit; ++i) {
    for (size_t j = 0; j < letters.size() && filled < SpellCheck::cacheLimit; ++j) {
      for (size_t k = 0; k < letters.size() && filled < SpellCheck::cacheLimit; ++k) {
        const S word{GA, letters[i], letters[j], letters[k]};
        c->isKnown(t(word), {});
        filled = c->cacheSizes().known;
      }
    }
  }
  ASSERT_EQ(filled, SpellCheck::cacheLimit);
  checkProbes();  // stored results: the cache does not grow
  EXPECT_EQ(c->cacheSizes().known, SpellCheck::cacheLimit);

  // The next new key empties the cache before it is stored.
  EXPECT_FALSE(c->isKnown(t({QA, QA, QA}), {}));
  EXPECT_EQ(c->cacheSizes().known, 1);
  checkProbes();
  EXPECT_EQ(c->cacheSizes().known, 5);
}

TEST(SpellCheck, ConcurrentChecksAndSuggestionsAgreeWithASingleThread) {
  // Texts and words that share keys, so both threads miss and store the same entries.
  std::vector<std::string> texts;
  std::vector<std::string> asked;
  const auto& letters = SpellCheck::letters();
  for (size_t i = 0; i < 12; ++i) {
    const S unknown{QA, letters[i], A};
    texts.push_back(t({B, A, LA, A}) + " " + t(unknown) + " " + t({TA, A, LA, A, MVS, DA, U}) + " " +
                    t({TA, O, LA, O}));
    asked.push_back(t(unknown));
    asked.push_back(t({TA, A, LA, A, MVS, DA, U}));
  }
  auto reference = wordsChecker();
  std::vector<std::vector<SpellFinding>> expectedFindings;
  std::vector<std::vector<SpellSuggestion>> expectedSuggestions;
  for (const auto& text : texts) expectedFindings.push_back(reference->check(text, {}, {}));
  for (const auto& word : asked) expectedSuggestions.push_back(reference->suggestions(word));

  auto shared = wordsChecker();
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::thread background([&] {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) {
        if (shared->check(texts[i], {}, {}) != expectedFindings[i]) ++mismatches;
      }
    }
  });
  go = true;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < asked.size(); ++i) {
      if (shared->suggestions(asked[i]) != expectedSuggestions[i]) ++mismatches;
      if (shared->lookAlikes(asked[i]) != reference->lookAlikes(asked[i])) ++mismatches;
      if (SpellCheck::keyOf(asked[i]).empty()) ++mismatches;
    }
  }
  background.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_FALSE(expectedFindings.front().empty());
  EXPECT_FALSE(expectedSuggestions.back().empty());
}

}  // namespace
}  // namespace kavor
