// Making the spell checker, the known-word test, checking a text and the result caches.
#include "core/spell_check.h"

#include <algorithm>

#include "core/letters.h"
#include "platform/text.h"

namespace kavor {

namespace {

bool isLetterScalar(char32_t c) { return c >= letter::kA && c <= letter::kLastLetter; }

// The scalars that words are made of: the script's letters (the extended ones for other
// languages included), the selectors, the vowel separator, the joiners and U+202F.
bool isWordScalar(char32_t c) {
  return (c >= 0x1820 && c <= 0x18AA) || (c >= 0x180A && c <= 0x180F) || c == 0x200C || c == 0x200D || c == 0x202F;
}

// The letters added for other languages.
bool isExtendedLetter(char32_t c) { return c >= 0x1843 && c <= 0x18AA; }

// The key of a word: its lookup key without the vowel separators it starts with.
std::u32string wordKey(std::u32string_view scalars) {
  std::u32string k = SpellCheck::key(scalars);
  const size_t first = k.find_first_not_of(letter::kMVS);
  k.erase(0, first == std::u32string::npos ? k.size() : first);
  return k;
}

// The parts of a key between its vowel separators; empty parts kept.
std::vector<std::u32string_view> parts(std::u32string_view k) {
  // The views point into the caller's key, which must outlive them. An empty key gives one empty
  // part and a trailing separator an empty last one, so the list always has a part.
  std::vector<std::u32string_view> out;
  size_t from = 0;
  while (true) {
    const size_t at = k.find(letter::kMVS, from);
    if (at == std::u32string_view::npos) {
      out.push_back(k.substr(from));
      return out;
    }
    out.push_back(k.substr(from, at - from));
    from = at + 1;
  }
}

// The cache key of a split word: the head, a 0 scalar, the rest.
std::u32string splitKey(const SpellCheck::Split& s) {
  // Without the 0, head AB with rest C and head A with rest BC would share one entry.
  std::u32string k = s.head;
  k.push_back(0);
  k.append(s.rest);
  return k;
}

}  // namespace

SpellCheck::SpellCheck(std::shared_ptr<const PackedDictionary> dictionary, const std::vector<Suffix>& suffixes,
                       VerbEndings endings, std::shared_ptr<const Glosses> glosses)
    : dictionary_(std::move(dictionary)), endings_(std::move(endings)), glosses_(std::move(glosses)) {
  for (const auto& s : suffixes) particles_.insert(key(toScalars(s.text)));
  const auto& table = endings_.endings;
  // Every last letter gets its list before any index is filed; otherwise a list made after an
  // ending with empty text would miss that ending. With the texts ab, empty, cb, d the second pass
  // gives b the indices 0, 1, 2 and d the indices 1, 3, while emptyEndings_ holds 1.
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i].text.empty()) endingsByLast_.try_emplace(table[i].text.back());
  }
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].text.empty()) {
      emptyEndings_.push_back(i);
      for (auto& [last, list] : endingsByLast_) list.push_back(i);
    } else {
      endingsByLast_[table[i].text.back()].push_back(i);
    }
  }
}

// A letter that closes no ending still gets the endings with empty text, which stand in every
// list.
const std::vector<size_t>& SpellCheck::endingsEndingWith(char32_t last) const {
  auto found = endingsByLast_.find(last);
  return found == endingsByLast_.end() ? emptyEndings_ : found->second;
}

std::shared_ptr<SpellCheck> SpellCheck::make(const KavorDataSet& data) {
  if (!data.dictionary) return nullptr;
  const auto& endings = VerbEndings::bundled();
  if (!endings) return nullptr;
  return make(data, endings, Glosses::bundled());
}

std::shared_ptr<SpellCheck> SpellCheck::make(const KavorDataSet& data, const std::optional<VerbEndings>& endings,
                                             std::shared_ptr<const Glosses> glosses) {
  if (!data.dictionary || !endings) return nullptr;
  return std::make_shared<SpellCheck>(data.dictionary, data.suffixes, *endings, std::move(glosses));
}

std::string SpellCheck::keyOf(std::string_view word) { return string(wordKey(toScalars(word))); }

template <typename Value, typename Compute>
Value SpellCheck::cached(Cache<Value>& cache, const std::u32string& key, Compute compute) const {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  // Computed outside the lock so that lookups in other threads need not wait. Two threads may
  // compute the same key at once; the later one then stores over the earlier.
  Value value = compute();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A full cache is dropped whole, its memory with it, rather than entry by entry. At a limit of
    // 3, the store that finds three entries leaves one.
    if (static_cast<int64_t>(cache.size()) >= cacheLimit) Cache<Value>().swap(cache);
    cache.insert_or_assign(key, value);
  }
  return value;
}

