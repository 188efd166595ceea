// The ranked suffix candidates of the bar compared with a plain ranking over random texts:
// words with and without suffixes, known and unknown stems, words longer than a short
// read of the text's end, long texts, a final space or none, with and without the user's
// own suffix counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "core/text/letters.h"
#include "core/personal/personal_counts.h"
#include "core/suffixes/suffix_assist.h"
#include "core/bar/suggestions.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "bar_suffixes_fixture.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Strings = std::vector<std::string>;

std::string t(std::u32string scalars) { return fromScalars(scalars); }

const std::string kMvs = t({kMVS});

const std::vector<Suffix>& suffixList() { return bartest::caseAndOtherSuffixes(); }

// The plain ranking: every candidate scored from the statistics read one by one.
Strings plainRanked(const std::string& before, const PackedDictionary& d, PersonalCounts* personal) {
  // With no candidate or just one there is nothing to order, so the list goes back untouched,
  // before any statistics are read.
  const Strings candidates = SuffixAssist::suggestions(before, suffixList());
  if (candidates.size() < 2) return candidates;
  Strings names;
  for (const auto& c : candidates) {
    const std::vector<size_t> bounds = graphemeBoundaries(c);
    // The counts are keyed by the suffix without its connector, so the first grapheme cluster is
    // cut off. A candidate of a single cluster has no second boundary to cut at and gets an empty
    // name.
    names.push_back(bounds.size() < 2 ? std::string() : c.substr(bounds[1]));
  }
  const PackedDictionary::Split parts = d.split(PackedDictionary::wordBefore(before), false);
  std::optional<int64_t> previous;
  std::map<int64_t, uint8_t> stemCounts;
  PersonalCounts::SuffixContext context;
  if (!parts.suffixes.empty()) {
    // If the dictionary does not know the last suffix, `previous` stays empty and every
    // candidate's dictionary count in this context is 0.
    if (auto it = d.suffixID().find(parts.suffixes.back()); it != d.suffixID().end()) previous = it->second;
    // After several suffixes only the last one is the context: for a stem with UD and then ACHA,
    // the candidates are ranked by what follows ACHA.
    context = PersonalCounts::SuffixContext::after(parts.suffixes.back());
  } else {
    const std::u32string folded = PackedDictionary::fold(parts.stem);
    // A stem the dictionary lacks leaves the map empty, so its candidates differ only by their
    // overall counts and the user's own.
    if (auto id = d.lookup(fromScalars(parts.stem))) stemCounts = d.suffixCounts(*id);
    context = PersonalCounts::SuffixContext::stem(fromScalars(folded));
  }
  std::vector<double> here(names.size()), anywhere(names.size());
  for (size_t j = 0; j < names.size(); ++j) {
    if (auto it = d.suffixID().find(names[j]); it != d.suffixID().end()) {
      uint8_t c = 0;
      if (!parts.suffixes.empty()) {
        c = previous ? d.suffixAfterCount(*previous, it->second) : 0;
      } else if (auto s = stemCounts.find(it->second); s != stemCounts.end()) {
        c = s->second;
      }
      // Stored counts are logarithmic, and this turns them back into linear ones: 0 gives 0, a
      // value equal to the scale gives 1, twice the scale gives 3.
      here[j] = std::exp2(c / d.scale()) - 1;
      anywhere[j] = std::exp2(d.suffixGlobalCount(it->second) / d.scale()) - 1;
    }
    if (personal) {
      // Each use by the user weighs 8, so ten uses add 80. This stands outside the dictionary
      // lookup, so a suffix the dictionary does not know can still score.
      here[j] += 8.0 * static_cast<double>(personal->suffixCount(names[j], context));
      anywhere[j] += 8.0 * static_cast<double>(personal->suffixCount(names[j], PersonalCounts::SuffixContext::global()));
    }
  }
  double sum = 0;
  for (double a : anywhere) sum += a;
  std::vector<size_t> order(names.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // The overall counts enter as shares that add up to 1, so they settle ties and near ties in
    // this context but cannot overturn a lead of more than 1. Without the test for a zero sum, 0 /
    // 0 would give NaN, which breaks the ordering the sort relies on.
    const double x = sum > 0 ? here[a] + anywhere[a] / sum : here[a];
    const double y = sum > 0 ? here[b] + anywhere[b] / sum : here[b];
    return x > y;
  });
  Strings out;
  for (size_t j : order) out.push_back(kMvs + names[j]);
  return out;
}

