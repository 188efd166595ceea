#pragma once
// The packed dictionary "dictionary.bin": the word list with its search trie, unigram and
// bigram count bytes, the suffix inventory with its statistics and the letter model,
// read in place from a (memory-mapped) byte buffer. Only the header, the section table,
// the alphabet and the suffix texts are decoded at load; every other field is read
// through the keystream (core/resources/keystream.h) when a query touches it.
//
// The class also holds the letter-folding operations: pure static functions over
// Unicode scalar arrays that decide when two spellings are drawn alike, and under which
// folded key the trie indexes a word.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/resources/keystream.h"
#include "core/support/mapped_allocator.h"
#include "core/dictionary/slip_correction.h"
#include "platform/ipc/byte_buffer.h"

namespace kavor {

class PersonalCounts;
struct PackedDictionaryProbe;

class PackedDictionary final {
 public:
  // A load error. Also thrown by the glosses reader, which shares the header layout.
  class Failure : public std::exception {
   public:
    enum class Kind { unsupportedVersion, notADictionary, damaged };

    static Failure unsupportedVersion(uint16_t version) { return Failure(Kind::unsupportedVersion, version); }
    static Failure notADictionary() { return Failure(Kind::notADictionary, 0); }
    static Failure damaged() { return Failure(Kind::damaged, 0); }

    Kind kind() const { return kind_; }
    // The version found; meaningful for `unsupportedVersion` only.
    uint16_t version() const { return version_; }
    // Compares the case and, for `unsupportedVersion`, the version.
    bool operator==(const Failure& other) const {
      return kind_ == other.kind_ && (kind_ != Kind::unsupportedVersion || version_ == other.version_);
    }
    const char* what() const noexcept override;

   private:
    Failure(Kind kind, uint16_t version) : kind_(kind), version_(version) {}
    Kind kind_;
    uint16_t version_;
  };

  // The positions of a keyed table: n keys, the first key, the first start, the first entry.
  struct Keyed {
    int64_t count = 0;
    int64_t keys = 0;
    int64_t starts = 0;
    int64_t entries = 0;
  };

  // A run of entry indices [lower, upper) of one key of a keyed table.
  struct EntryRange {
    int64_t lower = 0;
    int64_t upper = 0;
    bool empty() const { return upper <= lower; }
  };

  // Builds the reader over the bytes (kept alive for the reader's lifetime). Throws Failure.
  explicit PackedDictionary(std::shared_ptr<const ByteBuffer> data);
  PackedDictionary(const PackedDictionary&) = delete;
  PackedDictionary& operator=(const PackedDictionary&) = delete;

  // The constructor, shared. Throws Failure.
  static std::shared_ptr<const PackedDictionary> open(std::shared_ptr<const ByteBuffer> data);
  // Maps the file and reads it. A read failure is thrown as the std::system_error of
  // ByteBuffer::map, unchanged; a bad file as Failure.
  static std::shared_ptr<const PackedDictionary> contentsOf(const std::filesystem::path& path);
  // The built-in dictionary, the core resource "dictionary.bin", read on first use and
  // never retried; null when the resource is missing, unreadable or damaged.
  static std::shared_ptr<const PackedDictionary> bundled();
  // Makes, on a detached thread of its own, what the first queries would otherwise make
  // on the caller's thread: the words' total, the trie's first levels and the table of
  // word keys (the first key's bar on a thread of its own). The thread keeps the
  // dictionary alive while it works (the last owner may let go meanwhile), and makes the
  // table of word keys, which nothing waits for, at the lowest priority. Until that table
  // is ready, inWordKeys answers false (its callers then walk the trie, to the same
  // answer) instead of waiting for it.
  static void prepareInBackground(const std::shared_ptr<const PackedDictionary>& dictionary);

  // At least as many as the most words any one folded key (`fold` of the word's spelling)
  // has, so that a candidate merged by key gains at most that many entries of a next-word
  // list whose ids are distinct. Absent until `makeWordsPerKey` has made it, which
  // prepareInBackground does last, at the lowest priority: a query never waits for it.
  std::optional<int64_t> wordsPerKey() const {
    const int64_t v = wordsPerKey_.load(std::memory_order_acquire);
    if (v == 0) return std::nullopt;
    return v - 1;
  }
  // Makes what wordsPerKey answers (once; thread-safe): every word spelled and folded,
  // the keys' hashes sorted, the longest run of equal hashes (a collision only counts
  // more).
  void makeWordsPerKey() const;

  // ---- Stored fields ----
  const std::shared_ptr<const ByteBuffer>& data() const { return data_; }
  // A number no other reader made in this process has, so that memos of derived data
  // can tell readers apart even when one is freed and another takes its address.
  uint64_t serial() const { return serial_; }
  int64_t length() const { return length_; }
  uint32_t mask() const { return mask_; }
  double scale() const { return scale_; }
  bool marksY() const { return marksY_; }
  // The alphabet: symbol s stands for codePoints()[s - 1].
  const std::u32string& codePoints() const { return codePoints_; }
  const std::unordered_map<char32_t, uint8_t>& symbolOf() const { return symbolOf_; }
  int64_t wordCount() const { return wordCount_; }
  // Suffix texts as they follow U+180E (pieces separated by U+180E), in index order.
  const std::vector<std::string>& suffixTexts() const { return suffixTexts_; }
  // Text to suffix index; the first index of a text wins.
  const std::unordered_map<std::string, int64_t>& suffixID() const { return suffixID_; }
  // The most pieces of any suffix text; 1 when there are none.
  int64_t suffixLongest() const { return suffixLongest_; }

