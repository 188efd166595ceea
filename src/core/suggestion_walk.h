#pragma once
// The search behind the spelling suggestions, made cheap: letter edits of a word as small
// descriptors (no copy of the word per edit), and a walk of the trie along the word that
// tells, for most edits, without reading them, that no whole-word reading can succeed.
//
// A whole-word reading (SpellCheck::readWhole) only ever looks up the word itself, or a
// stem cut from its end (a verb root before its voice suffix, linking vowel and ending,
// followed by QA and a vowel, or a word before an attached ending). Each lookup folds the
// spelling and walks the trie, so it needs the folded prefix shared with the edited word
// to be a path of the trie. An edit at index a leaves the scalars before a untouched,
// whose path the walk along the unedited word already knows; from a on only a few scalars
// are walked before the trie runs out for most edits.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/letters.h"
#include "core/packed_dictionary.h"
#include "core/spell_check.h"
#include "core/verb_endings.h"

namespace kavor {

// One single edit of a sequence w: the `drop` scalars of w from index `index` replaced by
// the first `count` scalars of `put`.
struct LetterEdit {
  // Costs in tenths: a swap of letters drawn the same, another swap, any other edit.
  static constexpr int64_t sameSwapCost = 1;
  static constexpr int64_t otherSwapCost = 4;
  static constexpr int64_t fullCost = 10;

  int64_t index = 0;
  int64_t drop = 0;
  int64_t count = 0;
  std::array<char32_t, 2> put{};
  int64_t cost = 0;
  bool same = false;

