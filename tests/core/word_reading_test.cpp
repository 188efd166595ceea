#include <gtest/gtest.h>

#include "core/dictionary/packed_dictionary.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using S = std::u32string;
using OptS = std::optional<S>;

constexpr char32_t A = 0x1820, E = 0x1821, I = 0x1822, O = 0x1823, U = 0x1824, OE = 0x1825, UE = 0x1826;
constexpr char32_t NA = 0x1828, ANG = 0x1829, B = 0x182A, QA = 0x182C, GA = 0x182D, MA = 0x182E, L = 0x182F;
constexpr char32_t TA = 0x1832, D = 0x1833, YA = 0x1836, RA = 0x1837;
constexpr char32_t MVS = 0x180E, FVS1 = 0x180B;

std::string t(const S& s) { return fromScalars(s); }

struct Flags {
  bool apart = false;
  bool bellies = false;
  bool ng = false;
};

struct CorrectCase {
  const char* name;
  S typed;
  Flags flags;
  OptS expected;
};

void expectCorrections(const PackedDictionary& d, std::initializer_list<CorrectCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(d.corrected(c.typed, c.flags.apart, c.flags.bellies, c.flags.ng), c.expected) << c.name;
  }
}

constexpr Flags kPlain{};
constexpr Flags kApart{true, false, false};
constexpr Flags kBellies{false, true, false};
constexpr Flags kNg{false, false, true};

TEST(PackedDictionaryCorrected, ReadsTypedWordsOntoStoredSpellings) {
  DictionaryBuilder b;
  b.word(t({B, A, L, A}), 20)
      .word(t({B, U, L, U}), 10)
      .word(t({B, U, L}), 5)
      .word(t({MA, A, ANG}), 5)
      .word(t({TA, A, L, MVS, A}), 5)
      .suffix(t({D, A}))
      .suffix(t({D, U}));
  auto d = b.build();
  expectCorrections(*d, {
      {"known word as stored", {B, A, L, A}, kPlain, std::nullopt},
      {"known word with its suffix", {B, A, L, A, MVS, D, A}, kPlain, std::nullopt},
      // The first syllable keeps the typed O; a later O is written as stored.
      {"first syllable kept", {B, O, L, O}, kPlain, S{B, O, L, U}},
      {"suffix carried over", {B, O, L, O, MVS, D, A}, kPlain, S{B, O, L, U, MVS, D, A}},
      // Unknown stems take the later-syllable rule.
      {"unknown stem", {RA, O, L, O}, kPlain, S{RA, O, L, U}},
      {"unknown stem as ruled", {RA, O, L, U}, kPlain, std::nullopt},
      // NA+GA read as ANG only with `ng`.
      {"ng", {MA, A, NA, GA}, kNg, S{MA, A, ANG}},
      {"ng with suffix", {MA, A, NA, GA, MVS, D, A}, kNg, S{MA, A, ANG, MVS, D, A}},
      {"ng off", {MA, A, NA, GA}, kPlain, std::nullopt},
      // A final A written apart.
      {"apart", {TA, A, L, A}, kApart, S{TA, A, L, MVS, A}},
      {"apart with suffix", {TA, A, L, A, MVS, D, A}, kApart, S{TA, A, L, MVS, A, MVS, D, A}},
      {"apart off", {TA, A, L, A}, kPlain, std::nullopt},
      {"apart, stem itself a word", {B, A, L, A}, kApart, std::nullopt},
      // Belly letters: a typed O stands for the stored U; a typed U stays.
      {"bellies", {B, O, L}, kBellies, S{B, U, L}},
      {"bellies, U typed", {B, U, L}, kBellies, std::nullopt},
      {"bellies in the suffix", {B, A, L, A, MVS, D, O}, kBellies, S{B, A, L, A, MVS, D, U}},
  });
}

TEST(PackedDictionaryCorrected, WrittenApartKeepsTypedChoicesAndBellies) {
  DictionaryBuilder b;
  b.word(t({B, U, L, MVS, A}), 5).word(t({TA, U, L, E}), 5).word(t({TA, U, MVS, E}), 5);
  auto d = b.build();
  expectCorrections(*d, {
      // Drawn alike: the first syllable keeps its typed O.
      {"keeps O", {B, O, L, A}, kApart, S{B, O, L, MVS, A}},
      {"keeps U", {B, U, L, A}, kApart, S{B, U, L, MVS, A}},
      // With bellies the typed O reads the stored U.
      {"bellies", {B, O, L, A}, {true, true, false}, S{B, U, L, MVS, A}},
      // A stem that is a word: the apart rule is not tried.
      {"word", {TA, U, L, E}, kApart, std::nullopt},
      {"two-letter stem", {TA, U, E}, kApart, S{TA, U, MVS, E}},
      {"too short", {E}, kApart, std::nullopt},
  });
}

