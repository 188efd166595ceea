// The whole bar compared with a plain computation from its public parts on random texts:
// completions and suffixes scored on one scale, the stem's first suffixes read as a map,
// the user's suffix counts asked one by one, the cells sorted stably. The bar writes into
// a list reused from call to call (as the composer keeps it), ranks without a stable
// sort's buffer, reads the stem's suffixes without a map and keeps the previous word of
// the last text; the answers must not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "core/text/letters.h"
#include "core/personal/personal_counts.h"
#include "core/bar/suggestions.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "bar_suffixes_fixture.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Items = std::vector<BarItem>;
using Strings = std::vector<std::string>;

std::string t(std::u32string scalars) { return fromScalars(scalars); }

const std::string kMvs = t({kMVS});

const std::vector<Suffix>& suffixList() { return bartest::caseAndOtherSuffixes(); }

// NaN compares false with everything, which would break the ordering std::stable_sort requires; as
// minus infinity it sorts last.
double sortKey(double score) { return std::isnan(score) ? -INFINITY : score; }

// The bar as it was made before it kept anything between calls.
Items plainBar(const std::string& before, const std::string& after, const PackedDictionary& d,
               PersonalCounts* personal, bool ng) {
  const std::string standing = d.standing(scalarTail(before, 129), true, false, ng);
  const Strings ranked = Suggestions::rankedSuffixes(standing, &d, personal, suffixList());
  Items items;
  // Appends the ranked suffixes to whatever items already holds and returns a copy, so the same
  // call gives a bar of suffixes alone or one with next words in front.
  auto suffixesOnly = [&] {
    for (const auto& s : ranked) items.push_back(BarItem::suffix(s));
    return items;
  };
  if (Suggestions::startsWord(before)) {
    for (const auto& w : Suggestions::nextWords(before, d, personal, Suggestions::nextWordCount))
      items.push_back(BarItem::word(w));
    return suffixesOnly();
  }
  const std::optional<std::string> typed = Suggestions::typedWord(before);
  if (!typed) return suffixesOnly();
  // The emptiness test has to come first, since front() of an empty string is undefined. With a
  // word letter right after the caret no completions are offered.
  if (!after.empty() && PackedDictionary::isInWord(toScalars(after).front())) return suffixesOnly();

  // The previous word is sought in front of the typed one. The typed word is the end of the text
  // and sizes are in bytes: "abc " and a word of four three-byte letters make 16 bytes, and the
  // first 4 are passed on.
  const Suggestions::Odds odds(d.previous(std::string_view(before).substr(0, before.size() - typed->size())), d,
                               personal);
  struct Cell {
    BarItem item;
    double score;
  };
  // Completions go in before suffixes, and the stable sort below keeps that order for equal
  // scores: a completion stays ahead of a suffix with its score, and equal suffixes stay in ranked
  // order.
  std::vector<Cell> cells;
  for (const auto& c : Suggestions::completions(*typed, odds, Suggestions::cellCount, ng, false))
    cells.push_back({BarItem::completion(c.spelling), c.score});
  const std::string stem = Suggestions::typedWord(standing).value_or(*typed);
  const std::u32string folded = PackedDictionary::fold(toScalars(stem));
  const std::string key = PersonalCounts::string(folded);
  // Stays empty when the folded stem is not found in the dictionary. The dictionary's suffix
  // counts are then all zero, but the user's counts are still looked up by key.
  std::optional<int64_t> wordId;
  if (auto at = d.walk(folded)) {
    if (auto n = d.node(*at)) wordId = n->word;
  }
  const Suggestions::Odds::Word word = odds.word(wordId, key);
  const std::map<std::string, double> stemSuffixes = wordId ? d.firstSuffixes(*wordId) : std::map<std::string, double>{};
  for (const auto& s : ranked) {
    // Counts are looked up by the suffix without its first grapheme, hence the cut at the second
    // boundary. With fewer than two boundaries the name is empty, and bounds[1] is not read.
    const std::vector<size_t> bounds = graphemeBoundaries(s);
    const std::string name = bounds.size() < 2 ? std::string() : s.substr(bounds[1]);
    auto it = stemSuffixes.find(name);
    const double c = it == stemSuffixes.end() ? 0 : it->second;
    // Each use by the user weighs as much as 8 of the dictionary's: three uses add 24 to c.
    const double p =
        personal ? 8.0 * static_cast<double>(personal->suffixCount(name, PersonalCounts::SuffixContext::stem(key))) : 0;
    // Scales the suffix's count by the stem's score over its count alone, to compare it with
    // completions. With c 400, two uses by the user (p 16), score 50 and alone 500 it is 416 * 50
    // / 500 = 41.6. A stem with no count gives 0 instead of a division by zero.
    cells.push_back({BarItem::suffix(s), word.alone > 0 ? (c + p) * word.score / word.alone : 0});
  }
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell& a, const Cell& b) { return sortKey(a.score) > sortKey(b.score); });
  for (const auto& cell : cells) {
    if (static_cast<int64_t>(items.size()) == Suggestions::cellCount) break;
    items.push_back(cell.item);
  }
  // A copy, because items grows in the loop below. The remaining suffixes are checked against the
  // leading cells only, so every ranked suffix ends up in the bar, whatever its score.
  const Items lead = items;
  for (const auto& s : ranked)
    if (std::find(lead.begin(), lead.end(), BarItem::suffix(s)) == lead.end()) items.push_back(BarItem::suffix(s));
  return items;
}