  // The length of the edited sequence of a sequence of `length` scalars.
  int64_t editedLength(int64_t length) const { return length - drop + count; }
  // Scalar i (below editedLength) of the edited w.
  char32_t scalar(std::u32string_view w, int64_t i) const {
    if (i < index) return w[static_cast<size_t>(i)];
    if (i < index + count) return put[static_cast<size_t>(i - index)];
    return w[static_cast<size_t>(i - count + drop)];
  }
  // The edited w, written into `out` (its old contents replaced).
  void apply(std::u32string_view w, std::u32string& out) const {
    out.assign(w.substr(0, static_cast<size_t>(index)));
    out.append(put.data(), static_cast<size_t>(count));
    out.append(w.substr(static_cast<size_t>(index + drop)));
  }
};

// The swaps of SpellCheck::swaps() from the scalar `from` (U+1800 to U+18FF), in the
// table's order: an index tries only those of its scalar.
inline const std::vector<const SpellCheck::Swap*>& swapsFrom(char32_t from) {
  static const auto byFrom = [] {
    std::array<std::vector<const SpellCheck::Swap*>, 256> out;
    for (const auto& swap : SpellCheck::swaps()) {
      if (swap.from >= 0x1800 && swap.from < 0x1900) out[swap.from - 0x1800].push_back(&swap);
    }
    return out;
  }();
  return byFrom[from - 0x1800];
}

// Every single edit of `w` with its cost, in the order of SpellCheck::edits: for each
// index, the swaps of the table that apply there, the replacements by the letters no swap
// put there, the removal and the exchange with the next scalar; then the insertions of
// every letter at every position. With `sameOnly` only the swaps of letters drawn the same.
// The other edits at an index (replacements, removal, exchange, and the insertions before
// it) are passed over when `wanted` says no for the index; the swaps never are. Of the
// replacements at index a and the insertions before it, only the letters x whose bit
// (x - U+1820) is set in `letters(a, 1)` and `letters(a, 0)` are made.
template <typename Visit, typename Wanted, typename Letters>
void forEachEdit(std::u32string_view w, bool sameOnly, Visit&& visit, Wanted&& wanted, Letters&& letters) {
  const auto& table = SpellCheck::swaps();
  // The letters edits put in, one bit each from U+1820 (they lie within U+1820 to U+185F):
  // the bits in ascending order are the letters in their order.
  static const uint64_t alphabet = [] {
    uint64_t bits = 0;
    for (char32_t x : SpellCheck::letters()) bits |= uint64_t{1} << (x - 0x1820);
    return bits;
  }();
  const auto bit = [](char32_t c) { return c >= 0x1820 && c < 0x1860 ? uint64_t{1} << (c - 0x1820) : 0; };
  const int64_t n = static_cast<int64_t>(w.size());
  LetterEdit e;
  for (int64_t a = 0; a < n; ++a) {
    const char32_t here = w[static_cast<size_t>(a)];
    // The letters a swap already put at this index are not offered again as replacements.
    uint64_t tried = 0;
    e.index = a;
    e.drop = 1;
    e.count = 1;
    const auto trySwap = [&](const SpellCheck::Swap& swap) {
      if (swap.from != here || (!swap.same && sameOnly) || !SpellCheck::applies(swap, w, a)) return;
      tried |= bit(swap.to);
      e.put[0] = swap.to;
      e.cost = swap.same ? LetterEdit::sameSwapCost : LetterEdit::otherSwapCost;
      e.same = swap.same;
      visit(static_cast<const LetterEdit&>(e));
    };
    if (here >= 0x1800 && here < 0x1900) {
      for (const SpellCheck::Swap* swap : swapsFrom(here)) trySwap(*swap);
    } else {
      for (const auto& swap : table) trySwap(swap);
    }
    if (sameOnly || here == 0x180E || !wanted(a)) continue;
    e.cost = LetterEdit::fullCost;
    e.same = false;
    for (uint64_t bits = alphabet & ~tried & ~bit(here) & letters(a, int64_t{1}); bits != 0; bits &= bits - 1) {
      e.put[0] = static_cast<char32_t>(0x1820 + std::countr_zero(bits));
      visit(static_cast<const LetterEdit&>(e));
    }
    e.count = 0;
    visit(static_cast<const LetterEdit&>(e));
    if (a + 1 < n) {
      const char32_t next = w[static_cast<size_t>(a + 1)];
      if (next != 0x180E && next != here) {
        e.drop = 2;
        e.count = 2;
        e.put = {next, here};
        visit(static_cast<const LetterEdit&>(e));
      }
    }
  }
  if (sameOnly) return;
  e.drop = 0;
  e.count = 1;
  e.cost = LetterEdit::fullCost;
  e.same = false;
  for (int64_t i = 0; i <= n; ++i) {
    if (!wanted(i)) continue;
    e.index = i;
    for (uint64_t bits = alphabet & letters(i, int64_t{0}); bits != 0; bits &= bits - 1) {
      e.put[0] = static_cast<char32_t>(0x1820 + std::countr_zero(bits));
      visit(static_cast<const LetterEdit&>(e));
    }
  }
}

template <typename Visit, typename Wanted>
void forEachEdit(std::u32string_view w, bool sameOnly, Visit&& visit, Wanted&& wanted) {
  forEachEdit(w, sameOnly, std::forward<Visit>(visit), std::forward<Wanted>(wanted),
              [](int64_t, int64_t) { return ~uint64_t{0}; });
}

template <typename Visit>
void forEachEdit(std::u32string_view w, bool sameOnly, Visit&& visit) {
  forEachEdit(w, sameOnly, std::forward<Visit>(visit), [](int64_t) { return true; });
}

// Tells which edits of a word may be read as a whole word, from one walk of the trie along
// the word. Made for one suggestion search over a dictionary and verb endings that outlive
// it; `start` begins each word whose edits are asked about. Not for use by several
// threads at once.
class SuggestionWalk {
 public:
  SuggestionWalk(const PackedDictionary& dictionary, const VerbEndings& endings);
  ~SuggestionWalk() {
    if (spareRoom().walked.empty()) {
      room_.seen.swap(seen_);
      // The table of nodes read, emptied slot by slot, and the room of their entries.
      for (const uint32_t slot : readSlots_) read_[slot] = Read{};
      readSlots_.clear();
      entries_.clear();
      room_.read.swap(read_);
      room_.readSlots.swap(readSlots_);
      room_.entries.swap(entries_);
      std::swap(room_, spareRoom());
    }
  }
  SuggestionWalk(const SuggestionWalk&) = delete;
  SuggestionWalk& operator=(const SuggestionWalk&) = delete;

