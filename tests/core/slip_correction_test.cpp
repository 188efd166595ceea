#include "core/dictionary/slip_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/fixes/spelling_fix.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using S = std::u32string;
using Map = std::unordered_map<std::string, std::string>;
using Own = std::function<int64_t(std::string_view)>;

std::string t(const S& s) { return fromScalars(s); }

const S bega{kBA, kE, kGA, kA};  // typed: the E was meant as the A (or O) beside it
const S baga{kBA, kA, kGA, kA};
const S boga{kBA, kO, kGA, kA};
const S buga{kBA, kU, kGA, kA};

// B A G A with `bagaCount` occurrences, B O G A with `bogaCount` (none when 0), and G E R
// so that E is in the alphabet. The letter model knows the corrected words well.
std::shared_ptr<const PackedDictionary> words(uint64_t bagaCount, uint64_t bogaCount = 0) {
  DictionaryBuilder b;
  b.word(baga, bagaCount);
  if (bogaCount > 0) b.word(boga, bogaCount);
  b.word(t({kGA, kE, kRA}), 1).suffix(t({kDA, kU}), 5);
  b.letterWord(t(baga), 1000).letterWord(t(boga), 1000).letterWord(t(buga), 1000).letterWord(t({kGA, kE, kRA}), 1);
  return b.build();
}

LetterTap plain(char32_t letter) { return LetterTap{letter, KeyOffsets{{letter, {0, 0}}}}; }

// Taps of B E G A whose second tap has the given offsets.
std::vector<LetterTap> tapsOf(KeyOffsets second) {
  return {plain(kBA), LetterTap{kE, std::move(second)}, plain(kGA), plain(kA)};
}

// The E tap halfway between E and A (and O, straight below at the same weighted distance):
// every replacement costs no touch.
const KeyOffsets halfway{{kE, {0.5, 0}}, {kA, {-0.5, 0}}, {kO, {0, 0.35}}};

TEST(PackedDictionarySlip, CountAndScoreThresholds) {
  // Count bytes: round(16 log2(n + 1)).
  struct Case {
    uint64_t count;
    uint8_t q;
    KeyOffsets offsets;
    bool corrected;
  };
  const double tenth = std::sqrt(0.1 * 1.3862943611198906 / 16) / 2;  // touch 0.1
  const Case cases[] = {
      {14, 63, halfway, false},
      {15, 64, halfway, true},                                     // q 64, score exactly 64
      {15, 64, KeyOffsets{{kE, {0, 0}}, {kA, {tenth, 0}}}, false},  // score 63.9
      {127, 112, KeyOffsets{{kE, {0, 0}}, {kA, {tenth, 0}}}, true},
  };
  for (const auto& c : cases) {
    const auto d = words(c.count);
    ASSERT_EQ(d->unigram(*d->lookup(t(baga))), c.q);
    ASSERT_GE(d->wordCost(bega) - d->wordCost(baga), 33);
    auto r = d->slip(bega, tapsOf(c.offsets), false, false, Own());
    ASSERT_EQ(r.has_value(), c.corrected) << c.count;
    if (r) {
      EXPECT_EQ(r->word, baga);
      EXPECT_EQ(r->fix.index, 1);
      EXPECT_EQ(r->fix.typed, kE);
      EXPECT_EQ(r->fix.meant, kA);
      EXPECT_EQ(r->fix.count, c.q);
      EXPECT_EQ(r->fix.runnerUp, std::nullopt);
    }
  }
  // The distance is that of the meant key's centre.
  auto r = words(127)->slip(bega, tapsOf(KeyOffsets{{kE, {0.3, 0}}, {kA, {-0.3, 0.4}}}), false, false, Own());
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->fix.distance, 0.5);
}

TEST(PackedDictionarySlip, TheBestMustBeatTheSecondBy48) {
  // B A G A 112 against B O G A 64: exactly 48 apart, corrected with the runner-up's count.
  auto r = words(127, 15)->slip(bega, tapsOf(halfway), false, false, Own());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->word, baga);
  EXPECT_EQ(r->fix.runnerUp, 64);
  // B O G A 65: 47 apart.
  ASSERT_EQ(words(127, 16)->unigram(*words(127, 16)->lookup(t(boga))), 65);
  EXPECT_EQ(words(127, 16)->slip(bega, tapsOf(halfway), false, false, Own()), std::nullopt);
}

