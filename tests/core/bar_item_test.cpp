/*
 * Checks that a BarItem is identified by its kind and text together, in comparison, in hashing and
 * as a key of hash containers.
 */
#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

#include "core/bar/bar_item.h"

namespace kavor {
namespace {

TEST(BarItem, KindAndTextBothCount) {
  const BarItem items[] = {BarItem::suffix("\u180E\u1820"), BarItem::word("x"),
                           BarItem::completion("x"), BarItem::suffix("x"), BarItem::word("y")};
  // Compares each item with itself and the others, in both orders; only the same index may be
  // equal.
  for (size_t i = 0; i < std::size(items); ++i) {
    for (size_t j = 0; j < std::size(items); ++j) {
      EXPECT_EQ(items[i] == items[j], i == j) << i << " " << j;
    }
  }
  EXPECT_EQ(BarItem::word("x"), BarItem::word("x"));
  EXPECT_EQ(BarItem::word("x").text, BarItem::completion("x").text);
  EXPECT_LT(BarItem::Kind::suffix, BarItem::Kind::word);
  EXPECT_LT(BarItem::Kind::word, BarItem::Kind::completion);

  std::unordered_set<BarItem> set(std::begin(items), std::end(items));
  set.insert(BarItem::word("x"));
  EXPECT_EQ(set.size(), std::size(items));
  // Containers would tolerate equal hashes here, so this asks for more than they need: the kind
  // must influence the hash.
  EXPECT_NE(std::hash<BarItem>{}(BarItem::word("x")), std::hash<BarItem>{}(BarItem::completion("x")));

  std::unordered_map<BarItem, int> map;
  map[BarItem::word("x")] = 1;
  map[BarItem::completion("x")] = 2;
  EXPECT_EQ(map.at(BarItem::word("x")), 1);
  EXPECT_EQ(map.at(BarItem::completion("x")), 2);
}

}  // namespace
}  // namespace kavor
