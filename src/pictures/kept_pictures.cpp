#include "pictures/kept_pictures.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace kavor {

namespace {

std::string stamp(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[96];
  std::snprintf(text, sizeof text, "kavor-%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

std::vector<std::string> KeptPictures::names(int64_t pages, std::time_t at) {
  const std::string s = stamp(at);
  if (pages <= 1) return {s + ".png"};
  std::vector<std::string> out;
  for (int64_t n = 1; n <= pages; ++n) out.push_back(s + "-" + std::to_string(n) + ".png");
  return out;
}

std::string KeptPictures::pdfName(std::time_t at) { return stamp(at) + ".pdf"; }

std::vector<KeptPictures::File> KeptPictures::files(const PictureCopy::Pictures& pictures, std::time_t at) {
  const auto proposed = names(static_cast<int64_t>(pictures.count()), at);
  std::vector<File> out;
  for (size_t i = 0; i < pictures.pngs.size() && i < proposed.size(); ++i) {
    out.push_back(File{proposed[i], std::string(pictures.pngs[i].begin(), pictures.pngs[i].end())});
  }
  return out;
}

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
    if (!finish_ || index >= names_.size() || names_[index]) return;
    names_[index] = std::move(name);
    if (--left_ > 0) return;
    finish = std::move(finish_);
    finish_ = nullptr;
    for (auto& n : names_) collected.push_back(*n);
  }
  ended_.notify_all();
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
  std::thread([self = shared_from_this(), patience] {
    {
      std::unique_lock guard(self->lock_);
      if (self->ended_.wait_for(guard, patience, [&] { return !self->finish_; })) return;
    }
    self->fail();
  }).detach();
}

}  // namespace kavor
