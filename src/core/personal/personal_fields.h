#pragma once
// Small text helpers shared by the parts of PersonalCounts (its tables, its room, its file).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/personal/personal_counts.h"

namespace kavor::personal {

// The personal file's first line.
inline constexpr std::string_view kHeader = "kavor-personal\t1";

inline int64_t ceiled(int64_t count) { return std::min(count, PersonalCounts::countCeiling); }

// A signed 64-bit decimal: an optional sign, then ASCII digits only.
inline std::optional<int64_t> decimal(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  // Accumulate negatively so that the most negative value fits too.
  int64_t value = 0;
  for (char ch : field) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int64_t digit = ch - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

// Cuts at every `separator`, keeping empty parts.
inline std::vector<std::string_view> cut(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace kavor::personal
