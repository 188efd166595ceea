// The candidate bar's cells: next words, completions and fitting suffixes, scored on one
// scale of expected occurrences.
#include "core/bar/suggestions.h"
#include "core/suffixes/stem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include <sys/mman.h>

#include "core/dictionary/bar_preparation.h"
#include "core/bar/completion_table.h"
#include "core/support/kept_room.h"
#include "core/support/key_word_memo.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/word_boundary.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

constexpr char32_t kMVS = 0x180E;
// The room a kept next-word list and its weights and sums are given when first made, in
// entries: the lists that later take its room then seldom need more (room never written
// costs no memory).
constexpr size_t kListRoom = 8192;
// The longest typed word a completion replaces, in scalars.
constexpr size_t kLongestTyped = 32;
// What the suffix candidates are read from: the last word of the standing text, within
// its last 64 scalars (Stem::before, PackedDictionary::wordBefore).
constexpr size_t kSuffixWindow = 64;
// The end of the text before the caret that the standing text is made from: its last
// word (at most 64 scalars and a space) is rewritten, and 64 scalars of the result must
// stay for the suffix candidates.
constexpr size_t kStandingWindow = 2 * kSuffixWindow + 1;

bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }

// A score as a sort key: NaN sorts below every number, so that a comparator over the
// keys stays a strict weak order whatever the scores hold.
double sortKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

double frequency(const PackedDictionary& dictionary, uint8_t q) { return std::exp2(q / dictionary.scale()) - 1; }

// The weight of a personal count next to dictionary frequencies.
double personalWeight(int64_t count) { return 8.0 * static_cast<double>(count); }

// The text without its first character (an extended grapheme cluster). The texts are
// suffix candidates from a short list, so the answers are kept per thread.
// The text returned lasts until the next call on the thread.
const std::string& withoutFirstCharacter(std::string_view text) {
  // Looked up by the view itself: no key is made for a text met before.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  thread_local std::unordered_map<std::string, std::string, Hash, std::equal_to<>> memo;
  if (auto it = memo.find(text); it != memo.end()) return it->second;
  const std::vector<size_t> bounds = graphemeBoundaries(text);
  std::string rest = bounds.size() < 2 ? std::string() : std::string(text.substr(bounds[1]));
  // Bounded: a list of texts that keeps changing starts the memo again.
  if (memo.size() >= 4096) memo.clear();
  return memo.emplace(std::string(text), std::move(rest)).first->second;
}

// The word id at the node an already folded key walks to.
std::optional<int64_t> wordAt(const PackedDictionary& dictionary, std::u32string_view folded) {
  auto at = dictionary.walk(folded);
  if (!at) return std::nullopt;
  auto n = dictionary.node(*at);
  if (!n) return std::nullopt;
  return n->word;
}

// Whether a folded key is the word key (its UTF-8 text), compared without a copy.
bool sameKey(std::u32string_view folded, std::string_view key) {
  thread_local std::string text = withRoom<std::string>();
  text.clear();
  for (char32_t c : folded) {
    appendUtf8(text, c);
    if (!key.starts_with(text)) return false;
  }
  return text.size() == key.size();
}

// An array of n values that starts all zero. A large one is a fresh mapping of its own,
// whose pages the system zeroes only when each is first touched, so that making it costs
// nothing per value up front (the first key of a process would otherwise fill arrays of
// the dictionary's size); calloc could hand back memory freed before and clear all of it.
template <typename T>
class ZeroedArray {
 public:
  void assign(size_t n) {
    data_.reset();
    const size_t bytes = std::max<size_t>(n, 1) * sizeof(T);
    if (bytes >= kMapped) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      data_ = Memory(static_cast<T*>(p), Free{bytes});
    } else {
      data_ = Memory(static_cast<T*>(std::calloc(std::max<size_t>(n, 1), sizeof(T))), Free{0});
      if (!data_) throw std::bad_alloc();
    }
    size_ = n;
  }
  T& operator[](size_t i) { return data_.get()[i]; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kMapped = size_t{1} << 16;
  struct Free {
    // The size of a mapping; 0 for memory from calloc.
    size_t mapped = 0;
    void operator()(T* p) const {
      if (mapped > 0) {
        munmap(p, mapped);
      } else {
        std::free(p);
      }
    }
  };
  using Memory = std::unique_ptr<T, Free>;
  Memory data_{nullptr, Free{0}};
  size_t size_ = 0;
};

// One slot per word id holding an index or -1 (none), all -1 to begin with: kept as the
// value plus one in a ZeroedArray, so that making it touches no memory.
class SlotArray {
 public:
  void assign(size_t n) { stored_.assign(n); }
  int32_t operator[](size_t i) const { return stored_[i] - 1; }
  void set(size_t i, int32_t value) { stored_[i] = value + 1; }
  size_t size() const { return stored_.size(); }

 private:
  mutable ZeroedArray<int32_t> stored_;
};

// What BarPreparation made for a dictionary: the sentence start's next words, their
// weights made, and the folded keys of the words of that list (ids ascending, the keys
// one after another, `ends[i]` where key i ends). Only what the first key needs is kept:
// every page written here is a fresh page the preparation pays for before that key.
struct PreparedBar {
  uint64_t serial = 0;
  std::shared_ptr<const Suggestions::Followers> start;
  // Word ids (a list's ids are below 2^24).
  std::vector<uint32_t> ids;
  std::vector<uint32_t> ends;
  std::u32string keys;
  // For each entry of `start`, in stored order, the index of its id in `ids`.
  std::vector<uint32_t> ofEntry;

  // Key i.
  std::u32string_view key(size_t i) const {
    const uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::u32string_view(keys).substr(from, ends[i] - from);
  }
  // The index of `id` in `ids`; absent when the list does not hold it.
  std::optional<size_t> find(int64_t id) const {
    if (id < 0 || id > UINT32_MAX) return std::nullopt;
    auto it = std::lower_bound(ids.begin(), ids.end(), static_cast<uint32_t>(id));
    if (it == ids.end() || *it != id) return std::nullopt;
    return static_cast<size_t>(it - ids.begin());
  }
};

