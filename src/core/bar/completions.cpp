// The bar's completions of the typed word: the dictionary's, the next words' that
// complete it and the user's own words, each scored by its odds after the previous word.
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bar/bar_shared.h"
#include "core/bar/completion_table.h"
#include "core/bar/prepared_bar.h"
#include "core/bar/suggestions.h"
#include "core/bar/word_keys.h"
#include "core/support/kept_room.h"
#include "platform/text/text.h"

namespace kavor {

using namespace bar;

std::optional<std::string> Suggestions::typedWord(std::string_view before) {
  // The scan below stops within the last 33 scalars.
  const std::u32string s = lastScalars(before, kLongestTyped + 1);
  size_t start = s.size();
  while (start > 0 && PackedDictionary::isInWord(s[start - 1])) {
    // The caret follows a suffix.
    if (s[start - 1] == kMVS) return std::nullopt;
    // No typed word is longer than 32 scalars.
    if (s.size() - start == kLongestTyped) return std::nullopt;
    --start;
  }
  const std::u32string_view run = std::u32string_view(s).substr(start);
  if (std::none_of(run.begin(), run.end(), isLetter)) return std::nullopt;
  return fromScalars(run);
}

std::string_view Suggestions::head(std::string_view before, std::string_view typed) {
  // The typed word is made of well-formed scalars, so it ends `before` byte for byte and
  // what precedes it decodes as the start of `before` does.
  if (!before.ends_with(typed)) return {};
  return before.substr(0, before.size() - typed.size());
}

Suggestions::Odds::Odds(std::string_view before, const PackedDictionary& dictionary, PersonalCounts* personal)
    : Odds(previousOf(dictionary, before), dictionary, personal) {}

Suggestions::Odds::Odds(const PackedDictionary::Previous& prev, const PackedDictionary& dictionary,
                        PersonalCounts* personal)
    : dictionary(&dictionary),
      personal(personal),
      next(followersOf(prev, dictionary)),
      followers(next->entries),
      followerWeights(next->weights(dictionary)) {
  using Kind = PackedDictionary::Previous::Kind;
  double base = 0;
  // The previous word's key (PersonalCounts::string of its folded stem; empty at a
  // sentence start), made in room kept for the thread.
  thread_local std::string keyRoom = withRoom<std::string>();
  const std::string* prevKey = nullptr;
  switch (prev.kind) {
    case Kind::start:
      keyRoom.clear();
      prevKey = &keyRoom;
      break;
    case Kind::word:
      if (prev.id) base = frequency(dictionary, dictionary.unigram(*prev.id));
      keyRoom.clear();
      for (char32_t c : prev.folded)
        if (isScalarValue(c)) appendUtf8(keyRoom, c);
      prevKey = &keyRoom;
      break;
    case Kind::other:
      break;
  }
  if (!prevKey) return;

  // Sums in floating point: personal counts are large enough that integer sums of them
  // weighted by 8 could overflow.
  double g = base;
  if (prevKey->empty()) g = next->weightSum(dictionary);
  if (!personal) {
    contextCount = g;
    return;
  }
  personal->loadIfNeeded();
  if (auto it = personal->pairTable().find(*prevKey); it != personal->pairTable().end()) personalFollowers = &it->second;
  double l = 0;
  if (!prevKey->empty()) {
    if (const PersonalCounts::Word* w = personal->findWord(*prevKey)) l = static_cast<double>(w->count);
  } else if (personalFollowers) {
    // Counts are at most 2^31 and the table is bounded: every partial sum is a whole
    // number well below 2^53, so the sum does not depend on the order.
    for (const auto& [key, count] : *personalFollowers) l += static_cast<double>(count);
  }
  contextCount = g + 8.0 * l;
}

Suggestions::Odds::Word Suggestions::Odds::word(std::optional<int64_t> id, const std::string& key) const {
  const double e = id ? frequency(*dictionary, dictionary->unigram(*id)) : 0;
  double f = 0;
  if (personal) {
    if (const PersonalCounts::Word* w = personal->findWord(key)) f = personalWeight(w->count);
  }
  const double alone = e + f;
  double g = 0;
  if (id) g = followerWeights.find(*id).value_or(0);
  double h = 0;
  if (personalFollowers) {
    if (auto it = personalFollowers->find(key); it != personalFollowers->end()) h = personalWeight(it->second);
  }
  // How often the word would occur in the whole dictionary if it followed the previous
  // word as often as it does here.
  const double t = contextCount > 0 ? dictionary->total() * (g + h) / contextCount : 0;
  return {alone, (t + alone) * 0.5};
}

int64_t Suggestions::Odds::personalFollowing(const std::string& key) const {
  if (!personalFollowers) return 0;
  auto it = personalFollowers->find(key);
  return it == personalFollowers->end() ? 0 : it->second;
}

namespace {

// Appends the UTF-8 text of a folded key to `out`, as appendUtf8 would scalar by scalar.
void appendKeyText(std::string& out, std::u32string_view key) {
  size_t at = out.size();
  out.resize(at + 4 * key.size());
  for (char32_t c : key) at += writeUtf8(out.data() + at, isScalarValue(c) ? c : kReplacement);
  out.resize(at);
}

// The indices of the entries of `list` whose folded key begins with one of `keys`, in
// stored order. The last filter is kept for the calling thread: when every new key
// extends one of the last keys (a letter typed onto the word), only the last matches are
// tested again.
const std::vector<uint32_t>& matchingFollowers(const std::shared_ptr<const Suggestions::Followers>& list,
                                               const std::vector<std::u32string>& keys, WordKeys& wordKeys,
                                               const PreparedBar* prepared) {
  struct Memo {
    std::shared_ptr<const Suggestions::Followers> list;
    std::vector<std::u32string> keys;
    // Keys cut off, with their room, for the next filter's keys.
    std::vector<std::u32string> spareKeys;
    std::vector<uint32_t> matches;
    // The matches being made; swapped with `matches` when done, so both keep their room.
    std::vector<uint32_t> next;
  };
  thread_local Memo memo;
  // Most entries of a long list fail at their first scalar: that one is compared inline
  // before the rest of a key is.
  auto startsWithKey = [&keys](std::u32string_view f) {
    for (const std::u32string& key : keys) {
      if (key.empty()) return true;
      if (f.size() < key.size() || f[0] != key[0]) continue;
      if (std::u32string_view(f.data() + 1, key.size() - 1) == std::u32string_view(key).substr(1)) return true;
    }
    return false;
  };
  const bool narrower =
      memo.list == list && std::all_of(keys.begin(), keys.end(), [](const std::u32string& key) {
        return std::any_of(memo.keys.begin(), memo.keys.end(),
                           [&key](const std::u32string& last) { return key.starts_with(last); });
      });
  const auto& entries = list->entries;
  std::vector<uint32_t>& out = memo.next;
  out.clear();
  reserveKept(out, narrower ? memo.matches.size() : entries.size(), 1024);
  // The sentence start's keys made ahead are read in place: the thread's own table is not
  // filled for the thousands of words of that list.
  auto folded = [&](uint32_t i) {
    return prepared ? prepared->key(prepared->ofEntry[i]) : wordKeys.folded(entries[i].id);
  };
  if (narrower) {
    for (uint32_t i : memo.matches)
      if (startsWithKey(folded(i))) out.push_back(i);
  } else if (prepared || std::any_of(keys.begin(), keys.end(), [](const std::u32string& k) { return k.empty(); })) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (startsWithKey(folded(static_cast<uint32_t>(i)))) out.push_back(static_cast<uint32_t>(i));
  } else {
    // The first letter after a word with thousands of next words: each entry is told from
    // the first byte of its key, kept per word, and only those that may match are read.
    std::array<uint64_t, 4> wanted{};
    for (const std::u32string& key : keys) {
      const uint8_t b = WordKeys::firstByteOf(key);
      wanted[b / 64] |= uint64_t{1} << (b % 64);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint8_t b = wordKeys.firstByte(entries[i].id);
      if (b != WordKeys::kAnyFirst && (wanted[b / 64] & (uint64_t{1} << (b % 64))) == 0) continue;
      if (startsWithKey(folded(static_cast<uint32_t>(i)))) out.push_back(static_cast<uint32_t>(i));
    }
  }
  if (memo.list != list) memo.list = list;
  keepOnly(memo.keys, keys.size(), memo.spareKeys);
  while (memo.keys.size() < keys.size()) addKept(memo.keys, memo.spareKeys);
  for (size_t i = 0; i < keys.size(); ++i) memo.keys[i].assign(keys[i]);
  std::swap(memo.matches, memo.next);
  return memo.matches;
}

// What a call of `completions` works in, kept for the thread so that the strings and
// lists of a key reuse the room of the keys before.
struct CompletionWork {
  // Room for a long word in each text from the start.
  CompletionWork() {
    for (std::u32string* s : {&letters, &folded, &spelled, &kept}) giveRoom(*s);
    for (std::string* s : {&typedKey, &ngKey, &key}) giveRoom(*s);
  }
  std::u32string letters;
  std::vector<std::u32string> keys;
  std::u32string folded;
  std::string typedKey;
  std::string ngKey;
  bool hasNgKey = false;
  std::string key;
  std::vector<PackedDictionary::Scored> found;
  std::vector<int64_t> stack;
  std::vector<std::string> prefixes;
  std::vector<const PersonalCounts::WordTable::value_type*> personal;
  std::u32string spelled;
  std::u32string kept;
};

// The thread's room for completions.
CompletionWork& completionWork() {
  thread_local CompletionWork work;
  return work;
}

// The dictionary's most frequent completions of keys of one scalar each, kept for the
// thread: the first letter of every word asks for them, and their search walks the
// widest nodes of the trie. Fixed room, so that keeping one never allocates on a key.
class FirstLetterCompletions {
 public:
  // The kept completions of `keys` in `dictionary`, asked for `asked`, into `out`; false
  // when none are kept.
  bool find(const PackedDictionary& dictionary, const std::vector<std::u32string>& keys, int64_t asked,
            std::vector<PackedDictionary::Scored>& out) const {
    if (!fits(keys, asked)) return false;
    for (const Kept& kept : kept_) {
      if (kept.count == 0 || !same(kept, dictionary, keys, asked)) continue;
      out.assign(kept.found.begin(), kept.found.begin() + kept.foundCount);
      return true;
    }
    return false;
  }
  // Keeps `found`, the completions of `keys`, in place of the oldest kept.
  void keep(const PackedDictionary& dictionary, const std::vector<std::u32string>& keys, int64_t asked,
            const std::vector<PackedDictionary::Scored>& found) {
    if (!fits(keys, asked) || found.size() > kMostFound) return;
    Kept& kept = kept_[next_];
    next_ = (next_ + 1) % kept_.size();
    kept.serial = dictionary.serial();
    kept.asked = asked;
    kept.count = static_cast<uint8_t>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) kept.keys[i] = keys[i][0];
    kept.foundCount = static_cast<uint8_t>(found.size());
    std::copy(found.begin(), found.end(), kept.found.begin());
  }

