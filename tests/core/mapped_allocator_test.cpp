#include "core/support/mapped_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavor {
namespace {

TEST(MappedAllocator, BlocksLargeAndSmallKeepTheirValuesAsTheyGrowAndGo) {
  // Growing one element at a time crosses from operator new to mappings of their own; the
  // copies and the shrunk vector keep every value.
  std::vector<uint64_t, MappedAllocator<uint64_t>> values;
  constexpr uint64_t kStep = 2654435761u;
  for (uint64_t i = 0; i < 100000; ++i) values.push_back(i * kStep);
  std::vector<uint64_t, MappedAllocator<uint64_t>> copy = values;
  values.resize(3);
  values.shrink_to_fit();
  ASSERT_EQ(copy.size(), 100000u);
  for (uint64_t i = 0; i < copy.size(); ++i) ASSERT_EQ(copy[i], i * kStep) << i;
  EXPECT_EQ(values, (std::vector<uint64_t, MappedAllocator<uint64_t>>{0, kStep, 2 * kStep}));
  // A mapping starts zeroed and a table made at its full size reads as made.
  std::vector<uint64_t, MappedAllocator<uint64_t>> zeroed(1 << 20, 0);
  EXPECT_EQ(zeroed.front(), 0u);
  EXPECT_EQ(zeroed.back(), 0u);
}

TEST(MappedAllocator, RefusesASizeItCannotCount) {
  MappedAllocator<uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 4), std::bad_array_new_length);
}

}  // namespace
}  // namespace kavor
