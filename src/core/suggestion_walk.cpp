#include "core/suggestion_walk.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/letters.h"

namespace kavor {

namespace {

using namespace letter;

// Whether folding leaves the scalar out: U+180A and the free variation selectors.
bool foldingIgnores(char32_t c) { return (c >= 0x180A && c <= 0x180D) || c == 0x180F; }

bool isQaOrGa(char32_t c) { return c == kQA || c == kGA; }

// The fold of scalar i of a sequence of `length` scalars without any that folding leaves
// out, read through `at`, as PackedDictionary::Folding folds it: false when the scalar
// folds to nothing (a Y between a vowel and I); else `out` is its folded scalar with OE
// kept, which a spelling without QA and GA writes as O when `phase` ends at 2. `phase`
// carries where the fold stands: 0 before the first vowel, 1 in the first run of vowels,
// 2 after it.
template <typename At>
bool foldAt(const At& at, int64_t i, int64_t length, uint8_t& phase, char32_t& out) {
  const char32_t c = at(i);
  if (c == kYA && i > 0 && PackedDictionary::isVowel(at(i - 1)) && i + 1 < length && at(i + 1) == kI) return false;
  out = c == kU ? kO : c == kUE ? kOE : c;
  if (phase == 0) {
    if (PackedDictionary::isVowel(out)) phase = 1;
  } else if (phase == 1) {
    if (!PackedDictionary::isVowel(out)) phase = 2;
  }
  return true;
}

// One past the last index whose scalar the fold of scalar i (`c`) looked at: only a Y
// looks at the scalar after it. A walk that ends at i has read no further.
int64_t readUpTo(char32_t c, int64_t i) { return c == kYA ? i + 2 : i + 1; }

// The folded scalar of a spelling with QA or GA (`qaOrGa`) or without.
char32_t folded(char32_t out, uint8_t phase, bool qaOrGa) { return phase == 2 && out == kOE && !qaOrGa ? kO : out; }

uint64_t slotOf(int64_t node, size_t size) {
  return (static_cast<uint64_t>(node) * 0x9E3779B97F4A7C15ull >> 20) & (size - 1);
}

}  // namespace

SuggestionWalk::SuggestionWalk(const PackedDictionary& dictionary, const VerbEndings& endings)
    : dictionary_(&dictionary) {
  // The room for the kept walks of the last search on this thread, if no other search
  // holds it: its stamps go on from there, so that none of its walks passes for one of
  // this search.
  std::swap(room_, spareRoom());
  walked_ = room_.walked.data();
  // Its table of child lookups too, under a generation of this search's own (those of
  // the earlier searches count as empty); cleared when the generations go round.
  seen_.swap(room_.seen);
  if (seen_.size() != kSeenSlots || ++room_.seenGeneration == kGenerations) {
    seen_.assign(kSeenSlots, Seen{});
    room_.seenGeneration = 1;
  }
  generation_ = room_.seenGeneration << kGenerationShift;
  read_.swap(room_.read);
  readSlots_.swap(room_.readSlots);
  entries_.swap(room_.entries);
  if (read_.empty()) read_.assign(1024, Read{});
  const auto& codePoints = dictionary.codePoints();
  for (size_t i = 0; i < codePoints.size(); ++i) {
    if (codePoints[i] >= 0x1800 && codePoints[i] < 0x1900) {
      scriptSymbol_[codePoints[i] - 0x1800] = static_cast<uint8_t>(i + 1);
    }
  }

  int64_t voice = 0;
  for (const auto& v : endings.voices) {
    voice = std::max({voice, static_cast<int64_t>(v.masculine.size()), static_cast<int64_t>(v.feminine.size())});
  }
  for (const auto& v : endings.voices) {
    for (const std::u32string_view text : {std::u32string_view(v.masculine), std::u32string_view(v.feminine)}) {
      if (!text.empty() && std::find(voices_.begin(), voices_.end(), text) == voices_.end()) voices_.push_back(text);
    }
  }
  std::stable_sort(voices_.begin(), voices_.end(),
                   [](std::u32string_view x, std::u32string_view y) { return x.back() < y.back(); });
  for (const auto text : voices_) voiceLengths_ |= text.size() < 64 ? uint64_t{1} << text.size() : 0;
  auto add = [&](std::u32string_view text, int64_t strip, bool verb, bool linking) {
    mostStrip_ = std::max(mostStrip_, strip);
    if (text.empty()) {
      emptyStrip_ = std::max(emptyStrip_, strip);
      emptyEndings_.push_back(Ending{text, strip, verb, linking});
      return;
    }
    endings_.push_back(Ending{text, strip, verb, linking});
    longest_ = std::max(longest_, static_cast<int64_t>(text.size()));
  };
  // A verb form's root is looked up without the ending, a linking vowel, a voice suffix
  // and the linking vowel before the voice suffix.
  for (const auto& e : endings.endings) add(e.text, static_cast<int64_t>(e.text.size()) + 2 + voice, true, e.linking);
  // A word with an attached ending is looked up without it.
  for (const auto& a : endings.attached) add(a.text, static_cast<int64_t>(a.text.size()), false, false);

  // Ordered by last scalar, those outside U+1800 to U+18FF last.
  auto rank = [](const Ending& e) {
    const char32_t last = e.text.back();
    return last >= 0x1800 && last < 0x1900 ? last - 0x1800 : 0x100;
  };
  // Within those, by their texts read backwards (a text before the longer ones it ends),
  // so that the endings that end a word are found by narrowing the range scalar by scalar
  // from its end.
  std::stable_sort(endings_.begin(), endings_.end(), [&](const Ending& x, const Ending& y) {
    if (rank(x) != rank(y)) return rank(x) < rank(y);
    return std::lexicographical_compare(x.text.rbegin(), x.text.rend(), y.text.rbegin(), y.text.rend());
  });
  const auto total = static_cast<uint32_t>(endings_.size());
  otherLast_ = {total, total};
  for (uint32_t i = 0; i < total; ++i) {
    const char32_t r = rank(endings_[i]);
    if (r == 0x100) {
      otherLast_.first = std::min(otherLast_.first, i);
      mostStripOther_ = std::max(mostStripOther_, endings_[i].strip);
      continue;
    }
    auto& range = byLast_[r];
    if (range.first == range.second) range.first = i;
    range.second = i + 1;
    mostStripByLast_[r] = std::max(mostStripByLast_[r], endings_[i].strip);
  }
  mostStripByLastTwo_.assign(64 * 64, -1);
  const auto inLetters = [](char32_t c) { return c >= kFirstLetter && c < kFirstLetter + 64; };
  for (const Ending& e : endings_) {
    const auto size = e.text.size();
    const char32_t l = e.text[size - 1];
    if (!inLetters(l)) continue;
    const auto strip = static_cast<int8_t>(std::min<int64_t>(e.strip, 127));
    int8_t* row = mostStripByLastTwo_.data() + (l - kFirstLetter) * 64;
    if (size == 1) {
      for (int p = 0; p < 64; ++p) row[p] = std::max(row[p], strip);
    } else if (inLetters(e.text[size - 2])) {
      row[e.text[size - 2] - kFirstLetter] = std::max(row[e.text[size - 2] - kFirstLetter], strip);
    }
  }
}

void SuggestionWalk::start(std::u32string_view word) {
  swappedAt_ = -1;
  foldsAlike_ = false;
  if (++room_.stamp == 0) {
    // The stamps went round: no kept walk may pass for one of this word.
    std::fill(room_.walked.begin(), room_.walked.end(), Walked{});
    room_.stamp = 1;
  }
  stamp_ = room_.stamp;
  room_.walked.resize(std::max(room_.walked.size(), 2 * (word.size() + 1) * 64));
  walked_ = room_.walked.data();
  started_.assign(word);
  answeredNo_.assign(2 * (word.size() + 1), 0);
  // A swap stands at most at the word's length in an edited word.
  places_ = word.size() + 2;
  noMasksMade_.assign(2 * (word.size() + 1), 0);
  readAtMost_.resize(2 * (word.size() + 1) * places_);
  lowAbove_.resize(2 * (word.size() + 1) * places_);
  startWalk(word);
}

void SuggestionWalk::startSwapped(std::u32string_view word, int64_t at) {
  const std::u32string_view before = started_;
  const bool same = before.size() == word.size() && at >= 0 && at < static_cast<int64_t>(word.size()) &&
                    before.substr(0, static_cast<size_t>(at)) == word.substr(0, static_cast<size_t>(at)) &&
                    before.substr(static_cast<size_t>(at + 1)) == word.substr(static_cast<size_t>(at + 1));
  // A word that is not such a swap is walked afresh, as by `start`.
  if (!same) return start(word);
  const auto pair = [](char32_t c) { return c == kU ? kO : c == kUE ? kOE : c; };
  const char32_t x = before[static_cast<size_t>(at)];
  const char32_t y = word[static_cast<size_t>(at)];
  foldsAlike_ = pair(x) == pair(y) && (pair(x) == kO || pair(x) == kOE);
  qaOrGaAlike_ = isQaOrGa(x) == isQaOrGa(y);
  swappedAt_ = at;
  startWalk(word);
}

void SuggestionWalk::startWalk(std::u32string_view word) {
  word_.assign(word);
  const int64_t n = static_cast<int64_t>(word_.size());
  const auto size = static_cast<size_t>(n) + 1;
  exact_ = std::none_of(word_.begin(), word_.end(), foldingIgnores);
  qaOrGaBefore_.resize(size);
  phases_.resize(size);
  qaOrGaBefore_[0] = 0;
  phases_[0] = 0;
  const auto at = [this](int64_t i) { return word_[static_cast<size_t>(i)]; };
  std::array<char32_t, 2> outs{};
  std::array<bool, 2> alive{true, true};
  for (int q = 0; q < 2; ++q) {
    nodes_[q].resize(size);
    nodes_[q][0] = 0;
    reached_[q] = n;
  }
  uint8_t phase = 0;
  for (int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    qaOrGaBefore_[k + 1] = qaOrGaBefore_[k] + (isQaOrGa(word_[k]) ? 1 : 0);
    char32_t out = 0;
    const bool produces = foldAt(at, i, n, phase, out);
    phases_[k + 1] = phase;
    // Both ways usually fold alike and stand on the same node: one lookup serves both.
    const bool looked0 = alive[0];
    std::optional<int64_t> next0;
    for (int q = 0; q < 2; ++q) {
      if (!alive[q]) continue;
      int64_t node = nodes_[q][k];
      if (produces) {
        outs[q] = folded(out, phase, q == 1);
        const bool shared = q == 1 && looked0 && outs[0] == outs[1] && nodes_[0][k] == node;
        const auto next = shared ? next0 : childOf(node, outs[q]);
        if (q == 0) next0 = next;
        if (!next) {
          alive[q] = false;
          reached_[q] = i;
          continue;
        }
        node = *next;
      }
      nodes_[q][k + 1] = node;
    }
  }
  ruledOut_.assign(2 * size, 0);
  ruledOutKnown_.assign(2 * size, 0);
  const int64_t k = std::min(n, longest_);
  ownStrip_ = stripOf(std::u32string_view(word_).substr(static_cast<size_t>(n - k)),
                      std::numeric_limits<int64_t>::max());
  ownEndings_.clear();
  if (n > 0) {
    const char32_t last = word_.back();
    const auto range = last >= 0x1800 && last < 0x1900 ? byLast_[last - 0x1800] : otherLast_;
    const std::u32string_view w = word_;
    for (uint32_t i = range.first; i < range.second; ++i) {
      const auto& text = endings_[i].text;
      if (text.size() < w.size() && w.substr(w.size() - text.size()) == text) ownEndings_.push_back(i);
    }
  }
  for (auto& p : path_) p.resize(size + 2);
  pathKnown_ = false;
  spelled_.resize(size + 2);
  spelledIndex_ = -1;
  // The tables of first steps are kept by node: a swap of the word stands on the same
  // nodes as the word before the swap, and takes their tables.
  if (firstStepsKnown_.size() < 2 * size) {
    firstSteps_.resize(2 * size * 64);
    firstStepsKnown_.resize(2 * size, 0);
    firstStepsNode_.resize(2 * size, -1);
  }
}

const int32_t* SuggestionWalk::firstStepsAt(int64_t at, int q) {
  const auto slot = static_cast<size_t>(2 * at + q);
  int32_t* table = firstSteps_.data() + slot * 64;
  const int64_t node = nodes_[static_cast<size_t>(q)][static_cast<size_t>(at)];
  if (firstStepsNode_[slot] == node) {
    if (firstStepsKnown_[slot] == 1) return table;
    if (firstStepsKnown_[slot] == 2) return nullptr;
  }
  firstStepsNode_[slot] = node;
  // Both ways mostly stand on the same node: the table of way 0 serves.
  if (q == 1 && nodes_[0][static_cast<size_t>(at)] == node && reached_[0] >= at) {
    const int32_t* same = firstStepsAt(at, 0);
    if (same) std::copy(same, same + 64, table);
    firstStepsKnown_[slot] = same ? 1 : 2;
    return same ? table : nullptr;
  }
  std::fill(table, table + 64, -1);
  const Read& read = entriesOf(node);
  const uint32_t* entries = entries_.data() + read.begin;
  const auto& codePoints = dictionary_->codePoints();
  uint32_t previous = 0;
  for (uint32_t i = 0; i < read.count; ++i) {
    const uint32_t symbol = entries[i] & 0xFF;
    if (symbol <= previous) {
      firstStepsKnown_[slot] = 2;
      return nullptr;
    }
    previous = symbol;
    if (symbol > codePoints.size()) continue;
    const char32_t c = codePoints[symbol - 1];
    // Only the symbol that childOf searches for the letter.
    if (c >= kFirstLetter && c < kFirstLetter + 64 && scriptSymbol_[c - 0x1800] == symbol)
      table[c - kFirstLetter] = static_cast<int32_t>(entries[i] >> 8);
  }
  firstStepsKnown_[slot] = 1;
  return table;
}

const SuggestionWalk::Read& SuggestionWalk::entriesOf(int64_t node) {
  if (last_.node == node) return last_;
  size_t slot = slotOf(node, read_.size());
  while (read_[slot].node != node && read_[slot].node != -1) slot = (slot + 1) & (read_.size() - 1);
  if (read_[slot].node == -1) {
    if (2 * (readCount_ + 1) > static_cast<int64_t>(read_.size())) {
      std::vector<Read> bigger(read_.size() * 2);
      for (const Read& r : read_) {
        if (r.node == -1) continue;
        size_t s = slotOf(r.node, bigger.size());
        while (bigger[s].node != -1) s = (s + 1) & (bigger.size() - 1);
        bigger[s] = r;
      }
      read_.swap(bigger);
      readSlots_.clear();
      for (size_t i = 0; i < read_.size(); ++i) {
        if (read_[i].node != -1) readSlots_.push_back(static_cast<uint32_t>(i));
      }
      slot = slotOf(node, read_.size());
      while (read_[slot].node != -1) slot = (slot + 1) & (read_.size() - 1);
    }
    const size_t begin = entries_.size();
    dictionary_->appendChildEntries(node, entries_);
    const auto& codePoints = dictionary_->codePoints();
    uint64_t letters = 0;
    for (size_t i = begin; i < entries_.size(); ++i) {
      const size_t symbol = entries_[i] & 0xFF;
      if (symbol == 0 || symbol > codePoints.size()) continue;
      const char32_t c = codePoints[symbol - 1];
      if (c >= kFirstLetter && c < kFirstLetter + 64) letters |= uint64_t{1} << (c - kFirstLetter);
    }
    read_[slot] = Read{node, static_cast<uint32_t>(begin), static_cast<uint32_t>(entries_.size() - begin), letters};
    readSlots_.push_back(static_cast<uint32_t>(slot));
    ++readCount_;
  }
  last_ = read_[slot];
  return last_;
}

std::optional<int64_t> SuggestionWalk::childOf(int64_t node, char32_t c) {
  uint8_t symbol = 0;
  if (c >= 0x1800 && c < 0x1900) {
    symbol = scriptSymbol_[c - 0x1800];
  } else if (auto found = dictionary_->symbolOf().find(c); found != dictionary_->symbolOf().end()) {
    symbol = found->second;
  }
  if (symbol == 0) return std::nullopt;
  const Read& read = entriesOf(node);
  // Most steps of the walks of edits leave the trie: a letter without its bit has no child.
  if (c >= kFirstLetter && c < kFirstLetter + 64 && ((read.letters >> (c - kFirstLetter)) & 1) == 0) return std::nullopt;
  const uint32_t* entries = entries_.data() + read.begin;
  // The same search as PackedDictionary::child, over the entries read before.
  const int64_t next =
      PackedDictionary::searchChildEntries(read.count, symbol, [entries](int64_t i) { return entries[i]; });
  if (next < 0) return std::nullopt;
  return next;
}

[[gnu::always_inline]] inline bool SuggestionWalk::walksAsStarted(const Walked& w, const LetterEdit& e) const {
  if (w.stamp != stamp_) return false;
  // Where the two edited words differ: nowhere when the edit replaces or removes the
  // swapped scalar; else at the swap's place in the edited word, which the walk must not
  // have looked at (unless the two letters fold alike).
  const int64_t s = swappedAt_;
  if (foldsAlike_ || (e.drop == 1 && e.count <= 1 && s == e.index)) return true;
  return s >= e.index + e.drop && s - e.drop + e.count >= w.read;
}

int64_t SuggestionWalk::swapPlace(int64_t index, int64_t drop) const {
  if (!qaOrGaAlike_) return -1;
  const int64_t s = swappedAt_;
  // The same edited word: it differs nowhere.
  if (drop == 1 && s == index) return std::numeric_limits<int16_t>::max();
  // A swap before the edit changes where the walk resumes, unless the letters fold alike.
  if (s < index + drop && !foldsAlike_) return -1;
  return s >= index + drop ? s - drop + 1 : s;
}

[[gnu::always_inline]] inline int64_t SuggestionWalk::keptSlot(const LetterEdit& e) {
  const int64_t n = static_cast<int64_t>(word_.size());
  if (e.count == 1 && e.drop <= 1 && e.put[0] >= kA && e.put[0] <= kLastLetter && e.index <= n)
    return (2 * e.index + e.drop) * 64 + (e.put[0] - kFirstLetter);
  // A removal and an exchange take the last two places of the index's replacements, which
  // no letter uses.
  if (e.index < n && e.drop == 1 && e.count == 0) return (2 * e.index + 1) * 64 + 62;
  if (e.index + 1 < n && e.drop == 2 && e.count == 2) return (2 * e.index + 1) * 64 + 63;
  return -1;
}

[[gnu::always_inline]] inline std::array<int64_t, 2> SuggestionWalk::reachKept(const Edited& c, int64_t at) {
  const LetterEdit& e = *c.edit;
  if (at < 0) return reach(c, c.length);
  const auto slot = static_cast<size_t>(at);
  if (swappedAt_ >= 0) {
    const Walked& w = walked_[slot];
    if (walksAsStarted(w, e)) {
      pathKnown_ = false;
      return {w.reached[0], w.reached[1]};
    }
    return reach(c, c.length);
  }
  int64_t read = 0;
  const auto reached = reach(c, c.length, &read);
  walked_[slot] = Walked{stamp_, {static_cast<int16_t>(reached[0]), static_cast<int16_t>(reached[1])},
                         static_cast<int16_t>(read), false, false, 0};
  return reached;
}

std::array<int64_t, 2> SuggestionWalk::reach(const Edited& c, int64_t limit, int64_t* read) {
  const int64_t from = resumeAt(c.edit->index);
  int64_t dummy = 0;
  int64_t& last = read ? *read : dummy;
  last = limit;
  bool alive0 = reached_[0] >= from;
  bool alive1 = reached_[1] >= from;
  std::array<int64_t, 2> reached{alive0 ? limit : std::min(reached_[0], limit),
                                 alive1 ? limit : std::min(reached_[1], limit)};
  // The nodes of the path are kept from `from` on (those before are the word's).
  pathKnown_ = true;
  if (!alive0 && !alive1) {
    last = from;
    return reached;
  }
  int64_t node0 = alive0 ? nodes_[0][static_cast<size_t>(from)] : -1;
  int64_t node1 = alive1 ? nodes_[1][static_cast<size_t>(from)] : -1;
  uint8_t phase = phases_[static_cast<size_t>(from)];
  int64_t* path0 = path_[0].data();
  int64_t* path1 = path_[1].data();
  for (int64_t i = from; i < limit; ++i) {
    path0[i] = node0;
    path1[i] = node1;
    char32_t out = 0;
    if (!foldAt(c, i, c.length, phase, out)) continue;
    const char32_t out0 = folded(out, phase, false);
    if (alive0 && alive1 && node0 == node1 && out0 == out) {
      // Both ways fold alike and stand on the same node: one lookup serves both.
      const auto next = i == from ? firstStep(node0, from, 0, out) : childSeen(node0, out);
      if (!next) {
        reached = {i, i};
        last = readUpTo(c(i), i);
        return reached;
      }
      node0 = node1 = *next;
      continue;
    }
    stepWay(alive0, node0, out0, reached[0], i, from, 0);
    stepWay(alive1, node1, out, reached[1], i, from, 1);
    if (!alive0 && !alive1) {
      last = readUpTo(c(i), i);
      return reached;
    }
  }
  path0[limit] = node0;
  path1[limit] = node1;
  return reached;
}

bool SuggestionWalk::mayReadAt(int64_t index) const {
  if (!exact_) return true;
  // The scalars before the edit do not fold into a path either way, and the stems are too
  // long to end before them.
  const int64_t most = std::max(reached_[0], reached_[1]);
  const int64_t shortest = static_cast<int64_t>(word_.size()) - 1;
  return most >= resumeAt(index) || shortest - mostStrip_ - 1 <= most;
}

int64_t SuggestionWalk::stripOf(std::u32string_view tail, int64_t length) const {
  int64_t best = length > 0 ? emptyStrip_ : -1;
  if (tail.empty()) return best;
  const char32_t last = tail.back();
  const auto range = last >= 0x1800 && last < 0x1900 ? byLast_[last - 0x1800] : otherLast_;
  for (uint32_t i = range.first; i < range.second; ++i) {
    const Ending& e = endings_[i];
    const int64_t size = static_cast<int64_t>(e.text.size());
    if (size >= length || e.text.size() > tail.size()) continue;
    if (tail.substr(tail.size() - e.text.size()) == e.text) best = std::max(best, e.strip);
  }
  return best;
}

bool SuggestionWalk::endsWord(int64_t node) const {
  const auto at = dictionary_->node(node);
  return at && at->word;
}

bool SuggestionWalk::stemMayReadThrough(const Edited& c, const std::array<int64_t, 2>& reached, const Ending& e) {
  const int64_t m = c.length;
  const int64_t size = static_cast<int64_t>(e.text.size());
  // Where a reading cuts the word between a Y and the I after it, the Y folds away in the
  // word but not in the stem: the walk does not tell, so the stem may read.
  const auto yBeforeI = [&](int64_t length) {
    return length >= 2 && length < m && c(length - 1) == kYA && PackedDictionary::isVowel(c(length - 2)) &&
           c(length) == kI;
  };
  if (!e.verb) {
    // A word before an attached ending, folded as a spelling with or without QA and GA.
    const int64_t length = m - size;
    bool qaOrGa = false;
    for (int64_t i = 0; i < length && !qaOrGa; ++i) qaOrGa = isQaOrGa(c(i));
    const int q = qaOrGa ? 1 : 0;
    // (A walk that ended before the stem's last scalar ended before the Y too.)
    if (length > reached[static_cast<size_t>(q)]) return false;
    return yBeforeI(length) || endsWord(pathNode(c, q, length));
  }
  // A verb root of at least two letters, looked up with QA and a vowel after it: a
  // spelling with QA, so folded with OE kept (way 1).
  const auto rootMayRead = [&](int64_t length) {
    if (length < 2 || length > reached[1]) return false;
    if (yBeforeI(length)) return true;
    const auto qa = dictionary_->child(pathNode(c, 1, length), kQA);
    if (!qa) return false;
    for (const char32_t vowel : {kO, kOE}) {
      const auto cited = dictionary_->child(*qa, vowel);
      if (cited && endsWord(*cited)) return true;
    }
    return false;
  };
  // The roots a reading tries, or more: the stem before the ending, without a linking
  // vowel (U or UE) where the ending may take one; each of those, and each without a voice
  // suffix that ends it, and that without a linking vowel before the suffix.
  const auto linkingVowel = [&](int64_t length) {
    if (length <= 0) return false;
    const char32_t v = stemScalar(c, length - 1);
    return v == kU || v == kUE;
  };
  const int64_t stem = m - size;
  std::array<int64_t, 2> stems{stem, -1};
  if (e.linking && linkingVowel(stem)) stems[1] = stem - 1;
  for (const int64_t g : stems) {
    if (g < 2) continue;
    if (rootMayRead(g)) return true;
    // A root without the voice suffix (and a linking vowel) must lie on the walk: only
    // voices of fewer than g scalars and at least g - 1 - reached[1] can leave one.
    const int64_t shortest = std::max<int64_t>(1, g - 1 - reached[1]);
    if (shortest >= g || shortest >= 64) continue;
    const uint64_t lengths = (g >= 64 ? ~uint64_t{0} : (uint64_t{1} << g) - 1) & ~((uint64_t{1} << shortest) - 1);
    if ((voiceLengths_ & lengths) == 0) continue;
    // Those whose last scalar is the stem's.
    const char32_t end = stemScalar(c, g - 1);
    auto x = std::lower_bound(voices_.begin(), voices_.end(), end,
                              [](std::u32string_view v, char32_t e) { return v.back() < e; });
    for (; x != voices_.end() && x->back() == end; ++x) {
      const auto xs = static_cast<int64_t>(x->size());
      if (xs >= g || g - xs - 1 > reached[1]) continue;
      int64_t k = 1;
      while (k < xs && stemScalar(c, g - 1 - k) == (*x)[static_cast<size_t>(xs - 1 - k)]) ++k;
      if (k < xs) continue;
      const int64_t r = g - xs;
      if (rootMayRead(r) || (linkingVowel(r) && rootMayRead(r - 1))) return true;
    }
  }
  return false;
}

bool SuggestionWalk::stemMayRead(const Edited& c, const std::array<int64_t, 2>& reached, int64_t need) {
  const int64_t n = static_cast<int64_t>(word_.size());
  const int64_t m = c.length;
  for (const Ending& e : emptyEndings_) {
    if (e.strip >= need && stemMayReadThrough(c, reached, e)) return true;
  }
  // An edit before the last longest_ + 1 scalars leaves the endings that end the word.
  if (n - (c.edit->index + c.edit->drop) > longest_) {
    // Which those are was read from the last longest_ scalars.
    lowRead_ = std::min(lowRead_, m - longest_);
    for (const uint32_t i : ownEndings_) {
      const Ending& e = endings_[i];
      if (e.strip >= need && stemMayReadThrough(c, reached, e)) return true;
    }
    return false;
  }
  // The range of the endings whose last j scalars end the word, narrowed scalar by
  // scalar; those of j scalars stand at its front.
  const char32_t last = stemScalar(c, m - 1);
  const auto range = last >= 0x1800 && last < 0x1900 ? byLast_[last - 0x1800] : otherLast_;
  uint32_t lo = range.first;
  uint32_t hi = range.second;
  const auto backwards = [this](uint32_t i, int64_t j) {
    const auto& text = endings_[i].text;
    return text[text.size() - 1 - static_cast<size_t>(j)];
  };
  const auto narrow = [&](int64_t j, char32_t x) {
    while (lo < hi && backwards(lo, j) < x) ++lo;
    uint32_t end = lo;
    while (end < hi && backwards(end, j) == x) ++end;
    hi = end;
  };
  if (!(last >= 0x1800 && last < 0x1900)) narrow(0, last);
  for (int64_t j = 1; lo < hi; ++j) {
    while (lo < hi && static_cast<int64_t>(endings_[lo].text.size()) == j) {
      const Ending& e = endings_[lo++];
      if (e.strip >= need && stemMayReadThrough(c, reached, e)) return true;
    }
    // An ending as long as the word does not end it.
    if (j + 1 >= m) break;
    narrow(j, stemScalar(c, m - 1 - j));
  }
  return false;
}

bool SuggestionWalk::mayReadWalking(const LetterEdit& edit) {
  if (!exact_) return true;
  const int64_t kept = keptSlot(edit);
  const bool may = mayReadWalkingOnce(edit, kept);
  // The answers for the word of the last `start`, for its swaps to take.
  const int64_t slot = swappedAt_ < 0 ? kept : -1;
  if (slot >= 0) {
    Walked& w = walked_[static_cast<size_t>(slot)];
    if (w.stamp == stamp_) {
      w.answered = true;
      w.may = may;
      w.low = static_cast<int16_t>(lowRead_);
      if (!may) answeredNo_[static_cast<size_t>(slot / 64)] |= uint64_t{1} << (slot % 64);
    }
  }
  return may;
}

[[gnu::always_inline]] inline bool SuggestionWalk::mayReadWalkingOnce(const LetterEdit& edit, int64_t slot) {
  const int64_t n = static_cast<int64_t>(word_.size());
  const Edited c{spell(edit), &edit, edit.editedLength(n)};
  const int64_t m = c.length;
  lowRead_ = m;
  if (m <= 0) return true;
  bool qaOrGa = qaOrGaBefore_[static_cast<size_t>(edit.index)] > 0 ||
                qaOrGaBefore_[static_cast<size_t>(n)] > qaOrGaBefore_[static_cast<size_t>(edit.index + edit.drop)];
  qaOrGa = qaOrGa || (edit.count > 0 && isQaOrGa(edit.put[0])) || (edit.count > 1 && isQaOrGa(edit.put[1]));

  const auto reached = reachKept(c, slot);
  // The word itself folds into a path that ends a word.
  if (reached[qaOrGa ? 1 : 0] == m) {
    if (endsWord(pathNode(c, qaOrGa ? 1 : 0, m))) return true;
  }
  // A stem: at most `cut` scalars shorter, looked up with QA after it (a verb's citation
  // form) or without, so with OE folded either way. Its fold shares with the word's that
  // of the scalars before its last.
  const int64_t most = std::max(reached[0], reached[1]);
  if (m - mostStrip_ - 1 > most) return false;
  // The most that the endings that may end the edited word cut: those of the word for an
  // edit before its last longest_ + 1 scalars, else those with its last scalar.
  int64_t strip = emptyStrip_;
  if (n - (edit.index + edit.drop) > longest_) {
    lowRead_ = std::min(lowRead_, m - longest_);
    strip = std::max(strip, ownStrip_);
  } else {
    const char32_t last = stemScalar(c, m - 1);
    int64_t most2 = last >= 0x1800 && last < 0x1900 ? mostStripByLast_[last - 0x1800] : mostStripOther_;
    // With the letter before it, when both are letters and a stem may still be cut.
    if (m - std::max(strip, most2) - 1 <= most && m >= 2 && last >= kFirstLetter && last < kFirstLetter + 64) {
      const char32_t before = stemScalar(c, m - 2);
      if (before >= kFirstLetter && before < kFirstLetter + 64)
        most2 = mostStripByLastTwo_[static_cast<size_t>((last - kFirstLetter) * 64 + (before - kFirstLetter))];
    }
    strip = std::max(strip, most2);
  }
  if (m - strip - 1 > most) return false;
  return stemMayRead(c, reached, m - 1 - most);
}

uint64_t SuggestionWalk::workOutRuledOut(int64_t a, int64_t d) {
  const uint64_t out = workOutRuledOutKept(a, d);
  return out | ruledOutByWalks(a, d, out);
}

uint64_t SuggestionWalk::workOutRuledOutKept(int64_t a, int64_t d) {
  uint64_t out = workOutRuledOutHere(a, d);
  if (swappedAt_ < 0) return out;
  // For a swap of the started word, also the letters whose edit the started word's walk
  // answered no for, where the two edits cannot be told apart.
  // answersAsStarted for every letter at once: what hangs on the letter is only whether
  // the walk looked as far as the swap.
  const int64_t p = swapPlace(a, d);
  if (p < 0) return out;
  const bool sameWord = d == 1 && swappedAt_ == a;
  const bool anyWalk = foldsAlike_;
  // The letters not ruled out yet.
  constexpr uint64_t letters = ((uint64_t{1} << (kLastLetter - kFirstLetter + 1)) - 1) & ~((uint64_t{1} << (kA - kFirstLetter)) - 1);
  // Only the letters whose edit the started word's walk answered no for can be.
  const auto slot = static_cast<size_t>(2 * a + d);
  const uint64_t no = answeredNo_[slot];
  if (sameWord) return out | (letters & no);
  // Every swap at this index asks the same of the same kept walks: grouped once into
  // masks by how far each read and where its stems' test began. A swap stands at most at
  // the word's length, within the masks' places.
  if (!noMasksMade_[slot]) makeNoMasks(slot);
  const size_t at = slot * places_ + static_cast<size_t>(p);
  uint64_t same = lowAbove_[at];
  if (!anyWalk) same &= readAtMost_[at];
  return out | (letters & no & same);
}

void SuggestionWalk::makeNoMasks(size_t slot) {
  uint64_t* readAtMost = readAtMost_.data() + slot * places_;
  uint64_t* lowAbove = lowAbove_.data() + slot * places_;
  std::fill(readAtMost, readAtMost + places_, 0);
  std::fill(lowAbove, lowAbove + places_, 0);
  // Each letter in the bucket of its walk's reach and of its stems' first index; a value
  // past the last place is past every place a swap stands at.
  const auto bucket = [this](int64_t v) {
    return static_cast<size_t>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(places_) - 1));
  };
  const size_t first = slot * 64;
  for (uint64_t bits = answeredNo_[slot]; bits != 0; bits &= bits - 1) {
    const auto x = static_cast<size_t>(std::countr_zero(bits));
    const Walked& w = walked_[first + x];
    readAtMost[bucket(w.read)] |= uint64_t{1} << x;
    lowAbove[bucket(w.low)] |= uint64_t{1} << x;
  }
  // readAtMost[k]: the letters whose walk read below k or at it; lowAbove[k]: those whose
  // stems' test began after k.
  for (size_t k = 1; k < places_; ++k) readAtMost[k] |= readAtMost[k - 1];
  uint64_t above = 0;
  for (size_t k = places_; k-- > 0;) {
    const uint64_t here = lowAbove[k];
    lowAbove[k] = above;
    above |= here;
  }
  noMasksMade_[slot] = 1;
}

