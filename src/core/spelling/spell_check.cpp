// Making the spell checker, the known-word test, checking a text and the result caches.
#include "core/spelling/spell_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/text/letters.h"
#include "platform/text/text.h"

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

// A UTF-8 continuation byte.
bool continuesUtf8(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The key of a word: its lookup key without the vowel separators it starts with.
std::u32string wordKey(std::u32string_view scalars) {
  std::u32string k = SpellCheck::key(scalars);
  const size_t first = k.find_first_not_of(letter::kMVS);
  k.erase(0, first == std::u32string::npos ? k.size() : first);
  return k;
}

// The cache key of a split word: the head, a 0 scalar, the rest.
std::u32string splitKey(const SpellCheck::Split& s) {
  std::u32string k = s.head;
  k.push_back(0);
  k.append(s.rest);
  return k;
}

// Moves the filled slots of a table with linear probing (a slot's `hash` picks where it
// goes, `stored` 0 marks an empty one) into a table of `room` slots, a power of two.
template <typename Slot>
void rehashSlots(std::vector<Slot>& slots, size_t room) {
  std::vector<Slot> old(room);
  old.swap(slots);
  const size_t mask = room - 1;
  for (const Slot& s : old) {
    if (s.stored == 0) continue;
    size_t i = s.hash & mask;
    while (slots[i].stored != 0) i = (i + 1) & mask;
    slots[i] = s;
  }
}

// The answers of one check call by the bytes of the typed words: a text repeats its
// frequent words many times, and the repeats are answered here without the shared cache
// and its lock. The words' bytes stay in the text, so that nothing is copied; two
// spellings of one key are two entries. Linear probing in a table never more than half
// full.
class WordMemo {
 public:
  WordMemo(std::string_view text, size_t slots) : text_(text), slots_(slots) {}

  // The answer stored for the bytes [from, from + length) of the text; absent when none is.
  std::optional<bool> find(size_t from, size_t length, uint32_t hash) const {
    const Slot& s = slots_[slotOf(from, length, hash)];
    if (s.stored == 0) return std::nullopt;
    return s.stored == 2;
  }
  // Asks the processor to fetch the slot where a search for `hash` starts.
  void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  void store(size_t from, size_t length, uint32_t hash, bool known) {
    // Offsets are 32-bit: a word past that is not kept (and is worked out again).
    if (from > UINT32_MAX || length > UINT32_MAX - from) return;
    size_t at = slotOf(from, length, hash);
    if (slots_[at].stored == 0) {
      if ((used_ + 1) * 2 > slots_.size()) {
        grow();
        at = slotOf(from, length, hash);
      }
      ++used_;
    }
    slots_[at] = Slot{hash, static_cast<uint32_t>(from), static_cast<uint32_t>(length), known ? 2u : 1u};
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t from = 0;
    uint32_t length = 0;
    // 0 for an empty slot, 1 for an unknown word, 2 for a known one.
    uint32_t stored = 0;
  };

  size_t slotOf(size_t from, size_t length, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    const std::string_view word = text_.substr(from, length);
    size_t i = hash & mask;
    while (true) {
      const Slot& s = slots_[i];
      if (s.stored == 0) return i;
      if (s.hash == hash && s.length == length && text_.substr(s.from, s.length) == word) return i;
      i = (i + 1) & mask;
    }
  }
  void grow() { rehashSlots(slots_, slots_.size() * 2); }

  std::string_view text_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Whether a word scalar starts at byte i of the text's bytes `p` (`n` of them), and which.
// Every word scalar (U+180A to U+180F, U+1820 to U+18AA, U+200C, U+200D, U+202F) is a
// well-formed three-byte sequence led by E1 or E2, so words are found in the bytes themselves.
inline bool wordScalarAt(const unsigned char* p, size_t n, size_t i, char32_t& c) {
  if (n - i < 3) return false;
  const unsigned char b1 = p[i + 1];
  const unsigned char b2 = p[i + 2];
  if (p[i] == 0xE1) {
    if (b1 < 0xA0 || b1 > 0xA2 || b2 < 0x80 || b2 > 0xBF) return false;
    c = 0x1000 | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
    return isWordScalar(c);
  }
  if (p[i] == 0xE2 && b1 == 0x80 && (b2 == 0x8C || b2 == 0x8D || b2 == 0xAF)) {
    c = 0x2000 | (b2 & 0x3F);
    return true;
  }
  return false;
}

// A word of a checked text read from its bytes.
struct WordRead {
  // Where the bytes after the word start.
  size_t end = 0;
  // The length of its key and its hash (the dictionary's keyHash, as KeyTable::hashOf).
  size_t keyLength = 0;
  uint64_t hash = 0;
  // How many of its scalars are letters, and whether any is a letter added for other
  // languages.
  int64_t letters = 0;
  bool extended = false;
};

// Reads the word whose first scalar `c` starts at byte `i`: its key into `k` (grown when it
// has no room: selectors, U+180A and the joiners left out, U+202F as U+180E, no separators
// at the start), made one scalar at a time. Apart from the caller's loop, so that what a
// letter costs stays in registers: a text is mostly letters.
[[gnu::noinline]] WordRead readWord(const unsigned char* p, size_t n, size_t i, char32_t c, std::vector<char32_t>& k) {
  WordRead w;
  uint64_t hash = PackedDictionary::keyHashStart;
  size_t length = 0;
  int64_t letters = 0;
  char32_t* key = k.data();
  size_t room = k.size();
  while (true) {
    if (length == room) {
      k.resize(2 * room);
      key = k.data();
      room = k.size();
    }
    if (isLetterScalar(c)) {
      // The common case: a letter goes to the key as it is.
      ++letters;
      key[length++] = c;
      hash = PackedDictionary::keyHashStep(hash, c);
    } else {
      w.extended = w.extended || isExtendedLetter(c);
      if (!SpellCheck::leftOutOfKey(c)) {
        const char32_t kc = c == 0x202F ? letter::kMVS : c;
        if (kc != letter::kMVS || length > 0) {
          key[length++] = kc;
          hash = PackedDictionary::keyHashStep(hash, kc);
        }
      }
    }
    i += 3;
    // The next scalar, a letter read straight from its bytes (E1 A0 A0 to E1 A0 BF and
    // E1 A1 80 to E1 A1 82), or any other word scalar.
    if (n - i >= 3 && p[i] == 0xE1) {
      const unsigned char b1 = p[i + 1];
      const unsigned char b2 = p[i + 2];
      if ((b1 == 0xA0 && b2 >= 0xA0 && b2 <= 0xBF) || (b1 == 0xA1 && b2 >= 0x80 && b2 <= 0x82)) {
        c = 0x1000 | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
        continue;
      }
    }
    if (i >= n || !wordScalarAt(p, n, i, c)) break;
  }
  w.end = i;
  w.keyLength = length;
  w.hash = hash;
  w.letters = letters;
  return w;
}

}  // namespace

SpellCheck::SpellCheck(std::shared_ptr<const PackedDictionary> dictionary, const std::vector<Suffix>& suffixes,
                       VerbEndings endings, std::shared_ptr<const Glosses> glosses)
    : dictionary_(std::move(dictionary)), endings_(std::move(endings)), glosses_(std::move(glosses)) {
  for (const auto& s : suffixes) particles_.insert(key(toScalars(s.text)));
  for (const auto& p : particles_) particleKeys_.store(p, KeyTable::hashOf(p), 1);
  std::vector<const std::u32string*> texts;
  for (const auto& e : endings_.endings) texts.push_back(&e.text);
  endingsByLast_ = ByLastScalar(texts);
  texts.clear();
  for (const auto& a : endings_.attached) texts.push_back(&a.text);
  attachedByLast_ = ByLastScalar(texts);
}

SpellCheck::ByLastScalar::ByLastScalar(const std::vector<const std::u32string*>& texts) {
  auto listOf = [this](char32_t last) -> uint32_t& {
    if (last >= 0x1800 && last < 0x1900) return script_[last - 0x1800];
    return others_[last];
  };
  // A list for every last scalar first, so that an empty text before it joins it too.
  for (const std::u32string* t : texts) {
    if (t->empty()) continue;
    uint32_t& at = listOf(t->back());
    if (at == 0) {
      at = static_cast<uint32_t>(lists_.size());
      lists_.emplace_back();
    }
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]->empty()) {
      for (auto& list : lists_) list.push_back(i);
    } else {
      lists_[listOf(texts[i]->back())].push_back(i);
    }
  }
}