TEST(PackedDictionaryCorrected, DropsYOntoMarkedStems) {
  DictionaryBuilder b;
  b.markedWord(t({B, A, I, MVS, A}), 5).markedWord(t({MA, A, I}), 5).word(t({TA, A, I}), 5);
  b.word(t({L, A, I, MVS, A}), 5);
  auto d = b.build();
  expectCorrections(*d, {
      {"apart and marked", {B, A, YA, I, A}, kApart, S{B, A, I, MVS, A}},
      {"apart, not marked", {L, A, YA, I, A}, kApart, S{L, A, YA, I, MVS, A}},
      {"known marked stem", {MA, A, YA, I}, kApart, S{MA, A, I}},
      {"known marked stem, apart off", {MA, A, YA, I}, kPlain, std::nullopt},
      {"known stem, not marked", {TA, A, YA, I}, kApart, std::nullopt},
  });
}

TEST(PackedDictionaryDroppingYByRule, DropsYUnlessAKnownStemKeepsIt) {
  auto marks = [](bool on) {
    DictionaryBuilder b;
    b.word(t({TA, A, YA, I}), 5).markedWord(t({MA, A, I}), 5).suffix(t({L, A})).marksY(on);
    return b.build();
  };
  auto d = marks(true);
  // No suffix: the Y goes.
  EXPECT_EQ(d->droppingYByRule(S{RA, A, YA, I}), (S{RA, A, I}));
  EXPECT_EQ(d->droppingYByRule(S{RA, A, YA, I, L, A}), (S{RA, A, I, L, A}));
  // A known stem that keeps its Y before a suffix typed onto it.
  EXPECT_EQ(d->droppingYByRule(S{TA, A, YA, I, L, A}), std::nullopt);
  // A marked stem whose stored spelling drops the Y lets it go.
  EXPECT_EQ(d->droppingYByRule(S{MA, A, YA, I, L, A}), (S{MA, A, I, L, A}));
  // Not a candidate: first, behind the separator, before no I, after no vowel.
  EXPECT_EQ(d->droppingYByRule(S{YA, I}), std::nullopt);
  EXPECT_EQ(d->droppingYByRule(S{RA, A, MVS, A, YA, I}), std::nullopt);
  EXPECT_EQ(d->droppingYByRule(S{RA, A, YA, A}), std::nullopt);
  EXPECT_EQ(d->droppingYByRule(S{RA, L, YA, I}), std::nullopt);
  // Without the dictionary's Y rule nothing is dropped.
  EXPECT_EQ(marks(false)->droppingYByRule(S{RA, A, YA, I}), std::nullopt);

  // In a correction: an unknown stem drops its Y only with `apart`.
  EXPECT_EQ(d->corrected(S{RA, A, YA, I}, true, false, false), (S{RA, A, I}));
  EXPECT_EQ(d->corrected(S{RA, A, YA, I}, false, false, false), std::nullopt);
}

TEST(PackedDictionaryTypedOnto, SuffixWithYTypedOntoAKnownStem) {
  DictionaryBuilder b;
  b.word(t({B, O, L, O}), 5).word(t({MA, A, ANG}), 3).word(t({TA, A, L, MVS, A}), 3).suffix(t({YA, A}));
  b.suffix(t({L, A}));
  auto d = b.build();
  EXPECT_TRUE(d->typedOnto(S{B, O, L, O, YA, A}));
  EXPECT_TRUE(d->typedOnto(S{MA, A, NA, GA, YA, A}));  // the stem is a word read with ANG
  EXPECT_TRUE(d->typedOnto(S{TA, A, L, A, YA, A}));    // ... or written apart
  EXPECT_FALSE(d->typedOnto(S{B, O, L, O, L, A}));     // the suffix has no Y
  EXPECT_FALSE(d->typedOnto(S{RA, O, L, O, YA, A}));   // unknown stem
  EXPECT_FALSE(d->typedOnto(S{YA, A}));                // nothing before the suffix
  // Such a word keeps its letters as typed instead of the later-syllable rule.
  EXPECT_EQ(d->corrected(S{B, O, L, O, YA, A}, false, false, false), std::nullopt);
  EXPECT_EQ(d->corrected(S{RA, O, L, O, YA, A}, false, false, false), (S{RA, O, L, U, YA, A}));
}