  // ---- Letter folding (letter_folding.cpp) ----
  // The folded search form under which the trie indexes a word.
  static std::u32string fold(std::u32string_view scalars);
  // The same written into `out` (its old contents replaced), so that a caller folding
  // many words reuses one buffer.
  static void fold(std::u32string_view scalars, std::u32string& out);
  // The folded scalars of a spelling one at a time, without a copy: what `fold` gives.
  class Folding {
   public:
    explicit Folding(std::u32string_view scalars) : scalars_(scalars) {}
    // Sets `c` to the next folded scalar; false at the end. Inline: a trie walk folds
    // one scalar per level.
    [[gnu::always_inline]] bool next(char32_t& c) {
      const size_t n = scalars_.size();
      while (at_ < n) {
        const char32_t s = scalars_[at_++];
        if (isFoldedAway(s)) continue;
        const char32_t before = previous_;
        previous_ = s;
        // A Y between a vowel and I (the ignored scalars passed over) is left out.
        if (s == 0x1836 && before != 0 && isVowel(before) && iFollows()) continue;
        // U as O and UE as OE (each the scalar before it). Worked out without branches, as
        // the phase below: which way they go depends on the letters, so that a branch
        // would often be mispredicted.
        c = s - static_cast<char32_t>((s == 0x1824) | (s == 0x1826));
        // 0 to 1 at the first vowel, 1 to 2 at the first letter after that run that is not.
        phase_ += static_cast<int>((phase_ < 2) & (isVowel(c) == (phase_ == 0)));
        // OE after the first run of vowels as O, unless the spelling has QA or GA.
        if (phase_ == 2 && c == 0x1825) {
          if (qaOrGa_ < 0) {
            qaOrGa_ = scalars_.find(0x182C) != std::u32string_view::npos ||
                      scalars_.find(0x182D) != std::u32string_view::npos;
          }
          if (qaOrGa_ == 0) c = 0x1823;
        }
        return true;
      }
      return false;
    }

   private:
    // U+180A and the free variation selectors: what folding removes.
    static bool isFoldedAway(char32_t c) { return (c >= 0x180A && c <= 0x180D) || c == 0x180F; }
    // Whether the next scalar that is not folded away is I.
    bool iFollows() const {
      size_t after = at_;
      while (after < scalars_.size() && isFoldedAway(scalars_[after])) ++after;
      return after < scalars_.size() && scalars_[after] == 0x1822;
    }

    std::u32string_view scalars_;
    size_t at_ = 0;
    // The scalar before, not ignored; 0 at the start.
    char32_t previous_ = 0;
    // 0 before the first vowel, 1 in the first run of vowels, 2 after it.
    int phase_ = 0;
    // Whether the spelling has QA or GA; -1 until needed.
    int qaOrGa_ = -1;
  };
  static std::string foldText(std::string_view text);
  // Whether two spellings are drawn alike.
  static bool drawSame(std::u32string_view a, std::u32string_view b);
  // Indices of the vowels of the first vowel run.
  static std::vector<int64_t> firstSyllable(std::u32string_view scalars);
  // The dictionary spelling with the typed O/U (OE/UE) choice of the first syllable.
  static std::optional<std::u32string> keepingFirst(std::u32string_view typed, std::u32string_view spelled);
  static std::optional<std::string> keepingFirst(std::string_view typed, std::string_view spelled);
  // What keepingFirst(typed, spelled) gives, written into `out`; false when it is absent.
  static bool keepingFirstInto(std::u32string_view typed, std::u32string_view spelled, std::u32string& out);
  // The typed spelling with a Y between a vowel and I dropped where the dictionary has none.
  static std::optional<std::u32string> droppingY(std::u32string_view typed, std::u32string_view spelled);
  // O written as U and OE as UE outside the first syllable, where drawn alike.
  static std::u32string laterRule(std::u32string_view scalars);
  // The same written into `out` (its old contents replaced, its room kept).
  static void laterRuleInto(std::u32string_view scalars, std::u32string& out);
  // Positions of NA+GA pairs that may be read as ANG.
  static std::vector<int64_t> ngPairs(std::u32string_view scalars);
  // The same written into `out` (its old contents replaced, its room kept).
  static void ngPairsInto(std::u32string_view scalars, std::vector<int64_t>& out);
  // The pairs that must be read as ANG (followed by QA or GA).
  static std::vector<int64_t> forcedNg(const std::vector<int64_t>& pairs, std::u32string_view scalars);
  // The scalars with the NA+GA pairs at the positions merged into ANG.
  static std::u32string mergingNg(std::u32string_view scalars, const std::set<int64_t>& at);
  // The word just before the caret (at most 64 scalars, one final space passed over).
  static std::u32string wordBefore(std::string_view text);
  // The run of in-word scalars that ends the last 64 scalars of the text, one final space
  // passed over first when `pastSpace` (wordBefore), read from a short end of the text
  // when the run starts inside it.
  static std::u32string wordAtEnd(std::string_view text, bool pastSpace);
  // The same written into `out` (its old contents replaced, its room kept).
  static void wordAtEndInto(std::string_view text, bool pastSpace, std::u32string& out);
  // The folded trie keys under which completions of a typed prefix are searched.
  static std::vector<std::u32string> prefixKeys(std::u32string_view scalars, bool ng);
  // The same, written into `keys` (the room of its strings reused).
  static void prefixKeysInto(std::u32string_view scalars, bool ng, std::vector<std::u32string>& keys);