uint64_t SpellCheck::KeyTable::hashOf(std::u32string_view k) { return PackedDictionary::keyHash(k); }

size_t SpellCheck::KeyTable::slotOf(std::u32string_view k, uint64_t hash) const {
  // Linear probing in a table that is never more than half full.
  const size_t mask = slots_.size() - 1;
  const auto h = static_cast<uint32_t>(hash);
  size_t i = h & mask;
  while (true) {
    const Slot& s = slots_[i];
    if (s.stored == 0) return i;
    if (s.hash == h && std::u32string_view(keys_).substr(s.offset, s.length) == k) return i;
    i = (i + 1) & mask;
  }
}

std::optional<uint32_t> SpellCheck::KeyTable::find(std::u32string_view k, uint64_t hash) const {
  const Slot& s = slots_[slotOf(k, hash)];
  if (s.stored == 0) return std::nullopt;
  return s.stored - 1;
}

void SpellCheck::KeyTable::store(std::u32string_view k, uint64_t hash, uint32_t value) {
  if (value == UINT32_MAX) return;
  Slot& s = slots_[slotOf(k, hash)];
  if (s.stored != 0) {
    s.stored = value + 1;
    return;
  }
  // Offsets are 32-bit: past that much key text nothing more is kept (a later find
  // misses and the value is worked out again).
  if (keys_.size() + k.size() > UINT32_MAX) return;
  s = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(k.size()),
           value + 1};
  keys_.append(k);
  if (++used_ * 2 > slots_.size()) grow();
}

