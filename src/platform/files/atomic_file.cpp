#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files/file_lock.h"

namespace kavor {

bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode, bool makeFolder) {
  std::error_code ec;
  auto folder = path.parent_path();
  if (!folder.empty() && makeFolder) std::filesystem::create_directories(folder, ec);
  std::string tmpl =
      (folder / ("." + path.filename().string() + std::string(StateFile::temporaryMark) + "XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  const char* p = contents.data();
  size_t left = contents.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    errno = error;
    return false;
  }
  // The rename is on disk only once the folder is: without this a crash soon after a save
  // can bring back the old file, or none.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

namespace StateFile {

void targetInto(const std::filesystem::path& place, std::filesystem::path& out) {
  out = place;
  // A chain of links is followed as the system follows it, with the same bound.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(out, ec)) break;
    const std::filesystem::path to = std::filesystem::read_symlink(out, ec);
    if (ec) break;
    out = to.is_absolute() ? to : out.parent_path() / to;
  }
}

std::filesystem::path target(const std::filesystem::path& place) {
  std::filesystem::path out;
  targetInto(place, out);
  return out;
}

bool holdsOtherThanAFile(const std::filesystem::path& target) {
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::filesystem::path lockFileOf(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".lock");
}

int removeTemporaries(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& ours) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!ours(it->path().filename().string())) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

int removeStaleTemporaries(const std::filesystem::path& target) {
  // writeFileAtomically's temporary names: "." + the file's name + the mark + six characters.
  const std::string prefix = "." + target.filename().string() + std::string(temporaryMark);
  return removeTemporaries(target.parent_path().empty() ? "." : target.parent_path(), [&](const std::string& name) {
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  });
}

int removeStaleTemporariesLocked(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  // A folder that is not there is not made (the place is only read here).
  if (!std::filesystem::is_directory(folder, ec)) return 0;
  std::optional<FileLock> lock;
  if (prepare(target, target, lockFileOf(target), lock)) return 0;
  return removeStaleTemporaries(target);
}

std::string Blocked::why() const {
  switch (cause) {
    case Cause::notAFile:
      return "is not a file (a folder stands there)";
    case Cause::linkLoop:
      return "is behind symbolic links that lead round in a loop";
    case Cause::noFolder:
      return "is behind a symbolic link into a folder that does not exist (a drive not mounted?); no folder is "
             "made there, and the save waits until it exists";
    case Cause::folderNotMade:
      return std::string("has no folder, and it could not be made (") + std::strerror(error) + ")";
    case Cause::foreignFolder:
      return owner >= 0 ? "lies in a folder of another user (user id " + std::to_string(owner) +
                              "); nothing is made there, not even a lock file"
                        : std::string("lies in a folder that other users may write in; nothing is made there, not "
                                      "even a lock file");
    case Cause::lockNotAFile:
      return "cannot be locked: something other than a file (a folder, a link) stands at its lock file's place";
    case Cause::lockFailed:
      return std::string("could not be locked (") + std::strerror(error) + ")";
  }
  return {};
}

namespace {

// The folder of `file` in `out` (a buffer on the caller's stack: the check of a save allocates
// nothing); false when the name is too long for it.
bool folderOf(const std::filesystem::path& file, char (&out)[PATH_MAX]) {
  const std::string& name = file.native();
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    out[0] = '.';
    out[1] = '\0';
    return true;
  }
  const size_t length = slash == 0 ? 1 : slash;
  if (length >= PATH_MAX) return false;
  std::memcpy(out, name.data(), length);
  out[length] = '\0';
  return true;
}

bool isLink(const std::filesystem::path& place) {
  struct stat st {};
  return ::lstat(place.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes `folder` and the folders above it that are missing, never through a symbolic link: a
// link on the way that leads nowhere (or to no folder) stops it.
std::optional<Blocked> makeFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) break;
      if (S_ISLNK(st.st_mode)) {
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
        return Blocked{Blocked::Cause::noFolder};
      }
      return Blocked{Blocked::Cause::folderNotMade, ENOTDIR};
    }
    if (errno != ENOENT) return Blocked{Blocked::Cause::folderNotMade, errno};
    missing.push_back(p);
    if (!p.has_parent_path() || p.parent_path() == p) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return Blocked{Blocked::Cause::folderNotMade, errno};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Blocked> blocked(const std::filesystem::path& place, const std::filesystem::path& target,
                               const std::filesystem::path& lockFile) {
  struct stat st {};
  if (::stat(place.c_str(), &st) != 0 && errno == ELOOP) return Blocked{Blocked::Cause::linkLoop};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Blocked{Blocked::Cause::notAFile};
  } else if (errno == ELOOP) {
    return Blocked{Blocked::Cause::linkLoop};
  }
  char folder[PATH_MAX];
  if (!folderOf(lockFile, folder)) return Blocked{Blocked::Cause::folderNotMade, ENAMETOOLONG};
  if (::stat(folder, &st) != 0) {
    const int error = errno;
    if (error == ELOOP) return Blocked{Blocked::Cause::linkLoop};
    if (error != ENOENT) return Blocked{Blocked::Cause::folderNotMade, error};
    // Only the folder a place stands in without a link is ever made: what a link leads to is
    // the user's, and a folder that is not there may be a drive not mounted yet.
    if (isLink(place)) return Blocked{Blocked::Cause::noFolder};
    if (auto notMade = makeFolder(folder)) return notMade;
    if (::stat(folder, &st) != 0) return Blocked{Blocked::Cause::folderNotMade, errno};
  }
  if (!S_ISDIR(st.st_mode)) return Blocked{Blocked::Cause::folderNotMade, ENOTDIR};
  // Another user's folder, or one others may write in: they could put a file or a lock of
  // their own where ours goes, or hold our lock for ever.
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return Blocked{Blocked::Cause::foreignFolder, 0, static_cast<int64_t>(st.st_uid)};
  if ((st.st_mode & S_IWOTH) != 0) return Blocked{Blocked::Cause::foreignFolder};
  if (::lstat(lockFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Blocked{Blocked::Cause::lockNotAFile};
  return std::nullopt;
}

std::optional<Blocked> prepare(const std::filesystem::path& place, const std::filesystem::path& target,
                               const std::filesystem::path& lockFile, std::optional<FileLock>& lock) {
  lock.reset();
  if (auto why = blocked(place, target, lockFile)) return why;
  lock.emplace(lockFile);
  if (lock->held()) return std::nullopt;
  const int error = errno;
  lock.reset();
  return Blocked{Blocked::Cause::lockFailed, error};
}

std::filesystem::path setAsideName(const std::filesystem::path& file, uint64_t n) {
  std::filesystem::path aside = file;
  aside += ".bad";
  if (n > 1) aside += "." + std::to_string(n);
  return aside;
}

namespace {

// The number of a set-aside name of `file` ("<name>.bad" is 1, "<name>.bad.<n>" is n), or 0 for
// any other name. Numbers of more than 18 digits are not ours.
uint64_t setAsideNumber(std::string_view name, std::string_view base) {
  if (name.size() < base.size() + 4 || name.compare(0, base.size(), base) != 0) return 0;
  name.remove_prefix(base.size());
  if (name.compare(0, 4, ".bad") != 0) return 0;
  name.remove_prefix(4);
  if (name.empty()) return 1;
  if (name.front() != '.' || name.size() < 2 || name.size() > 19) return 0;
  uint64_t n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// Calls `each` with the name and number of every set-aside name of `file` in its folder.
template <typename Each>
void forEachSetAside(const std::filesystem::path& file, Each each) {
  const std::string base = file.filename().string();
  std::error_code ec;
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const uint64_t n = setAsideNumber(name, base)) each(it->path(), n);
  }
}

}  // namespace

uint64_t highestSetAside(const std::filesystem::path& file) {
  uint64_t highest = 0;
  forEachSetAside(file, [&](const std::filesystem::path&, uint64_t n) { highest = std::max(highest, n); });
  return highest;
}

int removeSetAside(const std::filesystem::path& file) {
  int removed = 0;
  forEachSetAside(file, [&](const std::filesystem::path& aside, uint64_t) {
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(aside.c_str()) == 0) ++removed;
  });
  return removed;
}

