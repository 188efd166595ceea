#include "core/suggestions/suggestion_walk.h"

#include <algorithm>
#include <map>
#include <memory>

namespace kavor {

namespace {

using namespace letter;

bool isQaOrGa(char32_t c) { return c == kQA || c == kGA; }

// The letters edits put in, one bit each from U+1820.
const uint64_t kAlphabet = [] {
  uint64_t bits = 0;
  for (const char32_t x : SpellCheck::letters()) bits |= letterBit(x);
  return bits;
}();

// A child lookup kept: `key` is the node and the scalar's offset from U+1800 (all ones in
// an empty slot), `value` the search's generation (bits 25 to 31, never 0) over one more
// than the child (0 for none).
struct Seen {
  uint32_t key = ~uint32_t{0};
  uint32_t value = 0;
};
constexpr int kGenerationShift = 25;
constexpr uint32_t kChildBits = (uint32_t{1} << kGenerationShift) - 1;
constexpr uint32_t kGenerations = uint32_t{1} << (32 - kGenerationShift);
// 8,192 slots (64 KB): a larger table saves few more lookups and fills more of the cache.
constexpr int kSeenBits = 13;
constexpr int kFactBits = 12;

// The kinds of stem a tail follows: a verb root read in masculine harmony (its citation
// with QA and U), in feminine (QA and UE), and a word before an attached ending; and, in
// a node's kept facts, that its kinds of root are known.
constexpr uint8_t kMasculineRoot = 1;
constexpr uint8_t kAttached = 2;
constexpr uint8_t kFeminineRoot = 4;
constexpr uint8_t kEndsKnown = 1;
constexpr uint8_t kRootsKnown = 2;
constexpr uint8_t kLettersKnown = 4;

}  // namespace

struct SuggestionWalk::Tails {
  struct Node {
    uint32_t first = 0;
    uint32_t count = 0;
    // The kinds of stem a tail ending here follows, and those of the tails at or below it.
    uint8_t kinds = 0;
    uint8_t below = 0;
    // The fewest and most scalars from here to the end of a tail.
    uint8_t fewest = 0;
    uint8_t most = 0;
    // The letters of its children, one bit each from U+1820.
    uint64_t letters = 0;
  };
  std::vector<Node> nodes;
  // The children of each node by scalar, in ascending order.
  std::vector<std::pair<char32_t, int32_t>> children;
  int64_t longest = 0;

  int32_t child(int32_t node, char32_t c) const {
    const Node& at = nodes[static_cast<size_t>(node)];
    // The letters say at once that most scalars have no child here.
    if (const uint64_t bit = letterBit(c); bit != 0 && (at.letters & bit) == 0) return -1;
    for (uint32_t i = at.first; i < at.first + at.count; ++i) {
      if (children[i].first == c) return children[i].second;
    }
    return -1;
  }