// The last few dictionaries' preparations, newest last, under their lock. Never destroyed:
// a preparing thread may still be at work while the process ends.
struct PreparedBars {
  std::mutex lock;
  std::vector<std::shared_ptr<const PreparedBar>> bars;
  // The serials of the dictionaries whose preparation a thread is making now; `made` is
  // told each time one ends.
  std::vector<uint64_t> making;
  std::condition_variable made;
  // Raised each time a preparation is kept, so that a thread's word keys made before it
  // look for it again (one load per use instead of the lock).
  std::atomic<uint64_t> kept{0};
};
PreparedBars& preparedBars() {
  static PreparedBars* const all = new PreparedBars;
  return *all;
}
constexpr size_t kPreparedKept = 4;

std::shared_ptr<const PreparedBar> preparedFor(uint64_t serial) {
  PreparedBars& all = preparedBars();
  std::lock_guard lock(all.lock);
  for (const auto& p : all.bars)
    if (p->serial == serial) return p;
  return nullptr;
}

// The preparation of the dictionary: the one made, else the one a thread is making now,
// waited for (a key never makes again what is already being made); null when none is
// made or being made, or when its making failed.
std::shared_ptr<const PreparedBar> preparedOrBeingPrepared(uint64_t serial) {
  PreparedBars& all = preparedBars();
  std::unique_lock lock(all.lock);
  for (;;) {
    for (const auto& p : all.bars)
      if (p->serial == serial) return p;
    if (std::find(all.making.begin(), all.making.end(), serial) == all.making.end()) return nullptr;
    all.made.wait(lock);
  }
}

// The preparation that `list` is the sentence start's list of, if it is one.
std::shared_ptr<const PreparedBar> preparedList(const std::shared_ptr<const Suggestions::Followers>& list,
                                                uint64_t serial) {
  std::shared_ptr<const PreparedBar> p = preparedFor(serial);
  return p && p->start == list ? p : nullptr;
}

// The folded keys of dictionary words, each made once and kept for the calling thread,
// and for each word its representative: the word at the trie node its folded key walks
// to. Words with the same representative have the same folded key, and words with
// different representatives have different keys, so that candidates can be merged by
// representative instead of by key. One instance per thread (thread_local), for the last
// dictionary it was asked about (told apart by serial), so composers on several threads
// never share it.
class WordKeys {
 public:
  static WordKeys& of(const PackedDictionary& dictionary) {
    thread_local WordKeys keys;
    if (keys.serial_ != dictionary.serial() || keys.arena_.size() > kArenaLimit || keys.textArena_.size() > kTextArenaLimit) {
      keys.reset(dictionary);
    } else if (!keys.prepared_ && keys.preparedSeen_ != preparedBars().kept.load(std::memory_order_acquire)) {
      // A preparation kept since: its keys are taken from now on.
      keys.preparedSeen_ = preparedBars().kept.load(std::memory_order_acquire);
      keys.prepared_ = preparedFor(keys.serial_);
    }
    keys.dictionary_ = &dictionary;
    return keys;
  }

  // The folded key of a word; the view lasts until the next call of `folded` or
  // `representative`.
  std::u32string_view folded(int64_t id) {
    if (!inRange(id)) {
      scratch_ = PackedDictionary::fold(dictionary_->spelled(id));
      return scratch_;
    }
    // The key's place in the arena plus one; 0 while it is not made.
    uint32_t& at = at_[static_cast<size_t>(id)];
    if (at == 0) {
      // Made ahead for the sentence start's list (BarPreparation), else spelled and folded
      // in buffers kept for the thread: a word met first costs no allocation of its own.
      std::optional<size_t> ahead;
      if (prepared_) ahead = prepared_->find(id);
      if (ahead) {
        scratch_.assign(prepared_->key(*ahead));
      } else {
        dictionary_->spelledInto(id, spelled_);
        PackedDictionary::fold(spelled_, scratch_);
      }
      at = static_cast<uint32_t>(arena_.size()) + 1;
      arena_.push_back(static_cast<char32_t>(scratch_.size()));
      arena_ += scratch_;
    }
    return std::u32string_view(arena_).substr(at, arena_[at - 1]);
  }

  // The folded key of a word as UTF-8 text (a word key); the view lasts until the next
  // call of `keyText`.
  std::string_view keyText(int64_t id) {
    if (!inRange(id)) {
      textScratch_.clear();
      for (char32_t c : folded(id)) appendUtf8(textScratch_, c);
      return textScratch_;
    }
    // The key's place in the text arena plus one; 0 while it is not made.
    uint32_t& at = textAt_[static_cast<size_t>(id)];
    if (at == 0) {
      const std::u32string_view key = folded(id);
      const size_t start = textArena_.size();
      // The length before the text, in four bytes.
      textArena_.append(4, '\0');
      for (char32_t c : key) appendUtf8(textArena_, c);
      const size_t length = textArena_.size() - start - 4;
      for (int b = 0; b < 4; ++b) textArena_[start + static_cast<size_t>(b)] = static_cast<char>((length >> (8 * b)) & 0xFF);
      at = static_cast<uint32_t>(start) + 1;
    }
    const size_t start = at - 1;
    size_t length = 0;
    for (int b = 0; b < 4; ++b) length |= static_cast<size_t>(static_cast<unsigned char>(textArena_[start + static_cast<size_t>(b)])) << (8 * b);
    return std::string_view(textArena_).substr(start + 4, length);
  }

  // The word at the node the word's folded key walks to, when that word has the same
  // key; -1 otherwise.
  int64_t representative(int64_t id) {
    if (!inRange(id)) return -1;
    // The representative plus two (-1 for none is 1); 0 while it is not known.
    int64_t& stored = representatives_[static_cast<size_t>(id)];
    if (stored == 0) {
      int64_t r = -1;
      // Only a word with this very key stands for it (a damaged trie may lead two keys
      // to one node). The word the key walks to is most often the word itself.
      const std::u32string_view key = folded(id);
      const std::optional<int64_t> w = wordAt(*dictionary_, key);
      if (!w) {
        r = -1;
      } else if (*w == id) {
        r = id;
      } else {
        key_.assign(key);
        r = folded(*w) == key_ ? *w : -1;
      }
      stored = r + 2;
    }
    return stored - 2;
  }

  // The word at the node a word key (folded, as the personal counts keep it) walks to;
  // kept per thread.
  std::optional<int64_t> wordOfKey(const std::string& key) {
    const int64_t w = wordOfKey(key, nullptr);
    if (w < 0) return std::nullopt;
    return w;
  }