TEST(PackedDictionarySlip, EqualCandidatesOfOneWordKeepTheFirstMet) {
  // O and U spell the same dictionary word; equal touch: the letter met first is the fix,
  // whichever order a hash map would have visited them in.
  const auto d = words(1, 127);
  const auto first = d->slip(bega, tapsOf(KeyOffsets{{kE, {0, 0}}, {kO, {0.5, 0}}, {kU, {-0.5, 0}}}), false, false,
                             Own());
  const auto second = d->slip(bega, tapsOf(KeyOffsets{{kE, {0, 0}}, {kU, {-0.5, 0}}, {kO, {0.5, 0}}}), false, false,
                              Own());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->fix.meant, kO);
  EXPECT_EQ(first->word, boga);
  EXPECT_EQ(second->fix.meant, kU);
  EXPECT_EQ(second->word, buga);
}

TEST(PackedDictionarySlip, RefusesStemsThatAreNotSlips) {
  const auto d = words(127);
  const auto taps = tapsOf(halfway);
  struct Case {
    const char* name;
    S typed;
    std::vector<LetterTap> taps;
  };
  std::vector<LetterTap> shortTaps(taps.begin(), taps.begin() + 3);
  std::vector<LetterTap> wrongLetter = taps;
  wrongLetter[2].letter = kQA;
  const Case cases[] = {
      {"two letters", S{kBA, kE}, taps},
      {"a selector in the stem", S{kBA, kE, kFVS1, kGA, kA}, taps},
      {"fewer taps than letters", bega, shortTaps},
      {"a tap of another letter", bega, wrongLetter},
      {"already a word", baga, tapsOf(KeyOffsets{{kA, {0, 0}}, {kE, {0, 0}}})},
      {"no offset for the typed key", bega, tapsOf(KeyOffsets{{kA, {0, 0}}, {kO, {0, 0}}})},
      {"no taps", bega, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(d->slip(c.typed, c.taps, false, false, Own()), std::nullopt) << c.name;
  // The same typed word with good taps is corrected.
  EXPECT_TRUE(d->slip(bega, taps, false, false, Own()));
}

TEST(PackedDictionarySlip, RefusesStemsThatReadAsWords) {
  // With A written apart after the separator, B E G + U+180E + A is a word.
  const auto apartWord = DictionaryBuilder()
                             .word(baga, 127)
                             .word(S{kBA, kE, kGA, kMVS, kA}, 5)
                             .letterWord(t(baga), 1000)
                             .letterWord(t({kGA, kE, kRA}), 1)
                             .build();
  EXPECT_EQ(apartWord->slip(bega, tapsOf(halfway), true, false, Own()), std::nullopt);
  EXPECT_TRUE(apartWord->slip(bega, tapsOf(halfway), false, false, Own()));

  // B A NA GA A reads as B A ANG A with ng.
  const S bangaTyped{kBA, kE, kNA, kGA, kA};
  const auto ng = DictionaryBuilder()
                      .word(S{kBA, kE, kANG, kA}, 5)
                      .word(S{kBA, kA, kNA, kGA, kA}, 127)
                      .letterWord(t({kBA, kA, kNA, kGA, kA}), 1000)
                      .letterWord(t({kBA, kE, kANG, kA}), 1)
                      .build();
  const std::vector<LetterTap> ngTaps{plain(kBA), LetterTap{kE, halfway}, plain(kNA), plain(kGA), plain(kA)};
  EXPECT_EQ(ng->slip(bangaTyped, ngTaps, false, true, Own()), std::nullopt);
  EXPECT_TRUE(ng->slip(bangaTyped, ngTaps, false, false, Own()));

  // The user's own count of the folded stem: 3 keeps it, 2 does not.
  const auto d = words(127);
  std::string asked;
  auto own = [&asked](int64_t n) {
    return Own([&asked, n](std::string_view key) {
      asked = std::string(key);
      return n;
    });
  };
  EXPECT_EQ(d->slip(bega, tapsOf(halfway), false, false, own(3)), std::nullopt);
  EXPECT_EQ(asked, PackedDictionary::foldText(t(bega)));
  EXPECT_TRUE(d->slip(bega, tapsOf(halfway), false, false, own(2)));
}

TEST(PackedDictionarySlip, SuffixesComeBackAfterTheSeparator) {
  const S typed{kBA, kE, kGA, kA, kMVS, kDA, kU};
  std::vector<LetterTap> taps = tapsOf(halfway);
  auto r = words(127)->slip(typed, taps, false, false, Own());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->word, (S{kBA, kA, kGA, kA, kMVS, kDA, kU}));
}

TEST(PackedDictionarySlip, OffsetsThatAreNotNumbersNeverWin) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto d = words(127, 15);
  EXPECT_EQ(d->slip(bega, tapsOf(KeyOffsets{{kE, {nan, 0}}, {kA, {0, 0}}}), false, false, Own()), std::nullopt);
  EXPECT_EQ(d->slip(bega, tapsOf(KeyOffsets{{kE, {0, 0}}, {kA, {inf, 0}}}), false, false, Own()), std::nullopt);
  // A NaN runner-up sorts last and does not block the best.
  auto r = d->slip(bega, tapsOf(KeyOffsets{{kE, {0.5, 0}}, {kO, {nan, 0}}, {kA, {-0.5, 0}}}), false, false, Own());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->word, baga);
}

