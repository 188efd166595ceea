#pragma once
// The spell checker: finds the words of a Mongolian text that it cannot read, offers the
// one look-alike spelling as an automatic fix, and ranks spelling suggestions with their
// Cyrillic glosses.
//
// The operations are spread over four files:
// - whole_word_reading.cpp: lookup keys and the reading of a whole word as a dictionary
//   word, a verb form or a word with an attached ending (reads only the dictionary and
//   the verb endings, keeps no state);
// - look_alikes.cpp: the table of look-alike letter swaps, the split of a typed word into
//   the head that is corrected and the suffixes that are kept, and the look-alike search;
// - spell_check.cpp: making the checker, the known-word test, `check` and the caches;
// - spelling_suggestions.cpp: letter edits with their costs and the ranked suggestions.
//
// One checker may be used from several threads at once. The dictionary, the endings, the
// glosses and the particles never change after construction and are read without the
// lock; the three result caches are read and written only under `lock_`, which is never
// held while a value is computed.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/dictionary/glosses.h"
#include "core/data/kavor_data.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/suffixes/suffix.h"
#include "core/suffixes/verb_endings.h"
#include "platform/text/utf16_range.h"

namespace kavor {

// A word of a checked text that the checker cannot read.
struct SpellFinding {
  // Where the word stands, in UTF-16 units of the checked text.
  Utf16Range range;
  // The word as typed: all its scalars, selectors and suffixes included.
  std::string word;
  // The automatic fix: present only when exactly one look-alike spelling exists.
  std::optional<std::string> fix;

  bool operator==(const SpellFinding&) const = default;
};

// A known word that the writer of a reported word may have meant.
struct SpellSuggestion {
  // The corrected head followed by the typed rest.
  std::string word;
  // At most two Cyrillic glosses of the dictionary word, in the glosses file's order.
  std::vector<std::string> cyrillic;
  // The Cyrillic label of a verb form's voice and ending.
  std::optional<std::string> ending;
  // Drawn exactly like the typed word.
  bool alike = false;

  bool operator==(const SpellSuggestion&) const = default;
};

class SpellCheck final {
 public:
  // ---- Whole-word reading ----

  // The reading of a typed word.
  struct Entry {
    // The dictionary word id of the word read.
    int64_t id = 0;
    // The spelling to offer: the dictionary's, with the typed first-syllable choice and
    // the typed endings kept.
    std::u32string spelling;
    // The folded dictionary spelling: the key of its glosses.
    std::u32string gloss;
    // For a verb form, the Cyrillic label of its voice and ending.
    std::optional<std::string> ending;

    bool operator==(const Entry&) const = default;
  };

  // A dictionary word and its stored spelling.
  struct Listed {
    int64_t id = 0;
    std::u32string spelling;

    bool operator==(const Listed&) const = default;
  };

  // ---- Look-alike spellings ----

  // Where an index stands in a sequence.
  enum class Place { initial, medial, final };

  // A set of places.
  struct Places {
    uint8_t bits = 0;

    static constexpr uint8_t bit(Place p) { return static_cast<uint8_t>(1u << static_cast<unsigned>(p)); }
    constexpr bool contains(Place p) const { return (bits & bit(p)) != 0; }
    bool operator==(const Places&) const = default;
  };

  // A letter that may have been typed for another.
  struct Swap {
    char32_t from = 0;
    char32_t to = 0;
    Places places;
    // The two letters are drawn the same in those places.
    bool same = false;

    bool operator==(const Swap&) const = default;
  };

  // A typed word cut into the part that is corrected and the suffixes that are kept.
  struct Split {
    // The word in key form, up to its first suffix.
    std::u32string head;
    // What follows, as typed, with U+202F written as U+180E.
    std::u32string rest;

    bool operator==(const Split&) const = default;
  };

  // The sizes of the three result caches.
  struct CacheSizes {
    int64_t known = 0;
    int64_t suggested = 0;
    int64_t alike = 0;

    bool operator==(const CacheSizes&) const = default;
  };

  // Receives an edited sequence, its cost in tenths and whether it is drawn the same.
  using EditSink = std::function<void(const std::u32string& edited, int64_t costTenths, bool same)>;

