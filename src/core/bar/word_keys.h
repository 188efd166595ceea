#pragma once
// The folded keys of a dictionary's words, kept per thread (internal to core/bar/), and the
// arrays of one slot per word id they are kept in. Their methods are read in the hot
// loops of the next words and the completions, so they stay inline here.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

#include "core/bar/bar_shared.h"
#include "core/bar/prepared_bar.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/support/kept_room.h"
#include "core/support/key_word_memo.h"
#include "core/support/reserved_allocator.h"
#include "platform/text/text.h"

namespace kavor::bar {

// Whether a folded key is the word key (its UTF-8 text), compared without a copy.
inline bool sameKey(std::u32string_view folded, std::string_view key) {
  thread_local std::string text = withRoom<std::string>();
  text.clear();
  for (char32_t c : folded) {
    appendUtf8(text, c);
    if (!key.starts_with(text)) return false;
  }
  return text.size() == key.size();
}

// An array of n values that starts all zero. One of a page or more is a fresh mapping of
// its own, whose pages the system zeroes only when each is first touched, so that making
// it costs nothing per value up front (the first key of a process would otherwise fill
// arrays of the dictionary's size, a page fault per page); calloc could hand back memory
// freed before and clear all of it.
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
  static constexpr size_t kMapped = size_t{1} << 12;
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

// A next-word list's weights from its entries sorted by id (each as its id above `idShift`
// bits that `weightOf` turns into the entry's frequency), each id's run summed in sorted
// order, into `out` (emptied first, its room reused).
template <class WeightOf>
void sumRunsByIdInto(const uint64_t* sorted, size_t n, unsigned idShift, WeightOf weightOf,
                     std::vector<std::pair<int64_t, double>>& out) {
  out.clear();
  size_t ids = 0;
  for (size_t i = 0; i < n; ++i) ids += i == 0 || (sorted[i] >> idShift) != (sorted[i - 1] >> idShift);
  reserveKept(out, ids, kListRoom);
  for (size_t i = 0; i < n;) {
    const uint64_t id = sorted[i] >> idShift;
    double sum = 0;
    for (; i < n && sorted[i] >> idShift == id; ++i) sum += weightOf(sorted[i]);
    out.emplace_back(static_cast<int64_t>(id), sum);
  }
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
  // The calling thread's word keys, made again for a dictionary other than the last.
  static WordKeys& of(const PackedDictionary& dictionary);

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

  // The first scalar of a folded key as one byte: the scalar less U+17FF for U+1800 to
  // U+18FD, kAnyFirst for an empty key or any other scalar.
  static constexpr uint8_t kAnyFirst = 255;
  static uint8_t firstByteOf(std::u32string_view key) {
    if (key.empty() || key[0] < 0x1800 || key[0] >= 0x1800 + kAnyFirst - 1) return kAnyFirst;
    return static_cast<uint8_t>(key[0] - 0x17FF);
  }
  // firstByteOf the word's folded key, kept per word: a long next-word list is narrowed by
  // the letter typed first from one byte a word, without reading every word's key.
  uint8_t firstByte(int64_t id) {
    if (!inRange(id)) return kAnyFirst;
    uint8_t& b = first_[static_cast<size_t>(id)];
    if (b == 0) b = firstByteOf(folded(id));
    return b;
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
      textScratch_.clear();
      for (char32_t c : folded(id)) appendUtf8(textScratch_, c);
      const size_t length = textScratch_.size();
      const size_t start = textArena_.size();
      // The length before the text, in four bytes.
      char head[4];
      for (int b = 0; b < 4; ++b) head[b] = static_cast<char>((length >> (8 * b)) & 0xFF);
      textArena_.append(head, 4);
      textArena_ += textScratch_;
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
  // the ids in ascending order. A short list's entries are sorted by id and place in
  // scratch kept for the thread (a few hundred entries sort within the cache, where a
  // per-id table of the dictionary's size would be read and written at random, a cache
  // miss an entry and a page fault for each page first written); a long list's with the
  // radix sort below. Written into `out` (emptied first), whose room is reused.
  void weightsInto(const std::vector<PackedDictionary::Scored>& entries, std::vector<std::pair<int64_t, double>>& out) {
    out.clear();
    bool inside = true;
    for (const auto& f : entries) inside = inside && inRange(f.id);
    if (!inside) {
      // Not from this dictionary's lists (whose ids are all in range): summed in a map.
      std::map<int64_t, double> byId;
      for (const auto& f : entries) byId[f.id] += frequencyOf(f.q);
      out.assign(byId.begin(), byId.end());
      return;
    }
    if (entries.size() >= kSortedFrom) {
      sortedWeightsInto(entries, out);
      return;
    }
    // Each entry as its id over its place: ordered by id, then by place, each id's run
    // summed in stored order.
    const size_t n = entries.size();
    reserveAhead(sortA_, kSortRoom);
    sortA_.resize(n);
    uint64_t* const order = sortA_.data();
    for (size_t i = 0; i < n; ++i) order[i] = (static_cast<uint64_t>(entries[i].id) << 32) | i;
    std::sort(order, order + n);
    sumRunsByIdInto(
        order, n, 32, [&](uint64_t v) { return frequencyOf(entries[v & 0xFFFFFFFFu].q); }, out);
  }

  // weightsInto for a long list whose ids are all in range: its entries, each as its id
  // over its count byte, sorted by id with a stable radix sort (equal ids stay in stored
  // order), then each id's run summed in that order. A few passes along the list and a
  // table of 2,048 counts, where a comparison sort of thousands of entries costs several
  // times more: the first letter after a word with thousands of next words makes these.
  void sortedWeightsInto(const std::vector<PackedDictionary::Scored>& entries,
                         std::vector<std::pair<int64_t, double>>& out) {
    const size_t n = entries.size();
    reserveAhead(sortA_, kSortRoom);
    reserveAhead(sortB_, kSortRoom);
    sortA_.resize(n);
    sortB_.resize(n);
    uint64_t* from = sortA_.data();
    uint64_t* to = sortB_.data();
    for (size_t i = 0; i < n; ++i) from[i] = (static_cast<uint64_t>(entries[i].id) << 8) | entries[i].q;
    // Two passes up to 22 bits of id (4 million words), each of half the bits.
    constexpr unsigned kMostDigit = 11;
    const unsigned bits = static_cast<unsigned>(std::bit_width(at_.size() - 1));
    const unsigned digit = std::clamp((bits + 1) / 2, 1u, kMostDigit);
    const uint64_t mask = (uint64_t{1} << digit) - 1;
    for (unsigned shift = 8; shift < 8 + bits; shift += digit) {
      std::array<uint32_t, size_t{1} << kMostDigit> start;
      std::fill_n(start.begin(), mask + 1, 0u);
      for (size_t i = 0; i < n; ++i) ++start[(from[i] >> shift) & mask];
      uint32_t sum = 0;
      for (uint32_t& c : std::span(start.data(), mask + 1)) {
        const uint32_t count = c;
        c = sum;
        sum += count;
      }
      for (size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & mask]++] = from[i];
      std::swap(from, to);
    }
    sumRunsByIdInto(from, n, 8, [this](uint64_t v) { return frequencies_[v & 0xFF]; }, out);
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
  // The room reserved for each arena: its limit, which is looked at once per call, and as
  // much again for the keys one call adds past it (a call adds at most the keys of the
  // words it reads, a few hundred thousand scalars).
  static constexpr size_t kArenaRoom = 2 * kArenaLimit;
  static constexpr size_t kTextArenaRoom = 2 * kTextArenaLimit;
  // The shortest list whose weights are made by sorting its entries, and the entries the
  // sort's room is reserved for (a longer list grows it, as reserved room grows).
  static constexpr size_t kSortedFrom = 512;
  static constexpr size_t kSortRoom = size_t{1} << 16;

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
    first_.assign(n);
    slots_.assign(n);
    personalSlots_.assign(n);
    seen_.assign((n + 63) / 64);
    // The arenas' room is reserved once for the thread, to their limit and beyond, as
    // addresses only: keys added are written at their end, in pages the system gives as
    // they are first written, so that no key moves them or allocates. Starting again
    // hands the pages written back to the system.
    arena_.clear();
    releasePages(arena_);
    reserveAhead(arena_, kArenaRoom);
    textArena_.clear();
    releasePages(textArena_);
    reserveAhead(textArena_, kTextArenaRoom);
    keyWords_.clear();
    for (int j = 0; j < 256; ++j) frequencies_[j] = frequency(dictionary, static_cast<uint8_t>(j));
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
  ReservedString<char> textArena_;
  // A key's text while it is made (room for a long word's key).
  std::string textScratch_ = withRoom<std::string>(4 * keptStringRoom);
  ZeroedArray<int64_t> representatives_;
  // Per word id, whether its next-word list is stored by count with distinct ids: 1 yes,
  // 2 no, 0 not known yet.
  ZeroedArray<uint8_t> listKinds_;
  // Per word id: firstByteOf its folded key, 0 while not known.
  ZeroedArray<uint8_t> first_;
  SlotArray slots_;
  SlotArray personalSlots_;
  ZeroedArray<uint64_t> seen_;
  ReservedString<char32_t> arena_;
  std::u32string scratch_ = withRoom<std::u32string>();
  std::u32string spelled_ = withRoom<std::u32string>();
  std::u32string key_ = withRoom<std::u32string>();
  // A list's entries while weightsInto sorts them, kept between calls.
  ReservedVector<uint64_t> sortA_;
  ReservedVector<uint64_t> sortB_;
  std::u32string keyScalars_ = withRoom<std::u32string>();
  KeyWordMemo<KeyWord> keyWords_{kKeyWordsLimit};
  double frequencies_[256] = {};
};

}  // namespace kavor::bar