uint64_t SuggestionWalk::ruledOutByWalks(int64_t a, int64_t d, uint64_t already) {
  // The edited word: the first a scalars of the word, a letter x, then the word from a + d.
  // With the letter before its last two scalars, the most that the endings ending it may
  // cut is the same for every letter, and so is the length its walk must reach: a walk
  // that ends sooner is answered no by mayReadWalking whatever the stems. That walk is
  // made here, only as far as that length, and without the rest of an edit's steps.
  const int64_t n = static_cast<int64_t>(word_.size());
  const int64_t m = n - d + 1;
  if (a + 3 > m || resumeAt(a) != a || (reached_[0] < a && reached_[1] < a)) return 0;
  // As mayReadWalkingOnce works out the most cut, and the first scalar it reads for that.
  const bool far = n - (a + d) > longest_;
  int64_t strip = emptyStrip_;
  // The single-letter bound, which mayReadWalkingOnce narrows with the letter before the
  // last when a stem may still be cut.
  int64_t single = strip;
  bool twoLetters = false;
  if (far) {
    strip = std::max(strip, ownStrip_);
  } else {
    const char32_t last = word_.back();
    single = std::max(strip, last >= 0x1800 && last < 0x1900 ? mostStripByLast_[last - 0x1800] : mostStripOther_);
    const char32_t before = word_[static_cast<size_t>(n - 2)];
    twoLetters = last >= kFirstLetter && last < kFirstLetter + 64;
    if (twoLetters && before >= kFirstLetter && before < kFirstLetter + 64) {
      strip = std::max(
          strip, int64_t{mostStripByLastTwo_[static_cast<size_t>((last - kFirstLetter) * 64 + (before - kFirstLetter))]});
    } else {
      strip = single;
    }
  }
  // A walk that reaches fewer than `need` scalars either way is answered no.
  const int64_t need = m - 1 - strip;
  // A letter with a child reaches a + 1 or more; those without are ruled out already.
  if (need <= a + 1) return 0;
  const auto lowOf = [&](int64_t most) -> int16_t {
    if (m - mostStrip_ - 1 > most) return static_cast<int16_t>(m);
    if (far) return static_cast<int16_t>(m - longest_);
    return static_cast<int16_t>(twoLetters && m - single - 1 <= most ? m - 2 : m - 1);
  };
  constexpr uint64_t letters = ((uint64_t{1} << (kLastLetter - kFirstLetter + 1)) - 1) & ~((uint64_t{1} << (kA - kFirstLetter)) - 1);
  const auto first = static_cast<size_t>((2 * a + d) * 64);
  uint64_t out = 0;
  LetterEdit e;
  e.index = a;
  e.drop = d;
  e.count = 1;
  // The letter walked last and its walk.
  char32_t walkedLetter = 0;
  std::array<int64_t, 2> walkedReached{};
  int64_t walkedRead = 0;
  bool walkedAlive = false;
  // A Y folds by the letters beside it: left to mayReadWalking. So is the letter already
  // there, which no edit puts in its own place.
  uint64_t skip = uint64_t{1} << (kYA - kFirstLetter);
  const char32_t here = a < n ? word_[static_cast<size_t>(a)] : 0;
  if (d == 1 && here >= kFirstLetter && here < kFirstLetter + 64) skip |= uint64_t{1} << (here - kFirstLetter);
  for (uint64_t bits = letters & ~already & ~skip; bits != 0; bits &= bits - 1) {
    const int x = std::countr_zero(bits);
    e.put[0] = static_cast<char32_t>(kFirstLetter + x);
    Walked& kept = walked_[first + static_cast<size_t>(x)];
    if (swappedAt_ >= 0) {
      // A walk of the started word's same edit that this word's cannot tell apart.
      if (walksAsStarted(kept, e)) {
        if (std::max(kept.reached[0], kept.reached[1]) < need) out |= uint64_t{1} << x;
        continue;
      }
    }
    // U walks as O and UE as OE, each folding to the letter before it, a vowel alike: the
    // walk of that letter, when made just before, serves.
    const char32_t put = e.put[0];
    std::array<int64_t, 2> reached{};
    int64_t read = need;
    bool alive = false;
    if ((put == kU || put == kUE) && walkedLetter == put - 1) {
      reached = walkedReached;
      read = walkedRead;
      alive = walkedAlive;
    } else {
      // The walk of reach, from the node at a along x and then the word from a + d, made
      // only as far as `need` and with nothing kept on the way.
      const char32_t* w = word_.data();
      const auto at = [put, a, w, d](int64_t i) { return i == a ? put : w[i - 1 + d]; };
      reached = {reached_[0], reached_[1]};
      bool alive0 = reached_[0] >= a;
      bool alive1 = reached_[1] >= a;
      int64_t node0 = alive0 ? nodes_[0][static_cast<size_t>(a)] : -1;
      int64_t node1 = alive1 ? nodes_[1][static_cast<size_t>(a)] : -1;
      uint8_t phase = phases_[static_cast<size_t>(a)];
      for (int64_t i = a; i < need; ++i) {
        char32_t folds = 0;
        if (!foldAt(at, i, m, phase, folds)) continue;
        const char32_t folds0 = folded(folds, phase, false);
        if (alive0 && alive1 && node0 == node1 && folds0 == folds) {
          const auto next = i == a ? firstStep(node0, a, 0, folds) : childSeen(node0, folds);
          if (!next) {
            reached = {i, i};
            alive0 = alive1 = false;
            read = readUpTo(at(i), i);
            break;
          }
          node0 = node1 = *next;
          continue;
        }
        stepWay(alive0, node0, folds0, reached[0], i, a, 0);
        stepWay(alive1, node1, folds, reached[1], i, a, 1);
        if (!alive0 && !alive1) {
          read = readUpTo(at(i), i);
          break;
        }
      }
      alive = alive0 || alive1;
      walkedLetter = put;
      walkedReached = reached;
      walkedRead = read;
      walkedAlive = alive;
    }
    if (alive) continue;
    const int64_t most = std::max(reached[0], reached[1]);
    out |= uint64_t{1} << x;
    if (swappedAt_ < 0) {
      // Kept as mayReadWalking keeps its walk and answer, for the swaps to take: a walk
      // that ended before `need` is the same as one made to the word's end.
      kept = Walked{stamp_, {static_cast<int16_t>(reached[0]), static_cast<int16_t>(reached[1])},
                    static_cast<int16_t>(read), true, false, lowOf(most)};
      answeredNo_[static_cast<size_t>(2 * a + d)] |= uint64_t{1} << x;
    }
  }
  return out;
}