void SpellCheck::KeyTable::reserve(size_t keys, size_t scalars) {
  size_t room = slots_.size();
  while ((used_ + keys) * 2 > room) room *= 2;
  if (room > slots_.size()) rehashSlots(slots_, room);
  if (keys_.size() + scalars > keys_.capacity()) keys_.reserve(keys_.size() + scalars);
}

void SpellCheck::KeyTable::grow() { rehashSlots(slots_, slots_.size() * 2); }

void SpellCheck::KeyTable::clear() {
  std::vector<Slot>(initialSlots).swap(slots_);
  std::u32string().swap(keys_);
  used_ = 0;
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
  Value value = compute();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (static_cast<int64_t>(cache.size()) >= cacheLimit) Cache<Value>().swap(cache);
    cache.insert_or_assign(key, value);
  }
  return value;
}

bool SpellCheck::readsUncached(const std::u32string& k) const {
  Walker walker(*dictionary_);
  return readsUncached(k, walker);
}

bool SpellCheck::readsUncached(std::u32string_view k, Walker& walker) const {
  // The key's first parts (between its vowel separators), from all of them down to the
  // first alone.
  size_t length = k.size();
  bool whole = true;
  while (true) {
    const std::u32string_view q = k.substr(0, length);
    if (q.empty()) return false;
    if (reads(q, walker)) return true;
    // A stem whose final NA drops before a suffix.
    if (!whole && q.back() == letter::kNA && reads(q.substr(0, q.size() - 1), walker)) return true;
    const size_t at = k.rfind(letter::kMVS, length - 1);
    if (at == std::u32string_view::npos) return false;
    length = at;
    whole = false;
  }
}

bool SpellCheck::knows(const std::u32string& k) const {
  Walker walker(*dictionary_);
  return knows(k, KeyTable::hashOf(k), walker);
}

bool SpellCheck::knows(std::u32string_view k, uint64_t hash, Walker& walker, bool consult) const {
  if (consult) {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto found = known_.find(k, hash)) return *found != 0;
  }
  const bool value = readsUncached(k, walker);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (known_.size() >= cacheLimit) known_.clear();
    known_.store(k, hash, value ? 1 : 0);
  }
  return value;
}