  // Walks the trie along `word` (a head in key form, or an edit of one).
  void start(std::u32string_view word);
  // The same for a word that differs from the one of the last `start` only in the scalar
  // at `at` (a letter swapped for another): the walks of its edits that cannot tell the
  // two words apart are taken from those of the other word's edits.
  void startSwapped(std::u32string_view word, int64_t at);
  // False when no whole-word reading of the edited word can succeed: neither the word nor
  // any stem that a reading would cut from its end (for a verb root, with QA and a vowel
  // after it) walks in the trie to a node that ends a word. True otherwise, and always
  // for a word with scalars that folding leaves out (heads in key form have none).
  bool mayRead(const LetterEdit& edit) {
    // A letter put in or put in place of one: the letters that cannot be are worked out
    // once for the index, so that most of the 34 letters cost a bit test.
    if (exact_ && edit.count == 1 && edit.drop <= 1) {
      const char32_t x = edit.put[0];
      if (x >= kFirstLetter && x < kFirstLetter + 64 && ((ruledOut(edit.index, edit.drop) >> (x - kFirstLetter)) & 1))
        return false;
    }
    return mayReadWalking(edit);
  }
  // mayRead for an edit that is no swap, made by forEachEdit with lettersThatMayRead of
  // this word as its letters: those are not ruled out again.
  bool mayReadMade(const LetterEdit& edit) { return mayReadWalking(edit); }
  // The letters x (bits from U+1820) whose edit putting x at `index` in place of the
  // scalar there (`drop` 1) or before it (`drop` 0) mayRead may let through; mayRead is
  // false for the others.
  uint64_t lettersThatMayRead(int64_t index, int64_t drop) { return exact_ ? ~ruledOut(index, drop) : ~uint64_t{0}; }
  // False only when mayRead is false for every edit at `index` (replacing, removing or
  // exchanging the scalar there, or inserting before it), told from the walk alone.
  bool mayReadAt(int64_t index) const;

  // The fold of `scalars` as the walk folds them, one scalar at a time from the start:
  // what PackedDictionary::fold gives, for sequences without the scalars that folding
  // leaves out.
  static std::u32string foldLikeTheWalk(std::u32string_view scalars);

 private:
  // A text at the end of a word and what it lets a reading cut off: the stem looked up is
  // at most `strip` scalars shorter than the word.
  struct Ending {
    std::u32string_view text;
    int64_t strip = 0;
    // A verb ending (the stem looked up is a verb root with QA and a vowel after it) or an
    // attached one (the stem looked up as it stands).
    bool verb = false;
    // For a verb ending: whether a linking vowel may stand before it.
    bool linking = false;
  };

  // The edited word: its scalars one after another (spelled_, see `spell`) and the edit.
  struct Edited {
    const char32_t* scalars;
    const LetterEdit* edit;
    int64_t length;
    char32_t operator()(int64_t i) const { return scalars[i]; }
  };
  // The scalars of the word of the last `startWalk` with `edit` made, in spelled_. The
  // edits come index by index, each kind of edit at an index for many letters: when the
  // last edit spelled had the same index, drop and count, only the letters put in are
  // written again.
  const char32_t* spell(const LetterEdit& edit) {
    char32_t* out = spelled_.data();
    if (edit.index != spelledIndex_ || edit.drop != spelledDrop_ || edit.count != spelledCount_) {
      const auto index = static_cast<size_t>(edit.index);
      const auto rest = static_cast<size_t>(edit.index + edit.drop);
      std::copy(word_.begin(), word_.begin() + static_cast<std::ptrdiff_t>(index), out);
      std::copy(word_.begin() + static_cast<std::ptrdiff_t>(rest), word_.end(), out + index + edit.count);
      spelledIndex_ = edit.index;
      spelledDrop_ = edit.drop;
      spelledCount_ = edit.count;
    }
    for (int64_t j = 0; j < edit.count; ++j) out[edit.index + j] = edit.put[static_cast<size_t>(j)];
    return out;
  }
  std::u32string spelled_;
  int64_t spelledIndex_ = -1;
  int64_t spelledDrop_ = -1;
  int64_t spelledCount_ = -1;

