#pragma once
// Writing a state file without waiting for the disk: the caller fills the text and goes
// on, and a thread of the writer's own writes it atomically (writeFileAtomically).
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kavor {

// Writes one file at a time. The text buffer keeps its room from one write to the next,
// so that a caller writing the same file again and again allocates nothing. Destroying
// the writer waits for the write in progress.
class BackgroundWriter final {
 public:
  BackgroundWriter() = default;
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // The text of the next write, for the caller to fill (its old contents are still
  // there). Waits for the write in progress first; valid until `start`.
  std::string& text();
  // Starts writing text() to `path`, with `mode` for a new file. False when no thread
  // could be started: nothing is written then, and text() is as it was.
  bool start(const std::filesystem::path& path, mode_t mode);
  // Whether the write started last succeeded, once it has finished: absent while it runs,
  // when none was started, and when its outcome was given before (each is given once).
  std::optional<bool> outcome();
  // Waits for the write in progress, then gives what outcome() gives.
  std::optional<bool> finish();

 private:
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  // Read by the writing thread only while `pending_`, written by the caller only while not.
  std::string text_;
  std::filesystem::path path_;
  mode_t mode_ = 0;
  // A write was asked for and has not finished.
  bool pending_ = false;
  bool stopping_ = false;
  std::optional<bool> outcome_;
  std::thread thread_;
};

}  // namespace kavor