bool SpellCheck::learnt(std::u32string_view k, const std::unordered_set<std::string>& learntWords) {
  if (learntWords.empty()) return false;
  // The key's first parts (between its vowel separators), from the first alone to all.
  size_t from = 0;
  while (true) {
    const size_t at = k.find(letter::kMVS, from);
    const size_t length = at == std::u32string_view::npos ? k.size() : at;
    if (learntWords.count(string(PackedDictionary::fold(k.substr(0, length))))) return true;
    if (at == std::u32string_view::npos) return false;
    from = at + 1;
  }
}

bool SpellCheck::knownKey(const std::u32string& k, const std::unordered_set<std::string>& learntWords) const {
  Walker walker(*dictionary_);
  return knownKey(k, KeyTable::hashOf(k), learntWords, walker);
}

bool SpellCheck::knownKey(std::u32string_view k, uint64_t hash, const std::unordered_set<std::string>& learntWords,
                          Walker& walker, bool consult) const {
  return particleKeys_.find(k, hash).has_value() || knows(k, hash, walker, consult) || learnt(k, learntWords);
}

bool SpellCheck::isKnown(std::string_view word, const std::unordered_set<std::string>& learntWords) const {
  return knownKey(wordKey(toScalars(word)), learntWords);
}

bool SpellCheck::isKnownUncached(std::string_view word, Walker& walker) const {
  // The key made in a buffer kept for the thread, as wordKey makes it.
  thread_local std::u32string k;
  k.clear();
  auto add = [](char32_t c) {
    if (leftOutOfKey(c)) return;
    const char32_t kc = c == 0x202F ? letter::kMVS : c;
    if (kc != letter::kMVS || !k.empty()) k.push_back(kc);
  };
  // Words of the script are three-byte sequences throughout: read from the bytes. Anything
  // else (other lengths, overlong forms, surrogates, broken bytes) as toScalars reads it.
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  const size_t n = word.size();
  bool plain = true;
  for (size_t i = 0; i < n && plain; i += 3) {
    plain = n - i >= 3 && (p[i] & 0xF0) == 0xE0 && continuesUtf8(p[i + 1]) && continuesUtf8(p[i + 2]);
    if (!plain) break;
    const char32_t c = (static_cast<char32_t>(p[i] & 0x0F) << 12) | (static_cast<char32_t>(p[i + 1] & 0x3F) << 6) |
                       (p[i + 2] & 0x3F);
    plain = c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
    if (plain) add(c);
  }
  if (!plain) {
    k.clear();
    for (char32_t c : toScalars(word)) add(c);
  }
  return particleKeys_.find(k, KeyTable::hashOf(k)).has_value() || readsUncached(k, walker);
}

std::vector<std::string> SpellCheck::lookAlikesOf(std::u32string_view scalars) const {
  const Split s = split(scalars);
  if (s.head.empty() || static_cast<int64_t>(s.head.size()) > longestHead) return {};
  return cached(alike_, splitKey(s), [&] { return lookAlikeSearch(s.head, s.rest); });
}

std::vector<std::string> SpellCheck::lookAlikes(std::string_view word) const { return lookAlikesOf(toScalars(word)); }

std::optional<std::string> SpellCheck::lookAlikeFix(std::u32string_view scalars) const {
  // lookAlikesOf with the cache's entry made from the search's own list (moved, not
  // copied) and only the fix copied out of it.
  const Split s = split(scalars);
  if (s.head.empty() || static_cast<int64_t>(s.head.size()) > longestHead) return std::nullopt;
  std::u32string k = splitKey(s);
  auto fixOf = [](const std::vector<std::string>& alike) {
    return alike.size() == 1 ? std::optional<std::string>(alike.front()) : std::nullopt;
  };
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto found = alike_.find(k); found != alike_.end()) return fixOf(found->second);
  }
  std::vector<std::string> alike = lookAlikeSearch(s.head, s.rest);
  std::optional<std::string> fix = fixOf(alike);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (static_cast<int64_t>(alike_.size()) >= cacheLimit) Cache<std::vector<std::string>>().swap(alike_);
    alike_.insert_or_assign(std::move(k), std::move(alike));
  }
  return fix;
}