  // The child entries of a node read so far: where they start in entries_ and how many,
  // and the letters U+1820 to U+185F that their symbols stand for (one bit each, from
  // U+1820): a folded letter without its bit has no child there.
  struct Read {
    int64_t node = -1;
    uint32_t begin = 0;
    uint32_t count = 0;
    uint64_t letters = 0;
  };

  // The first of the 64 scalars that a letter mask holds, one bit each.
  static constexpr char32_t kFirstLetter = 0x1820;

  // start without the stamp of the walks kept.
  void startWalk(std::u32string_view word);
  // mayRead walking the trie along the edited word; for the word of the last `start`, the
  // answer is kept with the walk.
  bool mayReadWalking(const LetterEdit& edit);
  // `slot` is keptSlot(edit).
  bool mayReadWalkingOnce(const LetterEdit& edit, int64_t slot);
  // The letters x (bits from U+1820) for which mayRead of the edit that replaces the
  // scalar at `index` by x (`drop` 1) or puts x before it (`drop` 0) is false, worked out
  // once per index from the walk, the children of the node there and the endings. A
  // letter whose bit is clear may still be read or not: mayReadWalking tells.
  uint64_t ruledOut(int64_t index, int64_t drop) {
    const auto slot = static_cast<size_t>(2 * index + drop);
    if (!ruledOutKnown_[slot]) {
      ruledOut_[slot] = workOutRuledOut(index, drop);
      ruledOutKnown_[slot] = 1;
    }
    return ruledOut_[slot];
  }
  uint64_t workOutRuledOut(int64_t index, int64_t drop);
  // workOutRuledOut without ruledOutByWalks.
  uint64_t workOutRuledOutKept(int64_t index, int64_t drop);
  // Of the letters not `already` ruled out, those whose walk ends before the length that
  // any stem an ending may cut from the edited word needs, walked only that far.
  uint64_t ruledOutByWalks(int64_t index, int64_t drop, uint64_t already);
  // The same from this word's walk and endings alone.
  uint64_t workOutRuledOutHere(int64_t index, int64_t drop);

