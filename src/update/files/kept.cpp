#include "update/files/kept.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/files/atomic_file.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

std::optional<timespec> modified(const fs::path& p, bool& regular) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  regular = S_ISREG(st.st_mode);
  return st.st_mtim;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

bool Kept::isPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

fs::path Kept::applicationSupport(const fs::path& dataHome) { return dataHome / "Application Support"; }
fs::path Kept::supportFolder(const fs::path& dataHome) { return support(applicationSupport(dataHome), bundleIdentifier); }
fs::path Kept::trustFolder(const fs::path& dataHome) { return supportFolder(dataHome) / trust; }

fs::path Kept::support(const fs::path& in, const std::string& identifier) { return in / identifier; }

Kept::Reconciled Kept::reconcile(const fs::path& dataHome, const std::string& identifier) {
  if (!isPlainComponent(identifier)) return {};
  return moveOldFolder(support(dataHome, identifier), applicationSupport(dataHome), identifier);
}

bool Kept::holdsUsersData(const std::string& relative) {
  const fs::path p(relative);
  const std::string first = p.begin() == p.end() ? std::string() : p.begin()->string();
  // What the updaters fetch again (downloaded data and fonts, an old update), and records they
  // write again (replay records, the launch record).
  for (const char* kept : {data, fonts, trust, oldUpdates})
    if (first == kept && p.has_parent_path()) return false;
  if (relative == launches) return false;
  // A lock file holds nothing; a write's temporary file is swept wherever it lies.
  const std::string name = p.filename().string();
  if (name.size() > 6 && name.front() == '.' && name.ends_with(".lock")) return false;
  if (name.front() == '.' && name.find(StateFile::temporaryMark) != std::string::npos) return false;
  return true;
}

namespace {

// Whether two regular files hold the same bytes; false when either cannot be read.
bool sameBytes(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
      sa.st_size != sb.st_size)
    return false;
  std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
  if (!ia || !ib) return false;
  char ba[1 << 15], bb[1 << 15];
  while (true) {
    ia.read(ba, sizeof ba);
    ib.read(bb, sizeof bb);
    if (ia.gcount() != ib.gcount() || std::memcmp(ba, bb, static_cast<size_t>(ia.gcount())) != 0) return false;
    if (ia.gcount() == 0) return !ia.bad() && !ib.bad();
  }
}

// Moves `from` to `to` when nothing stands at `to`; errno EEXIST when something does.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name, then the first goes.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

Kept::Reconciled Kept::moveOldFolder(const fs::path& oldFolder, const fs::path& container, const std::string& identifier) {
  if (!isPlainComponent(identifier)) return {};
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(oldFolder, error))) return {};
  if (!fs::is_directory(container, error)) return {};
  const fs::path newFolder = support(container, identifier);

  std::vector<std::string> relative;
  for (auto it = fs::recursive_directory_iterator(oldFolder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // Lexically: resolving the path would follow a link out of the old folder.
    relative.push_back(it->path().lexically_relative(oldFolder).generic_string());
  }
  // What failed, for the log.
  auto failed = [&](const std::string& what) {
    return Reconciled{Reconciled::Kind::failed, {}, {}, {}, what + ": " + error.message()};
  };
  // A listing cut short would let the removal below take files that were never looked at.
  if (error) return failed("could not list " + oldFolder.string());
  std::sort(relative.begin(), relative.end());

  Reconciled result{Reconciled::Kind::moved, {}, {}, {}, {}};
  const auto keptAs = [&](const fs::path& aside) { return aside.lexically_relative(newFolder).generic_string(); };
  for (const std::string& p : relative) {
    bool regular = false;
    auto oldDate = modified(oldFolder / p, regular);
    if (!oldDate || !regular) continue;
    const fs::path from = oldFolder / p;
    const fs::path target = newFolder / p;
    const bool users = holdsUsersData(p);
    fs::create_directories(target.parent_path(), error);
    if (error) return failed("could not make " + target.parent_path().string());
    // Kept in the support folder under the next set-aside name of `as`, never replacing anything.
    const auto keepAside = [&](const fs::path& file, const fs::path& as, const std::string& name, bool fromOld) {
      const StateFile::SetAside aside = StateFile::setAside(file, as);
      if (aside.outcome != StateFile::SetAside::Outcome::moved) {
        error = std::error_code(aside.error != 0 ? aside.error : ENOENT, std::generic_category());
        return false;
      }
      result.keptAside.push_back({name, fromOld, keptAs(aside.to)});
      return true;
    };

    bool newRegular = false;
    const auto newDate = modified(target, newRegular);
    if (!newDate) {
      // The support folder has nothing of that name: moved, never over anything.
      if (!moveWithoutReplacing(from, target)) {
        error = std::error_code(errno, std::generic_category());
        return failed("could not move " + p);
      }
      result.names.push_back(p);
      continue;
    }
    // A file set aside in the old folder keeps what it held beside the support folder's own:
    // under the next set-aside name of the file it was set aside for.
    if (const auto base = StateFile::setAsideFor(target.filename().string()); base && users) {
      if (newRegular && sameBytes(from, target)) {
        result.left.push_back(p);
      } else if (!keepAside(from, target.parent_path() / *base, p, true)) {
        return failed("could not keep " + p + " aside");
      }
      continue;
    }
    // The newer copy wins (the support folder's when the dates are equal); what is not a
    // regular file is never replaced.
    const bool oldWins = newRegular && later(*oldDate, *newDate);
    if (!users || sameBytes(from, target)) {
      if (!oldWins) {
        result.left.push_back(p);
        continue;
      }
      // rename replaces the older copy in one step.
      fs::rename(from, target, error);
      if (error) return failed("could not move " + p);
      result.names.push_back(p);
      continue;
    }
    if (!oldWins) {
      if (!keepAside(from, target, p, true)) return failed("could not keep " + p + " aside");
      continue;
    }
    // The support folder's older copy goes aside first, then the newer one takes its place.
    if (!keepAside(target, target, p, false)) return failed("could not keep the support folder's " + p + " aside");
    if (!moveWithoutReplacing(from, target)) {
      error = std::error_code(errno, std::generic_category());
      return failed("could not move " + p);
    }
    result.names.push_back(p);
  }
  // Every other regular file left here is one that goes with the old folder.
  fs::remove_all(oldFolder, error);
  if (error) return failed("could not remove " + oldFolder.string());
  return result;
}

}  // namespace kavor