TEST(PackedDictionaryReadNg, TriesPairCombinationsInOrder) {
  const S pair{NA, GA};
  auto stem = [&](int pairs) {
    S s{MA, A};
    for (int i = 0; i < pairs; ++i) s += pair + S{A};
    return s;
  };
  // MA A NA GA A NA GA A: the pairs sit at 2 and 5.
  const S both{MA, A, ANG, A, ANG, A};
  const S first{MA, A, ANG, A, NA, GA, A};
  const S second{MA, A, NA, GA, A, ANG, A};
  {
    DictionaryBuilder b;
    b.word(t(both)).word(t(first)).word(t(second));
    EXPECT_EQ(b.build()->readNg(stem(2)), both);
  }
  {
    DictionaryBuilder b;
    b.word(t(second)).word(t(first));
    EXPECT_EQ(b.build()->readNg(stem(2)), first);
  }
  {
    DictionaryBuilder b;
    b.word(t(second));
    EXPECT_EQ(b.build()->readNg(stem(2)), second);
  }
  {
    // Four pairs: only the first three are tried.
    const S four = stem(4);
    S firstThree = four;
    S lastOnly = PackedDictionary::mergingNg(four, {11});
    firstThree = PackedDictionary::mergingNg(four, {2, 5, 8});
    DictionaryBuilder b;
    b.word(t(lastOnly));
    EXPECT_EQ(b.build()->readNg(four), std::nullopt);
    DictionaryBuilder c;
    c.word(t(lastOnly)).word(t(firstThree));
    EXPECT_EQ(c.build()->readNg(four), firstThree);
  }
  {
    // Already a word: nothing to read, even with an ANG word beside it.
    DictionaryBuilder b;
    b.word(t({MA, A, NA, GA})).word(t({MA, A, ANG}));
    auto d = b.build();
    EXPECT_EQ(d->readNg(S{MA, A, NA, GA}), std::nullopt);
    EXPECT_EQ(d->readNg(S{MA, A, L}), std::nullopt);          // no pair
    EXPECT_EQ(d->readNg(S{MA, A, NA, GA, FVS1}), std::nullopt);  // a selector keeps the pair
    EXPECT_EQ(d->readNg(S{B, A, NA, GA}), std::nullopt);        // no word either way
  }
  {
    // A pair before GA must be ANG: the merged stem comes back even when not a word.
    DictionaryBuilder b;
    b.word(t({B, A}));
    auto d = b.build();
    EXPECT_EQ(d->readNg(S{MA, A, NA, GA, GA, A}), (S{MA, A, ANG, GA, A}));
    EXPECT_EQ(d->readNg(S{MA, A, NA, GA, QA, A}), (S{MA, A, ANG, QA, A}));
  }
}

TEST(PackedDictionaryReadBellies, LetterModelChoosesTheFirstSyllable) {
  auto model = [](std::initializer_list<std::pair<S, uint64_t>> corpus) {
    DictionaryBuilder b;
    b.word(t({B, O, O, L}), 1).word(t({B, U, U, L}), 1).word(t({B, UE, L}), 1).word(t({B, OE, L}), 1);
    for (const auto& [w, n] : corpus) b.letterWord(t(w), n);
    return b.build();
  };
  // Every variant costs the same: the word as typed wins.
  auto even = model({{{B, O, O, L}, 1}, {{B, O, U, L}, 1}, {{B, U, O, L}, 1}, {{B, U, U, L}, 1}});
  EXPECT_EQ(even->readBellies(S{B, O, O, L}), (S{B, O, O, L}));
  // The second mask (the second candidate read as U) and the third (the first one).
  auto ou = model({{{B, O, U, L}, 50}, {{B, O, O, L}, 1}, {{B, U, O, L}, 1}, {{B, U, U, L}, 1}});
  EXPECT_EQ(ou->readBellies(S{B, O, O, L}), (S{B, O, U, L}));
  auto uo = model({{{B, U, O, L}, 50}, {{B, O, O, L}, 1}, {{B, O, U, L}, 1}, {{B, U, U, L}, 1}});
  EXPECT_EQ(uo->readBellies(S{B, O, O, L}), (S{B, U, O, L}));
  // UE reads as OE; a typed U is no candidate.
  auto oe = model({{{B, OE, L}, 50}, {{B, UE, L}, 1}, {{B, U, L}, 1}, {{B, O, L}, 50}});
  EXPECT_EQ(oe->readBellies(S{B, UE, L}), (S{B, OE, L}));
  EXPECT_EQ(oe->readBellies(S{B, U, L}), (S{B, U, L}));
  // Past the first syllable O is U; a selector after the vowel keeps it as typed; the
  // suffix part is left alone.
  EXPECT_EQ(oe->readBellies(S{B, A, L, O}), (S{B, A, L, U}));
  EXPECT_EQ(oe->readBellies(S{B, A, L, O, FVS1}), (S{B, A, L, O, FVS1}));
  EXPECT_EQ(oe->readBellies(S{B, A, L, MVS, O}), (S{B, A, L, MVS, O}));
  // The cheapest reading is not drawn alike (a stem of two rounded vowels): the word
  // comes back as typed.
  auto apart = model({{{U, O, MVS, A}, 50}, {{O, O, MVS, A}, 1}});
  ASSERT_LT(apart->wordCost(S{U, O, MVS, A}), apart->wordCost(S{O, O, MVS, A}));
  EXPECT_EQ(apart->readBellies(S{O, O, MVS, A}), (S{O, O, MVS, A}));
}

