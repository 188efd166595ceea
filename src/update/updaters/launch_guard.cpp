/*
 * Keeps the count of unconfirmed starts by running a locked read, decide and replace cycle on one
 * small JSON record. `starting` and `stable` each take the Lock first, then call `read` and hand
 * the new state to `write`. A record that `decode` rejects counts as no history, and the next
 * write replaces it. `read` and `write` take no lock themselves: an flock belongs to one opening
 * of the file, so a second Lock taken while the first is held would wait forever.
 */
#include "update/updaters/launch_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/files/atomic_file.h"

namespace kavor {

namespace fs = std::filesystem;

// Holds an exclusive lock on the record's lock file for its lifetime. Without a lock file
// (no folder, no permission) the work goes on unlocked: the guard is best effort.
class LaunchGuard::Lock {
 public:
  explicit Lock(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // The lock sits on a separate file because each write replaces the record; two holders locking
    // the record itself could be holding different files.
    fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_ = -1;
};

LaunchGuard::LaunchGuard(fs::path file) : file_(std::move(file)) {}

std::optional<LaunchGuard::Record> LaunchGuard::decode(std::string_view bytes) {
  auto value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto build = value.find("build");
  auto unstable = value.find("unstable");
  if (build == value.end() || unstable == value.end()) return std::nullopt;
  if (!build->is_number_integer() || !unstable->is_array()) return std::nullopt;
  Record record;
  // The parser stores non-negative integers as unsigned, so 9223372036854775808 would turn
  // negative in the signed read below; such a record is rejected instead.
  if (build->is_number_unsigned()) {
    if (build->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  }
  record.build = build->get<int64_t>();
  for (const auto& date : *unstable) {
    if (!date.is_number()) return std::nullopt;
    double seconds = date.get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    record.unstable.push_back(seconds);
  }
  return record;
}

std::optional<LaunchGuard::Record> LaunchGuard::read() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return decode(bytes.str());
}

void LaunchGuard::write(const Record& record) const {
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  nlohmann::json dates = nlohmann::json::array();
  for (double date : record.unstable) dates.push_back(date);
  nlohmann::json object = {{"build", record.build}, {"unstable", dates}};
  writeFileAtomically(file_, object.dump());  // a failed write is ignored
}

bool LaunchGuard::starting(int64_t build, Date now) {
  Lock lock(file_);
  const double at = Dates::secondsSinceReference(now);
  std::vector<double> kept;
  if (auto record = read(); record && record->build == build) {
    for (double date : record->unstable) {
      // Starts in the future (the clock was set back) and starts older than the window drop out.
      if (at - date >= 0 && at - date < window) kept.push_back(date);
    }
  }
  // Starts at 0, 10 and 20 s return false and are recorded; a fourth at 30 s finds three kept
  // dates and returns true. Were the fourth at 901 s, the start at 0 would have dropped out,
  // leaving two, and the result would be false.
  if (kept.size() < limit) {
    Record next{build, {at}};
    next.unstable.insert(next.unstable.end(), kept.begin(), kept.end());
    write(next);
    return false;
  }
  write(Record{build, {}});
  return true;
}

void LaunchGuard::stable(int64_t build) {
  Lock lock(file_);
  if (auto record = read(); record && record->build == build && record->unstable.empty()) return;
  write(Record{build, {}});
}

}  // namespace kavor
