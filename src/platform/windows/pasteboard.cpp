/*
 * Stores pasteboard items in memory and makes promised bytes on demand. A lookup tries an item's
 * set data first, then its promises, where get() runs the producer and keeps the result. The
 * promises and the memory pasteboard each guard their state with their own mutex.
 */
#include "platform/windows/pasteboard.h"

#include <algorithm>

namespace kavor {

const std::vector<uint8_t>* PromisedBytes::get() const {
  // Held while the producer runs, so the producer must not call back into this object: the mutex
  // is not recursive.
  std::lock_guard guard(lock_);
  if (!made_) {
    // Set before the producer runs, so a failure also counts as made and is not tried again.
    made_ = true;
    Producer producer = std::move(producer_);
    producer_ = nullptr;
    if (producer) {
      try {
        bytes_ = producer();
      } catch (...) {
        bytes_.reset();  // a failed producer serves nothing
      }
    }
  }
  // The bytes do not change once made, so the pointer stays good as long as this object lives.
  return bytes_ ? &*bytes_ : nullptr;
}

bool PromisedBytes::made() const {
  std::lock_guard guard(lock_);
  return made_;
}

void PasteboardItem::promise(std::string type, std::shared_ptr<const PromisedBytes> bytes) {
  if (bytes) promised.emplace_back(std::move(type), std::move(bytes));
}

void PasteboardItem::promise(std::string type, PromisedBytes::Producer producer) {
  promise(std::move(type), std::make_shared<const PromisedBytes>(std::move(producer)));
}

const std::vector<uint8_t>* PasteboardItem::find(std::string_view type) const {
  for (const auto& [t, bytes] : data) {
    if (t == type) return &bytes;
  }
  for (const auto& [t, bytes] : promised) {
    if (t == type) return bytes->get();
  }
  return nullptr;
}

std::vector<std::string> PasteboardItem::types() const {
  std::vector<std::string> list;
  auto add = [&](const std::string& type) {
    if (std::find(list.begin(), list.end(), type) == list.end()) list.push_back(type);
  };
  for (const auto& entry : data) add(entry.first);
  for (const auto& entry : promised) add(entry.first);
  return list;
}

bool operator==(const PasteboardItem& a, const PasteboardItem& b) {
  if (a.file != b.file) return false;
  const auto types = a.types();
  // Order counts: the same types set in another order make items unequal. A difference here or in
  // the file returns before any promise is made.
  if (types != b.types()) return false;
  for (const auto& type : types) {
    const auto* x = a.find(type);
    const auto* y = b.find(type);
    if ((x == nullptr) != (y == nullptr) || (x && *x != *y)) return false;
  }
  return true;
}

void MemoryPasteboard::clearContents() {
  std::lock_guard guard(lock_);
  items_.clear();
  ++clears_;
}

bool MemoryPasteboard::writeObjects(std::vector<PasteboardItem> items) {
  std::lock_guard guard(lock_);
  if (refuses_) return false;
  // Adds to what is there; replacing the contents takes a clearContents() first.
  for (auto& i : items) items_.push_back(std::move(i));
  return true;
}

std::vector<PasteboardItem> MemoryPasteboard::items() const {
  std::lock_guard guard(lock_);
  return items_;
}

void MemoryPasteboard::refuseWrites(bool refuse) {
  std::lock_guard guard(lock_);
  refuses_ = refuse;
}

int MemoryPasteboard::clears() const {
  std::lock_guard guard(lock_);
  return clears_;
}

}  // namespace kavor