  // A cache holds at most this many entries; it is emptied before a store that would
  // exceed it.
  static constexpr int64_t cacheLimit = 20000;
  // Longer heads (and words with more letters) get no look-alikes and no suggestions.
  static constexpr int64_t longestHead = 32;
  // The most suggestions offered for a word.
  static constexpr int64_t mostSuggestions = 4;

  SpellCheck(std::shared_ptr<const PackedDictionary> dictionary, const std::vector<Suffix>& suffixes,
             VerbEndings endings, std::shared_ptr<const Glosses> glosses);
  SpellCheck(const SpellCheck&) = delete;
  SpellCheck& operator=(const SpellCheck&) = delete;

  // The checker over a data set with the built-in verb endings and glosses; null when the
  // set has no dictionary or the verb endings cannot be read.
  static std::shared_ptr<SpellCheck> make(const KavorDataSet& data);
  // The same with the verb endings and glosses given: null without a dictionary or
  // without endings.
  static std::shared_ptr<SpellCheck> make(const KavorDataSet& data, const std::optional<VerbEndings>& endings,
                                          std::shared_ptr<const Glosses> glosses);

  const PackedDictionary& dictionary() const { return *dictionary_; }
  const VerbEndings& endings() const { return endings_; }
  // Null when the glosses could not be read.
  const std::shared_ptr<const Glosses>& glosses() const { return glosses_; }
  // The keys of the data set's suffix texts.
  const std::unordered_set<std::u32string>& particles() const { return particles_; }

  // ---- Whole-word reading (whole_word_reading.cpp) ----

  // Whether the lookup key leaves the scalar out: the selectors, U+180A and the joiners.
  static constexpr bool leftOutOfKey(char32_t c) { return PackedDictionary::leftOutOfKey(c); }
  // The lookup key: selectors, U+180A and the joiners removed, U+202F written as U+180E.
  static std::u32string key(std::u32string_view scalars);
  // Whether key(scalars) == k, without making the key.
  static bool keyEquals(std::u32string_view scalars, std::u32string_view k);
  // The word with every Y between a vowel and I before the first U+180E left out (never
  // the first scalar, never the last).
  static std::u32string droppingBareY(std::u32string_view scalars);
  // The condition test of the verb-ending table.
  static bool fits(std::string_view condition, std::u32string_view letters);
  // Whether an ending `tail` ends `word` and leaves something before it.
  static bool endsStrictly(std::u32string_view word, std::u32string_view tail) {
    return tail.size() < word.size() && word.ends_with(tail);
  }
  // The dictionary word behind a word in key form, allowing the first-syllable O/U
  // choice and, unless the word's node is marked, a bare Y between a vowel and I.
  std::optional<Listed> listed(std::u32string_view word) const;
  // A word in key form read as a dictionary word, a verb form or a dictionary word with
  // an attached ending, in that order.
  std::optional<Entry> readWhole(std::u32string_view word) const;

  // ---- Look-alike spellings (look_alikes.cpp) ----

  // The letter swaps, in the order they are tried.
  static const std::vector<Swap>& swaps();
  // The place of index `n` in `c`.
  static Place place(std::u32string_view c, int64_t n);
  // Whether the swap applies at index `n` of `c`.
  static bool applies(const Swap& swap, std::u32string_view c, int64_t n);
  static Split split(std::u32string_view scalars);
  // A scalar array as text, values that are not Unicode scalars left out.
  static std::string string(std::u32string_view scalars);
  // The known words drawn exactly like the head, each followed by the rest; in discovery
  // order, without duplicates. Uncached.
  std::vector<std::string> lookAlikeSearch(std::u32string_view head, std::u32string_view rest) const;

  // ---- Checking (spell_check.cpp) ----