  // The same, -1 for none; when `representative` is given, it is set to the word that
  // represents the key (the word the key walks to, when that word's own key is this key),
  // else -1.
  int64_t wordOfKey(const std::string& key, int64_t* representative) {
    KeyWord* found = keyWords_.find(key);
    if (!found) {
      // Bounded: the keys of a long session start the memo again (in the same room).
      if (keyWords_.size() >= kKeyWordsLimit) keyWords_.clear();
      toScalarsInto(key, keyScalars_);
      found = &keyWords_.add(key, KeyWord{wordAt(*dictionary_, keyScalars_).value_or(-1), -1});
    }
    KeyWord& w = *found;
    if (representative) {
      if (w.represents < 0) w.represents = w.word >= 0 && inRange(w.word) && sameKey(folded(w.word), key) ? 1 : 0;
      *representative = w.represents > 0 ? w.word : -1;
    }
    return w.word;
  }

  // One slot per word id, all -1 between calls: whoever sets slots sets them back.
  SlotArray& slots() { return slots_; }
  // The same for the personal keys of one call: the index of the key a word represents.
  SlotArray& personalSlots() { return personalSlots_; }

  // The weights of a next-word list by id: each id's frequencies summed in stored order,
  // the ids in ascending order. Made in per-id scratch space (all zero between calls),
  // the ids sorted by a bitmap over all ids when the list is long.
  // Written into `out` (emptied first), whose room is reused.
  void weightsInto(const std::vector<PackedDictionary::Scored>& entries, std::vector<std::pair<int64_t, double>>& out) {
    out.clear();
    std::vector<int64_t>& ids = ids_;
    ids.clear();
    reserveKept(ids, entries.size());
    bool inside = true;
    for (const auto& f : entries) inside = inside && inRange(f.id);
    if (!inside) {
      // Not from this dictionary's lists (whose ids are all in range): summed in a map.
      std::map<int64_t, double> byId;
      for (const auto& f : entries) byId[f.id] += frequencyOf(f.q);
      out.assign(byId.begin(), byId.end());
      return;
    }
    for (const auto& f : entries) {
      const size_t id = static_cast<size_t>(f.id);
      uint64_t& word = seen_[id / 64];
      const uint64_t bit = uint64_t{1} << (id % 64);
      if ((word & bit) == 0) {
        word |= bit;
        ids.push_back(f.id);
      }
      weights_[id] += frequencyOf(f.q);
    }
    if (ids.size() * 16 < seen_.size()) {
      std::sort(ids.begin(), ids.end());
    } else {
      ids.clear();
      for (size_t w = 0; w < seen_.size(); ++w) {
        for (uint64_t bits = seen_[w]; bits != 0; bits &= bits - 1)
          ids.push_back(static_cast<int64_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
      }
    }
    reserveKept(out, ids.size(), kListRoom);
    for (int64_t id : ids) {
      const size_t i = static_cast<size_t>(id);
      out.emplace_back(id, weights_[i]);
      weights_[i] = 0;
      seen_[i / 64] = 0;
    }
  }

  // Whether the list is stored by count, highest first, with no id twice (false too for
  // an id out of range), told by the per-id bits, which are all clear again when it
  // returns.
  bool distinctByCount(const std::vector<PackedDictionary::Scored>& entries) {
    uint64_t* const seen = &seen_[0];
    const uint64_t words = at_.size();
    const PackedDictionary::Scored* const e = entries.data();
    const size_t m = entries.size();
    uint64_t twice = 0;
    unsigned rises = 0;
    unsigned before = 255;
    size_t i = 0;
    for (; i < m; ++i) {
      const auto u = static_cast<uint64_t>(e[i].id);
      if (u >= words) break;
      const unsigned q = e[i].q;
      rises |= static_cast<unsigned>(q > before);
      before = q;
      const uint64_t bit = uint64_t{1} << (u % 64);
      const uint64_t w = seen[u / 64];
      twice |= w & bit;
      seen[u / 64] = w | bit;
    }
    for (size_t j = 0; j < i; ++j) seen[static_cast<uint64_t>(e[j].id) / 64] = 0;
    return i == m && twice == 0 && rises == 0;
  }

  // Followers::distinctByCount of the next-word list after word `id` (which `list` is),
  // kept per word: a word met again as the previous word does not read its list for it.
  bool listDistinctByCount(int64_t id, const Suggestions::Followers& list, const PackedDictionary& dictionary) {
    if (!inRange(id)) return list.distinctByCount(dictionary);
    const auto i = static_cast<size_t>(id);
    if (listKinds_[i] == 0) {
      // Asked first, then stored: the list's answer is made through this thread's keys.
      const bool yes = list.distinctByCount(dictionary);
      listKinds_[i] = yes ? 1 : 2;
    }
    return listKinds_[i] == 1;
  }

  // The frequency a count byte stands for.
  double frequencyOf(uint8_t q) const { return frequencies_[q]; }
  // All 256 of them, by count byte.
  const double* frequencies() const { return frequencies_; }

 private:
  // The scalars of folded keys kept before the memo starts again (16 MB).
  static constexpr size_t kArenaLimit = size_t{1} << 22;
  static constexpr size_t kKeyWordsLimit = size_t{1} << 16;
  // The bytes of key texts kept before the memo starts again (16 MB).
  static constexpr size_t kTextArenaLimit = size_t{1} << 24;

  bool inRange(int64_t id) const { return id >= 0 && static_cast<size_t>(id) < at_.size(); }

  struct KeyWord {
    int64_t word = -1;
    // Whether `word` represents the key: 1 yes, 0 no, -1 not known yet.
    int represents = -1;
  };

  void reset(const PackedDictionary& dictionary) {
    serial_ = dictionary.serial();
    const size_t n = static_cast<size_t>(std::max<int64_t>(dictionary.wordCount(), 0));
    at_.assign(n);
    textAt_.assign(n);
    representatives_.assign(n);
    listKinds_.assign(n);
    slots_.assign(n);
    personalSlots_.assign(n);
    weights_.assign(n);
    seen_.assign((n + 63) / 64);
    arena_.clear();
    textArena_.clear();
    keyWords_.clear();
    // The arenas grow by doubling as keys are added (a few times a session, until their
    // limit, after which they start again in the same room): reserving their whole size
    // at once cost the first key about 0.8 ms of processor time on this machine.
    for (int j = 0; j < 256; ++j) frequencies_[j] = kavor::frequency(dictionary, static_cast<uint8_t>(j));
    // The keys made ahead for the sentence start's list, as `folded` would make them,
    // taken from there as each is first asked for.
    preparedSeen_ = preparedBars().kept.load(std::memory_order_acquire);
    prepared_ = preparedFor(serial_);
  }

  uint64_t serial_ = 0;
  const PackedDictionary* dictionary_ = nullptr;
  std::shared_ptr<const PreparedBar> prepared_;
  // The count of kept preparations when `prepared_` was last looked for.
  uint64_t preparedSeen_ = 0;
  // Per word id: one past the offset in `arena_` of its key's length, which the key follows
  // (0 while the key is not made).
  ZeroedArray<uint32_t> at_;
  // The same for the key texts in `textArena_`, each after its length (four bytes).
  ZeroedArray<uint32_t> textAt_;
  std::string textArena_;
  std::string textScratch_;
  ZeroedArray<int64_t> representatives_;
  // Per word id, whether its next-word list is stored by count with distinct ids: 1 yes,
  // 2 no, 0 not known yet.
  ZeroedArray<uint8_t> listKinds_;
  SlotArray slots_;
  SlotArray personalSlots_;
  ZeroedArray<double> weights_;
  ZeroedArray<uint64_t> seen_;
  std::u32string arena_;
  std::u32string scratch_;
  std::u32string spelled_;
  std::u32string key_;
  // The ids of the list `weightsInto` sums, kept between calls.
  std::vector<int64_t> ids_;
  std::u32string keyScalars_;
  KeyWordMemo<KeyWord> keyWords_;
  double frequencies_[256] = {};
};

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
  } else {
    for (size_t i = 0; i < entries.size(); ++i)
      if (startsWithKey(folded(static_cast<uint32_t>(i)))) out.push_back(static_cast<uint32_t>(i));
  }
  if (memo.list != list) memo.list = list;
  keepOnly(memo.keys, keys.size(), memo.spareKeys);
  while (memo.keys.size() < keys.size()) addKept(memo.keys, memo.spareKeys);
  for (size_t i = 0; i < keys.size(); ++i) memo.keys[i].assign(keys[i]);
  std::swap(memo.matches, memo.next);
  return memo.matches;
}