  // For each way of folding OE after the first syllable (index 0: as O, as in a spelling
  // without QA and GA; index 1: kept), how many scalars of the edited word, from its
  // start, fold into a path of the trie, looking at no more than `limit` (the fold of a
  // scalar also depends on the next one).
  // `*read` is set to one past the last index of the edited word that the walk looked at.
  std::array<int64_t, 2> reach(const Edited& c, int64_t limit, int64_t* read = nullptr);
  // reach(c, c.length): for an edit that puts one letter, removes or exchanges, taken from
  // the walk of the same edit of the word of the last `start` when it is the same, else
  // walked (and kept when this is that word).
  // `at` is keptSlot of the edit.
  std::array<int64_t, 2> reachKept(const Edited& c, int64_t at);
  // Where the walk of such an edit is kept in walked_; -1 for other edits.
  int64_t keptSlot(const LetterEdit& e);
  // Where the walk of an edit at `index` resumes the walk along the unedited word.
  int64_t resumeAt(int64_t index) const {
    // The scalars before the edit fold as in the unedited word, but for a Y just before
    // it, whose fold depends on the scalar after it.
    if (index >= 2 && word_[static_cast<size_t>(index - 1)] == letter::kYA &&
        PackedDictionary::isVowel(word_[static_cast<size_t>(index - 2)])) {
      return index - 1;
    }
    return index;
  }
  // Whether a reading of the edited word through an ending that ends it (its text shorter
  // than the word) may succeed: some stem it would look up is a path of the trie that
  // ends a word, for a verb root with QA and a vowel after it. Only endings that let a
  // reading cut at least `need` scalars are tried. `reached` is what the edit's walk
  // reached either way (its nodes as pathNode gives them).
  bool stemMayRead(const Edited& c, const std::array<int64_t, 2>& reached, int64_t need);
  // Scalar i of the edited word, read by the test of the stems: lowRead_ keeps the first
  // index read.
  char32_t stemScalar(const Edited& c, int64_t i) {
    lowRead_ = std::min(lowRead_, i);
    return c(i);
  }
  int64_t lowRead_ = 0;
  // The same for one ending of the edited word.
  bool stemMayReadThrough(const Edited& c, const std::array<int64_t, 2>& reached, const Ending& e);
  // The node of the path of the first `length` scalars of the edited word `c`, folded way
  // `q`; `length` at most what its walk reached that way. The nodes after the edit are
  // those of the last `reach`, walked again when the walk was one kept for the edit.
  int64_t pathNode(const Edited& c, int q, int64_t length) {
    const auto l = static_cast<size_t>(length);
    if (length <= resumeAt(c.edit->index)) return nodes_[static_cast<size_t>(q)][l];
    if (!pathKnown_) reach(c, c.length);
    return path_[static_cast<size_t>(q)][l];
  }
  // Whether the trie node ends a word.
  bool endsWord(int64_t node) const;
  // The most cut by the endings that end `tail`, the last scalars of a word of `length`.
  int64_t stripOf(std::u32string_view tail, int64_t length) const;
  // The child of `node` along the folded scalar `c`, as PackedDictionary::child finds it,
  // from the node's entries read once per search: the edits of a word branch at the same
  // few nodes again and again.
  std::optional<int64_t> childOf(int64_t node, char32_t c);
  const Read& entriesOf(int64_t node);
  // The first step of an edit's walk: the child along the folded scalar `c` of the node
  // `node` that the word's walk reached at index `at` folded way `q`. Every edit at an
  // index steps from the same one or two nodes, so their children by letter are read
  // into a table once (firstSteps_) and each step is one read; as childOf finds it.
  std::optional<int64_t> firstStep(int64_t node, int64_t at, int q, char32_t c) {
    if (c >= kFirstLetter && c < kFirstLetter + 64) {
      const int32_t* table = firstStepsAt(at, q);
      if (table) {
        const int32_t child = table[c - kFirstLetter];
        if (child < 0) return std::nullopt;
        return child;
      }
    }
    return childOf(node, c);
  }
  // One way (`q`) of a walk that resumed at index `from` one step down from `node` along
  // the folded scalar `c` at index i; a way with no child there ends (`alive` false,
  // `end` i). Nothing for a way already ended.
  void stepWay(bool& alive, int64_t& node, char32_t c, int64_t& end, int64_t i, int64_t from, int q) {
    if (!alive) return;
    if (const auto next = i == from ? firstStep(node, from, q, c) : childSeen(node, c)) {
      node = *next;
    } else {
      alive = false;
      end = i;
    }
  }
  // The table of the children by letter of nodes_[q][at] (-1 for none), made on first
  // use; null when the node's entries are not in strict order of their symbols (a damaged
  // file), where a binary search and a table could differ.
  const int32_t* firstStepsAt(int64_t at, int q);
  // firstSteps_ at (2 * at + q) * 64, for the node firstStepsNode_ at 2 * at + q (-1 for
  // none yet): 0 not made yet, 1 made, 2 none.
  std::vector<int32_t> firstSteps_;
  std::vector<uint8_t> firstStepsKnown_;
  std::vector<int64_t> firstStepsNode_;
  // A child lookup kept: `key` is the node and the scalar's offset from U+1800 (all ones
  // in an empty slot), `value` the search's generation (bits 25 to 31, never 0) over one
  // more than the child (0 for none); a slot is overwritten when another key meets it.
  struct Seen {
    uint32_t key = ~uint32_t{0};
    uint32_t value = 0;
  };
  static constexpr int kGenerationShift = 25;
  static constexpr uint32_t kChildBits = (uint32_t{1} << kGenerationShift) - 1;
  static constexpr uint32_t kGenerations = uint32_t{1} << (32 - kGenerationShift);
  // The generation of this search, shifted into place.
  uint32_t generation_ = 0;
  // 8,192 slots (64 KB): a larger table saves few more lookups and fills more of the cache.
  static constexpr int kSeenBits = 13;
  static constexpr size_t kSeenSlots = size_t{1} << kSeenBits;
  std::vector<Seen> seen_;
  // The child of `node` along `c`, as PackedDictionary::child finds it, kept in a small
  // table with a slot per (node, scalar): the walks of a search step from the same node
  // along the same scalar again and again, and a lookup in the file costs far more.
  std::optional<int64_t> childSeen(int64_t node, char32_t c) {
    // Nodes are below 2^24 (the 24 bits of a child entry), so a node and a scalar of the
    // script fit 32 bits, and a child 31; the last node is left out, whose key with U+18FF
    // would be that of an empty slot.
    if (c < 0x1800 || c >= 0x1900 || node < 0 || node >= (int64_t{1} << 24) - 1) return dictionary_->child(node, c);
    const auto key = static_cast<uint32_t>(node) << 8 | (c - 0x1800);
    Seen& seen = seen_[key * 0x9E3779B9u >> (32 - kSeenBits)];
    if (seen.key != key || (seen.value & ~kChildBits) != generation_) {
      const auto next = dictionary_->child(node, c);
      seen = Seen{key, generation_ | (next ? static_cast<uint32_t>(*next) + 1 : 0)};
    }
    const uint32_t child = seen.value & kChildBits;
    if (child == 0) return std::nullopt;
    return int64_t{child} - 1;
  }