  static bool isVowel(char32_t c) { return c >= 0x1820 && c <= 0x1827; }
  // U+180A to U+180F, U+1820 to U+1842, U+200C and U+200D.
  static bool isInWord(char32_t c) {
    return (c >= 0x180A && c <= 0x180F) || (c >= 0x1820 && c <= 0x1842) || c == 0x200C || c == 0x200D;
  }

  // ==== Queries over the trie, the words, the counts, the letter model and the suffixes ====
  // (dictionary_queries.cpp; the reading of typed words is in word_reading.cpp.) They
  // decode only the bytes they touch and never throw: bytes the load did not validate
  // are checked when read, and an inconsistency gives no value or an empty result.

  // A decoded trie node.
  struct Node {
    int64_t childCount = 0;
    // The word id when the node ends a word.
    std::optional<int64_t> word;
    // The highest unigram byte in the node's subtree.
    uint8_t best = 0;
    // Byte offset of the first child word.
    int64_t children = 0;
    // The stem takes the Y rule.
    bool marked = false;
    bool operator==(const Node&) const = default;
  };

  // A word id with its count byte (unigram or bigram).
  struct Scored {
    int64_t id = 0;
    uint8_t q = 0;
    bool operator==(const Scored&) const = default;
  };

  // What stands before the caret.
  struct Previous {
    enum class Kind {
      // Nothing, only spaces and brackets, or a sentence end.
      start,
      // A word: its folded stem, and its id when the stem is a dictionary word.
      word,
      // Any other character (a digit, a Latin letter, a comma).
      other,
    };
    Kind kind = Kind::start;
    std::u32string folded;
    std::optional<int64_t> id;

    static Previous start() { return {}; }
    static Previous word(std::u32string folded, std::optional<int64_t> id) {
      return {Kind::word, std::move(folded), id};
    }
    static Previous other() { return {Kind::other, {}, std::nullopt}; }
    bool operator==(const Previous&) const = default;
  };

  // A typed word cut into its stem and the suffix texts after it.
  struct Split {
    std::u32string stem;
    std::vector<std::string> suffixes;
    bool operator==(const Split&) const = default;
  };

  // The bigram key of the start of a sentence.
  static constexpr uint32_t sentenceStartKey = 0xFFFFFF;
  // The nine scalars that end a sentence: U+1803, U+1809, ".", "?", "!", U+203C, U+2048,
  // U+2049 and the line feed.
  static const std::unordered_set<char32_t>& sentenceEnd();

  // ---- Word keys (word_keys.cpp) ----
  // Whether the key of a typed word leaves the scalar out: U+180A, the free variation
  // selectors and the joiners. The key writes U+202F as U+180E.
  static constexpr bool leftOutOfKey(char32_t c) {
    return (c >= 0x180A && c <= 0x180D) || c == 0x180F || c == 0x200C || c == 0x200D;
  }
  // The hash of a key, made one scalar at a time: FNV-1a over the scalars, its high bits
  // folded into the low ones.
  static constexpr uint64_t keyHashStart = 0xcbf29ce484222325u;
  static uint64_t keyHashStep(uint64_t h, char32_t c) { return (h ^ c) * 0x100000001b3u; }
  static uint64_t keyHashEnd(uint64_t h) { return h ^ (h >> 29); }
  static uint64_t keyHash(std::u32string_view k) {
    uint64_t h = keyHashStart;
    for (char32_t c : k) h = keyHashStep(h, c);
    return keyHashEnd(h);
  }
  // True when `k` (with `hash` its keyHash) is the key of the word at the trie node that
  // `k`, folded, reaches. Answered from a table of those keys, made on first use
  // (thread-safe) and kept, so that most known words are found without walking the trie.
  // A key the table does not hold gives false, also when it is such a key after all (the
  // table leaves out what it cannot hold and what a damaged trie makes unsure), so false
  // calls for the walk.
  bool inWordKeys(std::u32string_view k, uint64_t hash) const;
  // Asks the processor to fetch what inWordKeys(k, hash) reads first: with `spelling`
  // false the key's first slot of the table; with it true also, when that slot holds a
  // key of the same hash's print, the spelling it names. For a caller that knows its
  // next keys some words ahead, so that their reads no longer wait on the memory one
  // after the other. Answers nothing and changes nothing; does nothing before the table
  // is made.
  void prefetchWordKey(uint64_t hash, bool spelling) const;
  // False when the trie node that `k`, folded, reaches (if any) holds no word: answered
  // from a filter of the paths of the trie's word nodes, made with the table of word keys,
  // without a walk. True calls for the walk: the filter holds every such path and a few
  // others, and says true for all before it is made, or when the trie could not be read
  // whole when it was.
  bool mayReachWord(std::u32string_view k) const;