TEST(PackedDictionaryStanding, ReplacesTheLastWord) {
  DictionaryBuilder b;
  b.word(t({B, U, L, U}), 5).word(t({MA, A, ANG}), 5).suffix(t({D, A}));
  auto d = b.build();
  struct Case {
    std::string before;
    std::string expected;
  };
  const Case cases[] = {
      {"x " + t({B, O, L, O}), "x " + t({B, O, L, U})},
      {"x " + t({B, O, L, O}) + " ", "x " + t({B, O, L, U}) + " "},
      {t({B, O, L, O, MVS, D, A}) + " ", t({B, O, L, U, MVS, D, A}) + " "},
      {"x " + t({B, O, L, U}), "x " + t({B, O, L, U})},
      {t({B, O, L, O}) + "  ", t({B, O, L, O}) + "  "},
      {"", ""},
      {"abc", "abc"},
      // Text of other lengths before the word is kept byte for byte; ill-formed bytes
      // before it are written as U+FFFD.
      {"\xF0\x9F\x98\x80 \u00E9 " + t({B, O, L, O}), "\xF0\x9F\x98\x80 \u00E9 " + t({B, O, L, U})},
      {"\xFF " + t({B, O, L, O}) + " ", "\xEF\xBF\xBD " + t({B, O, L, U}) + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(d->standing(c.before, false, false, false), c.expected) << c.before;
  EXPECT_EQ(d->standing(t({MA, A, NA, GA}) + " ", false, false, true), t({MA, A, ANG}) + " ");
}

TEST(PackedDictionaryReadingNg, ReadsTheStemOfTheLastWord) {
  DictionaryBuilder b;
  b.word(t({MA, A, ANG}), 5).suffix(t({D, A}));
  auto d = b.build();
  EXPECT_EQ(d->readingNg("x " + t({MA, A, NA, GA})), "x " + t({MA, A, ANG}));
  EXPECT_EQ(d->readingNg(t({MA, A, NA, GA, MVS, D, A}) + " "), t({MA, A, ANG, MVS, D, A}) + " ");
  EXPECT_EQ(d->readingNg(t({B, A, NA, GA})), t({B, A, NA, GA}));
  EXPECT_EQ(d->readingNg(""), "");
}

// The forms that write into the caller's room give, with one room reused from a longer
// answer to a shorter one and from an answer to none, what a fresh computation gives.
TEST(PackedDictionaryIntoForms, ReusedRoomGivesTheFreshAnswers) {
  DictionaryBuilder b;
  b.word(t({B, U, L, U}), 5).word(t({MA, A, ANG}), 5).suffix(t({D, A})).bigram(t({B, U, L, U}), t({MA, A, ANG}), 3);
  auto d = b.build();
  const std::string texts[] = {
      "x " + t({B, O, L, O, MVS, D, A}) + " ",
      t({B, O}),
      "x " + t({B, O, L, O}),
      "",
      t({B, U, L, U}) + " " + t({MA, A, NA, GA}),
      "abc.",
      t({MA, A, NA, GA, MVS, D, A}),
      "x " + t({B, O, L, U}),
      t({B, O, L, O}) + "  ",
  };
  std::string standing = "stale";
  S word = U"stale";
  S corrected = U"stale";
  PackedDictionary::Split split{U"stale", {"stale"}};
  PackedDictionary::Previous previous = PackedDictionary::Previous::word(U"stale", 7);
  for (bool ng : {false, true}) {
    for (const auto& text : texts) {
      d->standingInto(text, true, false, ng, standing);
      EXPECT_EQ(standing, d->standing(text, true, false, ng)) << text;
      PackedDictionary::wordAtEndInto(text, true, word);
      EXPECT_EQ(word, PackedDictionary::wordBefore(text)) << text;
      const OptS fresh = d->corrected(word, true, false, ng);
      EXPECT_EQ(d->correctedInto(word, true, false, ng, corrected), fresh.has_value()) << text;
      if (fresh) {
        EXPECT_EQ(corrected, *fresh) << text;
      }
      d->splitInto(word, false, split);
      EXPECT_EQ(split, d->split(word, false)) << text;
      d->previousInto(text, previous);
      EXPECT_EQ(previous, d->previous(text)) << text;
      PackedDictionary::laterRuleInto(word, corrected);
      EXPECT_EQ(corrected, PackedDictionary::laterRule(word)) << text;
    }
  }
}

}  // namespace
}  // namespace kavor
