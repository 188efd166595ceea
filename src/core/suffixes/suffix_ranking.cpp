// The ranking of suffix candidates for the word before the caret by the packed
// dictionary's suffix counts (suffix_counts.cpp reads them), with the user's own suffix
// counts mixed in.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "core/suffixes/suffix_ranking.h"
#include "core/support/kept_room.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// A score as a sort key: NaN sorts below every number, so that a comparator over the
// keys stays a strict weak order whatever the scores hold.
double sortKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

// The weight of a personal count next to dictionary frequencies.
double personalWeight(int64_t count) { return 8.0 * static_cast<double>(count); }

}  // namespace

std::vector<std::string> SuffixRanking::rank(const std::vector<std::string>& suffixes, std::string_view before,
                                             PersonalCounts* personal) const {
  std::vector<std::string> ranked;
  ranked.reserve(suffixes.size());
  for (size_t j : order(suffixes, before, personal)) ranked.push_back(suffixes[j]);
  return ranked;
}

std::vector<size_t> SuffixRanking::order(const std::vector<std::string>& suffixes, std::string_view before,
                                         PersonalCounts* personal) const {
  return orderAfter(suffixes, PackedDictionary::wordBefore(before), personal);
}

std::vector<size_t> SuffixRanking::orderAfter(const std::vector<std::string>& suffixes, std::u32string_view word,
                                              PersonalCounts* personal) const {
  const std::vector<std::string_view> texts(suffixes.begin(), suffixes.end());
  std::vector<size_t> order;
  orderAfterInto(texts, word, personal, order);
  return order;
}

void SuffixRanking::orderAfterInto(const std::vector<std::string_view>& suffixes, std::u32string_view word,
                                   PersonalCounts* personal, std::vector<size_t>& order) const {
  thread_local PackedDictionary::Split parts = splitWithRoom<PackedDictionary::Split>();
  dictionary_.splitInto(word, false, parts);

  // The context: the word's last suffix, or its stem when it has none. The stem's counts
  // are kept in stored order; a later entry for the same index replaces an earlier one.
  std::optional<int64_t> previousSuffix;
  thread_local auto stemCounts = withRoom<std::vector<std::pair<int64_t, uint8_t>>>(256);
  stemCounts.clear();
  thread_local PersonalCounts::SuffixContext personalContext{PersonalCounts::SuffixContext::Kind::global,
                                                             withRoom<std::string>()};
  thread_local std::u32string folded = withRoom<std::u32string>();
  if (!parts.suffixes.empty()) {
    if (auto it = dictionary_.suffixID().find(parts.suffixes.back()); it != dictionary_.suffixID().end())
      previousSuffix = it->second;
    personalContext.kind = PersonalCounts::SuffixContext::Kind::after;
    personalContext.text.assign(parts.suffixes.back());
  } else {
    PackedDictionary::fold(parts.stem, folded);
    if (auto at = dictionary_.walk(folded)) {
      if (auto n = dictionary_.node(*at); n && n->word) dictionary_.appendSuffixCounts(*n->word, stemCounts);
    }
    personalContext.kind = PersonalCounts::SuffixContext::Kind::stem;
    // PersonalCounts::string: the folded key's scalar values as UTF-8.
    personalContext.text.clear();
    for (char32_t c : folded)
      if (isScalarValue(c)) appendUtf8(personalContext.text, c);
  }
  auto contextCount = [&](int64_t i) -> uint8_t {
    if (!parts.suffixes.empty()) return previousSuffix ? dictionary_.suffixAfterCount(*previousSuffix, i) : 0;
    for (auto it = stemCounts.rbegin(); it != stemCounts.rend(); ++it)
      if (it->first == i) return it->second;
    return 0;
  };

  // Counts in floating point: dictionary frequencies and weighted personal counts are
  // summed over every candidate, which in integers could overflow.
  const size_t n = suffixes.size();
  thread_local std::vector<double> inContext = withRoom<std::vector<double>>(256);
  thread_local std::vector<double> overall = withRoom<std::vector<double>>(256);
  thread_local std::vector<double> score = withRoom<std::vector<double>>(256);
  inContext.assign(n, 0);
  overall.assign(n, 0);
  thread_local std::string text = withRoom<std::string>();
  for (size_t j = 0; j < n; ++j) {
    text.assign(suffixes[j]);
    if (auto it = dictionary_.suffixID().find(text); it != dictionary_.suffixID().end()) {
      inContext[j] = std::exp2(contextCount(it->second) / dictionary_.scale()) - 1;
      overall[j] = std::exp2(dictionary_.suffixGlobalCount(it->second) / dictionary_.scale()) - 1;
    }
  }
  if (personal) {
    thread_local std::vector<int64_t> here = withRoom<std::vector<int64_t>>(256);
    thread_local std::vector<int64_t> anywhere = withRoom<std::vector<int64_t>>(256);
    thread_local const PersonalCounts::SuffixContext global = PersonalCounts::SuffixContext::global();
    personal->suffixCountsInto(suffixes, personalContext, here);
    personal->suffixCountsInto(suffixes, global, anywhere);
    for (size_t j = 0; j < n; ++j) {
      inContext[j] += personalWeight(here[j]);
      overall[j] += personalWeight(anywhere[j]);
    }
  }
  const double sum = std::accumulate(overall.begin(), overall.end(), 0.0);
  score.resize(n);
  for (size_t j = 0; j < n; ++j) score[j] = sum > 0 ? inContext[j] + overall[j] / sum : inContext[j];

  // Highest score first, equal scores in input order (what a stable sort gives, without
  // its buffer).
  order.resize(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
    const double x = sortKey(score[a]);
    const double y = sortKey(score[b]);
    return x > y || (x == y && a < b);
  });
}

// The dictionary's own operation, ranked here.
std::vector<std::string> PackedDictionary::rankSuffixes(const std::vector<std::string>& suffixes,
                                                        std::string_view before, PersonalCounts* personal) const {
  return SuffixRanking(*this).rank(suffixes, before, personal);
}

}  // namespace kavor