// The next words after what `previous` names: empty after anything but a sentence start
// or a dictionary word.
std::shared_ptr<const Suggestions::Followers> followersOf(const PackedDictionary::Previous& previous,
                                                          const PackedDictionary& dictionary) {
  using Kind = PackedDictionary::Previous::Kind;
  if (previous.kind == Kind::start) return Suggestions::followersAfter(dictionary, PackedDictionary::sentenceStartKey);
  if (previous.kind == Kind::word && previous.id) return Suggestions::followersAfter(dictionary, *previous.id);
  static const std::shared_ptr<const Suggestions::Followers> none = std::make_shared<Suggestions::Followers>();
  return none;
}

}  // namespace

std::shared_ptr<const Suggestions::Followers> Suggestions::followersAfter(const PackedDictionary& dictionary,
                                                                          int64_t key) {
  struct Memo {
    uint64_t serial = 0;
    int64_t key = 0;
    std::shared_ptr<const Followers> list;
  };
  // The sentence start's list is kept apart from the last words': it comes back at
  // every sentence. The lists after the last few previous words are kept, most recent
  // first, so that frequent words find theirs (and what was merged from it) again.
  thread_local Memo start;
  thread_local std::vector<Memo> recent;
  constexpr size_t kRecent = 8;
  auto made = [] {
    auto list = std::make_shared<Followers>();
    list->entries.reserve(kListRoom);
    return list;
  };
  if (key == PackedDictionary::sentenceStartKey) {
    if (start.list && start.serial == dictionary.serial() && start.key == key) return start.list;
    if (const auto prepared = preparedOrBeingPrepared(dictionary.serial())) {
      start = {dictionary.serial(), key, prepared->start};
      return prepared->start;
    }
    // Neither made nor begun (no preparing thread, or one not yet at work): made here as
    // the preparing thread makes it, which is far cheaper than the list's weights in the
    // per-id space, and a preparing thread that comes later finds it made.
    try {
      BarPreparation::make(dictionary);
    } catch (const std::exception&) {
    }
    if (const auto prepared = preparedFor(dictionary.serial())) {
      start = {dictionary.serial(), key, prepared->start};
      return prepared->start;
    }
    auto list = std::make_shared<Followers>();
    list->entries = dictionary.nextWordsAfter(key);
    start = {dictionary.serial(), key, list};
    return list;
  }
  for (size_t i = 0; i < recent.size(); ++i) {
    if (recent[i].list && recent[i].serial == dictionary.serial() && recent[i].key == key) {
      std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(i),
                  recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return recent.front().list;
    }
  }
  if (recent.size() == kRecent) {
    // The oldest list makes way. When nothing else holds it, the new list is made in its
    // room (its entries, weights, sums and merge keep their tables).
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    Memo& memo = recent.front();
    if (memo.list && memo.list.use_count() == 1) {
      // Made as a Followers (never a const one) below; no one else can reach it.
      auto& list = const_cast<Followers&>(*memo.list);
      list.clearForReuse();
      dictionary.nextWordsAfterInto(key, list.entries);
    } else {
      auto list = made();
      dictionary.nextWordsAfterInto(key, list->entries);
      memo.list = std::move(list);
    }
    memo.serial = dictionary.serial();
    memo.key = key;
    return memo.list;
  }
  auto list = made();
  dictionary.nextWordsAfterInto(key, list->entries);
  recent.reserve(kRecent);
  recent.insert(recent.begin(), Memo{dictionary.serial(), key, list});
  return list;
}

