// What is read from the text before the caret (the previous word, the typed word, the
// last character, the word a suffix would follow) comes from the end of the text only.
// Each reading is compared with the same reading worked out over the whole text, on
// random texts with the script's words, selectors, joiners, separators, punctuation,
// astral scalars, long runs and malformed bytes.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>

#include "core/text/letters.h"
#include "core/suffixes/stem.h"
#include "core/personal/personal_counts.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix_assist.h"
#include "core/bar/suggestions.h"
#include "core/text/word_boundary.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "bar_suffixes_fixture.h"
#include "support/dictionary_builder.h"
#include "support/random_text.h"

namespace kavor {

// GoogleTest finds this printer through the namespace of the printed type, so it has to stand in
// kavor itself; inside the unnamed namespace below, lookup by argument would miss it. A failed
// comparison then shows the kind, the folded word and the word id, with none where there is no id.
static void PrintTo(const PackedDictionary::Previous& p, std::ostream* out) {
  *out << "Previous(" << static_cast<int>(p.kind) << ", " << fromScalars(p.folded) << ", "
       << (p.id ? std::to_string(*p.id) : "none") << ")";
}

namespace {

using namespace letter;

std::string t(std::u32string scalars) { return fromScalars(scalars); }

const std::string kBara = t({kBA, kA, kRA, kA});
const std::string kGala = t({kGA, kA, kLA, kA});
const std::string kMala = t({kMA, kA, kLA, kA});
const std::string kBarala = t({kBA, kA, kRA, kA, kLA, kA});
const std::string kBagana = t({kBA, kA, kGA, kA, kNA, kA});
const std::string kYin = t({kYA, kI, kNA});
const std::string kDu = t({kDA, kU});
const std::string kMvs = t({kMVS});

const std::vector<Suffix>& suffixList() { return bartest::caseSuffixes(); }

// Built on the first call and shared by the tests after that. It is const, so no test can change
// what the next one reads; whatever a test learns goes into its own PersonalCounts.
std::shared_ptr<const PackedDictionary> dictionary() {
  static const auto d = DictionaryBuilder()
                            .words({{kBara, 500}, {kGala, 300}, {kMala, 100}, {kBarala, 20}, {kBagana, 40}})
                            .sentenceStart(kGala, 30)
                            .bigram(kBara, kBarala, 40)
                            .bigram(kBara, kMala, 20)
                            .bigram(kGala, kBagana, 50)
                            .suffix(kYin, 100)
                            .suffix(kDu, 200)
                            .stemSuffix(kBara, kDu, 400)
                            .letterWord(kBara + kMvs + kYin)
                            .build();
  return d;
}

// Words, words with suffixes and words with NA+GA, mixed into the random texts.
const std::vector<std::string>& words() {
  // Two entries hold the separator inside the word, so typedWordOfAll also gets to the branch
  // where it gives up on one.
  static const std::vector<std::string> list{kBara, kGala, kMala, kBarala, kBagana, kBara + kMvs + kYin,
                                             kBara + kMvs + kDu, t({kBA, kA, kNA, kGA, kA}), kBara + "\u180B"};
  return list;
}

// The generator starts from the same seed on each call, so the tests all read the same 2500 texts
// and a failure can be run again. Every third text (i = 2, 5, 8 and so on) passes true as the
// second argument of randomText.
std::vector<std::string> texts() {
  std::mt19937 rng(29);
  std::vector<std::string> out;
  for (int i = 0; i < 2500; ++i) out.push_back(randomText(rng, i % 3 == 2, words()));
  return out;
}

// ---- The readings over the whole text ----

PackedDictionary::Previous previousOfAll(const PackedDictionary& d, std::string_view text) {
  using Previous = PackedDictionary::Previous;
  std::u32string s = toScalars(text);
  // The window counts scalars, not bytes or characters. A word longer than the window loses its
  // front: of 300 letters the last 256 are read as the word.
  if (s.size() > 256) s.erase(0, s.size() - 256);
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == U' ' || WordBoundary::isBracket(s[end - 1]))) --end;
  // Nothing but spaces and brackets in the window reads like an empty text, even when a word
  // stands further back than 256 scalars.
  if (end == 0) return Previous::start();
  const char32_t last = s[end - 1];
  // This is asked before the in-word check, so a sentence end gives start and not other.
  if (PackedDictionary::sentenceEnd().count(last)) return Previous::start();
  if (!PackedDictionary::isInWord(last)) return Previous::other();
  size_t begin = end;
  while (begin > 0 && PackedDictionary::isInWord(s[begin - 1])) --begin;
  // Only the stem left by split is folded and looked up, so the id is that of the stem and not of
  // the word with its suffix.
  const PackedDictionary::Split parts = d.split(std::u32string_view(s).substr(begin, end - begin), false);
  std::u32string folded = PackedDictionary::fold(parts.stem);
  // The id stays empty when the walk finds no path or there is no node to read. The result is
  // still a word, only one without an id.
  std::optional<int64_t> id;
  if (auto at = d.walk(folded)) {
    if (auto n = d.node(*at)) id = n->word;
  }
  return Previous::word(std::move(folded), id);
}

