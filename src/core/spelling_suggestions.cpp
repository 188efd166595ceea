// Spelling suggestions: single letter edits of a word's head with their costs, one level
// of further edits after a look-alike swap, ranked by cost and word frequency.
//
// Costs are counted in tenths so that equal costs compare equal: a swap of letters drawn
// the same costs 1, another swap 4, any other edit 10.
#include <algorithm>
#include <map>

#include "core/letters.h"
#include "core/spell_check.h"

namespace kavor {

namespace {

constexpr int64_t kSameSwap = 1;
constexpr int64_t kOtherSwap = 4;
constexpr int64_t kEdit = 10;

struct Found {
  int64_t cost = 0;
  bool same = false;
  SpellCheck::Entry entry;
};

struct Kept {
  std::u32string word;
  int64_t cost = 0;
  bool same = false;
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
  const auto& table = swaps();
  const auto& alphabet = letters();
  const int64_t n = static_cast<int64_t>(w.size());
  std::u32string edited;
  for (int64_t a = 0; a < n; ++a) {
    // Letters a swap already put at this index are not offered again as replacements.
    std::u32string tried;
    for (const auto& swap : table) {
      if (!applies(swap, w, a) || (!swap.same && sameOnly)) continue;
      tried.push_back(swap.to);
      edited.assign(w);
      edited[a] = swap.to;
      sink(edited, swap.same ? kSameSwap : kOtherSwap, swap.same);
    }
    if (sameOnly || w[a] == letter::kMVS) continue;
    for (char32_t x : alphabet) {
      if (x == w[a] || tried.find(x) != std::u32string::npos) continue;
      edited.assign(w);
      edited[a] = x;
      sink(edited, kEdit, false);
    }
    edited.assign(w);
    edited.erase(a, 1);
    sink(edited, kEdit, false);
    if (a + 1 < n && w[a + 1] != letter::kMVS && w[a + 1] != w[a]) {
      edited.assign(w);
      std::swap(edited[a], edited[a + 1]);
      sink(edited, kEdit, false);
    }
  }
  if (sameOnly) return;
  for (int64_t i = 0; i <= n; ++i) {
    for (char32_t x : alphabet) {
      edited.assign(w);
      edited.insert(edited.begin() + i, x);
      sink(edited, kEdit, false);
    }
  }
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

  // One edit; swaps (every edit cheaper than a full one) are kept for a second edit.
  std::vector<Kept> kept;
  edits(head, false, [&](const std::u32string& w, int64_t c, bool s) {
    if (!w.empty() && w != head) {
      if (auto e = readWhole(w, walker)) offer(c, s, std::move(*e));
    }
    if (c < kEdit) kept.push_back(Kept{w, c, s});
  });
  for (const auto& first : kept) {
    edits(first.word, false, [&](const std::u32string& w, int64_t c, bool s) {
      if (w.empty() || w == head) return;
      if (auto e = readWhole(w, walker)) offer(first.cost + c, first.same && s, std::move(*e));
    });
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
