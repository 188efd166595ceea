/*
 * Pairs PNG data with proposed file names, reads files back whole, and gathers names that arrive
 * one by one into a single result. A Gather ends once, through the last set, through fail or
 * through the timeout of failAfter; an empty finish_ under the lock marks that end.
 */
#include "pictures/kept_pictures.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace kavor {

std::vector<KeptPictures::File> KeptPictures::files(const PictureCopy::Pictures& pictures,
                                                     std::chrono::system_clock::time_point at) {
  // The count is capped before the cast so that it fits an int; the loop then stops at the shorter
  // of the two lists.
  const auto proposed = PicturesFolder::names(static_cast<int>(std::min<size_t>(pictures.count(), 1'000'000)), at,
                                              PicturesFolder::currentZone());
  std::vector<File> out;
  for (size_t i = 0; i < pictures.pngs.size() && i < proposed.size(); ++i) {
    out.push_back(File{proposed[i], std::string(pictures.pngs[i].begin(), pictures.pngs[i].end())});
  }
  return out;
}

// An empty file gives an empty string; nothing is returned when opening or reading fails.
std::optional<std::string> KeptPictures::readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

KeptPictures::Gather::Gather(size_t count, std::function<void(Names)> finish)
    : names_(count), left_(count), finish_(std::move(finish)) {}

void KeptPictures::Gather::set(size_t index, std::string name) {
  std::function<void(Names)> finish;
  std::vector<std::string> collected;
  {
    std::lock_guard guard(lock_);
    // Late names, indices out of range and repeats are ignored, so the first name for an index
    // stays and left_ drops once per index.
    if (!finish_ || index >= names_.size() || names_[index]) return;
    names_[index] = std::move(name);
    if (--left_ > 0) return;
    finish = std::move(finish_);
    finish_ = nullptr;
    for (auto& n : names_) collected.push_back(*n);
  }
  ended_.notify_all();
  // Called after the lock is released, so the callback may itself call ended() without deadlock.
  finish(std::move(collected));
}

void KeptPictures::Gather::fail() {
  std::function<void(Names)> finish;
  {
    std::lock_guard guard(lock_);
    if (!finish_) return;
    finish = std::move(finish_);
    finish_ = nullptr;
  }
  ended_.notify_all();
  finish(std::nullopt);
}

bool KeptPictures::Gather::ended() const {
  std::lock_guard guard(lock_);
  return !finish_;
}

void KeptPictures::Gather::failAfter(std::chrono::milliseconds patience) {
  // The thread shares ownership, so the gather must already be held by a shared_ptr. If set
  // finishes between the wait and fail, fail finds finish_ empty and does nothing.
  std::thread([self = shared_from_this(), patience] {
    {
      std::unique_lock guard(self->lock_);
      if (self->ended_.wait_for(guard, patience, [&] { return !self->finish_; })) return;
    }
    self->fail();
  }).detach();
}

}  // namespace kavor
