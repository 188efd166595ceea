// The bar's next words at the start of a word: the words that follow the previous word
// (in the dictionary and in the user's counts), else the most frequent words.
#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bar/bar_shared.h"
#include "core/bar/suggestions.h"
#include "core/bar/word_keys.h"
#include "core/support/kept_room.h"
#include "core/support/reserved_allocator.h"
#include "platform/text/text.h"

namespace kavor {

using namespace bar;

std::vector<std::string> Suggestions::nextWords(std::string_view before, const PackedDictionary& dictionary,
                                                PersonalCounts* personal, int64_t k) {
  std::vector<std::string> out;
  nextWordsInto(before, dictionary, personal, k, out);
  return out;
}

namespace {

// A word's spelling (what PackedDictionary::spelling gives) into a string whose room is
// reused.
void spellInto(const PackedDictionary& dictionary, int64_t id, std::string& out) {
  thread_local std::u32string scalars = withRoom<std::u32string>();
  out.clear();
  if (!dictionary.spelledInto(id, scalars)) return;
  for (char32_t c : scalars) appendUtf8(out, c);
}

// A new last string of `list`, reusing kept room.
std::string& addString(std::vector<std::string>& list) {
  keepStrings(list, list.size() + 1);
  return list.back();
}

// The most keys the user can have followed one word with: the personal pairs are kept
// near their limit by halving.
constexpr size_t kPersonalRoom = std::bit_ceil(static_cast<size_t>(PersonalCounts::limit));

// A container kept for the thread, its room reserved for `bound` elements (see
// ReservedAllocator), so that the lists of a call never grow it within that bound.
template <class C>
C reservedFor(size_t bound) {
  C c;
  reserveAhead(c, bound);
  return c;
}

}  // namespace

void Suggestions::nextWordsInto(std::string_view before, const PackedDictionary& dictionary,
                                PersonalCounts* personal, int64_t k, std::vector<std::string>& out) {
  keepStrings(out, 0);
  using Kind = PackedDictionary::Previous::Kind;
  const PackedDictionary::Previous& prev = previousOf(dictionary, before);
  WordKeys& wordKeys = WordKeys::of(dictionary);

  // The candidates by folded key, in the order their keys first came: the dictionary's
  // words merged by representative (by key only for words whose key walks to no word),
  // then the keys only the user follows with.
  struct Candidate {
    // The dictionary word the key is spelled by; -1 for a key only the user has that
    // walks to no word, spelled by `given[spelling]`.
    int64_t id = -1;
    size_t spelling = 0;
    double score = 0;
    // Whether the candidate is among the `leaders` below.
    bool leads = false;
    // Set while a personal weight is counted for it (see `settled`).
    bool raised = false;
  };
  // Scratch kept for the thread, its room reserved for the longest list and every personal
  // key: a long list makes thousands of candidates.
  thread_local auto candidateScratch = reservedFor<ReservedVector<Candidate>>(kListRoom + kPersonalRoom);
  ReservedVector<Candidate>& candidates = candidateScratch;
  candidates.clear();
  // The spellings of keys only the user has, in place in the personal word table (which
  // does not change during the call).
  thread_local auto givenScratch = reservedFor<ReservedVector<const std::string*>>(kPersonalRoom);
  ReservedVector<const std::string*>& given = givenScratch;
  given.clear();
  std::unordered_map<std::string, size_t> byKey;
  SlotArray& slots = wordKeys.slots();
  thread_local auto takenScratch = reservedFor<ReservedVector<int64_t>>(kListRoom);
  ReservedVector<int64_t>& taken = takenScratch;
  taken.clear();
  // Sets the listed slots back to -1 when the call ends, as WordKeys keeps them between
  // calls.
  struct ResetSlots {
    SlotArray& slots;
    ReservedVector<int64_t>& set;
    ~ResetSlots() {
      for (int64_t r : set) slots.set(static_cast<size_t>(r), -1);
    }
  } clear{slots, taken};

  // The keys the user has followed the previous word with, each with what spells it and
  // the weight it adds. A key that walks to no word is kept only when the user wrote that
  // word more than once.
  struct Personal {
    const std::string* key = nullptr;
    std::optional<int64_t> id;
    const std::string* spelling = nullptr;
    double weight = 0;
    // The word that represents the key (whose candidate has this key); -1 when none does.
    int64_t representative = -1;
  };
  thread_local auto personalScratch = reservedFor<ReservedVector<Personal>>(kPersonalRoom);
  ReservedVector<Personal>& personalKeys = personalScratch;
  personalKeys.clear();
  if (personal && prev.kind != Kind::other) {
    thread_local std::string prevKey = withRoom<std::string>();
    if (prev.kind == Kind::start)
      prevKey.clear();
    else
      PersonalCounts::stringInto(prev.folded, prevKey);
    personal->loadIfNeeded();
    const PersonalCounts::PairTable& pairs = personal->pairTable();
    if (auto found = pairs.find(prevKey); found != pairs.end()) {
      reserveKept(personalKeys, found->second.size(), 1024);
      for (const auto& [key, count] : found->second) {
        Personal p{&key, std::nullopt, nullptr, personalWeight(count), -1};
        const int64_t word = wordKeys.wordOfKey(key, &p.representative);
        if (word >= 0) {
          // Spelled from the dictionary, only when the key is shown.
          p.id = word;
        } else if (const PersonalCounts::Word* w = personal->findWord(key); w && w->count > 1) {
          p.spelling = &w->spelling;
        } else {
          continue;
        }
        personalKeys.push_back(std::move(p));
      }
    }
  }
  // Each personal key by the word that represents it, so that a leader finds its key at
  // once; and the keys by weight, heaviest first, made when first needed. When two keys
  // claim one word (a damaged trie), the settling check reads every key instead.
  SlotArray& personalSlots = wordKeys.personalSlots();
  thread_local auto claimed = reservedFor<ReservedVector<int64_t>>(kPersonalRoom);
  claimed.clear();
  reserveKept(claimed, personalKeys.size(), 1024);
  ResetSlots clearPersonal{personalSlots, claimed};
  bool keyedByWord = true;
  for (size_t i = 0; i < personalKeys.size(); ++i) {
    const int64_t r = personalKeys[i].representative;
    if (r < 0 || static_cast<size_t>(r) >= personalSlots.size()) continue;
    if (personalSlots[static_cast<size_t>(r)] >= 0) {
      keyedByWord = false;
      continue;
    }
    personalSlots.set(static_cast<size_t>(r), static_cast<int32_t>(i));
    claimed.push_back(r);
  }
  thread_local auto byWeight = reservedFor<ReservedVector<uint32_t>>(kPersonalRoom);
  byWeight.clear();
  // The dictionary candidate that has a personal key so far, if any.
  auto candidateOf = [&](const Personal& p) -> std::optional<size_t> {
    if (p.representative >= 0) {
      if (const int32_t slot = slots[static_cast<size_t>(p.representative)]; slot >= 0)
        return static_cast<size_t>(slot);
    }
    if (!byKey.empty()) {
      if (auto it = byKey.find(*p.key); it != byKey.end()) return it->second;
    }
    return std::nullopt;
  };

  // The list is kept for the keys of the word that follows (see followersAfter).
  const std::shared_ptr<const Followers> list = followersOf(prev, dictionary);
  const std::vector<PackedDictionary::Scored>& followers = list->entries;
  const size_t n = static_cast<size_t>(std::max<int64_t>(k, 0));

  // A list stored by count, highest first (as the dictionaries are written), is read only
  // as far as it can still change the first k: `unread(i)` bounds what the entries from
  // i on can add to any candidate.
  // The sums are kept with the list, for the next bar after the same word.
  // With the dictionary's words per key known (made ahead at opening) and a list with
  // distinct ids, a candidate can gain only the entries of its own key's words, so the
  // bound is that many of the largest unread entries: most lists settle after far fewer
  // entries, and no sums are needed. Until then, the sum of all unread entries.
  static const std::vector<double> kNone;
  bool byCount = n > 0 && followers.size() > n;
  // The most words of one key; 0 while not known.
  int64_t perKey = 0;
  if (byCount) {
    if (const std::optional<int64_t> most = dictionary.wordsPerKey()) perKey = *most;
  }
  const bool byKeyCount =
      perKey > 0 && (prev.kind == Kind::word && prev.id ? wordKeys.listDistinctByCount(*prev.id, *list, dictionary)
                                                        : list->distinctByCount(dictionary));
  const std::vector<double>& lastSums = byCount && !byKeyCount ? list->lastSums(dictionary) : kNone;
  if (!byKeyCount && lastSums.empty()) byCount = false;
  const size_t perKeyCount = byKeyCount ? static_cast<size_t>(perKey) : 0;
  auto unread = [&](size_t from) -> double {
    if (!byKeyCount) return lastSums[followers.size() - from];
    if (from >= followers.size()) return 0;
    const size_t left = followers.size() - from;
    return static_cast<double>(std::min(left, perKeyCount)) * wordKeys.frequencyOf(followers[from].q);
  };
  // The n + 1 candidates with the highest dictionary scores so far (scores only grow),
  // and which of them is lowest.
  thread_local std::vector<size_t> leaders = withRoom<std::vector<size_t>>(256);
  leaders.clear();
  leaders.reserve(n + 1);
  size_t lowest = 0;
  // The score of candidates[leaders[lowest]]: it changes only when that candidate is
  // raised, which finds the lowest again.
  double lowestScore = 0;
  auto findLowest = [&] {
    lowest = 0;
    for (size_t j = 1; j < leaders.size(); ++j)
      if (candidates[leaders[j]].score < candidates[leaders[lowest]].score) lowest = j;
    lowestScore = candidates[leaders[lowest]].score;
  };
  // Most raised candidates change nothing among the leaders; those are told apart inline.
  auto raised = [&](size_t c) {
    Candidate& x = candidates[c];
    if (x.leads) {
      if (c == leaders[lowest]) findLowest();
    } else if (leaders.size() <= n) {
      x.leads = true;
      leaders.push_back(c);
      findLowest();
    } else if (x.score > lowestScore) {
      candidates[leaders[lowest]].leads = false;
      leaders[lowest] = c;
      x.leads = true;
      findLowest();
    }
  };
  auto changesLeaders = [&](size_t c) {
    const Candidate& x = candidates[c];
    return x.leads ? c == leaders[lowest] : leaders.size() <= n || x.score > lowestScore;
  };
  // The first k candidates when the entries read so far settle them. Every candidate's
  // final score lies between its score so far with its personal weight (its low) and that
  // plus what the unread entries add; a candidate not met yet has a low of 0, and a
  // personal key not met yet a low of its weight. The k best lows must each stand above
  // the next by more than the unread entries (and far more than rounding) can add, and
  // none may be a personal key not met yet: whether a list entry or its own word would
  // spell it is still open.
  auto settled = [&](size_t read, std::vector<std::string>& out) {
    // Bounds are widened by far more than the rounding of the sums can move them.
    constexpr double kSlack = 1e-6;
    struct Low {
      double low = 0;
      // Index into candidates; -1 for a personal key not met yet.
      int64_t candidate = -1;
    };
    // Every other candidate's low is its dictionary score, at most those of the leaders.
    // Only the n + 1 highest lows decide, so only they are kept, highest first: which of
    // equal lows is kept does not matter, as equal lows among them settle nothing.
    thread_local std::vector<Low> lows = withRoom<std::vector<Low>>(256);
    thread_local auto raisedOnes = reservedFor<ReservedVector<size_t>>(kPersonalRoom);
    lows.resize(n + 1);
    raisedOnes.clear();
    size_t offered = 0;
    size_t kept = 0;
    auto offer = [&](double low, int64_t candidate) {
      ++offered;
      if (kept == n + 1 && !(low > lows[n].low)) return;
      size_t j = kept == n + 1 ? n : kept++;
      for (; j > 0 && lows[j - 1].low < low; --j) lows[j] = lows[j - 1];
      lows[j] = {low, candidate};
    };
    if (keyedByWord && byKey.empty()) {
      // The leaders first, each with the weight of its personal key. Every other
      // candidate scores at most the lowest leader (or nothing, while all lead), so a key
      // that does not lead can reach at most its weight plus that: the keys are read
      // heaviest first, until none can enter the kept lows. The lows left unread are
      // still counted.
      size_t withLeader = 0;
      for (size_t c : leaders) {
        double low = candidates[c].score;
        const int64_t r = wordKeys.representative(candidates[c].id);
        if (r >= 0 && static_cast<size_t>(r) < personalSlots.size()) {
          if (const int32_t k = personalSlots[static_cast<size_t>(r)]; k >= 0) {
            low += personalKeys[static_cast<size_t>(k)].weight;
            ++withLeader;
          }
        }
        offer(low, static_cast<int64_t>(c));
      }
      if (byWeight.size() != personalKeys.size()) {
        reserveKept(byWeight, personalKeys.size(), 1024);
        byWeight.resize(personalKeys.size());
        std::iota(byWeight.begin(), byWeight.end(), uint32_t{0});
        std::sort(byWeight.begin(), byWeight.end(),
                  [&](uint32_t a, uint32_t b) { return personalKeys[a].weight > personalKeys[b].weight; });
      }
      const double others = leaders.size() > n ? lowestScore : 0;
      for (uint32_t k : byWeight) {
        const Personal& p = personalKeys[k];
        if (kept == n + 1 && !(p.weight + others > lows[n].low)) break;
        if (auto c = candidateOf(p)) {
          if (!candidates[*c].leads) offer(candidates[*c].score + p.weight, static_cast<int64_t>(*c));
        } else {
          offer(p.weight, -1);
        }
      }
      offered = leaders.size() + personalKeys.size() - withLeader;
    } else {
      for (const Personal& p : personalKeys) {
        if (auto c = candidateOf(p)) {
          candidates[*c].raised = true;
          raisedOnes.push_back(*c);
          offer(candidates[*c].score + p.weight, static_cast<int64_t>(*c));
        } else {
          offer(p.weight, -1);
        }
      }
      for (size_t c : leaders) {
        if (!candidates[c].raised) offer(candidates[c].score, static_cast<int64_t>(c));
      }
      for (size_t c : raisedOnes) candidates[c].raised = false;
    }
    if (offered < n) return false;
    lows.resize(kept);
    for (size_t i = 0; i < n; ++i) {
      if (lows[i].candidate < 0) return false;
      const double next = i + 1 < lows.size() ? std::max(lows[i + 1].low, 0.0) : 0.0;
      if (!(lows[i].low > (next + unread(read)) * (1 + kSlack))) return false;
    }
    for (size_t i = 0; i < n; ++i)
      spellInto(dictionary, candidates[static_cast<size_t>(lows[i].candidate)].id, addString(out));
    return true;
  };

  reserveKept(candidates, followers.size() + personalKeys.size(), 512);
  reserveKept(taken, followers.size(), 512);
  // Go on from what the last bar after this word merged, if it read anything.
  size_t begin = 0;
  if (const std::shared_ptr<const Followers::Merged> merged = list->merged()) {
    begin = std::min(merged->read, followers.size());
    for (const auto& m : merged->candidates) {
      slots.set(static_cast<size_t>(m.representative), static_cast<int32_t>(candidates.size()));
      taken.push_back(m.representative);
      candidates.push_back({m.id, 0, m.score});
      if (byCount && changesLeaders(candidates.size() - 1)) raised(candidates.size() - 1);
    }
  }
  // Keeps what was merged from the first `read` entries with the list; only when every
  // candidate has a representative (no merging by key), which is all but damaged tries.
  auto keep = [&](size_t read) {
    if (read <= begin || !byKey.empty()) return;
    thread_local Followers::Merged merged;
    merged.read = read;
    merged.candidates.clear();
    reserveKept(merged.candidates, taken.size(), kListRoom);
    for (size_t r : taken) {
      const Candidate& c = candidates[static_cast<size_t>(slots[r])];
      merged.candidates.push_back({c.id, static_cast<int64_t>(r), c.score});
    }
    list->keepMergedFrom(merged);
  };
  size_t check = std::max<size_t>(16, begin);
  for (size_t i = begin; i < followers.size(); ++i) {
    if (byCount && i == check) {
      if (settled(i, out)) {
        keep(i);
        return;
      }
      check += std::max<size_t>(16, check / 6);
    }
    const PackedDictionary::Scored& f = followers[i];
    const double q = wordKeys.frequencyOf(f.q);
    const int64_t r = wordKeys.representative(f.id);
    size_t c = candidates.size();
    if (r >= 0 && static_cast<size_t>(r) < slots.size()) {
      const int32_t slot = slots[static_cast<size_t>(r)];
      if (slot < 0) {
        slots.set(static_cast<size_t>(r), static_cast<int32_t>(candidates.size()));
        taken.push_back(r);
        candidates.push_back({f.id, 0, q});
      } else {
        c = static_cast<size_t>(slot);
        candidates[c].score += q;
      }
    } else {
      auto [it, added] = byKey.try_emplace(fromScalars(wordKeys.folded(f.id)), candidates.size());
      if (added) {
        candidates.push_back({f.id, 0, q});
      } else {
        c = it->second;
        candidates[c].score += q;
      }
    }
    if (byCount && changesLeaders(c)) raised(c);
  }
  keep(followers.size());

  // A key the dictionary's candidates already have adds to that candidate (each has one
  // key, so the order of these additions does not matter); the other keys become
  // candidates of their own, appended in key order so that ties among them are stable.
  thread_local auto own = reservedFor<ReservedVector<std::pair<const std::string*, Candidate>>>(kPersonalRoom);
  own.clear();
  for (Personal& p : personalKeys) {
    if (auto at = candidateOf(p)) {
      candidates[*at].score += p.weight;
      continue;
    }
    size_t at = 0;
    if (!p.id) {
      at = given.size();
      given.push_back(p.spelling);
    }
    own.push_back({p.key, {p.id.value_or(-1), at, p.weight}});
  }
  std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (const auto& [key, candidate] : own) candidates.push_back(candidate);

  if (!candidates.empty()) {
    thread_local auto order = reservedFor<ReservedVector<size_t>>(kListRoom + kPersonalRoom);
    reserveKept(order, candidates.size(), 1024);
    order.resize(candidates.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const size_t shown = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                      [&candidates](size_t a, size_t b) {
                        const double x = sortKey(candidates[a].score);
                        const double y = sortKey(candidates[b].score);
                        return x > y || (x == y && a < b);
                      });
    for (size_t i = 0; i < shown; ++i) {
      const Candidate& c = candidates[order[i]];
      if (c.id >= 0) {
        spellInto(dictionary, c.id, addString(out));
      } else {
        addString(out).assign(*given[c.spelling]);
      }
    }
    return;
  }

  // Nothing follows the previous word: the dictionary's most frequent words and the
  // user's most counted ones, merged by key. The dictionary's part depends on the
  // dictionary alone, so it is made once per dictionary and kept for the thread.
  struct Top {
    std::string key;
    std::string spelling;
    double frequency = 0;
  };
  struct TopMemo {
    bool made = false;
    uint64_t serial = 0;
    int64_t k = 0;
    std::vector<Top> words;
  };
  thread_local TopMemo top;
  if (!top.made || top.serial != dictionary.serial() || top.k != k) {
    top.made = false;
    top.words.clear();
    for (const auto& c : dictionary.completeFrom({0}, k)) {
      const std::u32string spelled = dictionary.spelled(c.id);
      top.words.push_back(
          {fromScalars(PackedDictionary::fold(spelled)), fromScalars(spelled), frequency(dictionary, c.q)});
    }
    top.serial = dictionary.serial();
    top.k = k;
    top.made = true;
  }
  // The candidates in the order their keys first came (which breaks ties between equal
  // scores), their keys and spellings held in place (the memo's, the personal table's or
  // those spelled here).
  struct Entry {
    const std::string* key = nullptr;
    const std::string* spelling = nullptr;
    double score = 0;
    // Its place in that order.
    size_t place = 0;
  };
  thread_local std::vector<Entry> entries = withRoom<std::vector<Entry>>(64);
  entries.clear();
  auto find = [&](const std::string& key) -> Entry* {
    for (Entry& e : entries)
      if (*e.key == key) return &e;
    return nullptr;
  };
  for (const Top& t : top.words) {
    double score = t.frequency;
    if (personal) {
      if (const PersonalCounts::Word* w = personal->findWord(t.key)) score += personalWeight(w->count);
    }
    if (Entry* e = find(t.key)) {
      e->score += score;
    } else {
      entries.push_back({&t.key, &t.spelling, score, entries.size()});
    }
  }
  if (personal) {
    thread_local std::vector<const PersonalCounts::WordTable::value_type*> mostCounted =
        withRoom<std::vector<const PersonalCounts::WordTable::value_type*>>(64);
    thread_local std::u32string keyScalars = withRoom<std::u32string>();
    thread_local std::vector<std::string> spellings;
    personal->topWordsInto(k, mostCounted);
    keepStrings(spellings, mostCounted.size());
    size_t spelt = 0;
    for (const auto* entry : mostCounted) {
      const std::string& key = entry->first;
      const PersonalCounts::Word& w = entry->second;
      if (find(key)) continue;
      toScalarsInto(key, keyScalars);
      const std::optional<int64_t> id = wordAt(dictionary, keyScalars);
      std::string& spelling = spellings[spelt];
      if (id) {
        spellInto(dictionary, *id, spelling);
      } else if (w.count > 1) {
        spelling.assign(w.spelling);
      } else {
        continue;
      }
      ++spelt;
      entries.push_back({&key, &spelling,
                         personalWeight(w.count) + (id ? frequency(dictionary, dictionary.unigram(*id)) : 0),
                         entries.size()});
    }
  }
  // Highest score first, equal scores in entry order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const double x = sortKey(a.score);
    const double y = sortKey(b.score);
    return x > y || (x == y && a.place < b.place);
  });
  for (const Entry& e : entries) {
    if (static_cast<int64_t>(out.size()) >= k) break;
    addString(out).assign(*e.spelling);
  }
}

}  // namespace kavor
