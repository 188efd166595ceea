#pragma once
// What the candidate bar's source files share (internal to core/bar/): the limits of
// its texts, the small helpers its scores are made with, the room kept for lists of
// strings, and the previous word read from the text with the next words after it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bar/suggestions.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/support/kept_room.h"

namespace kavor::bar {

constexpr char32_t kMVS = 0x180E;
// The room a kept next-word list and its weights and sums are given when first made, in
// entries: the lists that later take its room then seldom need more (room never written
// costs no memory).
constexpr size_t kListRoom = 8192;
// The longest typed word a completion replaces, in scalars.
constexpr size_t kLongestTyped = 32;

inline bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }

// A score as a sort key: NaN sorts below every number, so that a comparator over the
// keys stays a strict weak order whatever the scores hold.
inline double sortKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

inline double frequency(const PackedDictionary& dictionary, uint8_t q) { return std::exp2(q / dictionary.scale()) - 1; }

// The weight of a personal count next to dictionary frequencies.
inline double personalWeight(int64_t count) { return 8.0 * static_cast<double>(count); }

// The word id at the node an already folded key walks to.
inline std::optional<int64_t> wordAt(const PackedDictionary& dictionary, std::u32string_view folded) {
  auto at = dictionary.walk(folded);
  if (!at) return std::nullopt;
  auto n = dictionary.node(*at);
  if (!n) return std::nullopt;
  return n->word;
}

// Fills `list` with `n` strings, each reusing the room of the one before. The thread's
// spare strings are made with room at its first call, enough for every suffix the bar
// ranks and its cells, so that a list longer than any before takes spare strings
// instead of making new ones on a key.
inline void keepStrings(std::vector<std::string>& list, size_t n) {
  thread_local std::vector<std::string> spare = [] {
    constexpr size_t made = 256;
    auto strings = withRoom<std::vector<std::string>>(4 * made);
    for (size_t i = 0; i < made; ++i) strings.push_back(withRoom<std::string>());
    return strings;
  }();
  keepOnly(list, n, spare);
  while (list.size() < n) addKept(list, spare);
}

// What `dictionary.previous(text)` gives, kept for the thread (followers.cpp).
const PackedDictionary::Previous& previousOf(const PackedDictionary& dictionary, std::string_view text);

// The next words after what `previous` names: empty after anything but a sentence start
// or a dictionary word (followers.cpp).
std::shared_ptr<const Suggestions::Followers> followersOf(const PackedDictionary::Previous& previous,
                                                          const PackedDictionary& dictionary);

}  // namespace kavor::bar