// Tries the whole key, then drops one part at a time from the end. Dropped parts are not examined,
// so a known stem carries whatever follows it. Parts of 4, 2 and 3 scalars give prefixes of 11, 7
// and 4, separators counted.
bool SpellCheck::readsUncached(const std::u32string& k) const {
  const auto p = parts(k);
  Walker walker(*dictionary_);
  for (size_t i = p.size(); i >= 1; --i) {
    // The first i parts with their separators.
    size_t length = 0;
    for (size_t j = 0; j < i; ++j) length += p[j].size() + (j > 0 ? 1 : 0);
    const std::u32string_view q = std::u32string_view(k).substr(0, length);
    if (q.empty()) return false;
    if (readWhole(q, walker)) return true;
    // A stem whose final NA drops before a suffix.
    if (i < p.size() && q.back() == letter::kNA && readWhole(q.substr(0, q.size() - 1), walker)) return true;
  }
  return false;
}

bool SpellCheck::knows(const std::u32string& k) const {
  return cached(known_, k, [&] { return readsUncached(k); });
}

// The set must hold folded forms in UTF-8, since only the prefix is folded here. One learnt stem
// covers the word with any parts after it.
bool SpellCheck::learnt(std::u32string_view k, const std::unordered_set<std::string>& learntWords) {
  if (learntWords.empty()) return false;
  const auto p = parts(k);
  size_t length = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    length += p[i].size() + (i > 0 ? 1 : 0);
    if (learntWords.count(string(PackedDictionary::fold(k.substr(0, length))))) return true;
  }
  return false;
}

// Learnt words are tested outside the known_ cache because their set comes with each call, while
// the cached answer depends on the key alone.
bool SpellCheck::knownKey(const std::u32string& k, const std::unordered_set<std::string>& learntWords) const {
  return particles_.count(k) != 0 || knows(k) || learnt(k, learntWords);
}

bool SpellCheck::isKnown(std::string_view word, const std::unordered_set<std::string>& learntWords) const {
  return knownKey(wordKey(toScalars(word)), learntWords);
}

std::vector<std::string> SpellCheck::lookAlikesOf(std::u32string_view scalars) const {
  const Split s = split(scalars);
  // The search changes up to three letters at once, so its work grows steeply with the head;
  // longer heads are turned away before the cache is touched.
  if (s.head.empty() || static_cast<int64_t>(s.head.size()) > longestHead) return {};
  return cached(alike_, splitKey(s), [&] { return lookAlikeSearch(s.head, s.rest); });
}

std::vector<std::string> SpellCheck::lookAlikes(std::string_view word) const { return lookAlikesOf(toScalars(word)); }

std::vector<SpellSuggestion> SpellCheck::suggestions(std::string_view word) const {
  const Split s = split(toScalars(word));
  if (s.head.empty() || static_cast<int64_t>(s.head.size()) > longestHead) return {};
  return cached(suggested_, splitKey(s), [&] { return suggest(s.head, s.rest); });
}

std::vector<SpellFinding> SpellCheck::check(std::string_view text, const std::unordered_set<std::string>& learntWords,
                                            const std::unordered_set<std::string>& ignored) const {
  std::vector<SpellFinding> findings;
  std::u32string word;
  int64_t start = 0;

  auto finish = [&](int64_t end) {
    if (word.empty()) return;
    // Selectors, joiners and separators are not counted, so a single letter with a selector is
    // still skipped.
    const int64_t letters = static_cast<int64_t>(std::count_if(word.begin(), word.end(), isLetterScalar));
    const bool skipped = letters < 2 || std::any_of(word.begin(), word.end(), isExtendedLetter);
    if (!skipped) {
      const std::u32string k = wordKey(word);
      // Ignored words are matched by the whole key, so ignoring a stem does not cover its suffixed
      // forms, as learning it does.
      if (!knownKey(k, learntWords) && !ignored.count(string(k))) {
        SpellFinding f{Utf16Range(start, end - start), string(word), std::nullopt};
        if (letters <= longestHead) {
          auto alike = lookAlikesOf(word);
          // Only a sole look-alike becomes the fix; with several, none is preferred.
          if (alike.size() == 1) f.fix = std::move(alike.front());
        }
        findings.push_back(std::move(f));
      }
    }
    word.clear();
  };

  int64_t offset = 0;
  for (char32_t c : toScalars(text)) {
    if (isWordScalar(c)) {
      if (word.empty()) start = offset;
      word.push_back(c);
    } else {
      finish(offset);
    }
    offset += c > 0xFFFF ? 2 : 1;
  }
  // A word that runs to the end of the text has no other character after it to close it.
  finish(offset);
  return findings;
}

SpellCheck::CacheSizes SpellCheck::cacheSizes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return CacheSizes{static_cast<int64_t>(known_.size()), static_cast<int64_t>(suggested_.size()),
                    static_cast<int64_t>(alike_.size())};
}

}  // namespace kavor