std::optional<std::string> setAsideFor(std::string_view name) {
  for (size_t at = name.rfind(".bad"); at != std::string_view::npos && at > 0; at = name.rfind(".bad", at - 1)) {
    const std::string_view base = name.substr(0, at);
    if (setAsideNumber(name, base) != 0) return std::string(base);
  }
  return std::nullopt;
}

SetAside setAside(const std::filesystem::path& file) { return setAside(file, file); }

SetAside setAside(const std::filesystem::path& file, const std::filesystem::path& as) {
  SetAside result;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    result.outcome = errno == ENOENT ? SetAside::Outcome::missing : SetAside::Outcome::failed;
    result.error = errno == ENOENT ? 0 : errno;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = EISDIR;
    return result;
  }
  // The next number after the highest in use: the names keep the order the files were set
  // aside in, and there is always another.
  for (uint64_t n = highestSetAside(as) + 1;; ++n) {
    const std::filesystem::path aside = setAsideName(as, n);
    // Neither way of moving replaces a file already there, so every file set aside is kept.
    int moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the exchange flags: a second name, then the first goes.
      moved = ::link(file.c_str(), aside.c_str());
      if (moved == 0) ::unlink(file.c_str());
    }
    if (moved == 0) {
      result.outcome = SetAside::Outcome::moved;
      result.to = aside;
      return result;
    }
    if (errno == ENOENT) {
      result.outcome = SetAside::Outcome::missing;
      return result;
    }
    // Taken meanwhile: the next one.
    if (errno != EEXIST && errno != ENOTEMPTY) break;
  }
  result.outcome = SetAside::Outcome::failed;
  result.error = errno;
  return result;
}

