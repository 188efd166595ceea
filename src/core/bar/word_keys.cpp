// The thread's word keys, made again for each dictionary asked about.
#include "core/bar/word_keys.h"

namespace kavor::bar {

WordKeys& WordKeys::of(const PackedDictionary& dictionary) {
  thread_local WordKeys keys;
  if (keys.serial_ != dictionary.serial() || keys.arena_.size() > kArenaLimit || keys.textArena_.size() > kTextArenaLimit) {
    keys.reset(dictionary);
  } else if (!keys.prepared_ && keys.preparedSeen_ != preparedBars().kept.load(std::memory_order_acquire)) {
    // A preparation kept since: its keys are taken from now on.
    keys.preparedSeen_ = preparedBars().kept.load(std::memory_order_acquire);
    keys.prepared_ = preparedFor(keys.serial_);
  }
  keys.dictionary_ = &dictionary;
  return keys;
}

}  // namespace kavor::bar
