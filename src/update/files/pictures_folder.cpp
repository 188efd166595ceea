/*
 * Names pictures and PDFs by the time in a zone, saves them in one folder and finds them there
 * again. The pattern in isOurs() is the common gate: save(), existing() and the recognition of
 * temporary files rely on it, so a change to stamp() or names() must be matched there. save()
 * checks name, content, size and folder in that order, writes a temporary file and links it to its
 * final name. Savers share a lock on the folder, and the sweep of stale temporary files needs that
 * lock alone.
 */
#include "update/files/pictures_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <glib.h>

#include "platform/files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

namespace kavor {

namespace fs = std::filesystem;

namespace {

// lstat does not follow links, so a symbolic link to a folder is not a plain folder.
bool isPlainFolder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool startsWith(const std::string& data, std::string_view prefix) { return data.compare(0, prefix.size(), prefix) == 0; }

constexpr std::string_view temporaryPrefix = ".incoming-";

// ".incoming-", a process id, "-" and a name of our own pattern.
bool isOurTemporary(const std::string& n) {
  if (!startsWith(n, temporaryPrefix)) return false;
  size_t i = temporaryPrefix.size();
  const size_t digitsStart = i;
  while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
  if (i == digitsStart || i >= n.size() || n[i] != '-') return false;
  return PicturesFolder::isOurs(n.substr(i + 1));
}

// An open descriptor of the folder, whose flock keeps saves and the removal of stale
// temporary files apart.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  // Closing the descriptor also gives up the flock, so the lock lasts as long as the object.
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool take(int operation) {
    if (fd_ < 0) return false;
    while (::flock(fd_, operation) != 0) {
      // A signal may interrupt the wait, which is then taken up again; with LOCK_NB, a lock held
      // elsewhere ends here as false.
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  int fd_;
};

// Folders whose stale temporary files this process has removed.
bool sweptInThisProcess(const fs::path& dir, bool mark) {
  static std::mutex lock;
  static std::set<fs::path> swept;
  std::lock_guard guard(lock);
  // With mark the folder is entered and the answer is whether it was there before; without it the
  // set is only asked.
  return mark ? !swept.insert(dir).second : swept.count(dir) != 0;
}

}  // namespace

const char* PicturesFolder::caseName(Refusal r) {
  switch (r) {
    case Refusal::name: return "name";
    case Refusal::kind: return "kind";
    case Refusal::size: return "size";
    case Refusal::folder: return "folder";
    case Refusal::exists: return "exists";
  }
  return "name";
}

fs::path PicturesFolder::folder(const fs::path& pictures) { return pictures / name; }

std::string PicturesFolder::stamp(std::chrono::system_clock::time_point at, const std::string& zone) {
  GTimeZone* tz = zone.empty() ? g_time_zone_new_utc() : g_time_zone_new_identifier(zone.c_str());
  // An identifier that GLib cannot load falls back to UTC, as an empty one does.
  if (!tz) tz = g_time_zone_new_utc();
  // Floor rounds down before 1970 too: half a second before the epoch is -1, not 0.
  const gint64 seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  GDateTime* utc = g_date_time_new_from_unix_utc(seconds);
  GDateTime* local = utc ? g_date_time_to_timezone(utc, tz) : nullptr;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // A time outside GLib's range leaves all fields 0, which still yields a name that isOurs()
  // accepts.
  if (local) {
    g_date_time_get_ymd(local, &year, &month, &day);
    hour = g_date_time_get_hour(local);
    minute = g_date_time_get_minute(local);
    second = g_date_time_get_second(local);
    g_date_time_unref(local);
  }
  if (utc) g_date_time_unref(utc);
  g_time_zone_unref(tz);
  char text[64];
  std::snprintf(text, sizeof text, "kavor-%04d-%02d-%02d-%02d%02d%02d", year, month, day, hour, minute, second);
  return text;
}

std::vector<std::string> PicturesFolder::names(int pages, std::chrono::system_clock::time_point at,
                                               const std::string& zone) {
  const std::string base = stamp(at, zone);
  // A single page carries no sheet number; three pages end in "-1", "-2" and "-3", and a count
  // below 1 still gives one name.
  if (pages == 1) return {base + ".png"};
  if (pages < 1) return {base + "-1.png"};
  std::vector<std::string> list;
  for (int k = 1; k <= pages; ++k) list.push_back(base + "-" + std::to_string(k) + ".png");
  return list;
}

std::string PicturesFolder::pdfName(std::chrono::system_clock::time_point at, const std::string& zone) {
  return stamp(at, zone) + ".pdf";
}

std::string PicturesFolder::currentZone() {
  GTimeZone* local = g_time_zone_new_local();
  // Copied into a string before the unref, because the text belongs to the zone.
  std::string identifier = g_time_zone_get_identifier(local);
  g_time_zone_unref(local);
  return identifier;
}

// The whole name must read kavor-YYYY-MM-DD-HHMMSS, optionally "-" and one or two digits
// (the sheet), optionally "_" and one or two digits (the variant), then ".png" or ".pdf".
bool PicturesFolder::isOurs(const std::string& n) {
  size_t i = 0;
  auto literal = [&](std::string_view s) {
    // i moves only past characters that matched, so it never exceeds the length, where compare
    // would throw.
    if (n.compare(i, s.size(), s) != 0) return false;
    i += s.size();
    return true;
  };
  auto digits = [&](size_t least, size_t most) {
    size_t k = 0;
    while (k < most && i < n.size() && n[i] >= '0' && n[i] <= '9') ++i, ++k;
    // Digits beyond the most allowed stay unread: of "123", digits(1, 2) takes "12", and the "3"
    // then fails the ending check.
    return k >= least;
  };
  if (!literal("kavor-") || !digits(4, 4) || !literal("-") || !digits(2, 2) || !literal("-") || !digits(2, 2) ||
      !literal("-") || !digits(6, 6)) {
    return false;
  }
  if (i < n.size() && n[i] == '-') {
    ++i;
    if (!digits(1, 2)) return false;
  }
  if (i < n.size() && n[i] == '_') {
    ++i;
    if (!digits(1, 2)) return false;
  }
  return n.substr(i) == ".png" || n.substr(i) == ".pdf";
}

std::string PicturesFolder::save(const std::string& data, const std::string& n, const fs::path& dir) {
  if (!isOurs(n)) throw Refused(Refusal::name);
  bool png = n.ends_with(".png");
  if (!startsWith(data, png ? std::string_view("\x89PNG\r\n\x1a\n", 8) : std::string_view("%PDF-"))) {
    throw Refused(Refusal::kind);
  }
  if (static_cast<int64_t>(data.size()) > limit) throw Refused(Refusal::size);
  std::error_code error;
  // symlink_status sees a dangling link as existing, so nothing is created through it and the next
  // check refuses it.
  if (!fs::exists(fs::symlink_status(dir, error))) {
    fs::create_directories(dir);  // throws on failure
  }
  if (!isPlainFolder(dir)) throw Refused(Refusal::folder);
  // Each process removes what killed saves left once, when no save is at work; then holds the
  // folder's shared lock while its own temporary file exists.
  if (!sweptInThisProcess(dir, false) && removeStaleTemporaries(dir)) sweptInThisProcess(dir, true);
  // Taken only after the sweep has let go of its own lock: flock sets two descriptors against each
  // other even in one process, so holding this one earlier would make the sweep give up.
  FolderLock folderLock(dir);
  folderLock.take(LOCK_SH);

  std::string base = n.substr(0, n.size() - 4), extension = n.substr(n.size() - 4);
  std::vector<std::string> candidates{n};
  // A name that already has a variant is tried only as it stands. Any other gets up to 99 tries:
  // itself, then "_2" to "_99".
  if (base.find('_') == std::string::npos) {
    for (int k = 2; k <= 99; ++k) candidates.push_back(base + "_" + std::to_string(k) + extension);
  }
  // The whole data goes to a temporary file first; each candidate is then tried with
  // link(), which never replaces an existing name, so a kept file appears complete or not
  // at all and two savers of one name take different variants.
  const fs::path temporary = dir / (std::string(temporaryPrefix) + std::to_string(::getpid()) + "-" + candidates.front());
  ::unlink(temporary.c_str());
  // O_EXCL demands a new file, so a leftover of the same name has to be unlinked first.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw fs::filesystem_error("kept picture", temporary, std::error_code(errno, std::generic_category()));
  // Always throws, so no caller goes on after it; the descriptor must already be closed.
  auto fail = [&](int e) {
    ::unlink(temporary.c_str());
    throw fs::filesystem_error("kept picture", temporary, std::error_code(e, std::generic_category()));
  };
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes sets no errno, so it is reported as an input/output error.
      const int e = w < 0 ? errno : EIO;
      ::close(fd);
      fail(e);
    }
    done += static_cast<size_t>(w);
  }
  // The bytes reach the disk before the file gets its final name.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    fail(e);
  }
  if (::close(fd) != 0) fail(errno);
  // The desktop's mark of a downloaded file: where it came from. Failure is ignored.
  static const char agent[] = "Kavor";
  ::setxattr(temporary.c_str(), "user.xdg.origin.url", agent, sizeof agent - 1, 0);
  for (const std::string& candidate : candidates) {
    const fs::path target = dir / candidate;
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      // This may differ from n: if n and its "_2" are taken, the file is kept as "_3".
      return candidate;
    }
    // Only a taken name leads to the next candidate; other errors would not be cured by a new
    // name.
    if (errno != EEXIST) fail(errno);
  }
  ::unlink(temporary.c_str());
  throw Refused(Refusal::exists);
}

std::optional<int> PicturesFolder::removeStaleTemporaries(const fs::path& dir) {
  FolderLock lock(dir);
  // Does not wait: while a save holds the shared lock its temporary file is in use, so nullopt
  // comes back and the caller leaves the folder unmarked for a later try.
  if (!lock.take(LOCK_EX | LOCK_NB)) return std::nullopt;
  return StateFile::removeTemporaries(dir, isOurTemporary);
}

std::optional<std::vector<fs::path>> PicturesFolder::existing(const std::vector<std::string>& names, const fs::path& dir) {
  if (names.empty() || names.size() > revealLimit) return std::nullopt;
  for (const auto& n : names) {
    // One name outside the pattern refuses the whole list; the pattern has no "/", so the paths
    // built below stay directly in the folder.
    if (!isOurs(n)) return std::nullopt;
  }
  if (!isPlainFolder(dir)) return std::nullopt;
  std::vector<fs::path> found;
  for (const auto& n : names) {
    struct stat st {};
    // Names that are gone, or are now links or folders, are dropped and the rest keep their order.
    if (::lstat((dir / n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(dir / n);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace kavor