bool Read::passing() const {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case EINTR:
    case EAGAIN:
    case ENOMEM:
    case ENOBUFS:
    case EIO:
    case EBUSY:
    case ETIMEDOUT:
    case ESTALE:
      return true;
    default:
      return false;
  }
}

Read read(const std::filesystem::path& path, uint64_t bound) {
  Read result;
  int fd = -1;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result.outcome = errno == ENOENT || errno == ENOTDIR ? Read::Outcome::missing : Read::Outcome::failed;
    result.error = result.outcome == Read::Outcome::failed ? errno : 0;
    return result;
  }
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    result.outcome = Read::Outcome::notAFile;
    return result;
  } else if (static_cast<uint64_t>(st.st_size) > bound) {
    ::close(fd);
    result.outcome = Read::Outcome::tooLarge;
    result.size = static_cast<uint64_t>(st.st_size);
    return result;
  }
  try {
    // The size was looked at: the room is never more than the bound.
    if (error == 0 && st.st_size > 0) result.text.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    while (error == 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      // A file that grows while it is read is measured by what was read.
      if (result.text.size() + static_cast<size_t>(n) > bound) {
        ::close(fd);
        result.outcome = Read::Outcome::tooLarge;
        result.size = result.text.size() + static_cast<size_t>(n);
        result.text = std::string();
        return result;
      }
      result.text.append(buffer, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  ::close(fd);
  if (error != 0) {
    result.outcome = Read::Outcome::failed;
    result.error = error;
    result.text = std::string();
    return result;
  }
  result.outcome = Read::Outcome::text;
  return result;
}

std::string sizeText(uint64_t bytes) {
  constexpr uint64_t mb = uint64_t{1} << 20;
  if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace StateFile

}  // namespace kavor
