/*
 * Carries one write at a time from a caller to a worker thread that is started on first use and
 * then reused. start() stores the request and sets pending_; run() makes the text, writes it and
 * clears the flag, after which outcome() or finish() hands out the result once. One condition
 * variable serves both directions, so each waiter rechecks its own condition.
 */
#include "platform/files/background_writer.h"

#include <exception>
#include <system_error>
#include <utility>

#include "platform/files/atomic_file.h"

namespace kavor {

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The thread finishes the write in progress before it sees `stopping_`.
  if (thread_.joinable()) thread_.join();
}

std::string& BackgroundWriter::text() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return !pending_; });
  return text_;
}

bool BackgroundWriter::start(const std::filesystem::path& path, mode_t mode,
                             std::function<void(std::string&)> fill, std::function<void(bool)> done) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return !pending_; });
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  path_ = path;
  mode_ = mode;
  fill_ = std::move(fill);
  done_ = std::move(done);
  pending_ = true;
  outcome_.reset();
  guard.unlock();
  changed_.notify_all();
  return true;
}

std::optional<bool> BackgroundWriter::outcome() {
  std::lock_guard<std::mutex> guard(lock_);
  if (pending_) return std::nullopt;
  return std::exchange(outcome_, std::nullopt);
}

std::optional<bool> BackgroundWriter::finish() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return !pending_; });
  return std::exchange(outcome_, std::nullopt);
}

void BackgroundWriter::run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return pending_ || stopping_; });
    // Tests pending_ rather than stopping_, so a write requested just before destruction is still
    // carried out.
    if (!pending_) return;
    const std::filesystem::path path = path_;
    const mode_t mode = mode_;
    const std::function<void(std::string&)> fill = std::exchange(fill_, nullptr);
    const std::function<void(bool)> done = std::exchange(done_, nullptr);
    // The disk work runs unlocked so that outcome() can answer at once; pending_ keeps text() and
    // start() away from text_ meanwhile.
    guard.unlock();
    bool ok = false;
    try {
      if (fill) fill(text_);
      ok = writeFileAtomically(path, text_, mode, makesFolders_);
    } catch (const std::exception&) {
      // Out of memory: the write fails; the caller tries again later.
    }
    // pending_ is still set here, so a callback that called text(), start() or finish() would wait
    // forever.
    if (done) done(ok);
    guard.lock();
    pending_ = false;
    outcome_ = ok;
    changed_.notify_all();
  }
}

}  // namespace kavor
