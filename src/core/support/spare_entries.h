#pragma once
// Entries that left a hash table of string keys (node handles with their key's room and
// their value's), kept for the table's next entries and sorted by their room: a new entry
// takes a spare one with room for it when any has, so that a table that has seen its
// entries come and go for a while makes new ones without allocating. An entry's room is
// its key's, or what `Room` says of it where the value holds a string too (the least of
// the two strings' rooms).
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "core/support/reserved_allocator.h"

namespace kavor {

// The room of a spare entry: its key's.
struct KeyRoom {
  template <class Node>
  size_t operator()(const Node& node) const {
    return node.key().capacity();
  }
};

template <class Node, class Room = KeyRoom>
class SpareEntries {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  // Reserves room ahead (see reserveAhead) for `bound` spare entries in every class, so
  // that a table's entries leaving it all at once (its counts halved) never grow a list.
  void reserve(size_t bound) {
    for (auto& list : lists_) reserveAhead(list, bound);
  }

  void push(Node node) {
    auto& list = lists_[classOf(Room()(node))];
    if (list.capacity() == list.size()) reserveAhead(list, std::max<size_t>(64, 2 * list.capacity()));
    list.push_back(std::move(node));
    ++size_;
  }

  // A spare entry (the store must not be empty): one with room for `size` bytes when there
  // is one, the least roomy class first; else any.
  Node take(size_t size) {
    const size_t own = classOf(size);
    // The rooms of `size`'s own class may be smaller than it: the last few are looked at.
    auto& mine = lists_[own];
    constexpr size_t looked = 8;
    for (size_t i = mine.size(); i > 0 && i + looked > mine.size(); --i) {
      if (Room()(mine[i - 1]) >= size) {
        std::swap(mine[i - 1], mine.back());
        return takeLast(mine);
      }
    }
    // Every entry of a class above has room for it.
    for (size_t c = own + 1; c < kClasses; ++c)
      if (!lists_[c].empty()) return takeLast(lists_[c]);
    // None has room: the strings grow in the room of one with less.
    for (size_t c = own + 1; c-- > 0;)
      if (!lists_[c].empty()) return takeLast(lists_[c]);
    return Node();
  }

  // Drops every spare entry and the room of the lists.
  void clear() {
    for (auto& list : lists_) ReservedVector<Node>().swap(list);
    size_ = 0;
  }

 private:
  // Rooms of fewer than 2^kSmallestBits bytes are class 0, then one class per power of
  // two; the last class holds every larger room.
  static constexpr size_t kSmallestBits = 5;
  static constexpr size_t kClasses = 5;
  Node takeLast(ReservedVector<Node>& list) {
    Node node = std::move(list.back());
    list.pop_back();
    --size_;
    return node;
  }

  // The class of a room of `capacity` bytes (or of an entry that needs that many): a
  // class's rooms lie from 2^(c+5) - 1 up to 2^(c+6) - 2, so that every entry of a class
  // has room for any entry of the classes below.
  static size_t classOf(size_t capacity) {
    size_t c = 0;
    while (c + 1 < kClasses && capacity + 1 >= (size_t(1) << (c + kSmallestBits + 1))) ++c;
    return c;
  }

  std::array<ReservedVector<Node>, kClasses> lists_;
  size_t size_ = 0;
};

}  // namespace kavor