  // A filter of the trie's child links, made with the table of word keys (in the same walk
  // of the trie): `mayHave(key)` is false only when node `key >> 8` surely has no child
  // along scalar U+1800 + (`key` & 0xFF), so that a walk that looks up many children that
  // are not there (the spelling suggestions) answers most of them without reading the
  // node. It holds every link of a node below 2^24 - 1 along a scalar of U+1800 to U+18FF
  // that the trie's child lookup can find, and lets about one in fifteen others through.
  // The links of one node lie in one block of 64 bytes, so that the lookups of a node's
  // children read one line of memory, which `prefetch` can ask for ahead.
  class ChildFilter {
   public:
    ChildFilter() = default;
    // `scale`: scaleFor(the blocks, one more than the highest node with links).
    ChildFilter(const uint64_t* words, size_t count, uint64_t scale)
        : words_(words), blocks_(count / kBlockWords), scale_(scale) {}
    // `key` is the node shifted left by 8, or'd with the scalar's offset from U+1800.
    [[gnu::always_inline]] bool mayHave(uint32_t key) const {
      if (blocks_ == 0) return true;
      const uint64_t h = mixed(key);
      const uint64_t word = words_[blockOf(key >> 8, blocks_, scale_) * kBlockWords + wordOf(h)];
      const uint64_t bits = bitsOf(h);
      return (word & bits) == bits;
    }
    // Asks the processor to fetch the block of node `node`'s links.
    [[gnu::always_inline]] void prefetch(uint32_t node) const {
      if (blocks_ != 0) __builtin_prefetch(words_ + blockOf(node, blocks_, scale_) * kBlockWords);
    }
    bool empty() const { return blocks_ == 0; }

    static constexpr size_t kBlockWords = 8;
    // The block of a node among `blocks`, and a key's word in it and the bits it sets
    // there (three of the 64). The blocks follow the nodes' order (the trie lies depth
    // first in the file): a node's subtree, where a walk goes on after an edit, has its
    // links in few neighbouring blocks.
    static uint64_t scaleFor(size_t blocks, uint64_t nodes) { return (uint64_t{blocks} << 32) / std::max<uint64_t>(nodes, 1); }
    static size_t blockOf(uint32_t node, size_t blocks, uint64_t scale) {
      return std::min(static_cast<size_t>(node * scale >> 32), blocks - 1);
    }
    static uint64_t mixed(uint32_t key) {
      const uint64_t h = (key | uint64_t{key} << 32) * 0x9E3779B97F4A7C15u;
      return h ^ (h >> 29);
    }
    static size_t wordOf(uint64_t h) { return static_cast<size_t>(h >> 18) & (kBlockWords - 1); }
    static uint64_t bitsOf(uint64_t h) {
      return uint64_t{1} << (h & 63) | uint64_t{1} << ((h >> 6) & 63) | uint64_t{1} << ((h >> 12) & 63);
    }

   private:
    const uint64_t* words_ = nullptr;
    size_t blocks_ = 0;
    uint64_t scale_ = 0;
  };
  // The filter of child links, made with the table of word keys on first use (the caller
  // waits for it then, as inWordKeys does); an empty filter, which lets everything
  // through, while a thread of prepareInBackground is still making it, or when the walk
  // of the trie could not see every node (a damaged file). Valid while the dictionary is.
  ChildFilter childFilter() const;

  // ---- Trie and words ----
  // Trie node number `index`; absent when it leaves the file or names no word id.
  std::optional<Node> node(int64_t index) const;
  // The node reached by an already folded spelling (0 for the empty spelling).
  std::optional<int64_t> walk(std::u32string_view folded) const;
  // The child of node `index` along scalar `c`; absent when there is none.
  std::optional<int64_t> child(int64_t index, char32_t c) const;
  // The alphabet symbol of a scalar (what child entries hold in their low byte); 0 when
  // the scalar is not in the alphabet.
  uint8_t symbolOf(char32_t c) const { return symbolFor(c); }
  // What `child` gives, as a node number (-1 for none); inline, for walks that take a step
  // for every edited spelling.
  [[gnu::always_inline]] int64_t childOrNone(int64_t index, char32_t c) const {
    const uint8_t symbol = symbolFor(c);
    return symbol == 0 ? -1 : childBySymbol(index, symbol);
  }

  // Asks the processor to fetch the header of trie node `index` (nothing when it leaves
  // the file): for a walk that knows the nodes it will look up children of.
  [[gnu::always_inline]] void prefetchNode(int64_t index) const {
    const int64_t o = trie_ + 4 * index;
    if (index >= 0 && fits(o, 4)) __builtin_prefetch(base_ + o);
  }

