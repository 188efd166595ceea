// Next words at the start of a word, compared with a plain reading of the whole next-word
// list on random dictionaries: lists stored by count (which the bar may stop reading
// early) and lists in any order, spelling variants that share a folded key, and personal
// pair counts that raise words of the list, words outside it and words the dictionary
// does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "core/text/letters.h"
#include "core/bar/suggestions.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Strings = std::vector<std::string>;

// Every candidate of the whole list merged by folded key, the user's pair counts added,
// ordered by score and then by first appearance; the keys only the user has come last,
// in key order. Absent when there is no candidate at all (the bar then offers the most
// frequent words, which other tests cover).
std::optional<Strings> plainNextWords(const std::string& before, const PackedDictionary& d, PersonalCounts* personal, int64_t k) {
  using Kind = PackedDictionary::Previous::Kind;
  const PackedDictionary::Previous prev = d.previous(before);
  std::vector<PackedDictionary::Scored> list;
  if (prev.kind == Kind::start) list = d.nextWordsAfter(PackedDictionary::sentenceStartKey);
  if (prev.kind == Kind::word && prev.id) list = d.nextWordsAfter(*prev.id);
  struct Candidate {
    std::string spelling;
    double score = 0;
  };
  std::vector<Candidate> candidates;
  std::map<std::string, size_t> byKey;
  for (const auto& f : list) {
    const std::string key = fromScalars(PackedDictionary::fold(d.spelled(f.id)));
    const double q = std::exp2(f.q / d.scale()) - 1;
    auto [it, added] = byKey.try_emplace(key, candidates.size());
    if (added) {
      candidates.push_back({d.spelling(f.id), q});
    } else {
      candidates[it->second].score += q;
    }
  }
  if (personal && prev.kind != Kind::other) {
    const std::string prevKey = prev.kind == Kind::start ? "" : fromScalars(prev.folded);
    std::map<std::string, Candidate> own;
    if (auto found = personal->pairTable().find(prevKey); found != personal->pairTable().end()) {
      for (const auto& [key, count] : found->second) {
        std::string spelling;
        std::optional<int64_t> id;
        if (auto at = d.walk(toScalars(key))) {
          if (auto node = d.node(*at)) id = node->word;
        }
        if (id) {
          spelling = d.spelling(*id);
        } else if (auto w = personal->word(key); w && w->count > 1) {
          spelling = w->spelling;
        } else {
          continue;
        }
        if (auto it = byKey.find(key); it != byKey.end()) {
          candidates[it->second].score += 8.0 * static_cast<double>(count);
        } else {
          own[key] = {spelling, 8.0 * static_cast<double>(count)};
        }
      }
    }
    for (const auto& [key, c] : own) candidates.push_back(c);
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  Strings out;
  for (const auto& c : candidates) {
    if (static_cast<int64_t>(out.size()) >= k) break;
    out.push_back(c.spelling);
  }
  return out;
}

// A random word over few letters and its spelling variants: the same word with U for
// some of its O and selectors after some syllables, all folded to one key.
std::vector<std::u32string> randomFamily(std::mt19937& rng) {
  static const std::u32string consonants = {kBA, kGA, kMA, kLA, kRA, kNA};
  static const std::u32string vowels = {kA, kO, kE, kO};
  std::u32string base;
  const int syllables = 1 + static_cast<int>(rng() % 3);
  for (int s = 0; s < syllables; ++s) {
    base.push_back(consonants[rng() % consonants.size()]);
    base.push_back(vowels[rng() % vowels.size()]);
  }
  std::vector<std::u32string> family = {base};
  const int variants = rng() % 3 == 0 ? static_cast<int>(rng() % 6) : 0;
  for (int v = 0; v < variants; ++v) {
    std::u32string w;
    for (char32_t c : base) {
      w.push_back(c == kO && rng() % 2 == 0 ? kU : c);
      if (c != kBA && c != kGA && c != kMA && c != kLA && c != kRA && c != kNA && rng() % 3 == 0) w.push_back(0x180B);
    }
    family.push_back(w);
  }
  return family;
}

struct Fixture {
  std::shared_ptr<const PackedDictionary> dictionary;
  std::vector<std::string> words;
  std::vector<std::string> strangers;
};

// `sorted`: every list stored by count, highest first, as the dictionaries are written;
// else in random order.
Fixture randomFixture(uint32_t seed, bool sorted) {
  std::mt19937 rng(seed);
  Fixture f;
  std::map<std::u32string, bool> seen;
  std::map<std::u32string, bool> keys;
  while (f.words.size() < 120) {
    const std::vector<std::u32string> family = randomFamily(rng);
    if (!keys.emplace(PackedDictionary::fold(family.front()), true).second) continue;
    for (const auto& w : family)
      if (seen.emplace(w, true).second) f.words.push_back(fromScalars(w));
  }
  while (f.strangers.size() < 6) {
    std::u32string w = randomFamily(rng).front();
    w.push_back(kSA);
    if (seen.emplace(w, true).second) f.strangers.push_back(fromScalars(w));
  }
  DictionaryBuilder b;
  for (const auto& w : f.words) b.word(w, 1 + rng() % 500);
  auto addList = [&](auto&& add) {
    const size_t n = rng() % 5 == 0 ? rng() % 4 : 10 + rng() % 90;
    std::vector<std::pair<uint64_t, std::string>> list;
    std::vector<std::string> pool = f.words;
    std::shuffle(pool.begin(), pool.end(), rng);
    for (size_t i = 0; i < n && i < pool.size(); ++i) {
      // Zipf-like counts, many of them equal.
      const uint64_t count = rng() % 3 == 0 ? 12 : 1 + 300 / (1 + rng() % (i + 1) + i);
      list.push_back({count, pool[i]});
    }
    if (sorted)
      std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [count, next] : list) add(next, count);
  };
  addList([&](const std::string& next, uint64_t count) { b.sentenceStart(next, count); });
  for (const auto& w : f.words) {
    if (rng() % 4 == 0) continue;
    addList([&](const std::string& next, uint64_t count) { b.bigram(w, next, count); });
  }
  f.dictionary = b.build();
  return f;
}