  const PackedDictionary* dictionary_;
  // The dictionary's symbols of the scalars U+1800 to U+18FF, 0 for none.
  std::array<uint8_t, 256> scriptSymbol_{};
  // An open-addressing table of the nodes read (a power of two in size, at most half
  // full), the last one asked for, and their entries one after another.
  std::vector<Read> read_;
  int64_t readCount_ = 0;
  // The slots of read_ in use.
  std::vector<uint32_t> readSlots_;
  Read last_;
  std::vector<uint32_t> entries_;

  // The endings with text, ordered by their last scalar and then by their texts read
  // backwards; for the last scalars U+1800 to U+18FF the range of those that end with it, and
  // the range of those ending otherwise.
  std::vector<Ending> endings_;
  std::array<std::pair<uint32_t, uint32_t>, 256> byLast_{};
  std::pair<uint32_t, uint32_t> otherLast_{};
  // The most that the endings of each range cut (-1 for none).
  std::array<int64_t, 256> mostStripByLast_ = [] {
    std::array<int64_t, 256> none{};
    none.fill(-1);
    return none;
  }();
  int64_t mostStripOther_ = -1;
  // For a word ending in two letters (U+1820 to U+185F) p and l, at (l - U+1820) * 64 + p -
  // U+1820: the most that the endings that may end it cut (-1 for none).
  std::vector<int8_t> mostStripByLastTwo_;
  // The endings without text, which end every word: the most they cut; -1 without any.
  int64_t emptyStrip_ = -1;
  std::vector<Ending> emptyEndings_;
  // The texts of the voice suffixes, both harmonies, without the empty one.
  std::vector<std::u32string_view> voices_;
  // The lengths of the voice suffixes (one bit each), and the voices ordered by their last
  // scalar, so that a stem is matched only against those it ends with.
  uint64_t voiceLengths_ = 0;
  // The most any ending cuts, and the longest ending text.
  int64_t mostStrip_ = -1;
  int64_t longest_ = 0;