uint64_t SuggestionWalk::workOutRuledOutHere(int64_t a, int64_t d) {
  // The edited word: the first a scalars of the word, a letter x, then the word from a + d.
  // Its walk and the endings at its end are told apart from the letter wherever they can
  // be; the letters for which the answer hangs on more are left to mayReadWalking.
  const int64_t n = static_cast<int64_t>(word_.size());
  const int64_t m = n - d + 1;
  const int64_t from = resumeAt(a);
  const std::array<bool, 2> alive{reached_[0] >= from, reached_[1] >= from};
  // The letters whose edited word folds into a path of the trie no further than `most`
  // scalars either way.
  uint64_t failing = 0;
  int64_t most = 0;
  if (!alive[0] && !alive[1]) {
    // The walk ended before the edit: the same for every letter.
    failing = (uint64_t{1} << (kLastLetter - kFirstLetter + 1)) - 1;
    most = std::max(std::min(reached_[0], m), std::min(reached_[1], m));
  } else if (from != a) {
    // A Y before the edit, whose fold hangs on the letter.
    return 0;
  } else {
    // A letter other than Y folds by itself and the phase before it: U as O, UE as OE,
    // and where the phase stays after the first run of vowels (so OE and UE, both vowels,
    // come only there) OE as O in a spelling without QA and GA (way 0).
    const auto bit = [](char32_t c) { return uint64_t{1} << (c - kFirstLetter); };
    constexpr uint64_t all = (uint64_t{1} << (kLastLetter - kFirstLetter + 1)) - 1;
    uint64_t continuing = 0;
    const bool late = phases_[static_cast<size_t>(a)] == 2;
    for (int q = 0; q < 2; ++q) {
      if (!alive[q]) continue;
      const uint64_t children = entriesOf(nodes_[q][static_cast<size_t>(a)]).letters;
      const bool oeAsO = late && q == 0;
      // The letters that fold to themselves, then those that fold to another.
      continuing |= children & ~(bit(kU) | bit(kUE) | (oeAsO ? bit(kOE) : 0));
      if (children & bit(kO)) continuing |= bit(kU) | (oeAsO ? bit(kOE) | bit(kUE) : 0);
      if (!oeAsO && (children & bit(kOE))) continuing |= bit(kUE);
    }
    failing = all & ~continuing & ~bit(kYA);
    most = a;
  }
  if (failing == 0) return 0;
  // Then only a stem can read: at most `most` + 1 scalars long, so cut by an ending at the
  // end of the edited word that lets a reading cut at least `need`.
  if (m - mostStrip_ - 1 > most) return failing;
  const int64_t need = m - 1 - most;
  if (n - (a + d) > longest_) return ownStrip_ >= need ? 0 : failing;
  if (emptyStrip_ >= need) return 0;
  uint64_t passing = 0;
  // With a scalar of the word after the letter, only the endings with that last scalar can
  // end the edited word; else any.
  std::pair<uint32_t, uint32_t> range{0, static_cast<uint32_t>(endings_.size())};
  if (a + d < n) {
    const char32_t last = word_.back();
    range = last >= 0x1800 && last < 0x1900 ? byLast_[last - 0x1800] : otherLast_;
  }
  for (uint32_t i = range.first; i < range.second; ++i) {
    const Ending& e = endings_[i];
    const int64_t size = static_cast<int64_t>(e.text.size());
    if (e.strip < need || size >= m) continue;
    // The letter the ending wants in place of x, when it reaches back to it.
    char32_t wanted = 0;
    bool matches = true;
    for (int64_t k = 0; k < size && matches; ++k) {
      const int64_t p = m - 1 - k;
      const char32_t want = e.text[static_cast<size_t>(size - 1 - k)];
      if (p == a) {
        wanted = want;
      } else {
        matches = word_[static_cast<size_t>(p < a ? p : p - 1 + d)] == want;
      }
    }
    if (!matches) continue;
    if (wanted == 0) return 0;
    if (wanted >= kFirstLetter && wanted < kFirstLetter + 64) passing |= uint64_t{1} << (wanted - kFirstLetter);
  }
  return failing & ~passing;
}

std::u32string SuggestionWalk::foldLikeTheWalk(std::u32string_view scalars) {
  const int64_t n = static_cast<int64_t>(scalars.size());
  const bool qaOrGa = std::any_of(scalars.begin(), scalars.end(), isQaOrGa);
  const auto at = [scalars](int64_t i) { return scalars[static_cast<size_t>(i)]; };
  std::u32string out;
  uint8_t phase = 0;
  for (int64_t i = 0; i < n; ++i) {
    char32_t c = 0;
    if (foldAt(at, i, n, phase, c)) out.push_back(folded(c, phase, qaOrGa));
  }
  return out;
}

}  // namespace kavor