// Reference for whether a word may start after this text: yes at the very start, after white space
// and after an opening mark. A two-way mark depends on what stands before it, so there the rest of
// the text has to be read too.
bool startsWordOfAll(std::string_view before) {
  if (before.empty()) return true;
  const std::string c = lastCharacters(before, 1);
  const std::u32string cs = toScalars(c);
  // Only the first scalar of the last character is looked at, and before the size check below, so
  // a space with a mark joined to it still counts as white space.
  if (!cs.empty() && u_isUWhiteSpace(static_cast<UChar32>(cs.front()))) return true;
  if (cs.size() != 1) return false;
  const char32_t s = cs.front();
  if (WordBoundary::opening().count(s) != 0) return true;
  if (WordBoundary::either().count(s) == 0) return false;
  // The two-way mark opens unless it closes what stands before it.
  const std::u32string rest = toScalars(before.substr(0, before.size() - c.size()));
  if (rest.empty()) return true;
  // After a letter, a closing mark or another two-way mark, the mark closes and no word starts.
  // After a space it opens, and the answer is true.
  const char32_t l = rest.back();
  return !(Letters::isInWord(l) || WordBoundary::closing().count(l) != 0 || WordBoundary::either().count(l) != 0);
}

// Counts scalars back to the first one outside a word, with no upper limit, unlike the typed word
// readings below.
int64_t unfinishedOfAll(std::string_view text) {
  const std::u32string s = toScalars(text);
  int64_t count = 0;
  for (auto it = s.rbegin(); it != s.rend() && Letters::isInWord(*it); ++it) ++count;
  return count;
}

std::optional<std::string> typedWordOfAll(std::string_view before) {
  const std::u32string s = toScalars(before);
  size_t start = s.size();
  while (start > 0 && PackedDictionary::isInWord(s[start - 1])) {
    if (s[start - 1] == kMVS) return std::nullopt;
    // Reached only when the next scalar also belongs to the word, so a run of exactly 32 scalars
    // is kept and one of 33 gives nothing.
    if (s.size() - start == 32) return std::nullopt;
    --start;
  }
  const std::u32string run = s.substr(start);
  // An empty run ends here too, because none_of is true for an empty range. A run of marks without
  // a letter is no typed word either.
  if (std::none_of(run.begin(), run.end(), Letters::isLetter)) return std::nullopt;
  return fromScalars(run);
}

// Where typedWordOfAll gives up, this reading still returns text: a run of more than 64 scalars
// keeps its last 64, and no word gives an empty string.
std::u32string correctionWordOfAll(std::string_view before) {
  std::u32string s = toScalars(before);
  if (s.size() > 64) s.erase(0, s.size() - 64);
  size_t begin = s.size();
  while (begin > 0 && PackedDictionary::isInWord(s[begin - 1])) --begin;
  return s.substr(begin);
}

// The at most 256 scalars before the typed word, as the bar's context.
std::string headOfAll(std::string_view before, std::string_view typed) {
  // The typed word must be the end of before. Its length is taken off first, so the 256 scalars
  // are counted back from where the word starts and a long typed word does not use up the context.
  const size_t n = toScalars(typed).size();
  const std::u32string s = toScalars(before);
  const size_t end = s.size() - n;
  const size_t start = end > 256 ? end - 256 : 0;
  return fromScalars(std::u32string_view(s).substr(start, end - start));
}