// Both without and with the words per key made ahead (as the preparation at opening makes
// them), with which a list stored by count settles on a tighter bound.
TEST(SuggestionsNextWords, AgreeWithAPlainReadingOfTheWholeList) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    for (bool sorted : {true, false}) {
      for (bool ahead : {false, true}) {
        const Fixture f = randomFixture(seed, sorted);
        const PackedDictionary& d = *f.dictionary;
        if (ahead) d.makeWordsPerKey();
        ASSERT_EQ(d.wordsPerKey().has_value(), ahead);
        std::mt19937 rng(seed * 31 + 7);
        PersonalCounts personal(std::nullopt);
        auto check = [&](const std::string& what) {
          for (int64_t k : {1, 3, 5}) {
            std::vector<std::string> texts = {"", "\u1803 ", "123 "};
            for (int i = 0; i < 25; ++i) texts.push_back(f.words[rng() % f.words.size()] + " ");
            for (const auto& before : texts) {
              for (PersonalCounts* counts : {&personal, static_cast<PersonalCounts*>(nullptr)}) {
                if (auto plain = plainNextWords(before, d, counts, k)) {
                  ASSERT_EQ(Suggestions::nextWords(before, d, counts, k), *plain)
                      << what << " seed " << seed << " sorted " << sorted << " ahead " << ahead << " k " << k
                      << " before " << before << " personal " << (counts != nullptr);
                }
              }
            }
          }
        };
        check("without personal counts");
        // Pairs the user wrote: words of the dictionary (in the lists or not) and words it
        // does not have, some often enough to lead, some once.
        for (int i = 0; i < 300; ++i) {
          const std::string& previous = rng() % 5 == 0 ? std::string("\u1803") : f.words[rng() % f.words.size()];
          const std::string& next =
              rng() % 6 == 0 ? f.strangers[rng() % f.strangers.size()] : f.words[rng() % f.words.size()];
          const int times = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 40) : 1;
          for (int j = 0; j < times; ++j) personal.learn(previous + " " + next, d);
        }
        check("with personal counts");
      }
    }
  }
}