TEST(SuggestionsRankedSuffixes, AgreeWithAPlainRankingOnRandomTexts) {
  const std::string bara = t({kBA, kA, kRA, kA});
  const std::string gala = t({kGA, kA, kLA, kA});
  const std::string mala = t({kMA, kA, kLA, kA});
  const std::string yin = t({kYA, kI, kNA});
  const std::string yi = t({kYA, kI});
  const std::string du = t({kDA, kU});
  const std::string acha = t({kA, kCHA, kA});
  const std::string ud = t({kUE, kDA});
  std::string longStem;
  // Fifteen pairs make a stem of 30 letters.
  for (int j = 0; j < 15; ++j) longStem += t({kBA, kA});
  const auto d = DictionaryBuilder()
                     .word(bara, 500)
                     .word(gala, 300)
                     .word(mala, 100)
                     .word(longStem, 50)
                     .suffix(yin, 100)
                     .suffix(yi, 300)
                     .suffix(du, 200)
                     .suffix(acha, 50)
                     .suffix(ud, 20)
                     .stemSuffix(bara, du, 400)
                     .stemSuffix(bara, yin, 5)
                     .stemSuffix(gala, acha, 90)
                     .stemSuffix(longStem, yi, 60)
                     .after(yin, du, 30)
                     .after(ud, yin, 70)
                     .letterWord(bara + kMvs + yin)
                     .letterWord(gala)
                     .build();

  // Characters that a suffix text may begin with stay apart from the connector.
  for (const std::string& text : {yin, t({0x180B}), t({0x200D}), t({0x0301}), t({kMVS})}) {
    // The ranking cuts names at this boundary; if a suffix's first character joined the
    // connector's cluster, the cut would take it away too.
    EXPECT_EQ(graphemeBoundaries(kMvs + text)[1], kMvs.size());
  }

  PersonalCounts personal(std::nullopt);
  // Some of these pairs, such as ACHA after UD, have no count in the dictionary, so there only the
  // user's counts speak for them.
  for (const std::string& learnt : {bara + kMvs + du, bara + kMvs + acha, gala + kMvs + yi, bara + kMvs + ud + kMvs + acha,
                                    mala + kMvs + yin, mala + kMvs + yin + kMvs + du}) {
    personal.learn(learnt, *d);
  }

  // The last three stems are not words of the dictionary; one of them extends the long stem to 32
  // letters.
  const Strings stems = {bara, gala, mala, longStem, t({kSA, kA, kRA, kA}), longStem + t({kMA, kA}), t({kA})};
  const Strings suffixes = {yin, yi, du, acha, ud};
  // "x" has no space after it, so it can stand directly against the stem that follows.
  const Strings fillers = {"", "abc ", longStem + " ", ", ", bara + " " + gala + " ", "\n", "x"};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int n = 0; n < 1500; ++n) {
    std::string text;
    const int fills = static_cast<int>(rng() % 4);
    for (int j = 0; j < fills; ++j) text += fillers[rng() % fillers.size()];
    text += stems[rng() % stems.size()];
    // None, one or two suffixes, so both kinds of context are reached: the stem and the last
    // suffix.
    const int joined = static_cast<int>(rng() % 3);
    for (int j = 0; j < joined; ++j) text += kMvs + suffixes[rng() % suffixes.size()];
    if (rng() % 3 != 0) text += " ";
    PersonalCounts* p = rng() % 2 == 0 ? &personal : nullptr;
    EXPECT_EQ(Suggestions::rankedSuffixes(text, d.get(), p, suffixList()), plainRanked(text, *d, p)) << text;
  }
}

}  // namespace
}  // namespace kavor