 private:
  static constexpr size_t kMostKeys = 4;
  static constexpr size_t kMostFound = 8;
  struct Kept {
    uint64_t serial = 0;
    int64_t asked = 0;
    // The number of keys; 0 for a slot that keeps nothing.
    uint8_t count = 0;
    std::array<char32_t, kMostKeys> keys{};
    uint8_t foundCount = 0;
    std::array<PackedDictionary::Scored, kMostFound> found{};
  };
  static bool fits(const std::vector<std::u32string>& keys, int64_t asked) {
    return !keys.empty() && keys.size() <= kMostKeys && asked <= static_cast<int64_t>(kMostFound) &&
           std::all_of(keys.begin(), keys.end(), [](const std::u32string& key) { return key.size() == 1; });
  }
  static bool same(const Kept& kept, const PackedDictionary& dictionary, const std::vector<std::u32string>& keys,
                   int64_t asked) {
    if (kept.serial != dictionary.serial() || kept.asked != asked || kept.count != keys.size()) return false;
    for (size_t i = 0; i < keys.size(); ++i)
      if (kept.keys[i] != keys[i][0]) return false;
    return true;
  }
  // Room for every letter of the alphabet and a few ways of reading some.
  std::array<Kept, 96> kept_{};
  size_t next_ = 0;
};