std::vector<SpellSuggestion> SpellCheck::suggestions(std::string_view word) const {
  const Split s = split(toScalars(word));
  if (s.head.empty() || static_cast<int64_t>(s.head.size()) > longestHead) return {};
  return cached(suggested_, splitKey(s), [&] { return suggest(s.head, s.rest); });
}

std::vector<SpellFinding> SpellCheck::check(std::string_view text, const std::unordered_set<std::string>& learntWords,
                                            const std::unordered_set<std::string>& ignored) const {
  std::vector<SpellFinding> findings;
  // One walker for the whole text: consecutive lookups resume from their shared prefix.
  Walker walker(*dictionary_);
  // The results of this call by the typed words' bytes, with room for as many words as
  // the text has words of a few letters, so that the table rarely grows.
  size_t slots = 1024;
  while (slots < text.size() / 24 && slots < (size_t{1} << 18)) slots *= 2;
  WordMemo memo(text, slots);
  bool consultShared = true;
  {
    // The same room in the shared cache for the keys this text may add, so that storing
    // them does not rehash it or move its key text again and again.
    std::lock_guard<std::mutex> guard(lock_);
    // A shared cache that holds nothing yet is not searched for this text's words: any
    // found there later was stored by this call (and is in its memo) or by another thread
    // meanwhile (and is worked out again here, to the same answer).
    consultShared = known_.size() > 0;
    // (Without it, the answers are stored at the end, with room made for just them.)
    if (consultShared) {
      const auto room = static_cast<size_t>(cacheLimit - std::min(known_.size(), cacheLimit));
      known_.reserve(std::min(slots / 2, room), std::min(text.size() / 3, 16 * room));
    }
  }
  // With a shared cache that held nothing: the answers to store in it, their keys back
  // to back.
  struct Answer {
    size_t from = 0;
    size_t length = 0;
    uint64_t hash = 0;
    bool known = false;
  };
  std::vector<Answer> toStore;
  std::u32string pendingKeys;
  if (!consultShared) {
    toStore.reserve(slots / 2);
    pendingKeys.reserve(text.size() / 3);
  }

  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();

  // The words are read some words ahead of their turn, and what their answers will read
  // first (the memo's slot, the table of word keys' slot and the spelling it names) is
  // asked of the memory then: a new word's answer waits on reads scattered over the
  // dictionary, and so the reads of the next words overlap instead of following one
  // another. The words are still answered one by one in text order, so the answers,
  // the memo and the caches are what they would be without reading ahead.
  struct Ahead {
    // The word's bytes, and where it stands in UTF-16 units.
    size_t startByte = 0;
    size_t byteLength = 0;
    int64_t start = 0;
    int64_t end = 0;
    // Its key's length and hash, and how many of its scalars are letters.
    size_t keyLength = 0;
    uint64_t hash = 0;
    int64_t letters = 0;
  };
  constexpr size_t kAhead = 16;
  constexpr size_t kSpellingAhead = kAhead / 2;
  std::array<Ahead, kAhead> ahead;
  // Each word's key, with room for the longest word so far.
  std::array<std::vector<char32_t>, kAhead> aheadKeys;
  for (auto& k : aheadKeys) k.resize(64);

  // Offsets count UTF-16 units: one for every scalar but those above U+FFFF.
  int64_t offset = 0;
  size_t i = 0;
  // Reads on to the next word to answer (of two letters or more, none of them added for
  // other languages) into `w` and its key into `k`; false at the end of the text.
  auto readNext = [&](Ahead& w, std::vector<char32_t>& k) {
    while (i < n) {
      char32_t c = 0;
      if (!wordScalarAt(p, n, i, c)) {
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
          ++i;
          ++offset;
        } else if (((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) && n - i > 2 &&
                   continuesUtf8(p[i + 1]) && continuesUtf8(p[i + 2])) {
          // Any other well-formed three-byte sequence: one scalar below U+10000.
          i += 3;
          ++offset;
        } else {
          // Anything else up to the next byte that is not a continuation byte, by toScalars.
          // No decoding step takes in a byte outside 80 to BF after its first, so a step never
          // runs across such a byte and the pieces decode as the whole text would. Its lead
          // starts no well-formed sequence of the word scalars, and what follows are lone
          // continuation bytes, so it holds no word scalar.
          size_t end = i + 1;
          while (end < n && continuesUtf8(p[end])) ++end;
          for (char32_t x : toScalars(text.substr(i, end - i))) offset += x > 0xFFFF ? 2 : 1;
          i = end;
        }
        continue;
      }

      // A word, its key and the key's hash read by readWord. Every word scalar is three
      // bytes and one UTF-16 unit, so the word is the bytes from startByte to the end of
      // the read.
      const int64_t start = offset;
      const size_t startByte = i;
      const WordRead read = readWord(p, n, i, c, k);
      i = read.end;
      const size_t byteLength = i - startByte;
      offset += static_cast<int64_t>(byteLength / 3);
      if (read.letters < 2 || read.extended) continue;
      w = Ahead{startByte, byteLength, start, offset, read.keyLength, PackedDictionary::keyHashEnd(read.hash),
                read.letters};
      return true;
    }
    return false;
  };

  size_t first = 0;
  size_t count = 0;
  bool more = true;
  while (true) {
    while (more && count < kAhead) {
      const size_t at = (first + count) % kAhead;
      if (!readNext(ahead[at], aheadKeys[at])) {
        more = false;
        break;
      }
      memo.prefetch(static_cast<uint32_t>(ahead[at].hash));
      dictionary_->prefetchWordKey(ahead[at].hash, false);
      ++count;
    }
    if (count == 0) break;
    // By now the slot of the word some places on has arrived: its spelling next.
    if (count > kSpellingAhead) dictionary_->prefetchWordKey(ahead[(first + kSpellingAhead) % kAhead].hash, true);
    const Ahead& w = ahead[first];
    const std::u32string_view keyView(aheadKeys[first].data(), w.keyLength);
    first = (first + 1) % kAhead;
    --count;

    const uint64_t hash = w.hash;
    bool known = false;
    if (auto stored = memo.find(w.startByte, w.byteLength, static_cast<uint32_t>(hash))) {
      known = *stored;
    } else if (consultShared) {
      known = knownKey(keyView, hash, learntWords, walker, true);
      memo.store(w.startByte, w.byteLength, static_cast<uint32_t>(hash), known);
    } else {
      // knownKey without the shared cache's lock on every word: the answers it would store
      // there are kept and stored in one go at the end, in the same order.
      known = particleKeys_.find(keyView, hash).has_value();
      if (!known) {
        known = readsUncached(keyView, walker);
        toStore.push_back(Answer{pendingKeys.size(), keyView.size(), hash, known});
        pendingKeys.append(keyView);
        known = known || learnt(keyView, learntWords);
      }
      memo.store(w.startByte, w.byteLength, static_cast<uint32_t>(hash), known);
    }
    if (known || (!ignored.empty() && ignored.count(string(keyView)))) continue;
    // The word's bytes are well-formed UTF-8 (word scalars only), its text as it stands.
    SpellFinding f{Utf16Range(w.start, w.end - w.start), std::string(text.substr(w.startByte, w.byteLength)),
                   std::nullopt};
    if (w.letters <= longestHead) f.fix = lookAlikeFix(toScalars(f.word));
    findings.push_back(std::move(f));
  }
  if (!toStore.empty()) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto room = static_cast<size_t>(cacheLimit - std::min(known_.size(), cacheLimit));
    if (toStore.size() <= room) known_.reserve(toStore.size(), pendingKeys.size());
    // The slots lie at random in the table: each is asked of the memory some stores ahead.
    constexpr size_t kStoreAhead = 8;
    for (size_t j = 0; j < toStore.size(); ++j) {
      if (j + kStoreAhead < toStore.size()) known_.prefetch(toStore[j + kStoreAhead].hash);
      const Answer& a = toStore[j];
      if (known_.size() >= cacheLimit) known_.clear();
      known_.store(std::u32string_view(pendingKeys).substr(a.from, a.length), a.hash, a.known ? 1 : 0);
    }
  }
  return findings;
}

SpellCheck::CacheSizes SpellCheck::cacheSizes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return CacheSizes{known_.size(), static_cast<int64_t>(suggested_.size()),
                    static_cast<int64_t>(alike_.size())};
}

}  // namespace kavor
