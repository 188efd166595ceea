// The suffix statistics of the packed dictionary (global counts, counts after another
// suffix, counts after a stem) and the ranking of suffix candidates for the word before
// the caret, with the user's own suffix counts mixed in.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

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

// The stem word's suffix entries in stored order (suffix index, count byte), those naming
// no suffix of the inventory skipped; reading stops at bytes that leave the file.
void PackedDictionary::appendSuffixCounts(int64_t stemId, std::vector<std::pair<int64_t, uint8_t>>& out) const {
  if (stemId < 0 || stemId > 0xFFFFFFFF) return;
  auto index = find(suffixStems_, static_cast<uint32_t>(stemId));
  if (!index) return;
  const EntryRange r = range(suffixStems_, *index);
  const int64_t s = static_cast<int64_t>(suffixTexts_.size());
  for (int64_t j = r.lower; j < r.upper; ++j) {
    auto suffix = readByte(suffixStems_.entries + 2 * j);
    auto count = readByte(suffixStems_.entries + 2 * j + 1);
    if (!suffix || !count) break;
    if (*suffix >= s) continue;
    out.push_back({*suffix, *count});
  }
}

uint8_t PackedDictionary::suffixGlobalCount(int64_t suffix) const {
  const int64_t s = static_cast<int64_t>(suffixTexts_.size());
  if (suffix < 0 || suffix >= s) return 0;
  return readByte(suffixGlobal_ + suffix).value_or(0);
}

uint8_t PackedDictionary::suffixAfterCount(int64_t previous, int64_t suffix) const {
  const int64_t s = static_cast<int64_t>(suffixTexts_.size());
  if (previous < 0 || previous >= s || suffix < 0 || suffix >= s) return 0;
  return readByte(suffixAfter_ + previous * s + suffix).value_or(0);
}

std::map<int64_t, uint8_t> PackedDictionary::suffixCounts(int64_t stemId) const {
  std::map<int64_t, uint8_t> counts;
  thread_local auto entries = withRoom<std::vector<std::pair<int64_t, uint8_t>>>(256);
  entries.clear();
  appendSuffixCounts(stemId, entries);
  for (const auto& [suffix, count] : entries) counts[suffix] = count;
  return counts;
}

std::map<std::string, double> PackedDictionary::firstSuffixes(int64_t stemId) const {
  std::map<std::string, double> frequencies;
  for (const auto& [suffix, count] : suffixCounts(stemId))
    frequencies[suffixTexts_[static_cast<size_t>(suffix)]] += std::exp2(count / scale_) - 1;
  return frequencies;
}

std::vector<std::string> PackedDictionary::rankSuffixes(const std::vector<std::string>& suffixes,
                                                        std::string_view before, PersonalCounts* personal) const {
  std::vector<std::string> ranked;
  ranked.reserve(suffixes.size());
  for (size_t j : rankSuffixOrder(suffixes, before, personal)) ranked.push_back(suffixes[j]);
  return ranked;
}

std::vector<size_t> PackedDictionary::rankSuffixOrder(const std::vector<std::string>& suffixes,
                                                      std::string_view before, PersonalCounts* personal) const {
  return rankSuffixOrderAfter(suffixes, wordBefore(before), personal);
}

std::vector<size_t> PackedDictionary::rankSuffixOrderAfter(const std::vector<std::string>& suffixes,
                                                           std::u32string_view word, PersonalCounts* personal) const {
  const std::vector<std::string_view> texts(suffixes.begin(), suffixes.end());
  std::vector<size_t> order;
  rankSuffixOrderAfterInto(texts, word, personal, order);
  return order;
}

void PackedDictionary::firstSuffixesInto(int64_t stemId, std::vector<std::pair<std::string_view, double>>& out) const {
  out.clear();
  thread_local auto entries = withRoom<std::vector<std::pair<int64_t, uint8_t>>>(256);
  entries.clear();
  appendSuffixCounts(stemId, entries);
  // As `suffixCounts` keeps them: the last entry of each index, in ascending index order.
  thread_local auto counts = withRoom<std::vector<std::pair<int64_t, uint8_t>>>(256);
  counts.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < entries.size() && !later; ++j) later = entries[j].first == entries[i].first;
    if (!later) counts.push_back(entries[i]);
  }
  std::sort(counts.begin(), counts.end());
  for (const auto& [suffix, count] : counts) {
    const std::string_view text = suffixTexts_[static_cast<size_t>(suffix)];
    auto it = std::find_if(out.begin(), out.end(), [text](const auto& entry) { return entry.first == text; });
    if (it == out.end()) {
      out.push_back({text, 0.0});
      it = out.end() - 1;
    }
    it->second += std::exp2(count / scale_) - 1;
  }
}

void PackedDictionary::rankSuffixOrderAfterInto(const std::vector<std::string_view>& suffixes, std::u32string_view word,
                                                PersonalCounts* personal, std::vector<size_t>& order) const {
  thread_local Split parts = splitWithRoom<Split>();
  splitInto(word, false, parts);

  // The context: the word's last suffix, or its stem when it has none. The stem's counts
  // are kept in stored order; a later entry for the same index replaces an earlier one.
  std::optional<int64_t> previousSuffix;
  thread_local auto stemCounts = withRoom<std::vector<std::pair<int64_t, uint8_t>>>(256);
  stemCounts.clear();
  thread_local PersonalCounts::SuffixContext personalContext{PersonalCounts::SuffixContext::Kind::global,
                                                             withRoom<std::string>()};
  thread_local std::u32string folded = withRoom<std::u32string>();
  if (!parts.suffixes.empty()) {
    if (auto it = suffixID_.find(parts.suffixes.back()); it != suffixID_.end()) previousSuffix = it->second;
    personalContext.kind = PersonalCounts::SuffixContext::Kind::after;
    personalContext.text.assign(parts.suffixes.back());
  } else {
    fold(parts.stem, folded);
    if (auto at = walk(folded)) {
      if (auto n = node(*at); n && n->word) appendSuffixCounts(*n->word, stemCounts);
    }
    personalContext.kind = PersonalCounts::SuffixContext::Kind::stem;
    // PersonalCounts::string: the folded key's scalar values as UTF-8.
    personalContext.text.clear();
    for (char32_t c : folded)
      if (isScalarValue(c)) appendUtf8(personalContext.text, c);
  }
  auto contextCount = [&](int64_t i) -> uint8_t {
    if (!parts.suffixes.empty()) return previousSuffix ? suffixAfterCount(*previousSuffix, i) : 0;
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
    if (auto it = suffixID_.find(text); it != suffixID_.end()) {
      inContext[j] = std::exp2(contextCount(it->second) / scale_) - 1;
      overall[j] = std::exp2(suffixGlobalCount(it->second) / scale_) - 1;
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

}  // namespace kavor
