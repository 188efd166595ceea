#pragma once
// A memo from word keys (UTF-8 text) to a small value, for a thread that asks about the
// same keys again and again: open addressing over slots, the keys kept back to back in
// one string. Emptying it keeps its room, so that a memo that has reached its working
// size allocates nothing for the keys that come after, new or not.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

template <class Value>
class KeyWordMemo {
 public:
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

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    // The first room is a working size (a session's keys for a while), so that the memo
    // seldom grows on a key.
    slots_.assign(std::max<size_t>(kFirstSlots, old.size() * 2), Slot{});
    if (old.empty()) text_.reserve(kFirstSlots * 16);
    for (const Slot& s : old) {
      if (!s.used) continue;
      const size_t mask = slots_.size() - 1;
      size_t i = s.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  static constexpr size_t kFirstSlots = 512;

  std::vector<Slot> slots_;
  std::string text_;
  size_t count_ = 0;
};

}  // namespace kavor
