#include "core/support/reserved_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/support/key_word_memo.h"

namespace kavor {
namespace {

// How many pages of [p, p + bytes) the system holds in memory for the process.
size_t residentPages(const void* p, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> held((bytes + page - 1) / page);
  EXPECT_EQ(mincore(const_cast<void*>(p), bytes, held.data()), 0);
  size_t n = 0;
  for (unsigned char h : held) n += h & 1;
  return n;
}

// A key of its own for each i, of 1 to 64 bytes.
std::string keyOf(uint64_t i) {
  std::string key(1 + i % 64, 'a');
  for (size_t j = 0; j < key.size(); ++j) key[j] = static_cast<char>('a' + (i * 7 + j * 13) % 26);
  return key + std::to_string(i);
}

TEST(ReservedAllocator, RoomReservedAheadHoldsOnlyThePagesWrittenAndNeverMoves) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  constexpr size_t kRoom = size_t{64} << 20;
  ReservedString<char32_t> text;
  reserveAhead(text, kRoom);
  const char32_t* at = text.data();
  ASSERT_GE(text.capacity(), kRoom);
  const size_t bytes = text.capacity() * sizeof(char32_t);
  // 256 MB of addresses, none of it in memory yet.
  EXPECT_LE(residentPages(at, bytes), 1u);

  // Growing past the first pages, a key at a time: the text stays where it is and holds
  // every key; the memory held is about what was written.
  std::u32string want;
  for (uint64_t i = 0; want.size() * sizeof(char32_t) < 40 * page; ++i) {
    std::u32string key(1 + i % 50, U'\u1820');
    key.back() = static_cast<char32_t>(0x1820 + i % 35);
    text.push_back(static_cast<char32_t>(key.size()));
    text += key;
    want.push_back(static_cast<char32_t>(key.size()));
    want += key;
  }
  EXPECT_EQ(text.data(), at);
  EXPECT_EQ(text.capacity() * sizeof(char32_t), bytes);
  EXPECT_EQ(std::u32string_view(text), want);
  const size_t written = (want.size() * sizeof(char32_t) + page - 1) / page;
  EXPECT_GE(residentPages(at, bytes), written);
  EXPECT_LE(residentPages(at, bytes), written + 1);

  // Reserving again is nothing; emptying and handing the pages back keeps the room.
  reserveAhead(text, kRoom / 2);
  EXPECT_EQ(text.data(), at);
  text.clear();
  releasePages(text);
  EXPECT_EQ(text.data(), at);
  EXPECT_LE(residentPages(at, bytes), 1u);
  text += U"\u1820\u1821";
  EXPECT_EQ(std::u32string_view(text), U"\u1820\u1821");
}

TEST(ReservedAllocator, AContainerPastItsReservationGrowsKeepingItsContents) {
  // A vector and a string reserved for little, filled far past it: each grows into larger
  // mappings as a container grows, and the copies hold every value.
  ReservedVector<uint64_t> values;
  reserveAhead(values, 1000);
  ReservedString<char> text;
  reserveAhead(text, 100);
  constexpr uint64_t kStep = 2654435761u;
  for (uint64_t i = 0; i < 200000; ++i) {
    values.push_back(i * kStep);
    text.push_back(static_cast<char>('a' + i % 26));
  }
  ASSERT_EQ(values.size(), 200000u);
  for (uint64_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i * kStep) << i;
  for (uint64_t i = 0; i < text.size(); ++i) ASSERT_EQ(text[i], static_cast<char>('a' + i % 26)) << i;
  ReservedVector<uint64_t> copy = values;
  values.clear();
  releasePages(values);
  EXPECT_EQ(copy.back(), 199999 * kStep);
  EXPECT_THROW((void)ReservedAllocator<uint64_t>().allocate(SIZE_MAX / 4), std::bad_array_new_length);
}

TEST(ReservedAllocator, RoomTheSystemRefusesLeavesTheContainerToGrowAsItNeeds) {
  // More addresses than a process has: the reservation is refused and the vector, left
  // as it was, still takes its values.
  ReservedVector<uint64_t> values;
  EXPECT_THROW((void)ReservedAllocator<uint64_t>().allocate(size_t{1} << 50), std::bad_alloc);
  reserveAhead(values, size_t{1} << 50);
  EXPECT_LT(values.capacity(), size_t{1} << 50);
  for (uint64_t i = 0; i < 10000; ++i) values.push_back(i);
  EXPECT_EQ(values.size(), 10000u);
  EXPECT_EQ(values[9999], 9999u);
}

TEST(KeyWordMemo, BeyondTheKeysItWasMadeForItGrowsAndHoldsThemAll) {
  // Bounds below, at and above what is added: the memo answers alike whether it stays in
  // its reserved room or grows past it, and again after emptying.
  for (const size_t bound : {size_t{16}, size_t{4096}, size_t{1} << 16}) {
    KeyWordMemo<int64_t> memo(bound, 8);
    for (int round = 0; round < 2; ++round) {
      for (uint64_t i = 0; i < 5000; ++i) ASSERT_EQ(memo.add(keyOf(i), static_cast<int64_t>(i)), static_cast<int64_t>(i));
      ASSERT_EQ(memo.size(), 5000u);
      for (uint64_t i = 0; i < 5000; ++i) {
        const int64_t* found = memo.find(keyOf(i));
        ASSERT_NE(found, nullptr) << bound << " " << i;
        ASSERT_EQ(*found, static_cast<int64_t>(i));
      }
      EXPECT_EQ(memo.find(keyOf(5000)), nullptr);
      memo.clear();
      EXPECT_EQ(memo.find(keyOf(0)), nullptr);
    }
  }
}

}  // namespace
}  // namespace kavor
