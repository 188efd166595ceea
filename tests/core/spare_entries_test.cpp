#include "core/support/spare_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kavor {
namespace {

using Table = std::unordered_map<std::string, std::string>;
using Node = Table::node_type;

// An entry's room where the value is a string too: the smaller of the two.
struct BothRoom {
  size_t operator()(const Node& node) const { return std::min(node.key().capacity(), node.mapped().capacity()); }
};

// A spare entry whose key has `keyRoom` bytes of room and whose value has `valueRoom`.
Node entryWithRoom(size_t keyRoom, size_t valueRoom, char mark) {
  Table maker;
  std::string key(1, mark);
  key.reserve(keyRoom);
  auto node = maker.extract(maker.try_emplace(std::move(key)).first);
  node.mapped().reserve(valueRoom);
  return node;
}

TEST(SpareEntries, AnEntryIsTakenOnlyWhereBothItsStringsHaveRoom) {
  // A roomy key with a value that has little room (an entry read from a file, exactly as
  // long as it was), pushed last so that it is looked at first, and one roomy in both.
  SpareEntries<Node, BothRoom> spare;
  spare.push(entryWithRoom(47, 127, 'b'));
  spare.push(entryWithRoom(100, 15, 's'));
  const Node taken = spare.take(40);
  EXPECT_EQ(taken.key(), "b");
  EXPECT_GE(taken.mapped().capacity(), 40u);
  // The one left has room for a short entry.
  EXPECT_EQ(spare.take(10).key(), "s");
  EXPECT_TRUE(spare.empty());
}

TEST(SpareEntries, ByTheKeyAloneTheRoomiestKeyIsTakenAndWithoutRoomTheRoomiestAtHand) {
  SpareEntries<Node> spare;
  spare.push(entryWithRoom(15, 0, 'a'));
  spare.push(entryWithRoom(200, 0, 'c'));
  spare.push(entryWithRoom(47, 0, 'b'));
  // The least roomy class with room first.
  EXPECT_EQ(spare.take(40).key(), "b");
  // A need that no key meets takes the roomiest there is.
  EXPECT_EQ(spare.take(500).key(), "c");
  EXPECT_EQ(spare.take(5).key(), "a");
  EXPECT_EQ(spare.size(), 0u);
}

}  // namespace
}  // namespace kavor
