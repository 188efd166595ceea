// Spelling suggestions: single letter edits of a word's head with their costs, one level
// of further edits after a look-alike swap, ranked by cost and word frequency.
//
// Costs are counted in tenths so that equal costs compare equal: a swap of letters drawn
// the same costs 1, another swap 4, any other edit 10.
//
// The edits are made as descriptors (core/suggestion_walk.h) and read as whole words only
// when the walk of the trie along the edited word leaves a reading possible; they are
// offered in the order in which they are made, so the first of equal cost stays as ever.
#include <algorithm>
#include <map>

#include "core/letters.h"
#include "core/spell_check.h"
#include "core/suggestion_walk.h"

namespace kavor {

namespace {

constexpr int64_t kSameSwap = LetterEdit::sameSwapCost;
constexpr int64_t kOtherSwap = LetterEdit::otherSwapCost;
constexpr int64_t kEdit = LetterEdit::fullCost;

struct Found {
  int64_t cost = 0;
  bool same = false;
  SpellCheck::Entry entry;
};

struct Kept {
  std::u32string word;
  int64_t cost = 0;
  bool same = false;
  // The index of the swapped letter.
  int64_t index = 0;
};

}  // namespace

const std::u32string& SpellCheck::letters() {
  static const std::u32string all = [] {
    std::u32string out;
    for (char32_t c = letter::kA; c <= letter::kLastLetter; ++c) {
      if (c != letter::kANG) out.push_back(c);
    }
    return out;
  }();
  return all;
}

void SpellCheck::edits(std::u32string_view w, bool sameOnly, const EditSink& sink) {
  std::u32string edited;
  forEachEdit(w, sameOnly, [&](const LetterEdit& e) {
    e.apply(w, edited);
    sink(edited, e.cost, e.same);
  });
}

std::vector<SpellSuggestion> SpellCheck::suggest(std::u32string_view head, std::u32string_view rest) const {
  std::map<std::u32string, Found> found;
  auto offer = [&](int64_t cost, bool same, Entry entry) {
    auto kept = PackedDictionary::keepingFirst(head, entry.spelling);
    if (kept) entry.spelling = std::move(*kept);
    auto at = found.find(entry.spelling);
    if (at != found.end() && at->second.cost <= cost) return;  // the first of equal cost stays
    std::u32string spelling = entry.spelling;
    found.insert_or_assign(std::move(spelling), Found{cost, same, std::move(entry)});
  };

  Walker walker(*dictionary_);
  if (auto own = ownSpelling(head, walker)) {
    std::u32string spelling = own->entry.spelling;
    found.insert_or_assign(std::move(spelling),
                           Found{own->same ? kSameSwap : kOtherSwap, own->same, std::move(own->entry)});
  }

  // One edit; swaps (every edit cheaper than a full one) are kept for a second edit. An
  // edit is read only when the walk along the word it edits leaves a reading possible.
  SuggestionWalk walk(*dictionary_, endings_);
  std::u32string edited;
  std::vector<Kept> kept;
  const auto wanted = [&walk](int64_t index) { return walk.mayReadAt(index); };
  // Letters that cannot read are not put in at all (a swap is always made: it is kept).
  const auto letters = [&walk](int64_t index, int64_t drop) { return walk.lettersThatMayRead(index, drop); };
  walk.start(head);
  forEachEdit(head, false, [&](const LetterEdit& e) {
    const bool keep = e.cost < kEdit;
    const bool may = keep ? walk.mayRead(e) : walk.mayReadMade(e);
    if (!keep && !may) return;
    e.apply(head, edited);
    if (may && !edited.empty() && edited != head) {
      if (auto entry = readWhole(edited, walker)) offer(e.cost, e.same, std::move(*entry));
    }
    if (keep) kept.push_back(Kept{edited, e.cost, e.same, e.index});
  }, wanted, letters);
  for (const auto& first : kept) {
    walk.startSwapped(first.word, first.index);
    forEachEdit(first.word, false, [&](const LetterEdit& e) {
      if (!(e.cost < kEdit ? walk.mayRead(e) : walk.mayReadMade(e))) return;
      e.apply(first.word, edited);
      if (edited.empty() || edited == head) return;
      if (auto entry = readWhole(edited, walker)) offer(first.cost + e.cost, first.same && e.same, std::move(*entry));
    }, wanted, letters);
  }

  std::vector<const Found*> ranked;
  ranked.reserve(found.size());
  for (const auto& [spelling, f] : found) ranked.push_back(&f);
  const auto& d = *dictionary_;
  // Lower cost first, then the more frequent word, then the smaller spelling. Costs are
  // integers and the spellings unique, so the order is total.
  std::sort(ranked.begin(), ranked.end(), [&](const Found* x, const Found* y) {
    if (x->cost != y->cost) return x->cost < y->cost;
    const uint8_t ux = d.unigram(x->entry.id);
    const uint8_t uy = d.unigram(y->entry.id);
    if (ux != uy) return ux > uy;
    return x->entry.spelling < y->entry.spelling;
  });

  std::vector<SpellSuggestion> out;
  const size_t count = std::min(ranked.size(), static_cast<size_t>(mostSuggestions));
  for (size_t i = 0; i < count; ++i) {
    const Found& f = *ranked[i];
    std::u32string word = f.entry.spelling;
    word.append(rest);
    std::vector<std::string> cyrillic;
    if (glosses_) {
      cyrillic = glosses_->cyrillic(f.entry.gloss);
      if (cyrillic.size() > 2) cyrillic.resize(2);
    }
    out.push_back(SpellSuggestion{string(word), std::move(cyrillic), f.entry.ending, f.same});
  }
  return out;
}

}  // namespace kavor
