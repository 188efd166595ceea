#pragma once
// The search behind the spelling suggestions: one depth-first walk over the words that
// the search's edits make of a typed head, the trie read along them as they are spelled.
//
// The candidates are every single edit of the head (a look-alike swap, a replacement, a
// removal, an exchange of neighbours or an insertion of a letter) and every swap followed
// by one more edit of the swapped word. A candidate counts only when a whole-word reading
// (SpellCheck::readWhole) accepts it, and such a reading looks up one of three things:
// the folded word itself; a stem before an attached ending; or a verb root, with QA and
// a vowel after it, before [linking vowel] [voice suffix] [linking vowel] verb ending.
// Either way the word is a path of the trie, or a path of the trie that ends a word (or
// continues with QA and O or OE to one) followed by one of a small set of tails.
//
// So the walk spells the edited words scalar by scalar, left to right, with the edits
// still allowed as its budget: at each index of the head it copies the scalar, or spends
// the budget on a swap there, a replacement, a removal, an exchange with the next scalar
// or an insertion before it. Each scalar spelled steps down the trie (folded as the
// dictionary folds, both ways of folding OE followed at once); a spelling whose path
// ends is dropped with every word that would begin with it, so a level costs only the
// nodes the spellings reach, and the words that share a prefix walk it once. Where the
// path so far could be a stem or a root, the walk also goes on in the trie of the tails
// (built once from the verb endings), where the spelled scalars must match a tail
// exactly. A word spelled to the end of the head in either trie is a candidate.
//
// Most child lookups of the walk find no child (an edited spelling that no word goes on
// with): the dictionary's filter of child links (PackedDictionary::childFilter) answers
// most of them without reading the node from the file.
//
// Every candidate word comes with the cheapest cost the search's edits reach it at
// (tenths: a swap of letters drawn the same 1, another swap 4, any other edit 10) and,
// among those of that cost, where the plain search would first make it (`rank`): the
// suggestions keep the first of equal cost, as the plain search's order has it.
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/spelling/spell_check.h"
#include "core/suffixes/verb_endings.h"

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

// The bit of a letter among the 64 scalars from U+1820 (letters and swaps lie there); 0
// for a scalar outside them.
constexpr uint64_t letterBit(char32_t c) { return c >= 0x1820 && c < 0x1860 ? uint64_t{1} << (c - 0x1820) : 0; }