  // Walks the trie for one thread of work: a walk that shares a prefix with the previous
  // one resumes from the node of that prefix, and a walk that starts with a prefix that
  // the previous one found missing fails at once. Gives what `walk` gives.
  class Walker {
   public:
    explicit Walker(const PackedDictionary& dictionary) : dictionary_(&dictionary) {
      // Room for the longest words, so that walks allocate only when one is longer.
      walked_.reserve(64);
      path_.reserve(65);
    }
    // The node reached by an already folded spelling.
    std::optional<int64_t> walk(std::u32string_view folded);
    // The node reached by a spelling, folded first.
    std::optional<int64_t> reach(std::u32string_view spelling);
    const PackedDictionary& dictionary() const { return *dictionary_; }

   private:
    const PackedDictionary* dictionary_;
    // The scalars walked last; when `failed_`, the last of them has no node.
    std::vector<char32_t> walked_;
    // path_[i]: the node reached after i scalars of walked_.
    std::vector<int64_t> path_{0};
    bool failed_ = false;
    // The symbol of walked_[0], for the step at depth 1; meaningful while walked_ is not empty.
    uint8_t firstSymbol_ = 0;
    // The dictionary's topLevels(), fetched by the first step that needs it.
    const int32_t* top_ = nullptr;
    size_t stride_ = 0;
    // Drops what was walked after the first `common` scalars; the node reached there.
    int64_t rewindTo(size_t common);
    // One scalar further down from `current`, recorded in the path; false (the walk marked
    // failed) when the trie has no such child.
    [[gnu::always_inline]] inline bool step(char32_t c, int64_t& current);
  };
  // The word id of a spelling (folded, then walked).
  std::optional<int64_t> lookup(std::string_view word) const;
  // The stored spelling of a word id; empty when the id or its bytes are bad.
  std::u32string spelled(int64_t id) const;
  // The same written into `out` (its old contents replaced), so that a caller reading many
  // words reuses one buffer; false (and `out` empty) when the id or its bytes are bad.
  bool spelledInto(int64_t id, std::u32string& out) const;
  std::string spelling(int64_t id) const;
  // The alphabet size.
  int64_t symbolCount() const { return static_cast<int64_t>(codePoints_.size()); }
  // The unigram count byte of a word id (0 for an id outside the word list).
  uint8_t unigram(int64_t id) const;
  // The sum of the frequencies of all words, computed once (thread-safe) and kept.
  double total() const;

  // ---- Completions and next words ----
  // The k most frequent words under a typed prefix (folded, then walked).
  std::vector<Scored> complete(std::string_view prefix, int64_t k) const;
  // The same under several already folded keys (as made by prefixKeys).
  std::vector<Scored> completeKeys(const std::vector<std::u32string>& keys, int64_t k) const;
  // The k most frequent words in the subtrees of the start nodes: count byte descending,
  // then id ascending. Empty when the trie turns out malformed.
  std::vector<Scored> completeFrom(const std::vector<int64_t>& starts, int64_t k) const;
  // What completeKeys gives, written into `out`; `stack` is the search's room. Both keep
  // their room from call to call.
  void completeKeysInto(const std::vector<std::u32string>& keys, int64_t k, std::vector<Scored>& out,
                        std::vector<int64_t>& stack) const;
  // The words offered after a word id (or sentenceStartKey), in stored order.
  std::vector<Scored> nextWordsAfter(int64_t id) const;
  // The same written into `out` (emptied first), whose room is reused.
  void nextWordsAfterInto(int64_t id, std::vector<Scored>& out) const;
  // What stands before the caret at the end of `text`.
  Previous previous(std::string_view text) const;
  // The same written into `out`, the room of its folded stem kept.
  void previousInto(std::string_view text, Previous& out) const;
  // The first k words offered after what stands before the caret; the k most frequent
  // words when nothing is offered.
  std::vector<Scored> nextWordsBefore(std::string_view text, int64_t k) const;

  // ---- Letter model ----
  // A context of at most three symbols, oldest first, packed as a table key.
  static uint32_t packed(std::span<const uint8_t> context);
  // The context of the next letter after the scalars: three symbols, or the word-start
  // symbol 0 followed by up to two.
  std::vector<uint8_t> letterContext(std::u32string_view scalars) const;
  // The cost of a symbol after a context, in sixteenths of a bit, with back-off.
  int64_t letterCost(std::span<const uint8_t> context, uint8_t symbol) const;
  // The cost of a whole word, its end included; 0 when a scalar is outside the alphabet.
  int64_t wordCost(std::u32string_view scalars) const;
  // The chance of each letter as the next key after `before`.
  std::unordered_map<char32_t, double> letterChances(std::string_view before, bool bellies, bool ng) const;

