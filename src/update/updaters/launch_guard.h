#pragma once
// The launch guard: counts the starts of a build that were never confirmed as good, in one
// JSON file ("launches.json"), so that a build that keeps failing at launch can be replaced
// by the previous one. The record is {"build": <integer>, "unstable": [<start dates>]}, the
// dates as seconds since 1 January 2001, newest first; a confirmed build has no dates.
//
// The guard has no state of its own. Every read-modify-write holds an exclusive `flock` on a
// lock file beside the record ("<file>.lock"), because start-up and the termination signal's
// thread may both reach it, and the record is replaced atomically.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "update/transport/dates.h"

namespace kavor {

class LaunchGuard {
 public:
  // This many unconfirmed earlier starts of a build within the window make the next start a
  // failing one.
  static constexpr size_t limit = 3;
  // How far back, in seconds, an unconfirmed start is counted.
  static constexpr double window = 900;
  // A launch that runs this long, in seconds, is confirmed.
  static constexpr double stableAfter = 60;

  struct Record {
    int64_t build = 0;
    // Seconds since 1 January 2001, newest first.
    std::vector<double> unstable;
    friend bool operator==(const Record&, const Record&) = default;
  };

  // Nothing is read or created.
  explicit LaunchGuard(std::filesystem::path file);

  // Records a start of `build` at `now`; true when this start is a failing one (the record is
  // then emptied for the build).
  bool starting(int64_t build, Date now);
  // Confirms `build`: the record then holds `build` with no unconfirmed starts. A record that
  // already says so is not written again.
  void stable(int64_t build);

  // The record; absent when the file is missing, unreadable or not exactly a record.
  std::optional<Record> read() const;
  static std::optional<Record> decode(std::string_view bytes);

  const std::filesystem::path& file() const { return file_; }

 private:
  class Lock;
  void write(const Record& record) const;

  std::filesystem::path file_;
};

}  // namespace kavor
