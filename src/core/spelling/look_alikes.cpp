// Look-alike spellings: letters that are drawn alike or often mixed up, the split of a
// typed word into the head that is corrected and the suffixes that are kept, and the
// search for the known words drawn exactly like a typed one.
#include <algorithm>

#include "core/text/letters.h"
#include "core/spelling/spell_check.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using Place = SpellCheck::Place;
using Places = SpellCheck::Places;

constexpr Places places(std::initializer_list<Place> list) {
  uint8_t bits = 0;
  for (Place p : list) bits |= Places::bit(p);
  return Places{bits};
}

// Scalars that give no key scalar.
bool givesNoKey(char32_t c) { return SpellCheck::leftOutOfKey(c); }

// Whether some sequence of the head's length may end with `text`: every letter of it is
// the head's at its index or one that a swap puts there (`swappedIn`, one bit a letter
// from A).
inline bool mayEndWith(std::u32string_view head, const std::vector<uint64_t>& swappedIn, std::u32string_view text) {
  if (text.size() >= head.size()) return false;
  const size_t from = head.size() - text.size();
  for (size_t j = text.size(); j-- > 0;) {
    const char32_t c = text[j];
    if (head[from + j] == c) continue;
    if (c < letter::kA || c >= letter::kA + 64 || ((swappedIn[from + j] >> (c - letter::kA)) & 1) == 0) return false;
  }
  return true;
}

// Whether swapping one letter for the other leaves every folded form as it is: folding
// writes U as O and UE as OE, and the rules around them ask only whether a letter is a
// vowel, which both are.
bool foldsAlike(char32_t a, char32_t b) {
  auto folded = [](char32_t c) { return c == letter::kU ? letter::kO : c == letter::kUE ? letter::kOE : c; };
  return folded(a) == folded(b);
}

// Whether the sequences of one search that fold alike reach a dictionary word, by a
// number naming their fold: open addressing over the thread's slots, which a new search
// empties by moving to a new generation rather than by clearing them.
class FoldMemo {
 public:
  // Starts a search.
  void begin() {
    if (slots_.empty()) slots_.resize(256);
    if (++generation_ == 0) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      generation_ = 1;
    }
    used_ = 0;
  }
  // The value stored for `key` in this search, absent when none is.
  std::optional<bool> find(uint64_t key) const {
    const Slot& s = slots_[slotOf(key)];
    if (s.generation != generation_) return std::nullopt;
    return s.value;
  }
  void store(uint64_t key, bool value) {
    Slot& s = slots_[slotOf(key)];
    if (s.generation != generation_) ++used_;
    s = Slot{key, generation_, value};
    if (used_ * 2 > slots_.size()) grow();
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t generation = 0;
    bool value = false;
  };
  size_t slotOf(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 40) & mask;
    while (slots_[i].generation == generation_ && slots_[i].key != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.generation == generation_) slots_[slotOf(s.key)] = s;
    }
  }

  std::vector<Slot> slots_;
  uint32_t generation_ = 0;
  size_t used_ = 0;
};

}  // namespace

const std::vector<SpellCheck::Swap>& SpellCheck::swaps() {
  using namespace letter;
  static const std::vector<Swap> table = [] {
    const Places everywhere = places({Place::initial, Place::medial, Place::final});
    const Places initialMedial = places({Place::initial, Place::medial});
    const Places medialFinal = places({Place::medial, Place::final});
    const Places medial = places({Place::medial});
    const Places final_ = places({Place::final});
    return std::vector<Swap>{
        // Drawn the same.
        {kO, kU, everywhere, true},
        {kU, kO, everywhere, true},
        {kOE, kUE, everywhere, true},
        {kUE, kOE, everywhere, true},
        {kTA, kDA, initialMedial, true},
        {kDA, kTA, initialMedial, true},
        {kNA, kA, final_, true},
        {kNA, kE, final_, true},
        {kI, kYA, final_, true},
        // Often mixed up.
        {kA, kE, medialFinal, false},
        {kE, kA, medialFinal, false},
        {kA, kNA, medial, false},
        {kNA, kA, medial, false},
        {kE, kNA, medial, false},
        {kNA, kE, medial, false},
        {kQA, kGA, everywhere, false},
        {kGA, kQA, everywhere, false},
        {kU, kUE, medial, false},
        {kUE, kU, medial, false},
        {kO, kOE, medial, false},
        {kOE, kO, medial, false},
        {kSA, kSHA, initialMedial, false},
        {kSHA, kSA, initialMedial, false},
        {kEE, kWA, medial, false},
        {kWA, kEE, medial, false},
    };
  }();
  return table;
}

