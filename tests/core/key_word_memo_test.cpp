#include "core/support/key_word_memo.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace kavor {
namespace {

// Against a std::map through adds, finds of present and absent keys, growth and clearing.
TEST(KeyWordMemo, HoldsWhatAMapHoldsThroughGrowthAndClearing) {
  KeyWordMemo<int64_t> memo;
  std::map<std::string, int64_t> want;
  std::mt19937 random(5);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      // Keys of 0 to 40 bytes over a small alphabet, so that many repeat; the empty key too.
      std::string key(random() % 41, 'a');
      for (char& c : key) c = static_cast<char>('a' + random() % 3);
      const int64_t* found = memo.find(key);
      const auto it = want.find(key);
      ASSERT_EQ(found != nullptr, it != want.end()) << key;
      if (found) {
        EXPECT_EQ(*found, it->second);
      } else {
        EXPECT_EQ(memo.add(key, i), i);
        want[key] = i;
      }
      ASSERT_EQ(memo.size(), want.size());
    }
    memo.clear();
    want.clear();
    EXPECT_EQ(memo.size(), 0u);
    EXPECT_EQ(memo.find(""), nullptr);
  }
}

}  // namespace
}  // namespace kavor