  // ---- Suffixes ----
  // The stem and suffixes of a typed word: the shortest stem after which the rest reads
  // as suffix texts; the whole word and no suffixes when there is none.
  Split split(std::u32string_view scalars, bool bellies) const;
  // The same written into `out`, the room of its stem and suffix texts kept.
  void splitInto(std::u32string_view scalars, bool bellies, Split& out) const;
  // The first suffix text that the text may stand for by the belly letters.
  std::optional<std::string> suffix(std::string_view readAs) const;
  // The same as the dictionary's own text (valid while the dictionary is), decoding into
  // `typed` and `candidate` (their room kept by the caller).
  const std::string* suffixReadAs(std::string_view readAs, std::u32string& typed, std::u32string& candidate) const;

  // ---- Reading typed words (word_reading.cpp) ----
  // The spelling the dictionary keeps for a typed word (stem and suffixes); absent when
  // it is the typed word itself.
  std::optional<std::u32string> corrected(std::u32string_view typed, bool apart, bool bellies, bool ng) const;
  // The same written into `out` (its room kept); false where corrected gives none.
  bool correctedInto(std::u32string_view typed, bool apart, bool bellies, bool ng, std::u32string& out) const;
  // The text with its last word replaced by its corrected spelling.
  std::string standing(std::string_view before, bool apart, bool bellies, bool ng) const;
  // The same written into `out` (its room kept).
  void standingInto(std::string_view before, bool apart, bool bellies, bool ng, std::string& out) const;
  // The text with the stem of its last word read with ANG.
  std::string readingNg(std::string_view before) const;
  // The stem with NA+GA pairs read as ANG where that makes a dictionary word.
  std::optional<std::u32string> readNg(std::u32string_view stem) const;
  // The belly letters read by the letter model.
  std::u32string readBellies(std::u32string_view scalars) const;
  // A Y between a vowel and I dropped where no known stem keeps it (needs marksY).
  std::optional<std::u32string> droppingYByRule(std::u32string_view scalars) const;
  // A suffix with Y was typed straight onto a known stem without the separator.
  bool typedOnto(std::u32string_view scalars) const;

  // ---- Slip correction by key position (slip_correction.cpp) ----
  // The typed word (stem and suffixes) with one stem letter replaced by the letter of a
  // neighbouring key, when that makes a dictionary word that clearly beats every other such
  // replacement, given the taps of the stem's letters. `own`, when set, gives the user's
  // count of a folded stem; a stem counted Slip::ownTimes times is left alone.
  std::optional<SlippedWord> slip(std::u32string_view typed, const std::vector<LetterTap>& taps, bool apart, bool ng,
                                  const std::function<int64_t(std::string_view)>& own) const;
  // The typed stem and the corrected one made comparable for the letter model: the NA+GA
  // pairs that the corrected reading `reading` has as ANG, and the typed stem's own pairs,
  // written as ANG on the sides where they stand. `at` is the corrected position.
  static std::pair<std::u32string, std::u32string> alike(std::u32string_view typed, std::u32string_view fixed,
                                                         std::u32string_view reading, int64_t at);
  // ==== End of the queries ====

  // ==== Suffix statistics (suffix_counts.cpp) ====
  // Count bytes of the suffix inventory, read through the keystream; a suffix index
  // outside the inventory (or bytes that leave the file) reads as 0.

  // How often suffix `suffix` occurs at all.
  uint8_t suffixGlobalCount(int64_t suffix) const;
  // How often suffix `suffix` directly follows suffix `previous`.
  uint8_t suffixAfterCount(int64_t previous, int64_t suffix) const;
  // The suffixes counted directly after the stem word `stemId`: suffix index to count
  // byte. Entries naming no suffix of the inventory are skipped; a later entry for the
  // same index replaces an earlier one.
  std::map<int64_t, uint8_t> suffixCounts(int64_t stemId) const;
  // The same as suffix text to frequency; indices with the same text add up.
  std::map<std::string, double> firstSuffixes(int64_t stemId) const;
  // The stem word's suffix entries in stored order, as `suffixCounts` reads them, before
  // a later entry for the same index replaces an earlier one.
  void appendSuffixCounts(int64_t stemId, std::vector<std::pair<int64_t, uint8_t>>& out) const;
  // What `firstSuffixes(stemId)` gives for each text, into `out` (emptied first, room
  // reused): the texts (views into the dictionary, valid while it is) in no set order,
  // each with its frequency summed as `firstSuffixes` sums it.
  void firstSuffixesInto(int64_t stemId, std::vector<std::pair<std::string_view, double>>& out) const;
  // The suffix candidates (texts as they follow U+180E) reordered for the word before
  // the caret, as `SuffixRanking::rank` orders them (core/suffixes/suffix_ranking.h, where
  // this is defined): the ranking combines these counts with the user's own.
  std::vector<std::string> rankSuffixes(const std::vector<std::string>& suffixes, std::string_view before,
                                        PersonalCounts* personal) const;
  // ==== End of the suffix statistics ====

