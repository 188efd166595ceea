/*
 * Finds an item's bytes by type and keeps an in-memory pasteboard whose items, refusal flag and
 * clear count share one mutex.
 */
#include "platform/pasteboard.h"

namespace kavor {

const std::vector<uint8_t>* PasteboardItem::find(std::string_view type) const {
  for (const auto& [t, bytes] : data) {
    // Where a type was set twice the first wins; the pointer holds only while `data` is unchanged.
    if (t == type) return &bytes;
  }
  return nullptr;
}

void MemoryPasteboard::clearContents() {
  std::lock_guard guard(lock_);
  items_.clear();
  ++clears_;
}

bool MemoryPasteboard::writeObjects(std::vector<PasteboardItem> items) {
  std::lock_guard guard(lock_);
  if (refuses_) return false;
  // Appends, so earlier items stay unless cleared first.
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