SpellCheck::Place SpellCheck::place(std::u32string_view c, int64_t n) {
  if (n == 0) return Place::initial;
  const int64_t last = static_cast<int64_t>(c.size()) - 1;
  if (n == last || (n + 1 <= last && c[n + 1] == letter::kMVS)) return Place::final;
  return Place::medial;
}

bool SpellCheck::applies(const Swap& swap, std::u32string_view c, int64_t n) {
  if (n < 0 || n >= static_cast<int64_t>(c.size())) return false;
  return swap.from == c[n] && swap.places.contains(place(c, n));
}

SpellCheck::Split SpellCheck::split(std::u32string_view s) {
  // One pass over the typed scalars in key form (the scalars the key leaves out passed
  // over, U+202F read as U+180E). The head is the key up to its first separator, or up to
  // the second when the part between them is a lone final A or E written apart; the
  // separators the key starts with are not part of it.
  auto keyed = [](char32_t c) { return c == 0x202F ? letter::kMVS : c; };
  Split out;
  out.head.reserve(s.size());
  size_t at = 0;
  while (at < s.size() && (s[at] == 0x202F || s[at] == letter::kMVS || givesNoKey(s[at]))) ++at;
  for (; at < s.size(); ++at) {
    if (givesNoKey(s[at])) continue;
    const char32_t c = keyed(s[at]);
    if (c == letter::kMVS) break;
    out.head.push_back(c);
  }
  // `at`: the first separator after the first part, or the end.
  if (at < s.size()) {
    size_t vowel = at + 1;
    while (vowel < s.size() && givesNoKey(s[vowel])) ++vowel;
    if (vowel < s.size() && (s[vowel] == letter::kA || s[vowel] == letter::kE)) {
      size_t after = vowel + 1;
      while (after < s.size() && givesNoKey(s[after])) ++after;
      if (after == s.size() || keyed(s[after]) == letter::kMVS) {
        out.head.push_back(letter::kMVS);
        out.head.push_back(s[vowel]);
        at = after;
      }
    }
  }
  // The rest: what follows the head as typed, from its next separator on.
  out.rest.reserve(s.size() - at);
  for (; at < s.size(); ++at) out.rest.push_back(keyed(s[at]));
  return out;
}

std::string SpellCheck::string(std::u32string_view scalars) {
  // Encoded by index into room for four bytes a scalar, then cut to what was written.
  std::string out(scalars.size() * 4, '\0');
  size_t w = 0;
  for (char32_t c : scalars) {
    if (isScalarValue(c)) w += writeUtf8(out.data() + w, c);  // a surrogate is no scalar
  }
  out.resize(w);
  return out;
}

std::optional<SpellCheck::OwnSpelling> SpellCheck::ownSpelling(std::u32string_view head, Walker& walker) const {
  if (isListed(head, walker)) return std::nullopt;
  const auto at = walker.reach(head);
  if (!at) return std::nullopt;
  const auto node = dictionary_->node(*at);
  if (!node || !node->word) return std::nullopt;
  const std::u32string f = dictionary_->spelled(*node->word);
  auto kept = PackedDictionary::keepingFirst(head, f);
  std::u32string sp = kept ? std::move(*kept) : f;
  const bool same = PackedDictionary::drawSame(head, key(sp));
  return OwnSpelling{Entry{*node->word, std::move(sp), PackedDictionary::fold(f), std::nullopt}, same};
}