// Every single edit of `w` with its cost, in the order of SpellCheck::edits: for each
// index, the swaps of the table that apply there, the replacements by the letters no swap
// put there, the removal and the exchange with the next scalar; then the insertions of
// every letter at every position. With `sameOnly` only the swaps of letters drawn the same.
template <typename Visit>
void forEachEdit(std::u32string_view w, bool sameOnly, Visit&& visit) {
  const auto& table = SpellCheck::swaps();
  const auto& letters = SpellCheck::letters();
  const int64_t n = static_cast<int64_t>(w.size());
  LetterEdit e;
  for (int64_t a = 0; a < n; ++a) {
    const char32_t here = w[static_cast<size_t>(a)];
    // The letters a swap already put at this index are not offered again as replacements.
    uint64_t tried = 0;
    e.index = a;
    e.drop = 1;
    e.count = 1;
    for (const auto& swap : table) {
      if ((!swap.same && sameOnly) || !SpellCheck::applies(swap, w, a)) continue;
      tried |= letterBit(swap.to);
      e.put[0] = swap.to;
      e.cost = swap.same ? LetterEdit::sameSwapCost : LetterEdit::otherSwapCost;
      e.same = swap.same;
      visit(static_cast<const LetterEdit&>(e));
    }
    if (sameOnly || here == letter::kMVS) continue;
    e.cost = LetterEdit::fullCost;
    e.same = false;
    for (const char32_t x : letters) {
      if (x == here || (tried & letterBit(x)) != 0) continue;
      e.put[0] = x;
      visit(static_cast<const LetterEdit&>(e));
    }
    e.count = 0;
    visit(static_cast<const LetterEdit&>(e));
    if (a + 1 < n) {
      const char32_t next = w[static_cast<size_t>(a + 1)];
      if (next != letter::kMVS && next != here) {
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
    e.index = i;
    for (const char32_t x : letters) {
      e.put[0] = x;
      visit(static_cast<const LetterEdit&>(e));
    }
  }
}

// The walk for one search over a dictionary and verb endings that outlive it. Not for
// use by several threads at once.
class SuggestionWalk {
 public:
  // A word the walk spelled to the end: where it stands in the walk's text, its cost, its
  // rank (a lower rank is made earlier by the plain search), and whether every edit on
  // its cheapest way swaps letters drawn the same.
  struct Candidate {
    uint32_t begin = 0;
    uint32_t length = 0;
    int64_t cost = 0;
    int64_t rank = 0;
    bool same = false;
  };

  SuggestionWalk(const PackedDictionary& dictionary, const VerbEndings& endings);
  ~SuggestionWalk();
  SuggestionWalk(const SuggestionWalk&) = delete;
  SuggestionWalk& operator=(const SuggestionWalk&) = delete;

  // Walks the edits of `head` (a head in key form; none for one longer than
  // SpellCheck::longestHead scalars): afterwards `candidates` holds, once each and in no
  // particular order, every edited word other than the head and the empty word that a
  // whole-word reading may accept, with the cheapest cost and first rank among the ways
  // the edits make it.
  void search(std::u32string_view head);
  const std::vector<Candidate>& candidates() const { return candidates_; }
  std::u32string_view word(const Candidate& c) const {
    return std::u32string_view(text_).substr(c.begin, c.length);
  }

  // The fold of `scalars` as the walk folds them, one scalar at a time from the start:
  // what PackedDictionary::fold gives, for sequences without the scalars that folding
  // leaves out.
  static std::u32string foldLikeTheWalk(std::u32string_view scalars);

  // The tails that may follow a stem or a root, as a trie (built once per set of endings
  // and thread).
  struct Tails;

 private:
  // Where a spelling stands in the dictionary's trie: the node of each way of folding OE
  // after the first syllable (0: as O, as a spelling without QA and GA folds it; 1: kept),
  // -1 where that way has left the trie.
  struct Fold {
    std::array<int32_t, 2> node{0, 0};
    // The last scalar spelled (0 before any) and how many.
    char32_t previous = 0;
    int32_t length = 0;
    // 0 before the first vowel, 1 in the first run of vowels, 2 after it.
    uint8_t phase = 0;
    bool qaOrGa = false;
    // The last scalar is a Y after a vowel, not stepped yet: it folds away when an I
    // follows.
    bool pendingY = false;
  };
  // Where a spelling stands in the trie of the tails, and which kinds of stem (a verb root
  // of either harmony, a word before an attached ending) it was cut after.
  struct InTail {
    int32_t node = 0;
    uint8_t kinds = 0;
  };
  // One edit spent: a swap (value: its index in SpellCheck::swaps()), a replacement or an
  // insertion (value: the letter from U+1800), a removal or an exchange.
  enum Kind : uint8_t { kSwap = 0, kReplace = 1, kRemove = 2, kExchange = 3, kInsert = 4 };
  struct Op {
    Kind kind = kSwap;
    uint8_t at = 0;
    uint8_t value = 0;
  };

  // The walk from index j of the head, the spelling so far standing at `s`; `forced`, when
  // not 0, is the scalar an exchange still has to spell before the walk goes on at j.
  void walkDictionary(int32_t j, const Fold& s, char32_t forced);
  // The same with no full edit left (!mayFull()).
  void walkOn(int32_t j, Fold s, char32_t forced);
  void walkTails(int32_t j, const InTail& s, char32_t forced);
  // The edits at index j for either trie; Step spells one scalar and walks on.
  template <typename Step>
  void edits(int32_t j, uint64_t letters, Step&& step);
  // `s` with scalar c spelled: false when every way left the trie.
  bool spell(Fold& s, char32_t c);
  // One folded step of each way that is still in the trie.
  void step(Fold& s, char32_t c);
  // The nodes of the spelling of `s` as a word of its own (a last Y stepped).
  Fold ended(const Fold& s);
  // The kinds of stem the spelling of `s` may be, as a word of its own.
  uint8_t stemKinds(const Fold& s, uint8_t wanted);
  // The letters (one bit each from U+1820) whose spelling after `s` stays in the trie
  // either way, or more.
  uint64_t lettersAfter(const Fold& s);
  void accept();

  // The child of `node` along the folded scalar c; -1 for none. Kept per search in a small
  // table: the spellings step from the same nodes along the same scalars again and again.
  int32_t child(int32_t node, char32_t c);
  // What is known of a node, worked out when first asked and kept per search: whether it
  // ends a word; the kinds of verb root it is (QA, then O or OE, ends a word after it);
  // the letters of its children (their lookups kept at once).
  struct Room;
  struct Fact;
  Fact& fact(int32_t node);
  bool endsWord(int32_t node);
  uint8_t roots(int32_t node);
  uint64_t letters(int32_t node);
  // The tails that spell the rest of the head from index j with the edits left, each with
  // the edits it spends: walked once per index and edits left, and kept (tailRange_ and
  // tailKinds_ at the slot it returns: 4 × j + what the edits spent so far allow).
  uint32_t tailsFrom(int32_t j) {
    // What a tail spells from index j depends only on j and the edits left, not on the
    // stem: walked once per index and edits left, and kept.
    const int budget = opCount_ == 0 ? 0 : opCount_ == 2 ? 3 : ops_[0].kind == kSwap ? 1 : 2;
    const auto slot = static_cast<size_t>(4 * j + budget);
    if (tailRange_[slot].second != kUnknown) return static_cast<uint32_t>(slot);
    return walkTailsFrom(j, slot);
  }
  uint32_t walkTailsFrom(int32_t j, size_t slot);
  // Every kept tail from j of the kinds of stem the spelling so far is, as a candidate.
  void followTails(int32_t j, uint8_t kinds);
  struct KeptTail {
    uint32_t begin = 0;
    uint32_t length = 0;
    std::array<Op, 2> ops{};
    uint8_t opCount = 0;
    uint8_t cost = 0;
    uint8_t kinds = 0;
  };
  static constexpr uint32_t kUnknown = ~uint32_t{0};
  std::vector<std::pair<uint32_t, uint32_t>> tailRange_;
  std::vector<uint8_t> tailKinds_;
  std::vector<KeptTail> tails_;
  std::u32string tailText_;
  // While tailsFrom walks the tails: where the spelling and the edits stood when it began.
  bool recording_ = false;
  struct Kept {
    size_t spelled = 0;
    int32_t ops = 0;
    int32_t cost = 0;
  };
  Kept kept_;

  const PackedDictionary* dictionary_;
  // Answers most lookups of a child that is not there without reading the node.
  PackedDictionary::ChildFilter links_;
  std::vector<uint32_t> entries_;
  const Tails* tailTrie_;
  std::u32string_view head_;
  int32_t n_ = 0;
  // For each index of the head: the swaps that apply there (indices in SpellCheck::swaps()),
  // and the rank among all the head's swaps of the first of them.
  std::vector<std::pair<uint32_t, uint32_t>> swapsAt_;
  std::vector<uint8_t> swapList_;
  const std::vector<SpellCheck::Swap>* swaps_ = &SpellCheck::swaps();
  // The edits spent on the way to the spelling, in the order spent, and their cost.
  std::array<Op, 2> ops_{};
  int32_t opCount_ = 0;
  int32_t cost_ = 0;
  bool mayFull() const { return opCount_ == 0 || (opCount_ == 1 && ops_[0].kind == kSwap); }
  bool maySwap() const { return opCount_ < 2; }
  // The scalars spelled so far: at most one more than the head's (one insertion).
  struct Spelled {
    std::array<char32_t, SpellCheck::longestHead + 8> at{};
    size_t size = 0;
    void push_back(char32_t c) { at[size++] = c; }
    void pop_back() { --size; }
    std::u32string_view view() const { return {at.data(), size}; }
  };
  Spelled spelled_;
  std::u32string text_;
  std::vector<Candidate> candidates_;
  // The room of the kept tables, taken from the thread and given back at the end.
  Room* room_;
  std::unique_ptr<Room> own_;
  uint32_t generation_ = 0;
};

}  // namespace kavor