  explicit Tails(const VerbEndings& endings) {
    // A verb root is followed by [linking vowel] [voice suffix] [linking vowel] and the
    // ending: in each harmony the ending is read in, its vowel (U or UE) and its voices.
    std::vector<std::map<char32_t, int32_t>> grown(1);
    std::vector<uint8_t> ends(1, 0);
    const auto add = [&](const std::u32string& tail, uint8_t kind) {
      int32_t at = 0;
      for (const char32_t c : tail) {
        auto found = grown[static_cast<size_t>(at)].find(c);
        if (found == grown[static_cast<size_t>(at)].end()) {
          grown.emplace_back();
          ends.push_back(0);
          found = grown[static_cast<size_t>(at)].emplace(c, static_cast<int32_t>(grown.size() - 1)).first;
        }
        at = found->second;
      }
      ends[static_cast<size_t>(at)] |= kind;
      longest = std::max(longest, static_cast<int64_t>(tail.size()));
    };
    using Harmony = Suffix::Harmony;
    for (const auto& e : endings.endings) {
      for (const Harmony h : {Harmony::masculine, Harmony::feminine}) {
        if (e.harmony != Harmony::neutral && e.harmony != h) continue;
        const std::u32string v(1, h == Harmony::feminine ? kUE : kU);
        const uint8_t kind = h == Harmony::feminine ? kFeminineRoot : kMasculineRoot;
        const std::u32string linked = e.linking ? v + e.text : e.text;
        add(e.text, kind);
        add(linked, kind);
        for (const auto& voice : endings.voices) {
          const std::u32string& x = h == Harmony::feminine ? voice.feminine : voice.masculine;
          for (const auto* after : {&e.text, &linked}) {
            add(x + *after, kind);
            if (voice.linkingAfter != "any") add(v + x + *after, kind);
          }
        }
      }
    }
    for (const auto& a : endings.attached) add(a.text, kAttached);

    // Flattened, each node's children together.
    nodes.resize(grown.size());
    for (size_t i = 0; i < grown.size(); ++i) {
      nodes[i].first = static_cast<uint32_t>(children.size());
      nodes[i].count = static_cast<uint32_t>(grown[i].size());
      nodes[i].kinds = ends[i];
      for (const auto& [c, to] : grown[i]) {
        children.emplace_back(c, to);
        nodes[i].letters |= letterBit(c);
      }
    }
    // A child is always made after its parent: from the last node back, the children are
    // done before their parent.
    for (size_t i = nodes.size(); i-- > 0;) {
      Node& at = nodes[i];
      at.below = at.kinds;
      int fewest = at.kinds ? 0 : 255;
      int most = 0;
      for (uint32_t k = at.first; k < at.first + at.count; ++k) {
        const Node& below = nodes[static_cast<size_t>(children[k].second)];
        at.below |= below.below;
        fewest = std::min(fewest, below.fewest + 1);
        most = std::max(most, below.most + 1);
      }
      at.fewest = static_cast<uint8_t>(std::min(fewest, 255));
      at.most = static_cast<uint8_t>(std::min(most, 255));
    }
  }
};

namespace {

// What the tails are made from, written out: the tails are made again only when it
// differs.
std::u32string signatureOf(const VerbEndings& endings) {
  std::u32string out;
  for (const auto& e : endings.endings) {
    out += e.text;
    out.push_back(e.linking ? 1 : 2);
    out.push_back(static_cast<char32_t>(e.harmony) + 3);
  }
  out.push_back(3);
  for (const auto& v : endings.voices) {
    out += v.masculine;
    out.push_back(1);
    out += v.feminine;
    out.push_back(v.linkingAfter == "any" ? 2 : 3);
  }
  out.push_back(3);
  for (const auto& a : endings.attached) {
    out += a.text;
    out.push_back(1);
  }
  return out;
}

}  // namespace

// What is kept of a trie node for one search.
struct SuggestionWalk::Fact {
  uint32_t node = 0;
  uint32_t generation = 0;
  // What is worked out (kEndsKnown, kRootsKnown, kLettersKnown), and the node's kinds of
  // stem (kAttached when it ends a word, the kinds of verb root it is).
  uint8_t known = 0;
  uint8_t kinds = 0;
  // The letters of its children, one bit each from U+1820.
  uint64_t letters = 0;
};

// The tables a search keeps on its thread, so that the next search need not make them:
// the tails of the last endings, and the tables of child lookups and node facts, each
// slot under the generation of the search that filled it (those of earlier searches
// count as empty, and no search reads another's, over whatever dictionary).
struct SuggestionWalk::Room {
  std::u32string signature;
  std::unique_ptr<Tails> tails;
  std::vector<Seen> seen;
  std::vector<Fact> facts;
  uint32_t generation = 0;
  bool inUse = false;
};

SuggestionWalk::SuggestionWalk(const PackedDictionary& dictionary, const VerbEndings& endings)
    : dictionary_(&dictionary), links_(dictionary.childFilter()), tailTrie_(nullptr) {
  thread_local Room spare;
  if (spare.inUse) {
    // A second walk at once on this thread: room of its own.
    own_ = std::make_unique<Room>();
    room_ = own_.get();
  } else {
    room_ = &spare;
  }
  room_->inUse = true;
  std::u32string signature = signatureOf(endings);
  if (!room_->tails || signature != room_->signature) {
    room_->tails = std::make_unique<Tails>(endings);
    room_->signature = std::move(signature);
  }
  tailTrie_ = room_->tails.get();
  if (room_->seen.size() != (size_t{1} << kSeenBits) || ++room_->generation == kGenerations) {
    room_->seen.assign(size_t{1} << kSeenBits, Seen{});
    room_->facts.assign(size_t{1} << kFactBits, Fact{});
    room_->generation = 1;
  }
  generation_ = room_->generation;
}

SuggestionWalk::~SuggestionWalk() { room_->inUse = false; }

[[gnu::always_inline]] inline int32_t SuggestionWalk::child(int32_t node, char32_t c) {
  // Nodes are below 2^24 (the 24 bits of a child entry), so a node and a scalar of the
  // script fit 32 bits, and a child 31; the last node is left out, whose key with U+18FF
  // would be that of an empty slot.
  if (c < 0x1800 || c >= 0x1900 || node >= (int32_t{1} << 24) - 1) {
    return static_cast<int32_t>(dictionary_->childOrNone(node, c));
  }
  const auto key = static_cast<uint32_t>(node) << 8 | (c - 0x1800);
  Seen& seen = room_->seen[key * 0x9E3779B9u >> (32 - kSeenBits)];
  const uint32_t generation = generation_ << kGenerationShift;
  if (seen.key != key || (seen.value & ~kChildBits) != generation) {
    // Most lookups that reach the file find no child: the filter of child links answers
    // most of those without reading the node.
    if (!links_.mayHave(key)) return -1;
    seen = Seen{key, generation | static_cast<uint32_t>(dictionary_->childOrNone(node, c) + 1)};
  }
  return static_cast<int32_t>(seen.value & kChildBits) - 1;
}

[[gnu::always_inline]] inline SuggestionWalk::Fact& SuggestionWalk::fact(int32_t node) {
  Fact& slot = room_->facts[static_cast<uint32_t>(node) * 0x9E3779B9u >> (32 - kFactBits)];
  if (slot.node != static_cast<uint32_t>(node) || slot.generation != generation_) {
    slot = Fact{static_cast<uint32_t>(node), generation_, 0, 0, 0};
  }
  return slot;
}

[[gnu::always_inline]] inline bool SuggestionWalk::endsWord(int32_t node) {
  Fact& slot = fact(node);
  if (!(slot.known & kEndsKnown)) {
    const auto at = dictionary_->node(node);
    slot.known |= kEndsKnown;
    if (at && at->word) slot.kinds |= kAttached;
  }
  return slot.kinds & kAttached;
}

uint8_t SuggestionWalk::roots(int32_t node) {
  Fact& slot = fact(node);
  if (!(slot.known & kRootsKnown)) {
    uint8_t kinds = 0;
    if (const int32_t qa = child(node, kQA); qa >= 0) {
      for (const auto& [vowel, kind] : {std::pair{kO, kMasculineRoot}, std::pair{kOE, kFeminineRoot}}) {
        const int32_t cited = child(qa, vowel);
        if (cited < 0) continue;
        const auto at = dictionary_->node(cited);
        if (at && at->word) kinds |= kind;
      }
    }
    // The slot again: the lookups above leave it as it is.
    Fact& again = fact(node);
    again.known |= kRootsKnown;
    again.kinds |= kinds;
    return kinds;
  }
  return slot.kinds & (kMasculineRoot | kFeminineRoot);
}

uint64_t SuggestionWalk::letters(int32_t node) {
  Fact& slot = fact(node);
  if (slot.known & kLettersKnown) return slot.letters;
  // Every child is read: the walk tries most of them, so their lookups are kept at once
  // (where the entries are in strict order of their symbols, as the file's own search
  // needs them to be; a damaged file keeps its search).
  entries_.clear();
  dictionary_->appendChildEntries(node, entries_);
  const auto& codePoints = dictionary_->codePoints();
  uint64_t bits = 0;
  uint32_t previous = 0;
  bool ordered = node < (int32_t{1} << 24) - 1;
  for (const uint32_t entry : entries_) {
    const uint32_t symbol = entry & 0xFF;
    ordered = ordered && symbol > previous;
    previous = symbol;
    if (symbol != 0 && symbol <= codePoints.size()) bits |= letterBit(codePoints[symbol - 1]);
  }
  const uint32_t generation = generation_ << kGenerationShift;
  for (const uint32_t entry : entries_) {
    if (!ordered) break;
    const uint32_t symbol = entry & 0xFF;
    if (symbol > codePoints.size()) continue;
    const char32_t c = codePoints[symbol - 1];
    if (c >= 0x1800 && c < 0x1900 && dictionary_->symbolOf(c) == symbol) {
      const auto key = static_cast<uint32_t>(node) << 8 | (c - 0x1800);
      room_->seen[key * 0x9E3779B9u >> (32 - kSeenBits)] = Seen{key, generation | ((entry >> 8) + 1)};
      // The walk goes on from most of the children one after another, and looks up a
      // child of each at once: their links and headers are asked for now, so that the
      // waits on the memory overlap.
      links_.prefetch(entry >> 8);
      dictionary_->prefetchNode(entry >> 8);
    }
  }
  Fact& again = fact(node);
  again.known |= kLettersKnown;
  again.letters = bits;
  return bits;
}

[[gnu::always_inline]] inline void SuggestionWalk::step(Fold& s, char32_t c) {
  const char32_t out = c == kU ? kO : c == kUE ? kOE : c;
  if (s.phase == 0) {
    if (PackedDictionary::isVowel(out)) s.phase = 1;
  } else if (s.phase == 1) {
    if (!PackedDictionary::isVowel(out)) s.phase = 2;
  }
  // Without QA and GA, OE after the first run of vowels folds as O.
  const char32_t out0 = s.phase == 2 && out == kOE ? kO : out;
  const int32_t before0 = s.node[0];
  if (before0 >= 0) s.node[0] = child(before0, out0);
  if (s.node[1] >= 0) s.node[1] = s.node[1] == before0 && out0 == out ? s.node[0] : child(s.node[1], out);
}

[[gnu::always_inline]] inline bool SuggestionWalk::spell(Fold& s, char32_t c) {
  if (s.pendingY) {
    s.pendingY = false;
    // A Y between a vowel and I folds to nothing.
    if (c != kI) step(s, kYA);
    if (s.node[0] < 0 && s.node[1] < 0) return false;
  }
  s.qaOrGa = s.qaOrGa || isQaOrGa(c);
  const bool vowelBefore = s.length > 0 && PackedDictionary::isVowel(s.previous);
  s.previous = c;
  ++s.length;
  if (c == kYA && vowelBefore) {
    s.pendingY = true;
    return true;
  }
  step(s, c);
  return s.node[0] >= 0 || s.node[1] >= 0;
}

SuggestionWalk::Fold SuggestionWalk::ended(const Fold& s) {
  Fold out = s;
  if (out.pendingY) {
    out.pendingY = false;
    step(out, kYA);
  }
  return out;
}

uint8_t SuggestionWalk::stemKinds(const Fold& s, uint8_t wanted) {
  const Fold e = ended(s);
  uint8_t kinds = 0;
  // A word before an attached ending, folded as a spelling with or without QA and GA.
  const int32_t word = e.node[s.qaOrGa ? 1 : 0];
  if ((wanted & kAttached) && word >= 0 && endsWord(word)) kinds |= kAttached;
  // A verb root of two scalars or more, looked up with QA and U (folded O) or UE (OE)
  // after it, so with OE kept.
  const int32_t root = e.node[1];
  if ((wanted & (kMasculineRoot | kFeminineRoot)) && s.length >= 2 && root >= 0) kinds |= roots(root);
  return kinds & wanted;
}

uint64_t SuggestionWalk::lettersAfter(const Fold& s) {
  constexpr uint64_t u = letterBit(kU), ue = letterBit(kUE), o = letterBit(kO), oe = letterBit(kOE);
  if (s.pendingY) return kAlphabet;
  uint64_t out = 0;
  for (int q = 0; q < 2; ++q) {
    const int32_t node = s.node[static_cast<size_t>(q)];
    if (node < 0 || (q == 1 && node == s.node[0] && s.phase < 2)) continue;
    const uint64_t children = letters(node);
    if (q == 0 && s.phase == 2) {
      // OE and UE fold as O, like U.
      out |= children & ~(u | ue | oe);
      if (children & o) out |= u | oe | ue;
    } else {
      out |= children & ~(u | ue);
      if (children & o) out |= u;
      if (children & oe) out |= ue;
    }
  }
  // A Y after a vowel waits for the scalar after it.
  if (s.length > 0 && PackedDictionary::isVowel(s.previous)) out |= letterBit(kYA);
  return out;
}

template <typename Step>
void SuggestionWalk::edits(int32_t j, uint64_t letters, Step&& step) {
  const auto& table = *swaps_;
  const auto cost = [](const SpellCheck::Swap& swap) {
    return static_cast<int32_t>(swap.same ? LetterEdit::sameSwapCost : LetterEdit::otherSwapCost);
  };
  const auto push = [this](Kind kind, int32_t at, uint32_t value, int32_t cost) {
    ops_[static_cast<size_t>(opCount_++)] = Op{kind, static_cast<uint8_t>(at), static_cast<uint8_t>(value)};
    cost_ += cost;
  };
  const auto pop = [this](int32_t cost) {
    --opCount_;
    cost_ -= cost;
  };
  constexpr auto full = static_cast<int32_t>(LetterEdit::fullCost);
  if (j < n_) {
    const char32_t here = head_[static_cast<size_t>(j)];
    step(here, j + 1, char32_t{0});
    const auto [first, count] = swapsAt_[static_cast<size_t>(j)];
    if (maySwap()) {
      for (uint32_t k = first; k < first + count; ++k) {
        const SpellCheck::Swap& swap = table[swapList_[k]];
        push(kSwap, j, swapList_[k], cost(swap));
        step(swap.to, j + 1, char32_t{0});
        if (opCount_ == 1) {
          // A second swap of the letter the first put there.
          const auto place = SpellCheck::place(head_, j);
          for (size_t t = 0; t < table.size(); ++t) {
            const SpellCheck::Swap& again = table[t];
            if (again.from != swap.to || again.to == here || !again.places.contains(place)) continue;
            push(kSwap, j, static_cast<uint32_t>(t), cost(again));
            step(again.to, j + 1, char32_t{0});
            pop(cost(again));
          }
        }
        pop(cost(swap));
      }
    }
    if (mayFull() && here != kMVS) {
      for (uint64_t bits = letters & kAlphabet & ~letterBit(here); bits != 0; bits &= bits - 1) {
        const auto x = static_cast<char32_t>(0x1820 + std::countr_zero(bits));
        push(kReplace, j, x - 0x1800, full);
        step(x, j + 1, char32_t{0});
        pop(full);
      }
      push(kRemove, j, 0, full);
      step(char32_t{0}, j + 1, char32_t{0});
      pop(full);
    }
    if (j + 1 < n_) {
      const char32_t next = head_[static_cast<size_t>(j + 1)];
      const auto exchange = [&](char32_t a, char32_t b) { return a != kMVS && b != kMVS && a != b; };
      if (mayFull() && exchange(here, next)) {
        push(kExchange, j, 0, full);
        step(next, j + 2, here);
        pop(full);
      }
      if (opCount_ == 0) {
        // A swap of either scalar, then the exchange of the swapped word.
        for (uint32_t k = first; k < first + count; ++k) {
          const SpellCheck::Swap& swap = table[swapList_[k]];
          if (!exchange(swap.to, next)) continue;
          push(kSwap, j, swapList_[k], cost(swap));
          push(kExchange, j, 0, full);
          step(next, j + 2, swap.to);
          pop(full);
          pop(cost(swap));
        }
        const auto [first1, count1] = swapsAt_[static_cast<size_t>(j + 1)];
        for (uint32_t k = first1; k < first1 + count1; ++k) {
          const SpellCheck::Swap& swap = table[swapList_[k]];
          if (!exchange(here, swap.to)) continue;
          push(kSwap, j + 1, swapList_[k], cost(swap));
          push(kExchange, j, 0, full);
          step(swap.to, j + 2, here);
          pop(full);
          pop(cost(swap));
        }
      }
    }
  }
  if (mayFull()) {
    for (uint64_t bits = letters & kAlphabet; bits != 0; bits &= bits - 1) {
      const auto x = static_cast<char32_t>(0x1820 + std::countr_zero(bits));
      push(kInsert, j, x - 0x1800, full);
      step(x, j, char32_t{0});
      pop(full);
    }
  }
}

void SuggestionWalk::walkDictionary(int32_t j, const Fold& s, char32_t forced) {
  if (!mayFull()) return walkOn(j, s, forced);
  // Where the spelling so far may be a stem, the rest may be a tail: when the tails are
  // long enough for what is left of the head.
  if (s.length >= 1) {
    if (forced || opCount_ == 0) {
      // Inside an exchange, and after the head's own letters (one spelling an index), the
      // tails are walked as they come, for the kinds of stem there only.
      if (const uint8_t kinds = stemKinds(s, kMasculineRoot | kAttached | kFeminineRoot)) {
        walkTails(j, InTail{0, kinds}, forced);
      }
    } else if (opCount_ == 1 && ops_[0].kind == kSwap) {
      // Few spellings stand here with a full edit still to spend (the head's swaps), and
      // their tails are the most: the stem is asked about first.
      if (const uint8_t kinds = stemKinds(s, kMasculineRoot | kAttached | kFeminineRoot)) {
        if (kinds & tailKinds_[tailsFrom(j)]) followTails(j, kinds);
      }
    } else if (const uint8_t possible = tailKinds_[tailsFrom(j)]) {
      if (const uint8_t kinds = stemKinds(s, possible)) followTails(j, kinds);
    }
  }
  const auto next = [&](char32_t c, int32_t to, char32_t then) {
    if (c == 0) return walkDictionary(to, s, then);
    Fold t = s;
    if (!spell(t, c)) return;
    spelled_.push_back(c);
    walkDictionary(to, t, then);
    spelled_.pop_back();
  };
  if (forced) return next(forced, j, char32_t{0});
  if (j == n_ && opCount_ > 0) {
    const Fold e = ended(s);
    const int32_t word = e.node[s.qaOrGa ? 1 : 0];
    if (word >= 0 && endsWord(word)) accept();
  }
  edits(j, mayFull() ? lettersAfter(s) : 0, next);
}

void SuggestionWalk::walkOn(int32_t j, Fold s, char32_t forced) {
  // With no full edit left, the spelling follows the head's own scalars, and branches only
  // where a swap is still allowed: the head's scalars are stepped in this loop, one after
  // another, instead of one call each (most of the walk's steps are these).
  const size_t spelled = spelled_.size;
  for (;;) {
    // What walkDictionary asks of a stem, with no full edit left.
    if (s.length >= 1) {
      if (forced) {
        if (const uint8_t kinds = stemKinds(s, kMasculineRoot | kAttached | kFeminineRoot)) {
          walkTails(j, InTail{0, kinds}, forced);
        }
      } else if (const uint8_t possible = tailKinds_[tailsFrom(j)]) {
        if (const uint8_t kinds = stemKinds(s, possible)) followTails(j, kinds);
      }
    }
    char32_t c = forced;
    if (forced) {
      forced = 0;
    } else {
      if (j == n_) {
        const Fold e = ended(s);
        const int32_t word = e.node[s.qaOrGa ? 1 : 0];
        if (word >= 0 && endsWord(word)) accept();
        break;
      }
      if (maySwap()) {
        const auto& table = *swaps_;
        const auto [first, count] = swapsAt_[static_cast<size_t>(j)];
        for (uint32_t k = first; k < first + count; ++k) {
          const SpellCheck::Swap& swap = table[swapList_[k]];
          const auto cost = static_cast<int32_t>(swap.same ? LetterEdit::sameSwapCost : LetterEdit::otherSwapCost);
          ops_[static_cast<size_t>(opCount_++)] = Op{kSwap, static_cast<uint8_t>(j), swapList_[k]};
          cost_ += cost;
          Fold t = s;
          if (spell(t, swap.to)) {
            spelled_.push_back(swap.to);
            walkOn(j + 1, t, char32_t{0});
            spelled_.pop_back();
          }
          --opCount_;
          cost_ -= cost;
        }
      }
      c = head_[static_cast<size_t>(j)];
      ++j;
    }
    if (!spell(s, c)) break;
    // The next turn looks up the children of the node just reached.
    if (s.node[0] >= 0) {
      links_.prefetch(static_cast<uint32_t>(s.node[0]));
      dictionary_->prefetchNode(s.node[0]);
    }
    spelled_.push_back(c);
  }
  spelled_.size = spelled;
}

void SuggestionWalk::walkTails(int32_t j, const InTail& s, char32_t forced) {
  const Tails::Node& node = tailTrie_->nodes[static_cast<size_t>(s.node)];
  const int64_t left = n_ - j + (forced ? 1 : 0);
  const int64_t spare = mayFull() ? 1 : 0;
  if ((node.below & s.kinds) == 0 || node.fewest > left + spare || node.most < left - spare) return;
  const auto next = [&](char32_t c, int32_t to, char32_t then) {
    if (c == 0) return walkTails(to, s, then);
    const int32_t t = tailTrie_->child(s.node, c);
    if (t < 0) return;
    spelled_.push_back(c);
    walkTails(to, InTail{t, s.kinds}, then);
    spelled_.pop_back();
  };
  if (forced) return next(forced, j, char32_t{0});
  if (recording_ && j == n_ && (node.kinds & s.kinds)) {
    // Kept with what it spent, to be followed after any stem of its kinds.
    KeptTail tail;
    tail.begin = static_cast<uint32_t>(tailText_.size());
    tail.length = static_cast<uint32_t>(spelled_.size - kept_.spelled);
    tailText_.append(spelled_.view().substr(kept_.spelled));
    tail.opCount = static_cast<uint8_t>(opCount_ - kept_.ops);
    for (int32_t i = kept_.ops; i < opCount_; ++i) {
      tail.ops[static_cast<size_t>(i - kept_.ops)] = ops_[static_cast<size_t>(i)];
    }
    tail.cost = static_cast<uint8_t>(cost_ - kept_.cost);
    tail.kinds = node.kinds;
    tails_.push_back(tail);
  } else if (!recording_ && j == n_ && opCount_ > 0 && (node.kinds & s.kinds)) {
    accept();
  }
  edits(j, mayFull() ? node.letters : 0, next);
}

uint32_t SuggestionWalk::walkTailsFrom(int32_t j, size_t slot) {
  const auto first = static_cast<uint32_t>(tails_.size());
  uint8_t kinds = 0;
  if (n_ - j - (mayFull() ? 1 : 0) <= tailTrie_->longest) {
    kept_ = Kept{spelled_.size, opCount_, cost_};
    recording_ = true;
    walkTails(j, InTail{0, kMasculineRoot | kAttached | kFeminineRoot}, char32_t{0});
    recording_ = false;
    for (size_t k = first; k < tails_.size(); ++k) kinds |= tails_[k].kinds;
  }
  tailRange_[slot] = {first, static_cast<uint32_t>(tails_.size()) - first};
  tailKinds_[slot] = kinds;
  return static_cast<uint32_t>(slot);
}

void SuggestionWalk::followTails(int32_t j, uint8_t kinds) {
  const auto [first, count] = tailRange_[tailsFrom(j)];
  for (uint32_t k = first; k < first + count; ++k) {
    const KeptTail& tail = tails_[k];
    if ((tail.kinds & kinds) == 0) continue;
    const int32_t ops = opCount_;
    for (int32_t i = 0; i < tail.opCount; ++i) ops_[static_cast<size_t>(opCount_++)] = tail.ops[static_cast<size_t>(i)];
    cost_ += tail.cost;
    const size_t spelled = spelled_.size;
    for (uint32_t i = 0; i < tail.length; ++i) spelled_.push_back(tailText_[tail.begin + i]);
    if (opCount_ > 0) accept();
    spelled_.size = spelled;
    cost_ -= tail.cost;
    opCount_ = ops;
  }
}

void SuggestionWalk::accept() {
  if (spelled_.size == 0 || spelled_.view() == head_) return;
  // Where the plain search makes one edit at an index: its swaps in the table's order,
  // then its replacements by letter, its removal, its exchange; the insertions after all
  // indices, by position and letter.
  const auto single = [](const Op& op) -> int64_t {
    if (op.kind == kInsert) return int64_t{64 + op.at} << 16 | op.value;
    return int64_t{op.at} << 16 | int64_t{op.kind} << 8 | op.value;
  };
  const auto& table = *swaps_;
  Candidate c;
  c.cost = cost_;
  if (opCount_ == 1) {
    c.rank = single(ops_[0]);
    c.same = ops_[0].kind == kSwap && table[ops_[0].value].same;
  } else {
    // The second level: the swap made first, then the edit of the swapped word. Of two
    // swaps at different indices, the earlier is made first (both are made either way).
    const bool firstIsSwap = ops_[0].kind == kSwap;
    const Op& swap = firstIsSwap ? ops_[0] : ops_[1];
    const Op& then = firstIsSwap ? ops_[1] : ops_[0];
    const auto [first, count] = swapsAt_[swap.at];
    uint32_t k = first;
    while (k < first + count && swapList_[k] != swap.value) ++k;
    c.rank = int64_t{1} << 40 | int64_t{k} << 24 | single(then);
    c.same = then.kind == kSwap && table[swap.value].same && table[then.value].same;
  }
  c.begin = static_cast<uint32_t>(text_.size());
  c.length = static_cast<uint32_t>(spelled_.size);
  text_ += spelled_.view();
  candidates_.push_back(c);
}

void SuggestionWalk::search(std::u32string_view head) {
  head_ = head;
  n_ = static_cast<int32_t>(head.size());
  candidates_.clear();
  text_.clear();
  spelled_.size = 0;
  opCount_ = 0;
  cost_ = 0;
  // Longer heads get no suggestions (and would not fit the spelling's room).
  if (n_ > SpellCheck::longestHead) return;
  swapsAt_.assign(head.size() + 1, {0, 0});
  swapList_.clear();
  const auto& table = SpellCheck::swaps();
  for (int32_t a = 0; a < n_; ++a) {
    const auto first = static_cast<uint32_t>(swapList_.size());
    for (size_t t = 0; t < table.size(); ++t) {
      if (SpellCheck::applies(table[t], head, a)) swapList_.push_back(static_cast<uint8_t>(t));
    }
    swapsAt_[static_cast<size_t>(a)] = {first, static_cast<uint32_t>(swapList_.size()) - first};
  }
  swapsAt_[head.size()] = {static_cast<uint32_t>(swapList_.size()), 0};
  tailRange_.assign(4 * (head.size() + 1), {0, kUnknown});
  tailKinds_.assign(4 * (head.size() + 1), 0);
  tails_.clear();
  tailText_.clear();
  walkDictionary(0, Fold{}, char32_t{0});

  // Once each word: the cheapest, then first made.
  std::sort(candidates_.begin(), candidates_.end(), [this](const Candidate& x, const Candidate& y) {
    const auto wx = word(x);
    const auto wy = word(y);
    if (wx != wy) return wx < wy;
    if (x.cost != y.cost) return x.cost < y.cost;
    return x.rank < y.rank;
  });
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end(),
                                [this](const Candidate& x, const Candidate& y) { return word(x) == word(y); }),
                    candidates_.end());
}

std::u32string SuggestionWalk::foldLikeTheWalk(std::u32string_view scalars) {
  const bool qaOrGa = std::any_of(scalars.begin(), scalars.end(), isQaOrGa);
  std::u32string out;
  uint8_t phase = 0;
  const size_t n = scalars.size();
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = scalars[i];
    if (c == kYA && i > 0 && PackedDictionary::isVowel(scalars[i - 1]) && i + 1 < n && scalars[i + 1] == kI) continue;
    const char32_t folded = c == kU ? kO : c == kUE ? kOE : c;
    if (phase == 0) {
      if (PackedDictionary::isVowel(folded)) phase = 1;
    } else if (phase == 1) {
      if (!PackedDictionary::isVowel(folded)) phase = 2;
    }
    out.push_back(phase == 2 && folded == kOE && !qaOrGa ? kO : folded);
  }
  return out;
}

}  // namespace kavor