  // ==== Child entries of a trie node, read at once ====
  // For walks that branch at a node into many of its children (the spelling suggestions):
  // appends the child entries of node `index` to `out` in stored order, each as `child`
  // reads it (the child's symbol in the low byte, its node in the upper 24 bits); appends
  // nothing when the node is absent.
  void appendChildEntries(int64_t index, std::vector<uint32_t>& out) const {
    // nodeAt has found the whole child list inside the file.
    NodeAt at;
    if (!nodeAt(index, at)) return;
    for (int64_t i = 0; i < at.childCount; ++i) out.push_back(wordInFile(at.children + 4 * i));
  }
  // The binary search over a node's `count` child entries (symbol in the low byte, child
  // node in the upper 24 bits, in symbol order); `entryAt(i)` gives entry i in the clear.
  // -1 when no entry has `symbol`.
  template <typename EntryAt>
  static int64_t searchChildEntries(int64_t count, uint8_t symbol, EntryAt entryAt) {
    // At most 255 entries: the halving needs no care for overflow or sign.
    uint32_t lo = 0;
    auto hi = static_cast<uint32_t>(count);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) >> 1;
      const uint32_t entry = entryAt(mid);
      const uint8_t s = static_cast<uint8_t>(entry & 0xFF);
      if (s == symbol) return static_cast<int64_t>(entry >> 8);
      if (s < symbol) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return -1;
  }
  // ==== End of the child entries ====

 private:
  // completeFrom over the start nodes on `stack` (the first last); the stack is used up.
  void completeFromStack(std::vector<int64_t>& stack, int64_t k, std::vector<Scored>& result) const;
  friend struct PackedDictionaryProbe;

  // ---- Readers over the scrambled bytes ----
  // Whether [offset, offset + size) lies in the file (64-bit, never wraps).
  bool fits(int64_t offset, int64_t size) const {
    return offset >= 0 && size >= 0 && offset <= length_ && size <= length_ - offset;
  }
  // A scrambled 32-bit field; throws Failure::damaged when it leaves the file.
  uint32_t u32(int64_t offset) const;
  // A scrambled byte; throws Failure::damaged when it leaves the file.
  uint8_t byte(int64_t offset) const;
  // The same readers without throwing: absent when the field leaves the file.
  // Inline: the trie walk reads one of these per node and per probed child.
  std::optional<uint32_t> readU32(int64_t offset) const {
    if (!fits(offset, 4)) return std::nullopt;
    const uint8_t* p = base_ + offset;
    const uint32_t clear = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return clear ^ keystreamWord(mask_, static_cast<uint64_t>(offset) / 4);
  }
  std::optional<uint8_t> readByte(int64_t offset) const {
    if (!fits(offset, 1)) return std::nullopt;
    return static_cast<uint8_t>(base_[offset] ^ keystreamByte(mask_, static_cast<uint64_t>(offset)));
  }
  // A scrambled 32-bit field that the caller has already found inside the file.
  uint32_t wordInFile(int64_t offset) const {
    const uint8_t* p = base_ + offset;
    const uint32_t clear = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return clear ^ keystreamWord(mask_, static_cast<uint64_t>(offset) / 4);
  }
  // A trie node's header as every reader takes it: the node lies in the file with its
  // whole child list, and names a word id below the word count when it has one.
  struct NodeAt {
    uint32_t header = 0;
    // The word id; -1 when the node ends no word.
    int64_t word = -1;
    int64_t childCount = 0;
    // Byte offset of the first child entry.
    int64_t children = 0;
  };
  // Trie node `index` read into `at`; false when it is damaged (outside the file, a child
  // list that leaves it, a bad word id).
  [[gnu::always_inline]] bool nodeAt(int64_t index, NodeAt& at) const {
    if (index < 0) return false;
    const int64_t o = trie_ + 4 * index;
    if (!fits(o, 4)) return false;
    at.header = wordInFile(o);
    const bool hasWord = (at.header & 0x100) != 0;
    const int64_t headerSize = hasWord ? 8 : 4;
    at.childCount = at.header & 0xFF;
    if (!fits(o, headerSize + 4 * at.childCount)) return false;
    at.word = -1;
    if (hasWord) {
      const uint32_t id = wordInFile(o + 4);
      if (id >= static_cast<uint64_t>(wordCount_)) return false;
      at.word = id;
    }
    at.children = o + headerSize;
    return true;
  }
  // The child of trie node `index` along alphabet symbol `symbol` (not 0); -1 when there
  // is none or the node is damaged (what `child` gives). The node's header is read once
  // and its whole child list checked against the file before the search reads it.
  // What nodeAt checks is checked here too, in the order that costs least when there is no
  // such child (most lookups of a walk that spells edited words): a node without children
  // answers at once, and the word id, which only a found child needs checked, is read last.
  [[gnu::always_inline]] int64_t childBySymbol(int64_t index, uint8_t symbol) const {
    if (index < 0) return -1;
    const int64_t o = trie_ + 4 * index;
    if (!fits(o, 4)) return -1;
    const uint32_t header = wordInFile(o);
    const int64_t count = header & 0xFF;
    if (count == 0) return -1;
    const bool hasWord = (header & 0x100) != 0;
    const int64_t children = o + (hasWord ? 8 : 4);
    if (!fits(o, children - o + 4 * count)) return -1;
    const int64_t found = searchChildEntries(count, symbol, [&](int64_t i) { return wordInFile(children + 4 * i); });
    if (found < 0 || (hasWord && wordInFile(o + 4) >= static_cast<uint64_t>(wordCount_))) return -1;
    return found;
  }
  // The keyed table at `offset` with entries of `entrySize` bytes; throws Failure::damaged
  // when its keys, starts or entries leave the file.
  Keyed keyed(int64_t offset, int64_t entrySize) const;
  // Index of `key` among the table's keys (binary search, unsigned); absent when missing.
  std::optional<int64_t> find(const Keyed& table, uint32_t key) const;
  // Entry indices of key number `index`; empty when the starts are inconsistent.
  EntryRange range(const Keyed& table, int64_t index) const;