// The reused list is not cleared between the 1500 rounds, so anything barInto left from the round
// before would show as a difference. The fixed seed makes a failure repeatable.
TEST(SuggestionsBarOracle, AgreesWithAPlainBarOnRandomTextsIntoOneReusedList) {
  const std::string bara = t({kBA, kA, kRA, kA});
  const std::string barala = t({kBA, kA, kRA, kA, kLA, kA});
  const std::string gala = t({kGA, kA, kLA, kA});
  const std::string mala = t({kMA, kA, kLA, kA});
  const std::string yin = t({kYA, kI, kNA});
  const std::string yi = t({kYA, kI});
  const std::string du = t({kDA, kU});
  const std::string acha = t({kA, kCHA, kA});
  const std::string ud = t({kUE, kDA});
  // BARALA begins with BARA, so one word completes the other. The suffix DU is given twice for
  // BARA, 400 and then 7 with YIN between them, and both ways of reading must take the same
  // frequency for it.
  const auto d = DictionaryBuilder()
                     .word(bara, 500)
                     .word(barala, 80)
                     .word(gala, 300)
                     .word(mala, 100)
                     .sentenceStart(gala, 30)
                     .bigram(bara, barala, 40)
                     .bigram(gala, mala, 20)
                     .suffix(yin, 100)
                     .suffix(yi, 300)
                     .suffix(du, 200)
                     .suffix(acha, 50)
                     .suffix(ud, 20)
                     .stemSuffix(bara, du, 400)
                     .stemSuffix(bara, yin, 5)
                     .stemSuffix(bara, du, 7)
                     .stemSuffix(gala, acha, 90)
                     .stemSuffix(mala, yi, 60)
                     .after(yin, du, 30)
                     .after(ud, yin, 70)
                     .build();
  PersonalCounts personal(std::nullopt);
  // The last word is not in the dictionary and is learnt twice, which covers stems known only from
  // the user.
  for (const std::string& learnt : {bara + kMvs + du, bara + kMvs + acha, gala + kMvs + yi, mala + kMvs + yin,
                                    bara + " " + mala, t({kSA, kA, kRA, kA}), t({kSA, kA, kRA, kA})}) {
    personal.learn(learnt, *d);
  }

  const Strings stems = {bara, barala, gala, mala, t({kSA, kA, kRA, kA})};
  const Strings suffixes = {yin, yi, du, acha, ud};
  // Texts longer than the 256 scalars the previous word is looked for in, some ending in a
  // word just at that border.
  std::string longRun;
  // Four letters and a space, 60 times, make 300 scalars.
  for (int j = 0; j < 60; ++j) longRun += gala + " ";
  // The last filler is 252 scalars long, so a whole stem of four letters after it ends the text at
  // exactly 256.
  const Strings fillers = {"", "abc ", bara + " ", ", ", gala + " " + bara + " ", "\n", "x", longRun, longRun + "x",
                           std::string(251, 'x') + " "};
  const Strings afters = {"", "", " ", t({kA}), "x"};
  std::mt19937 rng(11);
  Items reused;
  for (int n = 0; n < 1500; ++n) {
    std::string text;
    const int fills = static_cast<int>(rng() % 3);
    for (int j = 0; j < fills; ++j) text += fillers[rng() % fillers.size()];
    // A word typed so far: part of a stem, perhaps with suffixes after it.
    const std::u32string stem = toScalars(stems[rng() % stems.size()]);
    // Cuts by scalars, not bytes, so no letter is split; the length runs from 1 to the whole stem
    // and the part is never empty.
    text += fromScalars(stem.substr(0, 1 + rng() % stem.size()));
    const int joined = static_cast<int>(rng() % 3);
    for (int j = 0; j < joined; ++j) text += kMvs + suffixes[rng() % suffixes.size()];
    // A closing space ends the word, which leads to the next words instead of completions.
    if (rng() % 4 == 0) text += " ";
    const std::string& after = afters[rng() % afters.size()];
    PersonalCounts* p = rng() % 2 == 0 ? &personal : nullptr;
    const bool ng = rng() % 2 == 0;
    Suggestions::barInto(text, after, d.get(), p, ng, false, suffixList(), reused);
    EXPECT_EQ(reused, plainBar(text, after, *d, p, ng)) << text << " | " << after;
  }
}

// Both ends of the id range are passed by one, -1 and wordCount(), so ids that belong to no word
// must also give the same answer as the map.
TEST(SuggestionsBarOracle, FirstSuffixesIntoGivesTheMapsTexts) {
  const std::string bara = t({kBA, kA, kRA, kA});
  const std::string gala = t({kGA, kA, kLA, kA});
  const std::string yin = t({kYA, kI, kNA});
  const std::string du = t({kDA, kU});
  const std::string acha = t({kA, kCHA, kA});
  const auto d = DictionaryBuilder()
                     .word(bara, 500)
                     .word(gala, 300)
                     .suffix(yin, 100)
                     .suffix(du, 200)
                     .suffix(acha, 50)
                     .stemSuffix(bara, du, 400)
                     .stemSuffix(bara, yin, 5)
                     .stemSuffix(bara, acha, 9)
                     .stemSuffix(bara, du, 3)
                     .build();
  // An entry that belongs to no word: if the call added to the list instead of replacing it, the
  // comparison with the map would fail at the first id.
  std::vector<std::pair<std::string_view, double>> into = {{"left over", 1.0}};
  for (int64_t id = -1; id <= d->wordCount(); ++id) {
    d->firstSuffixesInto(id, into);
    std::map<std::string, double> got;
    // A failed emplace means the same text came twice. DU is stored for BARA with 400 and with 3,
    // and may be given only once.
    for (const auto& [text, frequency] : into) EXPECT_TRUE(got.emplace(std::string(text), frequency).second);
    EXPECT_EQ(got, d->firstSuffixes(id)) << id;
  }
}

}  // namespace
}  // namespace kavor