// The dictionary's most frequent completions of `keys`, k + 1 of them (the extra one bounds
// what a personal word could add), into work.found: those of a first letter as kept for
// the thread, else searched.
void dictionaryCompletionsInto(const PackedDictionary& dictionary, const std::vector<std::u32string>& keys, int64_t k,
                               CompletionWork& work) {
  const int64_t asked = k < std::numeric_limits<int64_t>::max() ? k + 1 : k;
  thread_local FirstLetterCompletions firstLetters;
  if (!firstLetters.find(dictionary, keys, asked, work.found)) {
    dictionary.completeKeysInto(keys, asked, work.found, work.stack);
    firstLetters.keep(dictionary, keys, asked, work.found);
  }
}

// Works out a completion's shown spelling in place (see BasicCompletionTable).
struct ShownCompletion {
  const PackedDictionary* dictionary = nullptr;
  CompletionWork* work = nullptr;
  bool bellies = false;
  bool operator()(int64_t id, std::string& spelling) const {
    if (id >= 0) {
      dictionary->spelledInto(id, work->spelled);
      if (bellies) {
        spelling.clear();
        for (char32_t c : work->spelled) appendUtf8(spelling, c);
        return true;
      }
    } else {
      if (bellies) return true;
      toScalarsInto(spelling, work->spelled);
    }
    if (!PackedDictionary::keepingFirstInto(work->letters, work->spelled, work->kept)) return false;
    spelling.clear();
    for (char32_t c : work->kept) appendUtf8(spelling, c);
    return true;
  }
};