// The order is part of the result: first by category as barOrder lists them, then as the suffixes
// stand in the list. No stem gives an empty list.
std::vector<std::string> suffixSuggestionsOfAll(std::string_view before) {
  auto stem = Stem::before(before, true, Suffix::Harmony::feminine);
  if (!stem) return {};
  std::vector<std::string> out;
  for (const auto& category : SuffixAssist::barOrder())
    for (const auto& s : suffixList())
      if (s.category == category && stem->admits(s)) out.push_back(std::string(SuffixAssist::connector) + s.text);
  return out;
}

// ---- The comparisons ----

TEST(TextContext, PreviousWordAgreesWithReadingTheWholeWindow) {
  const auto d = dictionary();
  for (const auto& text : texts()) ASSERT_EQ(d->previous(text), previousOfAll(*d, text)) << text;
  // Spaces and brackets over more than the first window, before a word and before nothing.
  for (size_t n : {40, 47, 48, 49, 100, 255, 256, 300}) {
    // With 255 spaces the last letter of kBara is still inside the 256 scalars and reads as a word
    // of one letter; with 256 nothing of it is left and the answer is a sentence start.
    const std::string gap(n, ' ');
    EXPECT_EQ(d->previous(kBara + gap), previousOfAll(*d, kBara + gap)) << n;
    EXPECT_EQ(d->previous("x" + gap), previousOfAll(*d, "x" + gap)) << n;
    EXPECT_EQ(d->previous(gap), previousOfAll(*d, gap)) << n;
    // With 255 letters the space before them is still in the window; from 256 on the letters fill
    // it, and the word is cut at the window's edge.
    std::string longWord = "x ";
    for (size_t i = 0; i < n; ++i) longWord += t({kBA});
    EXPECT_EQ(d->previous(longWord), previousOfAll(*d, longWord)) << n;
  }
}

TEST(TextContext, WordBoundariesAgreeWithReadingTheWholeText) {
  for (const auto& text : texts()) {
    ASSERT_EQ(WordBoundary::startsWord(text), startsWordOfAll(text)) << text;
    ASSERT_EQ(WordBoundary::unfinished(text), unfinishedOfAll(text)) << text;
    // A mark put at the end makes the answer for a two-way mark depend on the character before it,
    // so each text is read one step further back.
    for (const char* mark : {"\"", "'", "\u201C", ")"}) {
      ASSERT_EQ(WordBoundary::startsWord(text + mark), startsWordOfAll(text + mark)) << text;
    }
  }
  std::string longRun;
  for (int i = 0; i < 500; ++i) longRun += t({kBA});
  // The count must not stop at a window of 32, 64 or 256 scalars. The x in the second case ends
  // the run without being counted.
  EXPECT_EQ(WordBoundary::unfinished(longRun), 500);
  EXPECT_EQ(WordBoundary::unfinished("x" + longRun), 500);
}

TEST(TextContext, TypedWordsAgreeWithReadingTheWholeText) {
  for (const auto& text : texts()) {
    ASSERT_EQ(Suggestions::typedWord(text), typedWordOfAll(text)) << text;
    ASSERT_EQ(Correction::typedWord(text), correctionWordOfAll(text)) << text;
  }
}

TEST(TextContext, SuffixCandidatesAgreeWithReadingTheWholeText) {
  const auto d = dictionary();
  for (const auto& text : texts()) {
    ASSERT_EQ(SuffixAssist::suggestions(text, suffixList()), suffixSuggestionsOfAll(text)) << text;
    // The suffixes are expected to follow the standing text, not the raw one, so the reference
    // passes the text through standing with the same flag first.
    for (bool ng : {false, true}) {
      ASSERT_EQ(Suggestions::fittingSuffixes(text, d.get(), ng, suffixList()),
                suffixSuggestionsOfAll(d->standing(text, true, false, ng)))
          << text;
    }
  }
}