  // The word of the last `start`.
  std::u32string word_;
  // Whether the word has no scalar that folding leaves out.
  bool exact_ = true;
  // qaOrGaBefore_[i]: how many QA and GA stand among the first i scalars.
  std::vector<int32_t> qaOrGaBefore_;
  // The fold's phase before scalar i (0 before the first vowel, 1 in the first run of
  // vowels, 2 after it).
  std::vector<uint8_t> phases_;
  // For each way of folding OE (as in reach): how many scalars of the word fold into a
  // path of the trie, and for each i up to that the node of the path of the first i.
  std::array<int64_t, 2> reached_{};
  std::array<std::vector<int64_t>, 2> nodes_;
  // The most that the endings ending the word let a reading cut (-1 for none), for edits
  // that leave its last longest_ + 1 scalars.
  int64_t ownStrip_ = -1;
  // The endings (indices in endings_) that end the word of the last `startWalk`, with
  // text shorter than it.
  std::vector<uint32_t> ownEndings_;
  // The nodes of the edited word of the last `reach` from the index where it resumed the
  // word's walk on, for each way of folding OE; whether they are those of the edit asked
  // about last.
  std::array<std::vector<int64_t>, 2> path_;
  bool pathKnown_ = false;
  // The walks of the edits of the word of the last `start` that put one letter x at index
  // i with drop d, at (2 * i + d) * 64 + x - U+1820: valid when their stamp is `stamp_`.
  struct Walked {
    uint32_t stamp = 0;
    int16_t reached[2] = {0, 0};
    int16_t read = 0;
    // mayRead's answer, once given, and the first index of the edited word whose scalar
    // the test of its stems read (its length when it read none).
    bool answered = false;
    bool may = false;
    int16_t low = 0;
  };
  // Whether the walk `w` kept for the edit `e` of the started word is that of the same
  // edit of this swap of it.
  bool walksAsStarted(const Walked& w, const LetterEdit& e) const;
  // mayRead answers an edit putting a letter at `index` with `drop` of this swap of the
  // started word as the same edit of that word when the two have the same QA or GA and
  // neither the walk of the started word's edit nor the test of its stems read the scalar
  // where the two edited words differ: that index, or -1 when no answer will do.
  int64_t swapPlace(int64_t index, int64_t drop) const;
  // For each index i and drop d of the word of the last `start`, at 2 * i + d: the letters
  // (bits from U+1820) whose edit there mayRead answered no, with its walk kept.
  std::vector<uint64_t> answeredNo_;
  // The letters of answeredNo_ at 2 * i + d grouped for the swaps of the started word, at
  // (2 * i + d) * places_ + k for a swap standing at k in the edited word: those whose
  // kept walk read no further than k (readAtMost_), and those whose stems' test began
  // after k (lowAbove_); made once per index and drop when a swap first asks.
  size_t places_ = 0;
  std::vector<uint64_t> readAtMost_;
  std::vector<uint64_t> lowAbove_;
  std::vector<uint8_t> noMasksMade_;
  void makeNoMasks(size_t slot);
  // The kept walks and the stamp of the last word started in them; room_.walked is kept
  // from search to search on a thread (spareRoom), so that a search need not clear it.
  struct Room {
    std::vector<Walked> walked;
    uint32_t stamp = 0;
    // The table of child lookups (seen_) and the generation of the last search that used
    // it: a search takes the next, so that the slots of earlier searches count as empty
    // and the table need not be cleared.
    std::vector<Seen> seen;
    uint32_t seenGeneration = 0;
    // The table of nodes read (read_, empty), the list of its slots in use and the room of
    // their entries, kept so that a search need not make them.
    std::vector<Read> read;
    std::vector<uint32_t> readSlots;
    std::vector<uint32_t> entries;
  };
  static Room& spareRoom() {
    thread_local Room spare;
    return spare;
  }
  Room room_;
  Walked* walked_ = nullptr;
  uint32_t stamp_ = 0;
  // The word of the last `start`.
  std::u32string started_;
  // For a word started with startSwapped: the index of the swap (-1 otherwise), and
  // whether the two letters fold alike (O and U, OE and UE), so that every walk is the same.
  int64_t swappedAt_ = -1;
  bool foldsAlike_ = false;
  // Whether the two letters are both QA or GA, or neither.
  bool qaOrGaAlike_ = false;
  // ruledOut of index i and drop d at 2 * i + d, and whether it is worked out yet.
  std::vector<uint64_t> ruledOut_;
  std::vector<uint8_t> ruledOutKnown_;
};

}  // namespace kavor
