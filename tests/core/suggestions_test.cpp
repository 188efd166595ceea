#include "core/bar/suggestions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/text/letters.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/word_boundary.h"
#include "platform/text/text.h"
#include "bar_suffixes_fixture.h"
#include "support/dictionary_builder.h"

namespace kavor {

static void PrintTo(const BarItem& item, std::ostream* out) {
  static const char* kinds[] = {"suffix", "word", "completion"};
  *out << kinds[static_cast<int>(item.kind)] << "(" << item.text << ")";
}

namespace {

using namespace letter;
using Strings = std::vector<std::string>;
using Items = std::vector<BarItem>;

std::string t(std::u32string scalars) { return fromScalars(scalars); }

const std::string kMvs = t({kMVS});
const std::string kBara = t({kBA, kA, kRA, kA});
const std::string kGala = t({kGA, kA, kLA, kA});
const std::string kBaga = t({kBA, kA, kGA, kA});
const std::string kMala = t({kMA, kA, kLA, kA});
const std::string kSara = t({kSA, kA, kRA, kA});
const std::string kBaraga = t({kBA, kA, kRA, kA, kGA, kA});
const std::string kBarala = t({kBA, kA, kRA, kA, kLA, kA});
const std::string kBarama = t({kBA, kA, kRA, kA, kMA, kA});
// Words only the user writes.
const std::string kLama = t({kLA, kA, kMA, kA});
const std::string kSamala = t({kSA, kA, kMA, kA, kLA, kA});

const std::string kYin = t({kYA, kI, kNA});
const std::string kYi = t({kYA, kI});
const std::string kDu = t({kDA, kU});
const std::string kAcha = t({kA, kCHA, kA});

// Suffix candidates as the bar shows them.
BarItem cell(const std::string& suffix) { return BarItem::suffix(kMvs + suffix); }

// Four suffixes that all fit BARA, listed in the bar's category order.
const std::vector<Suffix>& suffixList() { return bartest::caseSuffixes(); }

// Sentence starts favour GALA; after BARA come MALA and GALA with equal counts (MALA
// stored first), then SARA. BARA is mostly followed by the suffix DU.
std::shared_ptr<const PackedDictionary> dictionary() {
  static const auto d = DictionaryBuilder()
                            .word(kBara, 500)
                            .word(kGala, 300)
                            .word(kBaga, 200)
                            .word(kMala, 100)
                            .word(kSara, 5)
                            .word(kBaraga, 30)
                            .word(kBarala, 20)
                            .word(kBarama, 10)
                            .sentenceStart(kGala, 30)
                            .sentenceStart(kBara, 20)
                            .sentenceStart(kMala, 10)
                            .sentenceStart(kSara, 5)
                            .bigram(kBara, kMala, 40)
                            .bigram(kBara, kGala, 40)
                            .bigram(kBara, kSara, 3)
                            .suffix(kYin, 100)
                            .suffix(kYi, 300)
                            .suffix(kDu, 200)
                            .suffix(kAcha, 50)
                            .stemSuffix(kBara, kDu, 400)
                            .stemSuffix(kBara, kYin, 5)
                            // Training words that bring U+180E into the alphabet.
                            .letterWord(kBara + kMvs + kYin)
                            .letterWord(kGala)
                            .build();
  return d;
}

Items bar(std::string_view before, std::string_view after, PersonalCounts* personal = nullptr,
          const PackedDictionary* d = dictionary().get()) {
  return Suggestions::bar(before, after, d, personal, false, false, suffixList());
}

Items suffixCells(const Strings& suffixes) {
  Items items;
  for (const auto& s : suffixes) items.push_back(cell(s));
  return items;
}

// ---- The bar ----

TEST(SuggestionsBar, WithoutADictionaryHoldsTheFittingSuffixesInListOrder) {
  EXPECT_EQ(bar(kBara, "", nullptr, nullptr), suffixCells({kYin, kYi, kDu, kAcha}));
  EXPECT_EQ(bar(kBara + " ", "", nullptr, nullptr), suffixCells({kYin, kYi, kDu, kAcha}));
  EXPECT_TRUE(bar("", "", nullptr, nullptr).empty());
}

TEST(SuggestionsBar, AtTheStartOfAWordOffersNextWordsThenRankedSuffixes) {
  // An empty text is a sentence start: the three likeliest first words, no suffixes.
  EXPECT_EQ(bar("", ""), (Items{BarItem::word(kGala), BarItem::word(kBara), BarItem::word(kMala)}));
  EXPECT_EQ(bar("123. ", ""), (Items{BarItem::word(kGala), BarItem::word(kBara), BarItem::word(kMala)}));
  // After a word and a space: its next words (MALA and GALA tie and keep their stored
  // order), then the suffixes that fit it, ranked by what follows BARA.
  Items expected{BarItem::word(kMala), BarItem::word(kGala), BarItem::word(kSara)};
  for (const auto& c : suffixCells({kDu, kYin, kYi, kAcha})) expected.push_back(c);
  EXPECT_EQ(bar(kBara + " ", ""), expected);
}

TEST(SuggestionsBar, InsideAWordCompletionsAndSuffixesCompeteForTheLead) {
  // DU follows BARA 400 times: it beats every completion. BARAMA, the third completion,
  // scores below three other cells and is not shown; every fitting suffix follows.
  const Items expected{cell(kDu), BarItem::completion(kBaraga), BarItem::completion(kBarala), cell(kYin), cell(kYi),
                       cell(kAcha)};
  EXPECT_EQ(bar(kBara, ""), expected);
  // Text after the caret that does not continue the word changes nothing.
  EXPECT_EQ(bar(kBara, " " + kGala), expected);

  // The user's own suffix counts after the stem raise YIN into the lead.
  PersonalCounts personal(std::nullopt);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(personal.learn(kBara + kMvs + kYin, *dictionary()));
  EXPECT_EQ(bar(kBara, "", &personal),
            (Items{cell(kDu), cell(kYin), BarItem::completion(kBaraga), cell(kYi), cell(kAcha)}));
}

TEST(SuggestionsBar, WithoutATypedWordOffersSuffixesOnly) {
  const std::u32string a33(33, kA);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      // The caret inside a word.
      {"inside a word", kBara, t({kA})},
      {"inside a word, before a joiner", kBara, t({kZWJ, kA})},
      // The caret after a suffix.
      {"after a suffix", kBara + kMvs + kDu, ""},
      // Longer than any typed word.
      {"33 scalars", t(a33), ""},
  };
  for (const auto& c : cases) {
    const std::string standing = dictionary()->standing(c.before, true, false, false);
    Items expected;
    for (const auto& s : Suggestions::rankedSuffixes(standing, dictionary().get(), nullptr, suffixList()))
      expected.push_back(BarItem::suffix(s));
    EXPECT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(bar(c.before, c.after), expected) << c.name;
  }
  // Inside a word the suffixes are ranked for BARA: DU first.
  EXPECT_EQ(bar(kBara, t({kA})), suffixCells({kDu, kYin, kYi, kAcha}));
}

// ---- Next words ----

TEST(SuggestionsNextWords, PersonalPairsMixWithTheDictionaryBigrams) {
  const auto& d = *dictionary();
  PersonalCounts personal(std::nullopt);
  EXPECT_EQ(Suggestions::nextWords(kBara + " ", d, &personal, 3), (Strings{kMala, kGala, kSara}));
  // SARA written ten times after BARA: 3 + 8 × 10 beats the bigrams' 40.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(personal.learn(kBara + " " + kSara, d));
  EXPECT_EQ(Suggestions::nextWords(kBara + " ", d, &personal, 3), (Strings{kSara, kMala, kGala}));
  EXPECT_EQ(Suggestions::nextWords(kBara + " ", d, nullptr, 3), (Strings{kMala, kGala, kSara}));
  // Counted after BARA only: MALA has no followers, so the most frequent words come.
  EXPECT_EQ(Suggestions::nextWords(kMala + " ", d, &personal, 3), (Strings{kBara, kGala, kBaga}));
}

TEST(SuggestionsNextWords, AWordOnlyTheUserWritesNeedsTwoCounts) {
  const auto& d = *dictionary();
  PersonalCounts personal(std::nullopt);
  ASSERT_TRUE(personal.learn(kBara + " " + kLama, d));
  EXPECT_EQ(Suggestions::nextWords(kBara + " ", d, &personal, 4), (Strings{kMala, kGala, kSara}));
  ASSERT_TRUE(personal.learn(kBara + " " + kLama, d));
  EXPECT_EQ(Suggestions::nextWords(kBara + " ", d, &personal, 4), (Strings{kMala, kGala, kLama, kSara}));
}

TEST(SuggestionsNextWords, WithoutFollowersOffersTheMostFrequentWords) {
  const auto& d = *dictionary();
  PersonalCounts personal(std::nullopt);
  // GALA has no bigrams; "123" is no word at all.
  for (const std::string& before : {kGala + " ", std::string("123 ")}) {
    EXPECT_EQ(Suggestions::nextWords(before, d, &personal, 3), (Strings{kBara, kGala, kBaga})) << before;
  }
  // The user's own counts raise a word: SARA 5 + 8 × 50.
  ASSERT_TRUE(personal.teach(kSara, d, 50));
  // A word the dictionary does not have joins from the user's top words.
  ASSERT_TRUE(personal.teach(kLama, d, 30));
  EXPECT_EQ(Suggestions::nextWords(kGala + " ", d, &personal, 3), (Strings{kBara, kSara, kGala}));
  EXPECT_EQ(Suggestions::nextWords("123 ", d, &personal, 5), (Strings{kBara, kSara, kGala, kLama, kBaga}));
  EXPECT_TRUE(Suggestions::nextWords("", d, &personal, 0).empty());
}

// ---- Completions ----

TEST(SuggestionsCompletions, OffersTheLikeliestCompletionsOfTheTypedWord) {
  const auto& d = *dictionary();
  EXPECT_EQ(Suggestions::completions(t({kBA, kA}), d, nullptr, 3, false, false), (Strings{kBara, kBaga, kBaraga}));
  // The typed word itself is not a completion of itself.
  EXPECT_EQ(Suggestions::completions(kBara, d, nullptr, 5, false, false), (Strings{kBaraga, kBarala, kBarama}));
  // Only the typed word after the space is completed.
  EXPECT_EQ(Suggestions::completions(kBara + " " + t({kMA}), d, nullptr, 1, false, false), (Strings{kMala}));
  EXPECT_TRUE(Suggestions::completions(kBara + " ", d, nullptr, 3, false, false).empty());
  EXPECT_TRUE(Suggestions::completions(t({kBA, kA}), d, nullptr, 0, false, false).empty());
}

TEST(SuggestionsCompletions, AFollowerRanksAboveAMoreFrequentWord) {
  // After BARA, SARA follows while SAGA never does; SAGA is more frequent alone.
  const std::string saga = t({kSA, kA, kGA, kA});
  auto d = DictionaryBuilder().word(kBara, 100).word(saga, 60).word(kSara, 20).bigram(kBara, kSara, 90).build();
  EXPECT_EQ(Suggestions::completions(t({kSA}), *d, nullptr, 2, false, false), (Strings{saga, kSara}));
  EXPECT_EQ(Suggestions::completions(kBara + " " + t({kSA}), *d, nullptr, 2, false, false), (Strings{kSara, saga}));
}

TEST(SuggestionsCompletions, AWordOnlyTheUserWritesNeedsTwoCounts) {
  const auto& d = *dictionary();
  PersonalCounts personal(std::nullopt);
  const std::string typed = t({kSA, kA});
  ASSERT_TRUE(personal.teach(kSamala, d, 1));
  EXPECT_EQ(Suggestions::completions(typed, d, &personal, 3, false, false), (Strings{kSara}));
  ASSERT_TRUE(personal.teach(kSamala, d, 2));
  EXPECT_EQ(Suggestions::completions(typed, d, &personal, 3, false, false), (Strings{kSara, kSamala}));
  // Often enough, the user's word passes the dictionary's.
  ASSERT_TRUE(personal.teach(kSamala, d, 40));
  EXPECT_EQ(Suggestions::completions(typed, d, &personal, 3, false, false), (Strings{kSamala, kSara}));
}

TEST(SuggestionsCompletions, NeverOffersTheTypedWordUnderAnotherSpelling) {
  // BURU folds like BORO: BORO is the typed word, only BOROGA completes it.
  const std::string boro = t({kBA, kO, kRA, kO}), boroga = t({kBA, kO, kRA, kO, kGA, kA});
  auto d = DictionaryBuilder().word(boro, 50).word(boroga, 10).build();
  const Strings got = Suggestions::completions(t({kBA, kU, kRA, kU}), *d, nullptr, 3, false, false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(PackedDictionary::foldText(got[0]), PackedDictionary::foldText(boroga));

  // SANG read with ANG is the word SAṄ: with the reading on, only SAṄA completes it.
  const std::string sang = t({kSA, kA, kANG}), sanga = t({kSA, kA, kANG, kA});
  auto n = DictionaryBuilder().word(sang, 50).word(sanga, 10).build();
  EXPECT_EQ(Suggestions::completions(t({kSA, kA, kNA, kGA}), *n, nullptr, 3, true, false), (Strings{sanga}));
}

TEST(Suggestions, StartsWordAgreesWithTheWordBoundary) {
  // Fragments that a space may follow: word scalars, ASCII, marks, brackets, a character
  // that joins the next one to itself (U+0600), a joiner, and malformed bytes.
  const std::vector<std::string> fragments = {
      kBara, t({kA}), t({kMVS}), t({0x180B}), t({0x180A}), t({0x200C}), t({0x200D}), t({0x1803}), "a", ".", "\n",
      "\r", "(", "\xC2\xAB", t({0x0600}), t({0x0301}), t({0x1F600}), "\xE1\xA0", "\xA0", "\xF0", " ", "  "};
  std::vector<std::string> texts = {"", " ", "  "};
  for (const auto& p : fragments) {
    texts.push_back(p);
    texts.push_back(p + " ");
    texts.push_back(kBara + p + " ");
  }
  std::mt19937 rng(11);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const size_t length = rng() % 5;
    for (size_t j = 0; j < length; ++j) text += fragments[rng() % fragments.size()];
    if (rng() % 4 != 0) text += " ";
    texts.push_back(text);
  }
  for (const auto& text : texts) EXPECT_EQ(Suggestions::startsWord(text), WordBoundary::startsWord(text)) << text;
}

TEST(Suggestions, TypedWord) {
  const std::u32string a32(32, kA), a33(33, kA);
  struct Case {
    std::string before;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {t({kBA, kA}), t({kBA, kA})},
      {kGala + " " + t({kBA, kA}), t({kBA, kA})},
      {"(" + t({kBA, kZWJ}), t({kBA, kZWJ})},
      {t({kBA, kA, kFVS1}), t({kBA, kA, kFVS1})},
      {t(a32), t(a32)},
      {t(a33), std::nullopt},
      {kGala + " " + t(a33), std::nullopt},
      {kBara + kMvs + kDu, std::nullopt},
      {kBara + kMvs, std::nullopt},
      // No letter in the run.
      {t({kFVS1, kZWJ}), std::nullopt},
      {kBara + " ", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Suggestions::typedWord(c.before), c.typed) << c.before;
}

TEST(Suggestions, Completes) {
  struct Case {
    std::string completion;
    std::string typed;
    bool ng;
    bool completes;
  };
  const Case cases[] = {
      {kBaraga, kBara, false, true},
      {kBara, t({kBA}), false, true},
      // The typed word itself, also under another spelling that folds alike.
      {kBara, kBara, false, false},
      {t({kBA, kO, kRA, kO}), t({kBA, kU, kRA, kU}), false, false},
      {kGala, kBara, false, false},
      // SA NA GA completes to SA ANG A only when NA+GA may be read as ANG.
      {t({kSA, kA, kANG, kA}), t({kSA, kA, kNA, kGA}), true, true},
      {t({kSA, kA, kANG, kA}), t({kSA, kA, kNA, kGA}), false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Suggestions::completes(c.completion, c.typed, c.ng), c.completes) << c.completion << " " << c.typed;
}

TEST(Suggestions, LearntKey) {
  const auto& d = *dictionary();
  EXPECT_EQ(Suggestions::learntKey(cell(kDu), d), std::nullopt);
  EXPECT_EQ(Suggestions::learntKey(BarItem::word(kBara + kMvs + kDu), d), kBara);
  EXPECT_EQ(Suggestions::learntKey(BarItem::completion(t({kBA, kU, kRA, kU})), d), t({kBA, kO, kRA, kO}));
}

TEST(Suggestions, FittingAndRankedSuffixes) {
  const auto& d = *dictionary();
  EXPECT_EQ(Suggestions::fittingSuffixes(kBara, &d, false, suffixList()),
            (Strings{kMvs + kYin, kMvs + kYi, kMvs + kDu, kMvs + kAcha}));
  EXPECT_EQ(Suggestions::rankedSuffixes(kBara, &d, nullptr, suffixList()),
            (Strings{kMvs + kDu, kMvs + kYin, kMvs + kYi, kMvs + kAcha}));
  // A single candidate is returned as it is.
  const std::vector<Suffix> one{suffixList()[3]};
  EXPECT_EQ(Suggestions::rankedSuffixes(kBara, &d, nullptr, one), (Strings{kMvs + kAcha}));
}

// ---- Odds ----

TEST(SuggestionsOdds, ContextCountOfEachKindOfPreviousWord) {
  const auto& d = *dictionary();
  auto f = [&d](uint8_t q) { return std::exp2(q / d.scale()) - 1; };
  PersonalCounts personal(std::nullopt);
  // BARA at a sentence start, then SARA after BARA: two pairs and two words.
  ASSERT_TRUE(personal.learn(kBara, d));
  ASSERT_TRUE(personal.learn(kBara + " " + kSara, d));

  const Suggestions::Odds start("", d, &personal);
  ASSERT_EQ(start.followers.size(), 4u);
  double followers = 0;
  for (const auto& s : start.followers) followers += f(s.q);
  // The sentence start's followers plus 8 × the user's sentence starts.
  EXPECT_DOUBLE_EQ(start.contextCount, followers + 8);

  const Suggestions::Odds after(kBara + " ", d, &personal);
  EXPECT_EQ(after.followers.size(), 3u);
  ASSERT_NE(after.personalFollowers, nullptr);
  EXPECT_EQ(*after.personalFollowers, (std::unordered_map<std::string, int64_t>{{kSara, 1}}));
  // How often BARA occurs: its unigram plus 8 × the user's one BARA.
  EXPECT_DOUBLE_EQ(after.contextCount, f(d.unigram(0)) + 8);
  const Suggestions::Odds::Word sara = after.word(4, kSara);
  EXPECT_DOUBLE_EQ(sara.alone, f(d.unigram(4)) + 8);
  const double followsBara = after.followerWeights.at(4) + 8;
  EXPECT_DOUBLE_EQ(sara.score, (d.total() * followsBara / after.contextCount + sara.alone) * 0.5);

  const Suggestions::Odds other("123 ", d, &personal);
  EXPECT_TRUE(other.followers.empty());
  EXPECT_EQ(other.contextCount, 0);
  EXPECT_DOUBLE_EQ(other.word(0, kBara).score, (f(d.unigram(0)) + 8) * 0.5);
}

}  // namespace
}  // namespace kavor
