// The suffix statistics of the packed dictionary, read from its count tables through the
// keystream: how often each suffix occurs at all, how often directly after another suffix,
// and which suffixes follow a stem word and how often.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "core/support/kept_room.h"

namespace kavor {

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

}  // namespace kavor
