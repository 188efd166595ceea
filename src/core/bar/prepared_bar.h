#pragma once
// What BarPreparation makes ahead for a dictionary (internal to core/bar/): the sentence
// start's next words and their folded keys, and the few preparations kept for the
// process. Made and kept in followers.cpp; read by the word keys and the completions.
#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bar/suggestions.h"

namespace kavor::bar {

// What BarPreparation made for a dictionary: the sentence start's next words, their
// weights made, and the folded keys of the words of that list (ids ascending, the keys
// one after another, `ends[i]` where key i ends). Only what the first key needs is kept:
// every page written here is a fresh page the preparation pays for before that key.
struct PreparedBar {
  uint64_t serial = 0;
  std::shared_ptr<const Suggestions::Followers> start;
  // Word ids (a list's ids are below 2^24).
  std::vector<uint32_t> ids;
  std::vector<uint32_t> ends;
  std::u32string keys;
  // For each entry of `start`, in stored order, the index of its id in `ids`.
  std::vector<uint32_t> ofEntry;

  // Key i.
  std::u32string_view key(size_t i) const {
    const uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::u32string_view(keys).substr(from, ends[i] - from);
  }
  // The index of `id` in `ids`; absent when the list does not hold it.
  std::optional<size_t> find(int64_t id) const {
    if (id < 0 || id > UINT32_MAX) return std::nullopt;
    auto it = std::lower_bound(ids.begin(), ids.end(), static_cast<uint32_t>(id));
    if (it == ids.end() || *it != id) return std::nullopt;
    return static_cast<size_t>(it - ids.begin());
  }
};

// The last few dictionaries' preparations, newest last, under their lock. Never destroyed:
// a preparing thread may still be at work while the process ends.
struct PreparedBars {
  std::mutex lock;
  std::vector<std::shared_ptr<const PreparedBar>> bars;
  // The serials of the dictionaries whose preparation a thread is making now; `made` is
  // told each time one ends.
  std::vector<uint64_t> making;
  std::condition_variable made;
  // Raised each time a preparation is kept, so that a thread's word keys made before it
  // look for it again (one load per use instead of the lock).
  std::atomic<uint64_t> kept{0};
};
PreparedBars& preparedBars();

// The kept preparation of the dictionary with this serial; null when none is kept.
std::shared_ptr<const PreparedBar> preparedFor(uint64_t serial);

// The preparation of the dictionary: the one made, else the one a thread is making now,
// waited for (a key never makes again what is already being made); null when none is
// made or being made, or when its making failed.
std::shared_ptr<const PreparedBar> preparedOrBeingPrepared(uint64_t serial);

// Whether a thread is making the preparation of the dictionary with this serial now (a key
// that asks for the sentence start's next words would wait for it).
bool beingPrepared(uint64_t serial);

// The preparation that `list` is the sentence start's list of, if it is one.
std::shared_ptr<const PreparedBar> preparedList(const std::shared_ptr<const Suggestions::Followers>& list,
                                                uint64_t serial);

}  // namespace kavor::bar
