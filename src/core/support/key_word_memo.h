#pragma once
// A memo from word keys (UTF-8 text) to a small value, for a thread that asks about the
// same keys again and again: open addressing over slots, the keys kept back to back in
// one string. Its room is reserved when it is first used, for as many keys as it is made
// for (ReservedAllocator: addresses only, memory as pages are written), so that it grows
// without allocating until it holds them all; emptying it keeps that room.
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/support/reserved_allocator.h"

namespace kavor {

template <class Value>
class KeyWordMemo {
 public:
  // A memo with room for `bound` keys of `bytesPerKey` bytes on average; one that goes
  // past either grows into larger room, as a container grows.
  explicit KeyWordMemo(size_t bound = size_t{1} << 16, size_t bytesPerKey = 64)
      : boundSlots_(std::bit_ceil(std::max<size_t>(bound, kFirstSlots / 2)) * 2), boundText_(bound * bytesPerKey) {}

  // Number of keys held.
  size_t size() const { return count_; }

  // Empties the memo, keeping its room.
  void clear() {
    for (Slot& s : slots_) s.used = false;
    text_.clear();
    count_ = 0;
  }

  // The value of `key`; null when the memo does not hold it. Valid until the next add or
  // clear.
  Value* find(std::string_view key) {
    if (slots_.empty()) return nullptr;
    Slot& s = slots_[slotOf(key, hashOf(key))];
    return s.used ? &s.value : nullptr;
  }

  // Adds `key` (which the memo does not hold) with `value`; its value in the memo, valid
  // until the next add or clear.
  Value& add(std::string_view key, const Value& value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t h = hashOf(key);
    Slot& s = slots_[slotOf(key, h)];
    s.used = true;
    s.hash = h;
    s.at = static_cast<uint32_t>(text_.size());
    s.length = static_cast<uint32_t>(key.size());
    s.value = value;
    text_ += key;
    ++count_;
    return s.value;
  }

 private:
  struct Slot {
    size_t hash = 0;
    uint32_t at = 0;
    uint32_t length = 0;
    bool used = false;
    Value value{};
  };

  static size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  std::string_view keyOf(const Slot& s) const { return std::string_view(text_).substr(s.at, s.length); }

  // The key's slot, or the free slot where it would go.
  size_t slotOf(std::string_view key, size_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used || (s.hash == h && keyOf(s) == key)) return i;
    }
  }

  // Doubles the slots (a first room of kFirstSlots), moving every key into the other
  // table of slots and handing the memory of the one left back to the system. Both
  // tables and the keys' text have their room reserved at the first growth, so that
  // growing only writes into it.
  void grow() {
    if (slots_.empty()) {
      reserveAhead(slots_, boundSlots_);
      reserveAhead(other_, boundSlots_);
      reserveAhead(text_, boundText_);
    }
    other_.assign(std::max<size_t>(kFirstSlots, slots_.size() * 2), Slot{});
    const size_t mask = other_.size() - 1;
    for (const Slot& s : slots_) {
      if (!s.used) continue;
      size_t i = s.hash & mask;
      while (other_[i].used) i = (i + 1) & mask;
      other_[i] = s;
    }
    const bool held = !slots_.empty();
    slots_.clear();
    if (held) releasePages(slots_);
    slots_.swap(other_);
  }

  static constexpr size_t kFirstSlots = 512;

  size_t boundSlots_;
  size_t boundText_;
  // The slots in use, and the room of the table the next growth moves them into.
  ReservedVector<Slot> slots_;
  ReservedVector<Slot> other_;
  ReservedString<char> text_;
  size_t count_ = 0;
};

}  // namespace kavor
