#pragma once
// A range of UTF-16 units in a client's text. Signed 64-bit arithmetic, so sums and
// differences of client-supplied values cannot wrap; `notFound` marks an absent location.
#include <cstdint>
#include <limits>

namespace kavor {

struct Utf16Range {
  static constexpr int64_t notFound = std::numeric_limits<int64_t>::max();

  int64_t location = notFound;
  int64_t length = 0;

  constexpr Utf16Range() = default;
  constexpr Utf16Range(int64_t loc, int64_t len) : location(loc), length(len) {}

  static constexpr Utf16Range none() { return {}; }
  constexpr bool found() const { return location != notFound; }
  // One past the last unit; `notFound` for an absent range, saturating instead of wrapping.
  constexpr int64_t end() const {
    if (!found()) return notFound;
    int64_t sum = 0;
    if (__builtin_add_overflow(location, length, &sum)) return length > 0 ? notFound : std::numeric_limits<int64_t>::min();
    return sum;
  }
  friend constexpr bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

}  // namespace kavor