  // The key of a word as text: what the ignored set holds.
  static std::string keyOf(std::string_view word);
  // The words of the text that are neither known, learnt (folded stems as the personal
  // store keeps them) nor ignored (keys made by keyOf), in text order.
  std::vector<SpellFinding> check(std::string_view text, const std::unordered_set<std::string>& learnt,
                                  const std::unordered_set<std::string>& ignored) const;
  // The known-word test of `check` for one word.
  bool isKnown(std::string_view word, const std::unordered_set<std::string>& learnt) const;
  // The look-alike spellings of a word, cached.
  std::vector<std::string> lookAlikes(std::string_view word) const;
  // isKnown without learnt words, worked out afresh: no result cache is searched or
  // filled. Over a walker the caller keeps across words, so that consecutive words resume
  // from their shared prefix. What the known-word test itself costs per word.
  bool isKnownUncached(std::string_view word, PackedDictionary::Walker& walker) const;

  // ---- Suggestions (spelling_suggestions.cpp) ----

  // The letters that edits put in: U+1820 to U+1842 without U+1829.
  static const std::u32string& letters();
  // Every single edit of `w` with its cost, in a fixed order. With `sameOnly` only the
  // swaps of letters drawn the same.
  static void edits(std::u32string_view w, bool sameOnly, const EditSink& sink);
  // At most four known words the writer may have meant, best first; cached.
  std::vector<SpellSuggestion> suggestions(std::string_view word) const;

  CacheSizes cacheSizes() const;

 private:
  struct VerbForm {
    Listed verb;
    std::u32string root;
    std::optional<std::string> voice;
  };

  struct OwnSpelling {
    Entry entry;
    bool same = false;
  };

  template <typename Value>
  using Cache = std::unordered_map<std::u32string, Value>;

  // Keys with a small number each (such as a yes or no), in one flat table (open
  // addressing, the keys in one buffer): no allocation per entry, and a cheap hash made
  // once per key.
  class KeyTable {
   public:
    // `slots`: the starting room, a power of two.
    explicit KeyTable(size_t slots = initialSlots) : slots_(slots) { keys_.reserve(4 * slots); }
    static uint64_t hashOf(std::u32string_view key);
    // The value stored for `key` (of hash `hash`); absent when none is.
    std::optional<uint32_t> find(std::u32string_view key, uint64_t hash) const;
    // Stores (or replaces) the value for `key`; UINT32_MAX is not kept.
    void store(std::u32string_view key, uint64_t hash, uint32_t value);
    // Asks the processor to fetch the slot where a search for `hash` starts.
    void prefetch(uint64_t hash) const {
      __builtin_prefetch(slots_.data() + (static_cast<uint32_t>(hash) & (slots_.size() - 1)));
    }
    int64_t size() const { return static_cast<int64_t>(used_); }
    // Makes room for `keys` more keys of `scalars` scalars in all, so that storing them
    // neither rehashes the table nor moves the key text.
    void reserve(size_t keys, size_t scalars);
    // Empties the table and gives back its memory.
    void clear();

   private:
    static constexpr size_t initialSlots = 1024;
    struct Slot {
      uint32_t hash = 0;
      uint32_t offset = 0;
      uint32_t length = 0;
      // The value plus one; 0 for an empty slot (so that new slots are all zero bytes).
      uint32_t stored = 0;
    };
    // The slot holding `key`, or the empty slot where it belongs.
    size_t slotOf(std::u32string_view key, uint64_t hash) const;
    void grow();

    std::vector<Slot> slots_;
    std::u32string keys_;
    size_t used_ = 0;
  };

  using Walker = PackedDictionary::Walker;

  // listed and readWhole over a walker that the caller keeps across many words.
  std::optional<Listed> listed(std::u32string_view word, Walker& walker) const;
  std::optional<Entry> readWhole(std::u32string_view word, Walker& walker) const;
  std::optional<VerbForm> verbForm(std::u32string_view stem, const VerbEndings::Ending& ending,
                                   Suffix::Harmony harmony, Walker& walker) const;
  // The candidate roots of a verb form in the order verbForm tries them: calls
  // tryRoot(root, voice) (voice null for none) until it gives true; whether one did.
  template <typename TryRoot>
  bool verbRoots(std::u32string_view stem, const VerbEndings::Ending& ending, Suffix::Harmony harmony,
                 TryRoot&& tryRoot) const;
  // Whether listed(word, walker) has a value, without making it.
  bool isListed(std::u32string_view word, Walker& walker) const;
  // Whether readWhole(word, walker) has a value, without making it.
  bool reads(std::u32string_view word, Walker& walker) const;
  // The dictionary word that folds like a head that is not listed itself.
  std::optional<OwnSpelling> ownSpelling(std::u32string_view head, Walker& walker) const;