std::optional<std::u32string> SpellCheck::ownSpellingIfSame(std::u32string_view head, int64_t id,
                                                            Walker& walker) const {
  // What ownSpelling gives when drawn the same, without the reading's other fields, for a
  // head whose folded form reaches word `id`.
  if (isListed(head, walker)) return std::nullopt;
  std::u32string f = dictionary_->spelled(id);
  if (auto kept = PackedDictionary::keepingFirst(head, f)) f = std::move(*kept);
  if (!PackedDictionary::drawSame(head, key(f))) return std::nullopt;
  return f;
}

SpellCheck::Walker& SpellCheck::searchWalker(const PackedDictionary& dictionary) {
  // One walker a thread, made again when the dictionary is another: its allocations are
  // made once, and consecutive searches resume from the prefix they share. The serial
  // tells readers apart even when one takes a freed one's address.
  struct Kept {
    uint64_t serial = 0;
    std::optional<Walker> walker;
  };
  thread_local Kept kept;
  if (!kept.walker || kept.serial != dictionary.serial()) {
    kept.walker.emplace(dictionary);
    kept.serial = dictionary.serial();
  }
  return *kept.walker;
}

std::vector<std::string> SpellCheck::lookAlikeSearch(std::u32string_view head, std::u32string_view rest) const {
  std::vector<std::string> results;
  // Few words have more than a handful of look-alikes: a scan finds a repeat.
  auto add = [&](std::u32string_view spelling) {
    std::string text = string(spelling);
    text.append(string(rest));
    if (std::find(results.begin(), results.end(), text) == results.end()) results.push_back(std::move(text));
  };

  // The head's own dictionary spelling, when its folded form reaches a word (a listed
  // head does too, and has none).
  // (The filter of word nodes' paths turns most heads that reach no word away without a
  // walk, here and for the sequences below.)
  Walker& walker = searchWalker(*dictionary_);
  const auto headAt = dictionary_->mayReachWord(head) ? walker.reach(head) : std::nullopt;
  const auto headNode = headAt ? dictionary_->node(*headAt) : std::nullopt;
  const bool headReachesWord = headNode && headNode->word;
  if (headReachesWord) {
    if (auto own = ownSpellingIfSame(head, *headNode->word, walker)) add(*own);
  }
  if (head.empty()) return results;

  // Up to three rounds of swapping letters drawn the same, never revisiting a sequence.
  // A letter swapped in has no swap drawn the same but the one back (the table is made
  // so; a test holds it to that), and no swap adds or removes a separator, so an index
  // keeps its place. Round k therefore meets exactly the sequences that differ from the
  // head at k indices, each changed to one of the letters its swaps give there, and
  // meets them in the order of their changes (index, then swap), compared from the
  // first: the sequences are made here in that order, without remembering any.
  static const std::vector<std::vector<const Swap*>> sameFrom = [] {
    std::vector<std::vector<const Swap*>> from(64);
    for (const auto& swap : swaps()) {
      if (swap.same && swap.from >= letter::kA && swap.from < letter::kA + 64) from[swap.from - letter::kA].push_back(&swap);
    }
    return from;
  }();

  // The indices that can change, each with the letters its swaps give there (in the
  // table's order) in one list.
  struct Alternative {
    char32_t to = 0;
    // Whether the swap leaves the folded form as it is.
    bool keepsFold = false;
  };
  struct Change {
    size_t at = 0;
    size_t first = 0;
    size_t count = 0;
  };
  thread_local std::vector<Change> changes;
  thread_local std::vector<Alternative> alternatives;
  changes.clear();
  alternatives.clear();
  // The letters swaps may put at each index, one bit a letter from A.
  thread_local std::vector<uint64_t> swappedIn;
  swappedIn.assign(head.size(), 0);
  for (size_t n = 0; n < head.size(); ++n) {
    const char32_t x = head[n];
    if (x < letter::kA || x >= letter::kA + 64) continue;
    const auto& candidates = sameFrom[x - letter::kA];
    if (candidates.empty()) continue;
    const Place at = place(head, static_cast<int64_t>(n));
    const size_t first = alternatives.size();
    for (const Swap* swap : candidates) {
      if (!swap->places.contains(at)) continue;
      alternatives.push_back(Alternative{swap->to, foldsAlike(x, swap->to)});
      if (swap->to >= letter::kA && swap->to < letter::kA + 64) swappedIn[n] |= uint64_t{1} << (swap->to - letter::kA);
    }
    if (alternatives.size() > first) changes.push_back(Change{n, first, alternatives.size() - first});
  }
  if (changes.empty()) return results;

  thread_local std::u32string w;
  w.assign(head);

  // A sequence that ends in no verb ending and no attached ending reads only as a
  // dictionary word. The endings that some sequence may end in are those whose every
  // letter is the head's at its index or one a swap gives there; only they are tried.
  thread_local std::vector<std::u32string_view> endings;
  endings.clear();
  auto mayEnd = [&](std::u32string_view text) {
    if (mayEndWith(head, swappedIn, text)) endings.push_back(text);
  };
  // A verb ending that ends a sequence ends with its last letter: the head's or one
  // swapped in there.
  const size_t last = head.size() - 1;
  for (const size_t index : endingsEndingWith(head[last])) mayEnd(endings_.endings[index].text);
  for (uint64_t bits = swappedIn[last]; bits != 0; bits &= bits - 1) {
    const char32_t x = letter::kA + static_cast<char32_t>(__builtin_ctzll(bits));
    if (x == head[last]) continue;
    for (const size_t index : endingsEndingWith(x)) mayEnd(endings_.endings[index].text);
  }
  for (const auto& a : endings_.attached) mayEnd(a.text);
  auto endsInOne = [&] {
    return std::any_of(endings.begin(), endings.end(), [&](std::u32string_view text) { return endsStrictly(w, text); });
  };

  // Read as a dictionary word, a sequence needs its folded form to reach a word in the
  // trie. That form is the same for all the sequences that differ only by O and U or OE
  // and UE, so it is walked once for them all. A fold is named by the changes that alter
  // it: up to three numbers below 2^21 (an alternative's place in the list, plus one), in
  // index order; 0 names the head's.
  const bool naming = alternatives.size() + 1 < (size_t{1} << 21);
  thread_local FoldMemo memo;
  memo.begin();
  // The sequences with no change of fold fold like the head.
  memo.store(0, headReachesWord);
  auto test = [&](uint64_t fold) {
    if (naming && !endsInOne()) {
      auto word = memo.find(fold);
      if (!word) {
        const auto at = dictionary_->mayReachWord(w) ? walker.reach(w) : std::nullopt;
        const auto node = at ? dictionary_->node(*at) : std::nullopt;
        word = node && node->word;
        memo.store(fold, *word);
      }
      if (!*word) return;
    }
    if (!reads(w, walker)) return;
    if (auto e = readWhole(w, walker)) {
      auto kept = PackedDictionary::keepingFirst(head, e->spelling);
      add(kept ? *kept : e->spelling);
    }
  };
  // The sequences with `left` more changes at the indices from changes[from] on.
  auto changing = [&](auto&& self, size_t from, int left, uint64_t fold) -> void {
    for (size_t i = from; i < changes.size(); ++i) {
      const Change& c = changes[i];
      for (size_t k = c.first; k < c.first + c.count; ++k) {
        const Alternative& a = alternatives[k];
        w[c.at] = a.to;
        const uint64_t next = a.keepsFold ? fold : (fold << 21) | (k + 1);
        if (left == 1) {
          test(next);
        } else {
          self(self, i + 1, left - 1, next);
        }
      }
      w[c.at] = head[c.at];
    }
  };
  for (int round = 1; round <= 3; ++round) changing(changing, 0, round, 0);
  return results;
}

}  // namespace kavor