// The UTF-8 text of a folded key, into a string whose room is reused.
void keyText(std::u32string_view folded, std::string& out) {
  out.clear();
  for (char32_t c : folded) appendUtf8(out, c);
}

}  // namespace

void Suggestions::completionsAhead(std::string_view typed, const PackedDictionary& dictionary, int64_t k, bool ng) {
  if (k <= 0) return;
  thread_local CompletionWork& work = completionWork();
  toScalarsInto(typed, work.letters);
  PackedDictionary::prefixKeysInto(work.letters, ng, work.keys);
  // Only a first letter's are kept for the thread; longer keys are searched when asked.
  if (!std::all_of(work.keys.begin(), work.keys.end(), [](const std::u32string& key) { return key.size() == 1; }))
    return;
  dictionaryCompletionsInto(dictionary, work.keys, k, work);
  // Their keys, read into the thread's table of word keys.
  WordKeys& wordKeys = WordKeys::of(dictionary);
  for (const auto& c : work.found) wordKeys.keyText(c.id);
}

std::vector<Suggestions::Scored> Suggestions::completions(std::string_view typed, const Odds& odds, int64_t k,
                                                          bool ng, bool bellies) {
  std::vector<Scored> out;
  completionsInto(typed, odds, k, ng, bellies, [&out](const std::string& spelling, double score) {
    out.push_back({spelling, score});
  });
  return out;
}