  std::shared_ptr<const ByteBuffer> data_;
  uint64_t serial_ = 0;
  const uint8_t* base_ = nullptr;
  int64_t length_ = 0;
  uint32_t mask_ = 0;
  double scale_ = 0;
  bool marksY_ = false;
  std::u32string codePoints_;
  std::unordered_map<char32_t, uint8_t> symbolOf_;
  // symbolOf_ for the scalars U+1800 to U+18FF, 0 for none: the trie walk's fast lookup.
  std::array<uint8_t, 256> scriptSymbol_{};
  // What each symbol gives a word's key (U+202F as U+180E), or one of the two marks below:
  // the comparison of inWordKeys reads it instead of the code point and its tests.
  static constexpr char32_t kLeftOutOfKey = 0xFFFFFFFE;
  static constexpr char32_t kNoSymbol = 0xFFFFFFFF;
  std::array<char32_t, 256> keyOfSymbol_{};
  // The symbol of a scalar; 0 when it is not in the alphabet.
  uint8_t symbolFor(char32_t c) const {
    if (c >= 0x1800 && c < 0x1900) return scriptSymbol_[c - 0x1800];
    auto symbol = symbolOf_.find(c);
    return symbol == symbolOf_.end() ? 0 : symbol->second;
  }
  int64_t trie_ = 0;
  int64_t wordCount_ = 0;
  int64_t wordStarts_ = 0;
  int64_t wordBytes_ = 0;
  int64_t unigrams_ = 0;
  Keyed bigrams_;
  std::vector<std::string> suffixTexts_;
  std::unordered_map<std::string, int64_t> suffixID_;
  int64_t suffixGlobal_ = 0;
  int64_t suffixAfter_ = 0;
  Keyed suffixStems_;
  int64_t suffixLongest_ = 1;
  Keyed letterKeys_;
  int64_t letterBackoff_ = 0;

  // ==== Query helpers and state ====
  // The node of a spelling when it is a dictionary word.
  std::optional<Node> wordNode(std::u32string_view spelling) const;
  bool isWord(std::u32string_view scalars) const;

  mutable std::once_flag totalOnce_;
  mutable double total_ = 0;

  // The first two levels of the trie in the clear, made on first use (thread-safe) and
  // kept: entry a * (symbolCount() + 1) + b is the node reached by symbol a and then
  // symbol b, and entry b (a = 0) the root's child along b; -1 where childBySymbol gives
  // none. Every walk starts with the widest nodes of the trie, whose binary searches
  // through the keystream cost the most; here they are one read each.
  const std::vector<int32_t>& topLevels() const;
  mutable std::once_flag topOnce_;
  mutable std::vector<int32_t> top_;

  // The table behind inWordKeys, made on first use: linear probing, at most two thirds
  // full, 0 for an empty slot; a slot holds the word's spelling as the byte offset of its
  // first symbol after wordBytes_ (bits 0 to 31), its length in symbols (bits 32 to 39,
  // never 0) and the top 24 bits of its key's hash (bits 40 to 63). Empty when the
  // dictionary has no word it can hold.
  // The table and the scratch it is made in are mappings of their own (MappedAllocator):
  // the scratch, freed below the table, goes back to the system.
  using WordKeyTable = std::vector<uint64_t, MappedAllocator<uint64_t>>;
  const WordKeyTable& wordKeys() const;
  WordKeyTable makeWordKeys() const;
  mutable std::once_flag wordKeysOnce_;
  mutable WordKeyTable wordKeys_;
  // The filter behind mayReachWord, made by makeWordKeys: blocks of 512 bits, seven bits
  // set in one block for each word node's path; empty when the walk of the whole trie did
  // not finish (a damaged file), so that every path may be one.
  mutable WordKeyTable wordPaths_;
  // The words of the filter behind childFilter, made by makeWordKeys: about six bits a
  // link; empty as wordPaths_ is.
  mutable WordKeyTable childLinks_;
  mutable uint64_t childScale_ = 0;
  // Set once wordKeys_ is made; wordKeysLater_ while a thread of prepareInBackground has
  // yet to make it, so that queries do not wait for it.
  mutable std::atomic<bool> wordKeysReady_{false};
  mutable std::atomic<bool> wordKeysLater_{false};

  // What wordsPerKey answers, plus one once made (0 before).
  mutable std::once_flag wordsPerKeyOnce_;
  mutable std::atomic<int64_t> wordsPerKey_{0};
};

}  // namespace kavor