TEST(PackedDictionaryAlike, WritesReadPairsAsAng) {
  // Typed B A NA GA A corrected at 1 to B E NA GA A, whose reading has ANG.
  const S typed{kBA, kA, kNA, kGA, kA};
  const S fixed{kBA, kE, kNA, kGA, kA};
  const S reading{kBA, kE, kANG, kA};
  // The typed stem's own pair is among the first three, so both sides get ANG.
  auto [a, b] = PackedDictionary::alike(typed, fixed, reading, 1);
  EXPECT_EQ(a, (S{kBA, kA, kANG, kA}));
  EXPECT_EQ(b, (S{kBA, kE, kANG, kA}));
  // A correction inside the pair: the typed side keeps the typed letter there.
  const S typed2{kBA, kA, kLA, kGA, kA};
  const S fixed2{kBA, kA, kNA, kGA, kA};
  auto [a2, b2] = PackedDictionary::alike(typed2, fixed2, S{kBA, kA, kANG, kA}, 2);
  EXPECT_EQ(a2, (S{kBA, kA, kLA, kA}));
  EXPECT_EQ(b2, (S{kBA, kA, kANG, kA}));
}

TEST(CorrectionSlip, CorrectsTheWordBeforeTheCaret) {
  const auto d = words(127);
  const std::string before = "x " + t({kBA, kE, kGA, kA, kMVS, kDA, kU});
  Correction c{SpellingFix(), d, true, false, false};
  auto r = c.slip(before, tapsOf(halfway), Own());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->edit.apply(before), "x " + t({kBA, kA, kGA, kA, kMVS, kDA, kU}));
  // Only from the changed letter on.
  EXPECT_EQ(r->edit.deleteCount, 6);
  EXPECT_EQ(r->fix.meant, kA);

  // The corrected word goes through the table and gets its dots.
  Correction table{SpellingFix(Map{{t(baga) + t({kMVS, kDA, kU}), t({kSHA, kI, kGA, kA})}}), d, true, false, false};
  r = table.slip(before, tapsOf(halfway), Own());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->edit.apply(before), "x " + t({kSHA, kFVS2, kI, kGA, kA}));
}

TEST(CorrectionSlip, OnlyWithItsSwitchesAndNeverForATableWord) {
  const auto d = words(127);
  const std::string before = "x " + t(bega);
  struct Case {
    Correction c;
    std::vector<LetterTap> taps;
    bool corrects;
  };
  const Case cases[] = {
      {Correction{SpellingFix(), d, true, false, false}, tapsOf(halfway), true},
      {Correction{SpellingFix(), d, false, false, false}, tapsOf(halfway), false},
      {Correction{SpellingFix(), d, true, true, false}, tapsOf(halfway), false},
      {Correction{SpellingFix(), nullptr, true, false, false}, tapsOf(halfway), false},
      {Correction{SpellingFix(), d, true, false, false}, {}, false},
      {Correction{SpellingFix(Map{{t(bega), t(boga)}}), d, true, false, false}, tapsOf(halfway), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].c.slip(before, cases[i].taps, Own()).has_value(), cases[i].corrects) << i;
  // Nothing before the caret but a space.
  EXPECT_EQ(cases[0].c.slip("x ", tapsOf(halfway), Own()), std::nullopt);
}

TEST(KeyOffsets, EqualAsMapsAndSetKeepsThePlace) {
  KeyOffsets a{{kA, {1, 2}}, {kE, {3, 4}}};
  const KeyOffsets b{{kE, {3, 4}}, {kA, {1, 2}}};
  EXPECT_EQ(a, b);
  EXPECT_EQ((LetterTap{kA, a}), (LetterTap{kA, b}));
  a.set(kA, {5, 6});
  EXPECT_NE(a, b);
  EXPECT_EQ(a.begin()->first, kA);
  EXPECT_EQ(a.find(kA)->dx, 5);
  EXPECT_EQ(a.find(kO), nullptr);
}

}  // namespace
}  // namespace kavor
