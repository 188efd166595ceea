#pragma once
// An exclusive advisory lock (flock) on a lock file, held from construction until release
// or destruction. Processes and threads that change one state file take the lock on the
// same lock file, so a read-compare-write of the file is never interleaved with another.
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace kavor {

class FileLock final {
 public:
  // Opens (creating, mode 0600) the lock file and waits for the lock. `held()` is false when
  // the file cannot be opened or locked; the folder is not created.
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// What identifies one version of a file: replacing it atomically (a new inode) or writing
// it in place (its size or modification time) changes its mark.
struct FileMark {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;

  // The mark of the file at `path` (links followed); absent when there is none.
  static std::optional<FileMark> of(const std::filesystem::path& path);
  friend bool operator==(const FileMark&, const FileMark&) = default;
};

}  // namespace kavor
