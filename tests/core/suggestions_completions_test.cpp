// Completions of a typed word, compared with a plain computation on random dictionaries:
// every candidate spelled as it comes, the next words read from the whole list, and the
// user's words copied out of the store and sorted by key on every call. The bar keeps
// its tables and buffers per thread and reads the user's words from the store's ordered
// index; the answers must not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "core/text/letters.h"
#include "core/bar/suggestions.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Scored = std::vector<Suggestions::Scored>;

// Turns the stored logarithmic byte back into a frequency: 0 gives 0, a q equal to the scale gives
// 1, and twice the scale gives 3.
double frequency(const PackedDictionary& d, uint8_t q) { return std::exp2(q / d.scale()) - 1; }

std::optional<int64_t> wordAt(const PackedDictionary& d, const std::u32string& folded) {
  auto at = d.walk(folded);
  if (!at) return std::nullopt;
  auto n = d.node(*at);
  if (!n) return std::nullopt;
  return n->word;
}

// The completions as the bar worked them out before it kept anything between keys.
Scored plainCompletions(const std::string& typed, const Suggestions::Odds& odds, int64_t k, bool ng, bool bellies) {
  // Also guards the indexing below: found[k] and now[k - 1] are read through size_t, where a k of
  // 0 would turn k - 1 into a huge index.
  if (k <= 0) return {};
  const PackedDictionary& d = *odds.dictionary;
  const std::u32string letters = toScalars(typed);
  const std::vector<std::u32string> keys = PackedDictionary::prefixKeys(letters, ng);
  const std::string typedKey = fromScalars(PackedDictionary::fold(letters));
  // With ng the typed letters may have a second reading, whose key is left out of the completions
  // just as the typed word's own key is. When absent, the optional equals no string.
  std::optional<std::string> ngKey;
  if (ng) {
    if (auto read = d.readNg(letters)) ngKey = fromScalars(PackedDictionary::fold(*read));
  }
  struct Entry {
    std::string spelling;
    double score;
  };
  std::vector<Entry> entries;
  std::set<std::string> taken;
  // Takes a candidate once per folded key. A negative id means the dictionary lacks the word and
  // the given spelling is used. The key is marked only after the spelling has passed, so a
  // candidate refused by keepingFirst does not block a later one with the same key.
  auto take = [&](const std::string& x, int64_t id, const std::string& given, double score) {
    if (x == typedKey || x == ngKey || taken.count(x)) return;
    const std::string spelling = id >= 0 ? d.spelling(id) : given;
    std::optional<std::string> shown = bellies ? std::optional(spelling) : PackedDictionary::keepingFirst(typed, spelling);
    if (!shown) return;
    taken.insert(x);
    entries.push_back({*shown, score});
  };
  // Called once to find the cut and once for the answer. Equal scores keep the order they were
  // taken in: completions of the keys, then followers, then the user's words.
  auto sorted = [&entries] {
    std::vector<Entry> out = entries;
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
      auto key = [](double s) { return std::isnan(s) ? -INFINITY : s; };
      return key(a.score) > key(b.score);
    });
    return out;
  };
  auto folded = [&d](int64_t id) { return fromScalars(PackedDictionary::fold(d.spelled(id))); };
  auto startsWithKey = [&keys](const std::u32string& f) {
    return std::any_of(keys.begin(), keys.end(), [&f](const std::u32string& key) { return f.starts_with(key); });
  };

  // One more than k is asked for: the extra one, at index k, supplies the bound l below.
  const std::vector<PackedDictionary::Scored> found = d.completeKeys(keys, k + 1);
  for (const auto& c : found) take(folded(c.id), c.id, {}, odds.word(c.id, folded(c.id)).score);
  // Words seen after the previous word are tried even if too rare to be among the found ones,
  // since the context may raise their score. Those already taken are dropped by take.
  for (const auto& f : odds.followers)
    if (startsWithKey(PackedDictionary::fold(d.spelled(f.id)))) take(folded(f.id), f.id, {}, odds.word(f.id, folded(f.id)).score);

  if (odds.personal) {
    // Stands for the dictionary frequency of a word that was not found. With k 3 it comes from the
    // fourth result; with three results or fewer it is 0.
    const double l = static_cast<int64_t>(found.size()) > k ? frequency(d, found[static_cast<size_t>(k)].q) : 0;
    const std::vector<Entry> now = sorted();
    // The k-th best score so far, which a user's word has to beat. With fewer than k entries it is
    // -1, so an estimate of 0 still passes; a NaN becomes minus infinity, because no comparison
    // with NaN would succeed.
    const double cut = static_cast<int64_t>(now.size()) >= k
                           ? (std::isnan(now[static_cast<size_t>(k - 1)].score) ? -INFINITY : now[static_cast<size_t>(k - 1)].score)
                           : -1;
    std::vector<std::string> prefixes;
    for (const auto& key : keys) prefixes.push_back(fromScalars(key));
    std::vector<PersonalCounts::Entry> words = odds.personal->words(prefixes);
    // Key order decides which of two user's words with equal scores comes first.
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [x, w] : words) {
      if (taken.count(x)) continue;
      double t = 0;
      // Scales the user's pair count from this context up to the whole dictionary. With a total of
      // 10000, two pairs and a context count of 400, t is 10000 * 16 / 400 = 400. An empty context
      // leaves it 0 and avoids dividing by zero.
      if (odds.contextCount > 0)
        t = d.total() * 8.0 * static_cast<double>(odds.personalFollowing(x)) / odds.contextCount;
      // With a count of 3, t 400 and l 26 this is (24 + 400 + 26) * 0.5 = 225.
      const double estimate = (8.0 * static_cast<double>(w.count) + t + l) * 0.5;
      // An estimate equal to the cut is skipped too. The cut is not raised as words are taken, so
      // more than k entries may gather; the last loop trims them.
      if (!(estimate > cut)) continue;
      if (auto id = wordAt(d, toScalars(x))) {
        take(x, *id, {}, odds.word(*id, x).score);
      } else if (w.count >= 2) {
        // A word the dictionary lacks needs two uses before it is offered, in the user's own
        // spelling; a dictionary word needs no such minimum.
        take(x, -1, w.spelling, odds.word(std::nullopt, x).score);
      }
    }
  }
  Scored out;
  for (const auto& e : sorted()) {
    if (static_cast<int64_t>(out.size()) >= k) break;
    out.push_back({e.spelling, e.score});
  }
  return out;
}