namespace {

// Appends the UTF-8 text of a folded key to `out`, as appendUtf8 would scalar by scalar.
void appendKeyText(std::string& out, std::u32string_view key) {
  size_t at = out.size();
  out.resize(at + 4 * key.size());
  for (char32_t c : key) {
    if (!isScalarValue(c)) c = kReplacement;
    if (c < 0x80) {
      out[at++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[at++] = static_cast<char>(0xC0 | (c >> 6));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[at++] = static_cast<char>(0xE0 | (c >> 12));
      out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[at++] = static_cast<char>(0xF0 | (c >> 18));
      out[at++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(at);
}

}  // namespace

void BarPreparation::make(const PackedDictionary& dictionary) {
  PreparedBars& all = preparedBars();
  const uint64_t serial = dictionary.serial();
  {
    std::unique_lock lock(all.lock);
    // Made already, or being made by another thread: that one is waited for.
    for (;;) {
      if (std::any_of(all.bars.begin(), all.bars.end(), [serial](const auto& p) { return p->serial == serial; }))
        return;
      if (std::find(all.making.begin(), all.making.end(), serial) == all.making.end()) break;
      all.made.wait(lock);
    }
    all.making.push_back(serial);
  }
  // Whatever happens below, the dictionary is no longer being made when this ends.
  struct Done {
    PreparedBars& all;
    uint64_t serial;
    ~Done() {
      {
        std::lock_guard lock(all.lock);
        all.making.erase(std::find(all.making.begin(), all.making.end(), serial));
      }
      all.made.notify_all();
    }
  } done{all, serial};

  auto prepared = std::make_shared<PreparedBar>();
  prepared->serial = serial;
  auto list = std::make_shared<Suggestions::Followers>();
  list->entries = dictionary.nextWordsAfter(PackedDictionary::sentenceStartKey);
  // Without the thread's word keys: their tables of the dictionary's size would be mapped
  // here and unmapped when the thread ends, each time taking the process's lock on its
  // memory map from a key being answered meanwhile.
  list->makeWeightsBySorting(dictionary);
  list->weightSum(dictionary);
  prepared->start = list;
  // Room for keys of 32 scalars on average, so that the string seldom moves while it
  // grows: a move copies what is written into fresh pages, and room never written costs no
  // memory.
  const size_t n = list->weights(dictionary).size();
  prepared->keys.reserve(32 * n);
  prepared->ids.reserve(n);
  prepared->ends.reserve(n);
  // Each word spelled and folded in buffers kept across the words: the same keys as
  // PackedDictionary::fold gives, without an allocation per word.
  std::u32string spelled;
  std::u32string key;
  for (const auto& [id, weight] : list->weights(dictionary).byId()) {
    dictionary.spelledInto(id, spelled);
    PackedDictionary::fold(spelled, key);
    prepared->keys += key;
    prepared->ids.push_back(static_cast<uint32_t>(id));
    prepared->ends.push_back(static_cast<uint32_t>(prepared->keys.size()));
  }
  prepared->ofEntry.reserve(list->entries.size());
  for (const auto& entry : list->entries) prepared->ofEntry.push_back(static_cast<uint32_t>(*prepared->find(entry.id)));
  std::lock_guard lock(all.lock);
  if (all.bars.size() == kPreparedKept) all.bars.erase(all.bars.begin());
  all.bars.push_back(std::move(prepared));
  all.kept.fetch_add(1, std::memory_order_release);
}

void Suggestions::Followers::makeWeightsBySorting(const PackedDictionary& dictionary) const {
  if (weightsMade_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(makeLock_);
  if (weightsMade_.load(std::memory_order_relaxed)) return;
  double frequencies[256];
  for (int j = 0; j < 256; ++j) frequencies[j] = frequency(dictionary, static_cast<uint8_t>(j));
  std::vector<std::pair<int64_t, double>>& out = weights_.byId_;
  out.clear();
  const bool inside = std::all_of(entries.begin(), entries.end(),
                                  [](const PackedDictionary::Scored& f) { return f.id >= 0 && f.id <= UINT32_MAX; });
  if (inside) {
    // Each entry as its id over its place: ordered by id, then by place, each id's run
    // summed in stored order, as the per-id space sums it.
    std::vector<uint64_t> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order.push_back((static_cast<uint64_t>(entries[i].id) << 32) | i);
    std::sort(order.begin(), order.end());
    out.reserve(std::max(order.size(), kListRoom));
    for (size_t i = 0; i < order.size();) {
      const uint64_t id = order[i] >> 32;
      double sum = 0;
      for (; i < order.size() && order[i] >> 32 == id; ++i) sum += frequencies[entries[order[i] & 0xFFFFFFFFu].q];
      out.emplace_back(static_cast<int64_t>(id), sum);
    }
  } else {
    std::map<int64_t, double> byId;
    for (const auto& f : entries) byId[f.id] += frequencies[f.q];
    out.assign(byId.begin(), byId.end());
  }
  weightSum_ = 0;
  for (const auto& [id, weight] : weights_.byId()) weightSum_ += weight;
  weightsMade_.store(true, std::memory_order_release);
}

void Suggestions::Followers::makeWeights(const PackedDictionary& dictionary) const {
  if (weightsMade_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(makeLock_);
  if (weightsMade_.load(std::memory_order_relaxed)) return;
  WordKeys::of(dictionary).weightsInto(entries, weights_.byId_);
  weightSum_ = 0;
  for (const auto& [id, weight] : weights_.byId()) weightSum_ += weight;
  weightsMade_.store(true, std::memory_order_release);
}

const std::vector<double>& Suggestions::Followers::lastSums(const PackedDictionary& dictionary) const {
  if (lastSumsMade_.load(std::memory_order_acquire)) return lastSums_;
  std::lock_guard lock(makeLock_);
  if (lastSumsMade_.load(std::memory_order_relaxed)) return lastSums_;
  const PackedDictionary::Scored* list = entries.data();
  const size_t m = entries.size();
  const double* frequencies = WordKeys::of(dictionary).frequencies();
  reserveKept(lastSums_, m + 1, kListRoom);
  lastSums_.resize(m + 1);
  double* written = lastSums_.data();
  double sum = 0;
  *written++ = sum;
  // From the last entry back, each count byte at least the one after it; a list in any
  // other order has no sums.
  uint8_t after = 0;
  for (size_t i = m; i-- > 0;) {
    const uint8_t q = list[i].q;
    if (q < after) {
      lastSums_.clear();
      break;
    }
    after = q;
    sum += frequencies[q];
    *written++ = sum;
  }
  lastSumsMade_.store(true, std::memory_order_release);
  return lastSums_;
}

bool Suggestions::Followers::distinctByCount(const PackedDictionary& dictionary) const {
  if (const int known = distinctByCount_.load(std::memory_order_acquire)) return known == 1;
  std::lock_guard lock(makeLock_);
  if (const int known = distinctByCount_.load(std::memory_order_relaxed)) return known == 1;
  const bool yes = WordKeys::of(dictionary).distinctByCount(entries);
  distinctByCount_.store(yes ? 1 : 2, std::memory_order_release);
  return yes;
}

void Suggestions::Followers::clearForReuse() {
  entries.clear();
  distinctByCount_.store(0, std::memory_order_relaxed);
  lastSums_.clear();
  weights_.byId_.clear();
  weightSum_ = 0;
  lastSumsMade_.store(false, std::memory_order_relaxed);
  weightsMade_.store(false, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mergedLock_);
  if (merged_ && merged_.use_count() == 1) spareMerged_ = std::move(merged_);
  merged_.reset();
}

std::shared_ptr<const Suggestions::Followers::Merged> Suggestions::Followers::merged() const {
  std::lock_guard<std::mutex> lock(mergedLock_);
  return merged_;
}

void Suggestions::Followers::keepMerged(Merged merged) const {
  // Made as a Merged (not a const one), so that keepMergedFrom may later write over it.
  std::shared_ptr<const Merged> kept = std::make_shared<Merged>(std::move(merged));
  std::lock_guard<std::mutex> lock(mergedLock_);
  if (!merged_ || kept->read > merged_->read) merged_ = std::move(kept);
}

void Suggestions::Followers::keepMergedFrom(const Merged& merged) const {
  std::lock_guard<std::mutex> lock(mergedLock_);
  if (merged_ && merged.read <= merged_->read) return;
  // The kept merge (or the spare one) is written over only when no caller holds it:
  // holders of a kept merge see it as it stands.
  std::shared_ptr<const Merged>& room = merged_ ? merged_ : spareMerged_;
  if (room && room.use_count() == 1) {
    // Made as a Merged (never a const one): written in place, under the lock, while no
    // one else can reach it.
    auto& writable = const_cast<Merged&>(*room);
    writable.read = merged.read;
    reserveKept(writable.candidates, merged.candidates.size(), kListRoom);
    writable.candidates.assign(merged.candidates.begin(), merged.candidates.end());
    if (&room != &merged_) merged_ = std::move(room);
    return;
  }
  // A new kept merge gets the room of a long one, so that writing over it later does not
  // grow it.
  auto made = std::make_shared<Merged>();
  made->read = merged.read;
  reserveKept(made->candidates, merged.candidates.size(), kListRoom);
  made->candidates.assign(merged.candidates.begin(), merged.candidates.end());
  merged_ = std::move(made);
}

const Suggestions::Followers::Weights& Suggestions::Followers::weights(const PackedDictionary& dictionary) const {
  makeWeights(dictionary);
  return weights_;
}

double Suggestions::Followers::weightSum(const PackedDictionary& dictionary) const {
  makeWeights(dictionary);
  return weightSum_;
}

std::optional<double> Suggestions::Followers::Weights::find(int64_t id) const {
  auto it = std::lower_bound(byId_.begin(), byId_.end(), id,
                             [](const std::pair<int64_t, double>& entry, int64_t x) { return entry.first < x; });
  if (it == byId_.end() || it->first != id) return std::nullopt;
  return it->second;
}

double Suggestions::Followers::Weights::at(int64_t id) const {
  if (auto w = find(id)) return *w;
  throw std::out_of_range("no next word with that id");
}

// ---- The bar ----

bool Suggestions::startsWord(std::string_view before) {
  // After a letter of the script (U+1820 to U+1842, E1 A0 A0 to E1 A1 82) the caret is
  // inside a word: the letter's character is the letter alone or the letter after prepended
  // marks, neither white space nor an opening mark, which the break iterator confirms.
  if (const size_t n = before.size(); n >= 3 && static_cast<unsigned char>(before[n - 3]) == 0xE1) {
    const auto b2 = static_cast<unsigned char>(before[n - 2]);
    const auto b1 = static_cast<unsigned char>(before[n - 1]);
    if ((b2 == 0xA0 && b1 >= 0xA0 && b1 <= 0xBF) || (b2 == 0xA1 && b1 >= 0x80 && b1 <= 0x82)) return false;
  }
  // A space is a character of its own after anything that does not join the next
  // character to itself; ASCII and the scalars of a word never do. The break iterator
  // decides every other case.
  if (!before.empty() && before.back() == ' ') {
    const std::string_view rest = before.substr(0, before.size() - 1);
    if (rest.empty() || static_cast<unsigned char>(rest.back()) < 0x80) return true;
    const std::u32string last = toScalars(scalarTail(rest, 1));
    if (!last.empty() && PackedDictionary::isInWord(last.back())) return true;
  }
  return WordBoundary::startsWord(before);
}

namespace {

// Writes the cells of a bar into a list kept by the caller: each cell reuses the room of
// the one that stood in its place, and the cells left over go to a spare list kept for
// the thread.
class BarWriter {
 public:
  explicit BarWriter(std::vector<BarItem>& items) : items_(items) {}
  BarWriter(const BarWriter&) = delete;
  BarWriter& operator=(const BarWriter&) = delete;
  ~BarWriter() { keepOnly(items_, used_, spare()); }

  void add(BarItem::Kind kind, std::string_view text) {
    BarItem* item = used_ < items_.size() ? &items_[used_] : nullptr;
    if (!item) {
      // A cell the list has not held before: room for a long word from the start.
      item = &addKept(items_, spare());
      if (item->text.capacity() < keptStringRoom) item->text.reserve(keptStringRoom);
    }
    ++used_;
    item->kind = kind;
    item->text.assign(text);
  }
  // Whether one of the cells written so far is this one.
  bool has(BarItem::Kind kind, std::string_view text, size_t among) const {
    for (size_t i = 0; i < among && i < used_; ++i)
      if (items_[i].kind == kind && items_[i].text == text) return true;
    return false;
  }
  size_t size() const { return used_; }

 private:
  static std::vector<BarItem>& spare() {
    thread_local std::vector<BarItem> kept;
    return kept;
  }
  std::vector<BarItem>& items_;
  size_t used_ = 0;
};

// What `dictionary.previous(text)` gives, kept for the thread: the letters of a word and
// the space after it all ask about the text before that word. The previous word is read
// from the last 256 scalars of the text and whether more text comes before them, so the
// answer is kept by the end of the text that holds them and that fact.
const PackedDictionary::Previous& previousOf(const PackedDictionary& dictionary, std::string_view text) {
  struct Memo {
    bool made = false;
    uint64_t serial = 0;
    std::string end = withRoom<std::string>(2048);
    bool longer = false;
    PackedDictionary::Previous previous = previousWithRoom<PackedDictionary::Previous>();
  };
  thread_local Memo memo;
  // The kept end is the text's own end when the text ends in it (with more text before it
  // when it had more): its scalars are decoded from the same bytes.
  const bool same = memo.made && memo.serial == dictionary.serial() &&
                    (memo.longer ? text.size() > memo.end.size() && text.ends_with(memo.end) : text == memo.end);
  if (!same) {
    const std::string_view end = scalarTail(text, 257);
    const bool longer = end.size() < text.size();
    memo.made = false;
    dictionary.previousInto(text, memo.previous);
    memo.serial = dictionary.serial();
    memo.end.assign(end);
    memo.longer = longer;
    memo.made = true;
  }
  return memo.previous;
}

// Fills `list` with `n` strings, each reusing the room of the one before.
void keepStrings(std::vector<std::string>& list, size_t n) {
  thread_local std::vector<std::string> spare = withRoom<std::vector<std::string>>(256);
  keepOnly(list, n, spare);
  while (list.size() < n) addKept(list, spare);
}

// The partial word that `Suggestions::typedWord` gives, as the end of `before` it is (the
// run is made of well-formed scalars, each spelled by its own bytes).
std::optional<std::string_view> typedWordOf(std::string_view before) {
  thread_local std::u32string s = withRoom<std::u32string>();
  toScalarsInto(scalarTail(before, kLongestTyped + 1), s);
  const size_t from = s.size() > kLongestTyped + 1 ? s.size() - (kLongestTyped + 1) : 0;
  size_t start = s.size();
  while (start > from && PackedDictionary::isInWord(s[start - 1])) {
    // The caret follows a suffix.
    if (s[start - 1] == kMVS) return std::nullopt;
    // No typed word is longer than 32 scalars.
    if (s.size() - start == kLongestTyped) return std::nullopt;
    --start;
  }
  const std::u32string_view run = std::u32string_view(s).substr(start);
  if (std::none_of(run.begin(), run.end(), isLetter)) return std::nullopt;
  size_t bytes = 0;
  for (char32_t c : run) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return before.substr(before.size() - bytes);
}

}  // namespace

std::vector<BarItem> Suggestions::bar(std::string_view before, std::string_view after,
                                      const PackedDictionary* dictionary, PersonalCounts* personal, bool ng,
                                      bool bellies, const std::vector<Suffix>& suffixes) {
  std::vector<BarItem> items;
  barInto(before, after, dictionary, personal, ng, bellies, suffixes, items);
  return items;
}

void Suggestions::barInto(std::string_view before, std::string_view after, const PackedDictionary* dictionary,
                          PersonalCounts* personal, bool ng, bool bellies, const std::vector<Suffix>& suffixes,
                          std::vector<BarItem>& items) {
  BarWriter out(items);
  thread_local std::vector<std::string> ranked = withRoom<std::vector<std::string>>(256);
  if (!dictionary) {
    rankedSuffixesInto(before, nullptr, personal, suffixes, ranked);
    for (const auto& s : ranked) out.add(BarItem::Kind::suffix, s);
    return;
  }

  // The end of the standing text that the suffix candidates and the stem are read from.
  thread_local std::string standing = withRoom<std::string>(1024);
  dictionary->standingInto(scalarTail(before, kStandingWindow), true, false, ng, standing);
  rankedSuffixesInto(standing, dictionary, personal, suffixes, ranked);

  if (startsWord(before)) {
    thread_local std::vector<std::string> words = withRoom<std::vector<std::string>>(256);
    nextWordsInto(before, *dictionary, personal, nextWordCount, words);
    for (const auto& w : words) out.add(BarItem::Kind::word, w);
    for (const auto& s : ranked) out.add(BarItem::Kind::suffix, s);
    return;
  }

  const std::optional<std::string_view> typed = typedWordOf(before);
  auto suffixesOnly = [&] {
    for (const auto& s : ranked) out.add(BarItem::Kind::suffix, s);
  };
  if (!typed) return suffixesOnly();
  if (!after.empty()) {
    // A scalar takes at most 4 bytes.
    thread_local std::u32string first = withRoom<std::u32string>();
    toScalarsInto(after.substr(0, 4), first);
    // The caret stands inside a word: only suffixes fit there.
    if (!first.empty() && PackedDictionary::isInWord(first.front())) return suffixesOnly();
  }

  const Odds odds(head(before, *typed), *dictionary, personal);
  // The completions, then the suffixes, each with its score; `index` into the completions
  // or into `ranked`.
  struct Cell {
    bool suffix = false;
    size_t index = 0;
    double score = 0;
  };
  thread_local std::vector<Cell> cells = withRoom<std::vector<Cell>>(256);
  thread_local std::vector<std::string> completed = withRoom<std::vector<std::string>>(256);
  cells.clear();
  size_t completions = 0;
  completionsInto(*typed, odds, cellCount, ng, bellies, [&](const std::string& spelling, double score) {
    keepStrings(completed, completions + 1);
    completed[completions].assign(spelling);
    cells.push_back({false, completions, score});
    ++completions;
  });

  // The stem the suffixes would follow, and its odds in this context.
  const std::string_view stem = typedWordOf(standing).value_or(*typed);
  thread_local std::u32string scalars = withRoom<std::u32string>();
  thread_local std::u32string folded = withRoom<std::u32string>();
  thread_local std::string key = withRoom<std::string>();
  toScalarsInto(stem, scalars);
  PackedDictionary::fold(scalars, folded);
  // PersonalCounts::string: the folded key's scalar values as UTF-8.
  key.clear();
  for (char32_t c : folded)
    if (isScalarValue(c)) appendUtf8(key, c);
  const std::optional<int64_t> wordId = wordAt(*dictionary, folded);
  const Odds::Word word = odds.word(wordId, key);
  thread_local auto stemSuffixes = withRoom<std::vector<std::pair<std::string_view, double>>>(256);
  stemSuffixes.clear();
  if (wordId) dictionary->firstSuffixesInto(*wordId, stemSuffixes);
  thread_local PersonalCounts::SuffixContext context{PersonalCounts::SuffixContext::Kind::stem,
                                                     withRoom<std::string>()};
  if (personal) {
    context.kind = PersonalCounts::SuffixContext::Kind::stem;
    context.text.assign(key);
  }

  for (size_t j = 0; j < ranked.size(); ++j) {
    const std::string& name = withoutFirstCharacter(ranked[j]);
    double c = 0;
    for (const auto& [text, frequency] : stemSuffixes)
      if (text == name) c = frequency;
    const double p = personal ? personalWeight(personal->suffixCount(name, context)) : 0;
    cells.push_back({true, j, word.alone > 0 ? (c + p) * word.score / word.alone : 0});
  }

  // Highest score first, equal scores in the order above.
  thread_local std::vector<size_t> order = withRoom<std::vector<size_t>>(256);
  order.resize(cells.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
    const double x = sortKey(cells[a].score);
    const double y = sortKey(cells[b].score);
    return x > y || (x == y && a < b);
  });
  for (size_t i : order) {
    if (static_cast<int64_t>(out.size()) == cellCount) break;
    const Cell& cell = cells[i];
    if (cell.suffix) {
      out.add(BarItem::Kind::suffix, ranked[cell.index]);
    } else {
      out.add(BarItem::Kind::completion, completed[cell.index]);
    }
  }
  const size_t lead = out.size();
  for (const auto& s : ranked)
    if (!out.has(BarItem::Kind::suffix, s, lead)) out.add(BarItem::Kind::suffix, s);
}

// ---- Suffixes ----

std::vector<std::string> Suggestions::rankedSuffixes(std::string_view before, const PackedDictionary* dictionary,
                                                     PersonalCounts* personal, const std::vector<Suffix>& suffixes) {
  std::vector<std::string> ranked;
  rankedSuffixesInto(before, dictionary, personal, suffixes, ranked);
  return ranked;
}

void Suggestions::rankedSuffixesInto(std::string_view before, const PackedDictionary* dictionary,
                                     PersonalCounts* personal, const std::vector<Suffix>& suffixes,
                                     std::vector<std::string>& ranked) {
  if (!dictionary) {
    const std::vector<std::string> texts = SuffixAssist::suggestions(before, suffixes);
    keepStrings(ranked, texts.size());
    for (size_t j = 0; j < texts.size(); ++j) ranked[j].assign(texts[j]);
    return;
  }
  // The word both the fitting and the ranking read, read once.
  thread_local std::u32string word = withRoom<std::u32string>();
  PackedDictionary::wordAtEndInto(before, true, word);
  thread_local std::vector<const Suffix*> fitting = withRoom<std::vector<const Suffix*>>(256);
  SuffixAssist::fittingAfterWordInto(word, suffixes, fitting);
  thread_local std::vector<std::string_view> names = withRoom<std::vector<std::string_view>>(256);
  names.clear();
  for (const Suffix* s : fitting) names.push_back(s->text);
  keepStrings(ranked, names.size());
  auto connected = [&](size_t at, size_t j) {
    ranked[at].assign(SuffixAssist::connector);
    ranked[at] += names[j];
  };
  if (names.size() < 2) {
    for (size_t j = 0; j < names.size(); ++j) connected(j, j);
    return;
  }
  thread_local std::vector<size_t> order = withRoom<std::vector<size_t>>(256);
  dictionary->rankSuffixOrderAfterInto(names, word, personal, order);
  for (size_t i = 0; i < order.size(); ++i) connected(i, order[i]);
}

std::vector<std::string> Suggestions::fittingSuffixes(std::string_view before, const PackedDictionary* dictionary,
                                                      bool ng, const std::vector<Suffix>& suffixes) {
  if (!dictionary) return SuffixAssist::suggestions(before, suffixes);
  return SuffixAssist::suggestions(dictionary->standing(scalarTail(before, kStandingWindow), true, false, ng), suffixes);
}

// ---- Next words ----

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
  // Scratch kept for the thread: a long list makes thousands of candidates.
  thread_local std::vector<Candidate> candidateScratch = withRoom<std::vector<Candidate>>(256);
  std::vector<Candidate>& candidates = candidateScratch;
  candidates.clear();
  // The spellings of keys only the user has, in place in the personal word table (which
  // does not change during the call).
  thread_local std::vector<const std::string*> givenScratch = withRoom<std::vector<const std::string*>>(256);
  std::vector<const std::string*>& given = givenScratch;
  given.clear();
  std::unordered_map<std::string, size_t> byKey;
  SlotArray& slots = wordKeys.slots();
  thread_local std::vector<int64_t> takenScratch = withRoom<std::vector<int64_t>>(256);
  std::vector<int64_t>& taken = takenScratch;
  taken.clear();
  // Sets the listed slots back to -1 when the call ends, as WordKeys keeps them between
  // calls.
  struct ResetSlots {
    SlotArray& slots;
    std::vector<int64_t>& set;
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
  thread_local std::vector<Personal> personalScratch = withRoom<std::vector<Personal>>(256);
  std::vector<Personal>& personalKeys = personalScratch;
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
  thread_local std::vector<int64_t> claimed = withRoom<std::vector<int64_t>>(256);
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
  thread_local std::vector<uint32_t> byWeight = withRoom<std::vector<uint32_t>>(256);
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
    thread_local std::vector<size_t> raisedOnes = withRoom<std::vector<size_t>>(256);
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
  thread_local auto own = withRoom<std::vector<std::pair<const std::string*, Candidate>>>(64);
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
    thread_local std::vector<size_t> order = withRoom<std::vector<size_t>>(256);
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

// ---- Completions ----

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
  thread_local CompletionWork work;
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
  const int64_t asked = k < std::numeric_limits<int64_t>::max() ? k + 1 : k;
  dictionary.completeKeysInto(keys, asked, work.found, work.stack);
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