void Suggestions::completionsInto(std::string_view typed, const Odds& odds, int64_t k, bool ng, bool bellies,
                                  const std::function<void(const std::string&, double)>& each) {
  if (k <= 0) return;
  thread_local CompletionWork& work = completionWork();
  thread_local BasicCompletionTable<ShownCompletion> table;
  const PackedDictionary& dictionary = *odds.dictionary;
  toScalarsInto(typed, work.letters);
  PackedDictionary::prefixKeysInto(work.letters, ng, work.keys);
  const std::vector<std::u32string>& keys = work.keys;
  PackedDictionary::fold(work.letters, work.folded);
  keyText(work.folded, work.typedKey);
  work.hasNgKey = false;
  if (ng) {
    if (auto read = dictionary.readNg(work.letters)) {
      PackedDictionary::fold(*read, work.folded);
      keyText(work.folded, work.ngKey);
      work.hasNgKey = true;
    }
  }

  table.clear(ShownCompletion{&dictionary, &work, bellies});
  // A candidate's score is worked out only when its key is free.
  auto take = [&](const std::string& x, int64_t id, std::string_view spelling, auto&& score) {
    if (x == work.typedKey || (work.hasNgKey && x == work.ngKey)) return;
    table.offerScored(x, id, spelling, score);
  };

  // The dictionary's most frequent completions, one more than asked for: the extra one
  // bounds what a personal word could add.
  WordKeys& wordKeys = WordKeys::of(dictionary);
  dictionaryCompletionsInto(dictionary, keys, k, work);
  for (const auto& c : work.found) {
    work.key.assign(wordKeys.keyText(c.id));
    take(work.key, c.id, {}, [&] { return odds.word(c.id, work.key).score; });
  }

  // Next words after the previous word that complete the typed letters.
  const std::shared_ptr<const PreparedBar> prepared = preparedList(odds.next, dictionary.serial());
  for (uint32_t i : matchingFollowers(odds.next, keys, wordKeys, prepared.get())) {
    const PackedDictionary::Scored& f = odds.followers[i];
    // A prepared key's text is written here, for the few words that match, rather than
    // kept for every word of the list.
    if (prepared) {
      work.key.clear();
      appendKeyText(work.key, prepared->key(prepared->ofEntry[i]));
    } else {
      work.key.assign(wordKeys.keyText(f.id));
    }
    take(work.key, f.id, {}, [&] { return odds.word(f.id, work.key).score; });
  }

  // The user's own words, each first weighed by an optimistic estimate against the
  // current k-th score, so that only those that could enter cost a dictionary walk. They
  // are read in the order of their keys, as the store keeps them.
  if (odds.personal) {
    const double l =
        static_cast<int64_t>(work.found.size()) > k ? frequency(dictionary, work.found[static_cast<size_t>(k)].q) : 0;
    const double cut = table.kthScore(k).value_or(-1);
    keepStrings(work.prefixes, keys.size());
    for (size_t i = 0; i < keys.size(); ++i) keyText(keys[i], work.prefixes[i]);
    odds.personal->wordsInKeyOrder(work.prefixes, work.personal);
    for (const auto* entry : work.personal) {
      const std::string& x = entry->first;
      const PersonalCounts::Word& w = entry->second;
      if (table.taken(x)) continue;
      double t = 0;
      if (odds.contextCount > 0) {
        const double pairs = static_cast<double>(odds.personalFollowing(x));
        t = dictionary.total() * 8.0 * pairs / odds.contextCount;
      }
      const double estimate = (personalWeight(w.count) + t + l) * 0.5;
      if (!(estimate > cut)) continue;
      if (auto id = wordKeys.wordOfKey(x)) {
        take(x, *id, {}, [&] { return odds.word(*id, x).score; });
      } else if (w.count >= 2) {
        take(x, -1, w.spelling, [&] { return odds.word(std::nullopt, x).score; });
      }
    }
  }

  table.forBest(k, each);
}

std::vector<std::string> Suggestions::completions(std::string_view before, const PackedDictionary& dictionary,
                                                  PersonalCounts* personal, int64_t k, bool ng, bool bellies) {
  const std::optional<std::string> typed = typedWord(before);
  if (!typed) return {};
  const Odds odds(head(before, *typed), dictionary, personal);
  std::vector<std::string> out;
  for (auto& c : completions(*typed, odds, k, ng, bellies)) out.push_back(std::move(c.spelling));
  return out;
}

bool Suggestions::completes(std::string_view completion, std::string_view typed, bool ng) {
  const std::u32string c = PackedDictionary::fold(toScalars(completion));
  const std::u32string letters = toScalars(typed);
  if (c == PackedDictionary::fold(letters)) return false;
  const std::vector<std::u32string> keys = PackedDictionary::prefixKeys(letters, ng);
  return std::any_of(keys.begin(), keys.end(),
                     [&c](const std::u32string& key) { return key.size() <= c.size() && c.compare(0, key.size(), key) == 0; });
}

std::optional<std::string> Suggestions::learntKey(const BarItem& item, const PackedDictionary& dictionary) {
  if (item.kind == BarItem::Kind::suffix) return std::nullopt;
  const PackedDictionary::Split parts = dictionary.split(toScalars(item.text), false);
  return fromScalars(PackedDictionary::fold(parts.stem));
}

}  // namespace kavor