// After BARA come GALA, then BOLO, then a tail of small counts in which BOLO comes back
// in five more spellings: together they lift BOLO above GALA, which only a reading that
// counts what the tail can still add gets right.
TEST(SuggestionsNextWords, ASpellingVariantLateInTheListStillCounts) {
  const std::string bara = fromScalars(std::u32string{kBA, kA, kRA, kA});
  const std::string gala = fromScalars(std::u32string{kGA, kA, kLA, kA});
  const std::vector<std::string> bolo = {
      fromScalars(std::u32string{kBA, kO, kLA, kO}),         fromScalars(std::u32string{kBA, kU, kLA, kO}),
      fromScalars(std::u32string{kBA, kO, kLA, kU}),         fromScalars(std::u32string{kBA, kU, kLA, kU}),
      fromScalars(std::u32string{kBA, kO, 0x180B, kLA, kO}), fromScalars(std::u32string{kBA, kU, 0x180B, kLA, kU})};
  DictionaryBuilder b;
  b.word(bara, 50).word(gala, 50);
  for (const auto& w : bolo) b.word(w, 10);
  std::vector<std::string> fillers;
  for (char32_t c : {kMA, kNA, kRA, kLA, kSA, kDA, kTA, kCHA, kJA, kYA, kQA, kPA, kSHA, kWA}) {
    fillers.push_back(fromScalars(std::u32string{c, kE}));
    b.word(fillers.back(), 5);
  }
  b.bigram(bara, gala, 100).bigram(bara, bolo[0], 90);
  for (const auto& w : fillers) b.bigram(bara, w, 3);
  for (size_t i = 1; i < bolo.size(); ++i) b.bigram(bara, bolo[i], 3);
  const auto d = b.build();
  const std::string before = bara + " ";
  const auto plain = plainNextWords(before, *d, nullptr, 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, Strings{bolo[0]});
  EXPECT_EQ(Suggestions::nextWords(before, *d, nullptr, 1), *plain);
  EXPECT_EQ(Suggestions::nextWords(before, *d, nullptr, 3), plainNextWords(before, *d, nullptr, 3));
  // With the words per key made ahead: BOLO's key has six words, so each candidate can
  // still gain six entries of the tail, and BOLO still wins.
  d->makeWordsPerKey();
  EXPECT_EQ(d->wordsPerKey(), 6);
  EXPECT_EQ(Suggestions::nextWords(before, *d, nullptr, 1), *plain);
  EXPECT_EQ(Suggestions::nextWords(before, *d, nullptr, 3), plainNextWords(before, *d, nullptr, 3));
}

// The tighter bound holds only for a list stored by count with no id twice (and every id
// a word of the dictionary); any other list is read with the sums of its tail.
TEST(SuggestionsNextWords, TheTighterBoundIsForDistinctListsStoredByCount) {
  const auto d = DictionaryBuilder()
                     .word(fromScalars(std::u32string{kBA, kA}), 10)
                     .word(fromScalars(std::u32string{kGA, kA}), 10)
                     .word(fromScalars(std::u32string{kMA, kA}), 10)
                     .build();
  using S = PackedDictionary::Scored;
  const struct {
    std::vector<S> entries;
    bool expected;
  } cases[] = {
      {{}, true},
      {{{0, 200}, {1, 100}, {2, 100}}, true},
      {{{0, 200}, {1, 100}, {0, 50}}, false},
      {{{0, 100}, {1, 200}, {2, 50}}, false},
      {{{0, 200}, {7, 100}}, false},
      {{{2, 9}}, true},
  };
  for (const auto& c : cases) {
    Suggestions::Followers list;
    list.entries = c.entries;
    EXPECT_EQ(list.distinctByCount(*d), c.expected) << c.entries.size();
    // Asked again after the per-id marks were cleared: the same.
    EXPECT_EQ(list.distinctByCount(*d), c.expected);
    list.clearForReuse();
    list.entries = c.entries;
    EXPECT_EQ(list.distinctByCount(*d), c.expected);
  }
}