// The bar reads the suffix candidates and their stem from the standing text made of the
// last 129 scalars only; what it reads is what the standing text of the whole gives.
TEST(TextContext, StandingTextOfTheEndGivesTheSuffixesOfTheWhole) {
  const auto d = dictionary();
  PersonalCounts personal(std::nullopt);
  personal.learn(kBara + " " + kBara + kMvs + kDu, *d);
  for (const auto& text : texts()) {
    for (bool ng : {false, true}) {
      const std::string whole = d->standing(text, true, false, ng);
      const std::string end = d->standing(scalarTail(text, 129), true, false, ng);
      // The standing text of the whole may hold more at its front, so the two are compared over
      // their last 64 scalars and not as full strings.
      ASSERT_EQ(lastScalars(end, 64), lastScalars(whole, 64)) << text;
      ASSERT_EQ(Suggestions::rankedSuffixes(end, d.get(), &personal, suffixList()),
                Suggestions::rankedSuffixes(whole, d.get(), &personal, suffixList()))
          << text;
      ASSERT_EQ(Suggestions::typedWord(end), Suggestions::typedWord(whole)) << text;
    }
  }
}

TEST(TextContext, CompletionsAgreeWithTheContextOfTheWholeText) {
  const auto d = dictionary();
  PersonalCounts personal(std::nullopt);
  personal.learn(kBara + " " + kBarala, *d);
  personal.learn(kGala + " " + t({kBA, kA, kLA, kA}), *d);
  // These letters take three bytes each in UTF-8, so the substr below keeps either one letter (3
  // bytes) or two (6 bytes) and never cuts through one.
  std::mt19937 rng(5);
  for (const auto& text : texts()) {
    // The text with the start of a word typed after it.
    const std::string before = text + t({kBA, kA}).substr(0, 3 * (1 + rng() % 2));
    const std::optional<std::string> typed = typedWordOfAll(before);
    // Stays empty when the text has no typed word, so completions must then offer nothing.
    std::vector<std::string> expected;
    if (typed) {
      // The same completions are asked for with the word and its context worked out over the whole
      // text, so a difference comes from how the end was read and not from the ranking.
      const Suggestions::Odds odds(headOfAll(before, *typed), *d, &personal);
      for (auto& c : Suggestions::completions(*typed, odds, 3, true, false)) expected.push_back(c.spelling);
    }
    ASSERT_EQ(Suggestions::completions(before, *d, &personal, 3, true, false), expected) << before;
  }
}

TEST(TextContext, LearnedPairAgreesWithTheWordBeforeInTheWholeWindow) {
  const auto d = dictionary();
  PersonalCounts counts(std::nullopt);
  std::vector<std::string> all = texts();
  // kGala takes 4 of the 256 scalars, which leaves 252 for what stands before it. A gap of 100
  // still reaches kBara; a gap of 255 fills all 252 with spaces and reads as a sentence start.
  for (size_t n : {40, 48, 55, 60, 63, 64, 65, 100, 255, 256, 300}) {
    all.push_back(kBara + std::string(n, ' ') + kGala);
    all.push_back(std::string(n, ' ') + kGala);
    std::string longWord = "x ";
    for (size_t i = 0; i < n; ++i) longWord += t({kBA});
    all.push_back(longWord + " " + kGala);
  }
  for (const auto& text : all) {
    // The counts keep growing from text to text. Where nothing is learned there is no pair to
    // compare, so the text is passed over.
    const auto learned = counts.learn(text, *d);
    if (!learned) continue;
    // The pair is made from the word before the learned one, within the last 256 scalars.
    std::u32string s = toScalars(text);
    if (s.size() > PersonalCounts::lookBack) s.erase(0, s.size() - PersonalCounts::lookBack);
    size_t start = s.size();
    while (start > 0 && PackedDictionary::isInWord(s[start - 1])) --start;
    const PackedDictionary::Previous before = previousOfAll(*d, fromScalars(std::u32string_view(s).substr(0, start)));
    // The key is the previous word, the separator and the learned word. At a sentence start the
    // part before the separator is empty, and after anything that is neither start nor word there
    // is no pair.
    std::optional<std::string> pair;
    const std::string key = learned->word;
    if (before.kind == PackedDictionary::Previous::Kind::start)
      pair = std::string(PersonalCounts::separator) + key;
    else if (before.kind == PackedDictionary::Previous::Kind::word)
      pair = fromScalars(before.folded) + std::string(PersonalCounts::separator) + key;
    ASSERT_EQ(learned->pair, pair) << text;
  }
}

}  // namespace
}  // namespace kavor
