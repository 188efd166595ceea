// The table of word keys: for every word of the trie, the key it is typed as, when the
// trie reaches the word along that key. A known word is then found with one probe of the
// table and one read of its spelling, instead of a walk down the trie (a read of the file
// per level) followed by the reads of the word's place and spelling.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "core/dictionary/bar_preparation.h"
#include "core/dictionary/packed_dictionary.h"

namespace kavor {

namespace {

constexpr char32_t kMVS = 0x180E;
constexpr char32_t kNarrowSpace = 0x202F;
// Longer spellings are left out of the table (eight bits of a slot hold the length).
constexpr int64_t kLongestSpelling = 255;

uint64_t slotOf(uint32_t start, int64_t length, uint64_t hash) {
  return static_cast<uint64_t>(start) | (static_cast<uint64_t>(length) << 32) | (hash >> 40 << 40);
}

// Where a key's probe starts in a table of `room` slots: the hash multiplied by the golden
// ratio (so that keys differing in their last scalars, whose hashes differ in the low bits
// alone, land apart), its top 32 bits scaled to the room. The room need not be a power of
// two, so the table holds no more slots than its fill calls for.
size_t firstSlot(uint64_t hash, size_t room) {
  const uint64_t mixed = hash * 0x9E3779B97F4A7C15u;
  return static_cast<size_t>((mixed >> 32) * static_cast<uint64_t>(room) >> 32);
}

// The hash of a trie path (its symbols from the root) for the filter of word nodes' paths.
constexpr uint64_t kPathHashStart = 0xcbf29ce484222325u;
inline uint64_t pathHashStep(uint64_t h, uint8_t symbol) { return (h ^ symbol) * 0x100000001b3u; }
inline uint64_t pathHashEnd(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  return h;
}
constexpr int kPathBits = 7;

// The block of a path's hash in a filter of `blocks` blocks, and the bits it sets there:
// kPathBits numbers below 512, nine bits each of the hash multiplied by the golden ratio.
inline size_t pathBlock(uint64_t hash, size_t blocks) {
  return static_cast<size_t>((hash >> 32) * static_cast<uint64_t>(blocks) >> 32);
}
inline unsigned pathBit(uint64_t hash, int n) {
  return static_cast<unsigned>((hash * 0x9E3779B97F4A7C15u) >> (9 * n)) & 511u;
}

// Lowers the calling thread (alone: on Linux a thread's nice value is its own) to the
// lowest priority. Nothing happens where it cannot be lowered.
void lowerThisThreadsPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

}  // namespace

const PackedDictionary::WordKeyTable& PackedDictionary::wordKeys() const {
  std::call_once(wordKeysOnce_, [this] {
    wordKeys_ = makeWordKeys();
    wordKeysReady_.store(true, std::memory_order_release);
  });
  return wordKeys_;
}

void PackedDictionary::prepareInBackground(const std::shared_ptr<const PackedDictionary>& dictionary) {
  if (!dictionary || dictionary->wordKeysReady_.load(std::memory_order_acquire)) return;
  dictionary->wordKeysLater_.store(true, std::memory_order_release);
  // The first key's bar on a thread of its own, begun at once, so that a key pressed right
  // after opening finds it being made (and waits for it) instead of making it again, while
  // the other thread makes the total beside it. What fails here is made on first use.
  auto bar = [dictionary] {
    try {
      BarPreparation::make(*dictionary);
    } catch (const std::exception&) {
    }
  };
  bool barStarted = false;
  try {
    std::thread(bar).detach();
    barStarted = true;
  } catch (const std::system_error&) {
  }
  try {
    std::thread([dictionary, bar, barStarted] {
      // The cheap ones first: the first key needs the total, every walk the first levels.
      dictionary->total();
      dictionary->topLevels();
      if (!barStarted) bar();
      // Then the spell checker's table, the long one, which nothing waits for: at the
      // lowest priority, so that it takes no processor from a key pressed meanwhile.
      lowerThisThreadsPriority();
      dictionary->wordKeys();
      // Then the bound the next words settle by sooner, which nothing waits for either.
      dictionary->makeWordsPerKey();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: everything is made on first use, as without this call.
    dictionary->wordKeysLater_.store(false, std::memory_order_release);
  }
}

PackedDictionary::WordKeyTable PackedDictionary::makeWordKeys() const {
  // First every node the walk can reach, depth first (the order the nodes lie in the
  // file), noting for each word found the path of symbols that led to its node. A child
  // the walk would not take (a child list out of order in a damaged file) is not entered,
  // and the search stops after reading twice as many headers and child entries as the
  // file's bytes from the trie on can hold (a well-formed trie reads each header once and
  // each entry twice), so that a cycle ends it soon; what was found by then is sound.
  struct Frame {
    int64_t children;
    int64_t count;
    int64_t next;
    int64_t node;
    // Whether the child symbols rise strictly, so that the walk's binary search takes
    // each of them to its own entry.
    bool ordered;
  };
  // For each word id, where its path starts in `paths` and how long it is (0: none).
  struct Path {
    uint32_t from = 0;
    uint32_t length = 0;
  };
  std::vector<Path, MappedAllocator<Path>> pathOf(static_cast<size_t>(wordCount_));
  std::vector<uint8_t, MappedAllocator<uint8_t>> paths;
  std::vector<Frame> stack;
  std::vector<uint8_t> path;
  int64_t budget = 2 * ((length_ - std::min(trie_, length_)) / 4);
  // The hashes of the word nodes' paths, and whether every node a walk can reach was seen.
  std::vector<uint64_t, MappedAllocator<uint64_t>> wordPathHashes;
  // The child links of the nodes seen, as ChildFilter keys them: room for every entry the
  // file from the trie on can hold, reserved at once (only the pages written are taken),
  // so that it never moves.
  std::vector<uint32_t, MappedAllocator<uint32_t>> links;
  links.reserve(static_cast<size_t>((length_ - std::min(trie_, length_)) / 4));
  // One more than the highest node with a link.
  uint32_t linkedNodes = 0;
  bool whole = true;

  auto enter = [&](int64_t index) {
    NodeAt at;
    if (!nodeAt(index, at)) return;
    const int64_t count = at.childCount;
    const int64_t children = at.children;
    budget -= 1 + count;
    bool ordered = true;
    uint8_t last = 0;
    // Every entry's link goes into the filter of child links (the lookup can only find an
    // entry's symbol), also in a list out of order.
    const bool linked = index < (int64_t{1} << 24) - 1;
    for (int64_t i = 0; i < count; ++i) {
      const auto symbol = static_cast<uint8_t>(wordInFile(children + 4 * i) & 0xFF);
      ordered = ordered && symbol > last;
      last = symbol;
      if (!linked || symbol == 0 || symbol > codePoints_.size()) continue;
      const char32_t c = codePoints_[symbol - 1];
      if (c < 0x1800 || c >= 0x1900) continue;
      links.push_back(static_cast<uint32_t>(index) << 8 | (c - 0x1800));
      linkedNodes = std::max(linkedNodes, static_cast<uint32_t>(index) + 1);
    }
    stack.push_back(Frame{children, count, 0, index, ordered});
    if (at.word >= 0) {
      uint64_t h = kPathHashStart;
      for (uint8_t symbol : path) h = pathHashStep(h, symbol);
      wordPathHashes.push_back(pathHashEnd(h));
    }
    if (at.word < 0 || path.empty() || paths.size() > UINT32_MAX - path.size()) return;
    pathOf[static_cast<size_t>(at.word)] = Path{static_cast<uint32_t>(paths.size()), static_cast<uint32_t>(path.size())};
    paths.insert(paths.end(), path.begin(), path.end());
  };

  enter(0);
  while (!stack.empty() && budget > 0) {
    Frame& top = stack.back();
    if (top.next == top.count) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const uint32_t entry = wordInFile(top.children + 4 * top.next++);
    --budget;
    const auto symbol = static_cast<uint8_t>(entry & 0xFF);
    const int64_t child = entry >> 8;
    if (symbol == 0) continue;
    if (static_cast<int64_t>(path.size()) >= kLongestSpelling) {
      whole = false;
      continue;
    }
    if (!top.ordered && childBySymbol(top.node, symbol) != child) continue;
    path.push_back(symbol);
    const size_t depth = stack.size();
    enter(child);
    // A child that is no node: nothing was entered, so its symbol leaves the path again.
    if (stack.size() == depth) path.pop_back();
  }

  // A walk stopped by its budget has not seen every node.
  if (!stack.empty()) whole = false;
  wordPaths_.clear();
  if (whole && !wordPathHashes.empty()) {
    // About twelve bits a path: a path that is none is let through about once in a
    // hundred and fifty.
    const size_t blocks = std::max<size_t>(1, (wordPathHashes.size() * 12 + 511) / 512);
    wordPaths_.assign(blocks * 8, 0);
    for (const uint64_t h : wordPathHashes) {
      uint64_t* block = wordPaths_.data() + 8 * pathBlock(h, blocks);
      for (int n = 0; n < kPathBits; ++n) {
        const unsigned bit = pathBit(h, n);
        block[bit / 64] |= uint64_t{1} << (bit % 64);
      }
    }
  }
  std::vector<uint64_t, MappedAllocator<uint64_t>>().swap(wordPathHashes);
  childLinks_.clear();
  if (whole && !links.empty()) {
    // About six bits a link, three set in one 64-bit word of the node's block: a link
    // that is none is let through about once in fifteen (a lookup that reads the node
    // then), and the filter takes less than a twentieth of the file's size.
    constexpr size_t kWords = ChildFilter::kBlockWords;
    const size_t blocks = std::max<size_t>(1, (links.size() * 6 + 64 * kWords - 1) / (64 * kWords));
    childScale_ = ChildFilter::scaleFor(blocks, linkedNodes);
    childLinks_.assign(blocks * kWords, 0);
    for (const uint32_t key : links) {
      const uint64_t h = ChildFilter::mixed(key);
      childLinks_[ChildFilter::blockOf(key >> 8, blocks, childScale_) * kWords + ChildFilter::wordOf(h)] |=
          ChildFilter::bitsOf(h);
    }
  }
  std::vector<uint32_t, MappedAllocator<uint32_t>>().swap(links);

  // Then the words in id order (the order their spellings lie in the file): a word joins
  // the table when its spelling reads and its key, folded, is its node's path, which is
  // then the node a walk along the key reaches, so that the table says what the walk would.
  // Each word's slot, with its key's hash.
  std::vector<std::pair<uint64_t, uint64_t>, MappedAllocator<std::pair<uint64_t, uint64_t>>> found;
  std::u32string spelling;
  std::u32string key;
  // The paths lie in trie order, the words are taken in id order: each path is asked for
  // some words ahead.
  constexpr int64_t kAhead = 16;
  for (int64_t id = 0; id < wordCount_; ++id) {
    if (id + kAhead < wordCount_) __builtin_prefetch(paths.data() + pathOf[static_cast<size_t>(id + kAhead)].from);
    const Path p = pathOf[static_cast<size_t>(id)];
    if (p.length == 0 || !spelledInto(id, spelling)) continue;
    const auto length = static_cast<int64_t>(spelling.size());
    if (length == 0 || length > kLongestSpelling) continue;
    key.clear();
    for (char32_t c : spelling) {
      if (!leftOutOfKey(c)) key.push_back(c == kNarrowSpace ? kMVS : c);
    }
    // The key folded, symbol by symbol, against the path.
    const uint8_t* expected = paths.data() + p.from;
    Folding folding(key);
    uint32_t at = 0;
    char32_t c = 0;
    bool same = true;
    while (same && folding.next(c)) same = at < p.length && symbolFor(c) == expected[at++];
    if (!same || at != p.length) continue;
    const auto start = readU32(wordStarts_ + 4 * id);
    if (!start) continue;
    const uint64_t hash = keyHash(key);
    found.emplace_back(slotOf(*start, length, hash), hash);
  }

  if (found.empty()) return {};
  // At most two thirds full: a probe for a key the table holds reads two slots on average,
  // one for a key it does not hold five.
  const size_t room = found.size() + found.size() / 2 + 1;
  WordKeyTable slots(room, 0);
  for (const auto& [slot, hash] : found) {
    size_t i = firstSlot(hash, room);
    while (slots[i] != 0) i = i + 1 == room ? 0 : i + 1;
    slots[i] = slot;
  }
  return slots;
}

void PackedDictionary::makeWordsPerKey() const {
  std::call_once(wordsPerKeyOnce_, [this] {
    std::vector<uint64_t, MappedAllocator<uint64_t>> hashes;
    hashes.reserve(static_cast<size_t>(std::max<int64_t>(wordCount_, 0)));
    std::u32string spelling;
    std::u32string key;
    for (int64_t id = 0; id < wordCount_; ++id) {
      // As the bar folds a word: what spelledInto leaves, folded.
      spelling.clear();
      spelledInto(id, spelling);
      fold(spelling, key);
      uint64_t h = keyHashStart;
      for (char32_t c : key) h = keyHashStep(h, c);
      hashes.push_back(keyHashEnd(h));
    }
    std::sort(hashes.begin(), hashes.end());
    int64_t most = 0;
    for (size_t i = 0; i < hashes.size();) {
      size_t j = i + 1;
      while (j < hashes.size() && hashes[j] == hashes[i]) ++j;
      most = std::max(most, static_cast<int64_t>(j - i));
      i = j;
    }
    wordsPerKey_.store(most + 1, std::memory_order_release);
  });
}

bool PackedDictionary::inWordKeys(std::u32string_view k, uint64_t hash) const {
  // While a thread of prepareInBackground makes the table, the caller walks instead.
  if (!wordKeysReady_.load(std::memory_order_acquire) && wordKeysLater_.load(std::memory_order_acquire)) return false;
  const WordKeyTable& slots = wordKeys();
  if (slots.empty()) return false;
  const size_t room = slots.size();
  const uint64_t print = hash >> 40;
  for (size_t i = firstSlot(hash, room);; i = i + 1 == room ? 0 : i + 1) {
    const uint64_t slot = slots[i];
    if (slot == 0) return false;
    const auto length = static_cast<int64_t>((slot >> 32) & 0xFF);
    if (slot >> 40 != print || length < static_cast<int64_t>(k.size())) continue;
    // The spelling's symbols, read and checked when the table was made, compared with
    // the key as the key is made from them (what each symbol gives the key looked up).
    const int64_t from = wordBytes_ + static_cast<uint32_t>(slot);
    uint32_t stream = keystreamWord(mask_, static_cast<uint64_t>(from) / 4) >> (8 * (static_cast<uint64_t>(from) % 4));
    size_t at = 0;
    bool same = true;
    for (int64_t o = from; o < from + length && same; ++o) {
      if (o % 4 == 0 && o != from) stream = keystreamWord(mask_, static_cast<uint64_t>(o) / 4);
      const char32_t c = keyOfSymbol_[static_cast<uint8_t>(base_[o] ^ stream)];
      stream >>= 8;
      if (c == kNoSymbol) return false;
      if (c == kLeftOutOfKey) continue;
      same = at < k.size() && k[at] == c;
      ++at;
    }
    if (same && at == k.size()) return true;
  }
}

void PackedDictionary::prefetchWordKey(uint64_t hash, bool spelling) const {
  if (!wordKeysReady_.load(std::memory_order_acquire)) return;
  const WordKeyTable& slots = wordKeys_;
  if (slots.empty()) return;
  const uint64_t* slot = slots.data() + firstSlot(hash, slots.size());
  if (!spelling) {
    __builtin_prefetch(slot);
    return;
  }
  // Only the first slot's spelling: most keys the table holds are found there.
  const uint64_t value = *slot;
  if (value == 0 || value >> 40 != hash >> 40) return;
  const int64_t from = wordBytes_ + static_cast<uint32_t>(value);
  if (from < length_) __builtin_prefetch(base_ + from);
}

PackedDictionary::ChildFilter PackedDictionary::childFilter() const {
  // While a thread of prepareInBackground makes the table, the filter lets everything
  // through.
  if (!wordKeysReady_.load(std::memory_order_acquire) && wordKeysLater_.load(std::memory_order_acquire)) return {};
  wordKeys();
  return ChildFilter(childLinks_.data(), childLinks_.size(), childScale_);
}

bool PackedDictionary::mayReachWord(std::u32string_view k) const {
  if (!wordKeysReady_.load(std::memory_order_acquire)) return true;
  const WordKeyTable& filter = wordPaths_;
  if (filter.empty()) return true;
  // The path the walk takes: the folded scalars' symbols. A scalar outside the alphabet
  // ends the walk with no node.
  Folding folding(k);
  char32_t c = 0;
  uint64_t h = kPathHashStart;
  while (folding.next(c)) {
    const uint8_t symbol = symbolFor(c);
    if (symbol == 0) return false;
    h = pathHashStep(h, symbol);
  }
  h = pathHashEnd(h);
  const uint64_t* block = filter.data() + 8 * pathBlock(h, filter.size() / 8);
  for (int n = 0; n < kPathBits; ++n) {
    const unsigned bit = pathBit(h, n);
    if (((block[bit / 64] >> (bit % 64)) & 1) == 0) return false;
  }
  return true;
}

}  // namespace kavor
