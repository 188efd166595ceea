#pragma once
// Writing a state file without waiting for the disk: a thread of the writer's own makes
// the text (or takes it as the caller made it) and writes it atomically
// (writeFileAtomically) while the caller goes on.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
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
  // With `makesFolders` false a write whose folder is missing fails rather than make it (for
  // a caller that made sure of the place, where a folder that is gone must stay so).
  explicit BackgroundWriter(bool makesFolders = true) : makesFolders_(makesFolders) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // The text of the next write, for the caller to fill (its old contents are still
  // there). Waits for the write in progress first; valid until `start`.
  std::string& text();
  // Starts writing text() to `path`, with `mode` for a new file. `fill`, when given, is
  // called on the writing thread first to make the text in text() (its old contents still
  // there); `done`, when given, is called there after the write with whether it succeeded.
  // False when no thread could be started: nothing is called or written then.
  bool start(const std::filesystem::path& path, mode_t mode, std::function<void(std::string&)> fill = {},
             std::function<void(bool)> done = {});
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
  std::function<void(std::string&)> fill_;
  std::function<void(bool)> done_;
  // A write was asked for and has not finished.
  bool pending_ = false;
  bool stopping_ = false;
  std::optional<bool> outcome_;
  const bool makesFolders_;
  std::thread thread_;
};

}  // namespace kavor