  // ---- The look-alike search (look_alikes.cpp) ----
  // The spelling ownSpelling gives for a head whose folded form reaches word `id`,
  // present only when drawn the same.
  std::optional<std::u32string> ownSpellingIfSame(std::u32string_view head, int64_t id, Walker& walker) const;
  // A walker over `dictionary` kept by the calling thread across searches.
  static Walker& searchWalker(const PackedDictionary& dictionary);

  // The known-word test of a key.
  bool knownKey(const std::u32string& key, const std::unordered_set<std::string>& learnt) const;
  bool knows(const std::u32string& key) const;
  bool readsUncached(const std::u32string& key) const;
  // The same over a walker that the caller keeps across many words.
  // `consult` false: the shared cache is not searched first (the caller knows it held none
  // of the keys it asks for when it began), only given the answer.
  bool knownKey(std::u32string_view key, uint64_t hash, const std::unordered_set<std::string>& learnt,
                Walker& walker, bool consult = true) const;
  bool knows(std::u32string_view key, uint64_t hash, Walker& walker, bool consult = true) const;
  bool readsUncached(std::u32string_view key, Walker& walker) const;
  static bool learnt(std::u32string_view key, const std::unordered_set<std::string>& learnt);
  std::vector<std::string> lookAlikesOf(std::u32string_view scalars) const;
  // The automatic fix of a word: its one look-alike spelling, absent when it has none or
  // several. Caches the look-alikes as lookAlikesOf does.
  std::optional<std::string> lookAlikeFix(std::u32string_view scalars) const;
  std::vector<SpellSuggestion> suggest(std::u32string_view head, std::u32string_view rest) const;

  // The value under `key`, computed outside the lock on a miss and stored.
  template <typename Value, typename Compute>
  Value cached(Cache<Value>& cache, const std::u32string& key, Compute compute) const;

  std::shared_ptr<const PackedDictionary> dictionary_;
  VerbEndings endings_;
  std::shared_ptr<const Glosses> glosses_;
  std::unordered_set<std::u32string> particles_;
  // The same keys in a flat table, looked up by a hash made once per word.
  KeyTable particleKeys_;

  // The indices of a table's texts by their last scalar, in table order: the texts that
  // may end a word with a given last scalar (those without text end every word).
  class ByLastScalar {
   public:
    ByLastScalar() = default;
    explicit ByLastScalar(const std::vector<const std::u32string*>& texts);
    // The indices of the texts that end with `last` or are empty.
    const std::vector<size_t>& endingWith(char32_t last) const {
      uint32_t at = 0;
      if (last >= 0x1800 && last < 0x1900) {
        at = script_[last - 0x1800];
      } else if (auto found = others_.find(last); found != others_.end()) {
        at = found->second;
      }
      return lists_[at];
    }

   private:
    // lists_[0]: the texts without text; then one list per last scalar.
    std::vector<std::vector<size_t>> lists_{1};
    // The list of a last scalar U+1800 to U+18FF (0 for none): the common lookup.
    std::array<uint32_t, 256> script_{};
    // The list of any other last scalar.
    std::unordered_map<char32_t, uint32_t> others_;
  };
  // The indices of the verb endings that may end a word with the given last scalar, in
  // table order; endings of other last scalars cannot end it and are not tried.
  const std::vector<size_t>& endingsEndingWith(char32_t last) const { return endingsByLast_.endingWith(last); }
  ByLastScalar endingsByLast_;
  // The same for the attached endings.
  ByLastScalar attachedByLast_;

  mutable std::mutex lock_;
  mutable KeyTable known_;
  mutable Cache<std::vector<SpellSuggestion>> suggested_;
  mutable Cache<std::vector<std::string>> alike_;
};

}  // namespace kavor