// A list's weights are each id's frequencies summed in stored order, ids ascending, for
// short lists (summed in per-id space) and long ones (sorted first) alike.
TEST(SuggestionsNextWords, AListsWeightsSumEachIdsEntriesInStoredOrder) {
  const Fixture f = randomFixture(3, false);
  const PackedDictionary& d = *f.dictionary;
  const auto words = static_cast<int64_t>(f.words.size());
  std::mt19937 rng(11);
  for (const size_t size : {size_t{40}, size_t{511}, size_t{512}, size_t{3000}}) {
    Suggestions::Followers list;
    for (size_t i = 0; i < size; ++i) {
      // Few ids for the long lists, so that most come many times over.
      const int64_t id = static_cast<int64_t>(rng() % static_cast<uint32_t>(std::min<int64_t>(words, 97)));
      list.entries.push_back({id, static_cast<uint8_t>(rng() % 256)});
    }
    std::map<int64_t, double> plain;
    for (const auto& e : list.entries) plain[e.id] += std::exp2(e.q / d.scale()) - 1;
    const auto& byId = list.weights(d).byId();
    ASSERT_EQ(byId.size(), plain.size()) << size;
    size_t i = 0;
    for (const auto& [id, weight] : plain) {
      EXPECT_EQ(byId[i].first, id) << size;
      EXPECT_EQ(byId[i].second, weight) << size << " id " << id;
      ++i;
    }
  }
}

TEST(SuggestionsNextWords, ConcurrentBarsAgreeWithOneThreadAndShareAListSafely) {
  const Fixture f = randomFixture(5, true);
  const PackedDictionary& d = *f.dictionary;
  std::vector<std::string> texts = {"", "\u1803 "};
  for (size_t i = 0; i < 40; ++i) texts.push_back(f.words[i % f.words.size()] + " ");
  std::vector<std::vector<std::string>> expected;
  for (const auto& text : texts) expected.push_back(Suggestions::nextWords(text, d, nullptr, 3));
  // One list read by every thread: its sums, weights and merged state are made or kept
  // from several threads at once.
  const auto shared = Suggestions::followersAfter(d, PackedDictionary::sentenceStartKey);
  std::vector<std::vector<double>> sums(4);
  std::vector<int> mismatches(4, 0);
  std::vector<int> distinct(4, 0);
  std::vector<std::thread> threads;
  // The words per key made meanwhile, as the preparation at opening makes them: the bars
  // switch to the tighter bound while they run, to the same answers.
  threads.emplace_back([&] { d.makeWordsPerKey(); });
  for (size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      sums[t] = shared->lastSums(d);
      distinct[t] = shared->distinctByCount(d) ? 1 : 0;
      shared->weights(d);
      Suggestions::Followers::Merged merged;
      merged.read = t + 1;
      shared->keepMerged(merged);
      if (auto kept = shared->merged(); !kept || kept->read < 1) ++mismatches[t];
      for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < texts.size(); ++i)
          if (Suggestions::nextWords(texts[i], d, nullptr, 3) != expected[i]) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(mismatches[t], 0) << t;
    EXPECT_EQ(sums[t], sums[0]);
    EXPECT_EQ(distinct[t], 1) << t;
  }
  // The furthest read is kept, whichever thread kept it.
  EXPECT_GE(shared->merged()->read, 4u);
}

}  // namespace
}  // namespace kavor
