// Spelling suggestions: single letter edits of a word's head with their costs, one level
// of further edits after a look-alike swap, ranked by cost and word frequency.
//
// Costs are counted in tenths so that equal costs compare equal: a swap of letters drawn
// the same costs 1, another swap 4, any other edit 10.
//
// The edited words are found by one walk of the trie (core/suggestions/suggestion_walk.h), and read as
// whole words only when the walk leaves a reading possible; of equal cost, the first that
// the plain order of edits makes stays.
#include <algorithm>
#include <map>

#include "core/text/letters.h"
#include "core/spelling/spell_check.h"
#include "core/suggestions/suggestion_walk.h"

namespace kavor {

namespace {

constexpr int64_t kSameSwap = LetterEdit::sameSwapCost;
constexpr int64_t kOtherSwap = LetterEdit::otherSwapCost;

struct Found {
  int64_t cost = 0;
  // Where the plain search makes it first (SuggestionWalk::Candidate::rank).
  int64_t rank = 0;
  bool same = false;
  SpellCheck::Entry entry;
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
  // Of the candidates that read as the same spelling, the cheapest stays, and of equal
  // cost the one the plain search makes first (the head's own spelling before any edit).
  auto offer = [&](int64_t cost, int64_t rank, bool same, Entry entry) {
    auto kept = PackedDictionary::keepingFirst(head, entry.spelling);
    if (kept) entry.spelling = std::move(*kept);
    auto at = found.find(entry.spelling);
    if (at != found.end() && (at->second.cost < cost || (at->second.cost == cost && at->second.rank < rank))) return;
    std::u32string spelling = entry.spelling;
    found.insert_or_assign(std::move(spelling), Found{cost, rank, same, std::move(entry)});
  };

  Walker walker(*dictionary_);
  if (auto own = ownSpelling(head, walker)) {
    std::u32string spelling = own->entry.spelling;
    found.insert_or_assign(std::move(spelling),
                           Found{own->same ? kSameSwap : kOtherSwap, -1, own->same, std::move(own->entry)});
  }

  // One edit, or a swap (every edit cheaper than a full one) and one more: the walk finds
  // the edited words that a reading may accept, each once, and only those are read.
  SuggestionWalk walk(*dictionary_, endings_);
  walk.search(head);
  for (const auto& c : walk.candidates()) {
    if (auto entry = readWhole(walk.word(c), walker)) offer(c.cost, c.rank, c.same, std::move(*entry));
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