// Scores must be equal to the last bit, with no tolerance, so the bar has to do its arithmetic in
// a way that rounds alike. Two NaNs count as equal, which == alone would deny.
bool same(const Scored& a, const Scored& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].spelling != b[i].spelling) return false;
    if (!(a[i].score == b[i].score || (std::isnan(a[i].score) && std::isnan(b[i].score)))) return false;
  }
  return true;
}

// Words over few letters with rounded vowels (which the typed letters may choose) and
// selectors, many sharing prefixes.
std::u32string randomWord(std::mt19937& rng) {
  static const std::u32string consonants = {kBA, kGA, kMA, kLA, kRA, kNA};
  static const std::u32string vowels = {kA, kO, kE, kU, kOE, kUE, kI};
  std::u32string w;
  const int syllables = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < syllables; ++s) {
    w.push_back(consonants[rng() % consonants.size()]);
    w.push_back(vowels[rng() % vowels.size()]);
    if (rng() % 9 == 0) w.push_back(0x180B);
  }
  if (rng() % 5 == 0) w.push_back(kNA), w.push_back(kGA);
  return w;
}

TEST(SuggestionsCompletions, AgreeWithAPlainComputationOnRandomDictionaries) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    std::set<std::u32string> seen;
    std::vector<std::string> words;
    while (words.size() < 300) {
      const std::u32string w = randomWord(rng);
      // Distinct by scalars, not by folded key, so spellings that share a key, such as one with O
      // and one with U, can both be in the dictionary.
      if (seen.insert(w).second) words.push_back(fromScalars(w));
    }
    DictionaryBuilder b;
    for (const auto& w : words) b.word(w, 1 + rng() % 400);
    for (int i = 0; i < 40; ++i) b.sentenceStart(words[rng() % words.size()], 1 + rng() % 50);
    for (int i = 0; i < 1500; ++i) b.bigram(words[rng() % words.size()], words[rng() % words.size()], 1 + rng() % 60);
    const auto d = b.build();

    PersonalCounts personal(std::nullopt);
    // Holds personal and rng by reference: each call sees the counts as they stand by then and
    // goes on with new random prefixes.
    auto check = [&](const char* what) {
      for (int i = 0; i < 150; ++i) {
        const std::u32string word = toScalars(words[rng() % words.size()]);
        const size_t cut = 1 + rng() % word.size();
        std::u32string typed = word.substr(0, cut);
        // One removal is enough, since randomWord puts a selector only after a vowel and never two
        // in a row.
        if (typed.back() == 0x180B) typed.pop_back();
        if (typed.empty() || !std::any_of(typed.begin(), typed.end(), [](char32_t c) { return c >= kA && c <= kLastLetter; }))
          continue;
        const std::string previous = rng() % 4 == 0 ? std::string() : words[rng() % words.size()] + " ";
        // The cast gives both list elements one type; a bare nullptr beside &personal would not
        // compile here.
        for (PersonalCounts* counts : {&personal, static_cast<PersonalCounts*>(nullptr)}) {
          const Suggestions::Odds odds(previous, *d, counts);
          // Three sizes with both settings of ng and bellies give 12 comparisons, all on the same
          // Odds.
          for (int64_t k : {1, 3, 6}) {
            for (bool ng : {true, false}) {
              for (bool bellies : {false, true}) {
                const Scored got = Suggestions::completions(fromScalars(typed), odds, k, ng, bellies);
                const Scored want = plainCompletions(fromScalars(typed), odds, k, ng, bellies);
                // ASSERT_TRUE returns from the lambda only, so the later checks still run after a
                // failure.
                ASSERT_TRUE(same(got, want)) << what << " seed " << seed << " typed " << fromScalars(typed) << " k "
                                             << k << " ng " << ng << " bellies " << bellies;
              }
            }
          }
        }
      }
    };
    check("without personal counts");
    // The user's words: the dictionary's (in other spellings too) and words it lacks, some
    // counted once, some often, with pairs.
    for (int i = 0; i < 400; ++i) {
      std::string w = rng() % 3 == 0 ? fromScalars(randomWord(rng)) : words[rng() % words.size()];
      // Three times in four the word is learnt once, which leaves many words at the edge of the
      // two-use minimum.
      const int times = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 30) : 1;
      const std::string previous = rng() % 2 == 0 ? words[rng() % words.size()] + " " : std::string();
      for (int j = 0; j < times; ++j) personal.learn(previous + w, *d);
    }
    check("with personal counts");
    // Forgetting and taking back change the store's ordered index.
    for (int i = 0; i < 60; ++i) personal.forget(fromScalars(PackedDictionary::fold(toScalars(words[rng() % words.size()]))));
    for (int i = 0; i < 100; ++i) {
      // About half of what was learnt is taken back at once and the rest stays, so the last check
      // sees an index with both additions and removals.
      if (auto learned = personal.learn(fromScalars(randomWord(rng)), *d); learned && rng() % 2 == 0) personal.unlearn(*learned);
    }
    check("after forgetting and taking back");
  }
}

}  // namespace
}  // namespace kavor
