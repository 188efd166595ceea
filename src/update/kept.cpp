/*
 * Moves an old support folder into the container file by file, with the newer copy winning. Paths
 * are gathered and sorted, each regular file is compared and renamed, and the old folder is
 * removed last, so a failed move leaves the remaining files there for another call.
 */
#include "update/kept.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace kavor {

namespace fs = std::filesystem;

namespace {

std::optional<timespec> modified(const fs::path& p, bool& regular) {
  struct stat st {};
  // lstat looks at a link itself, so a link is not regular and is not moved.
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  regular = S_ISREG(st.st_mode);
  return st.st_mtim;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

fs::path Kept::containerData(const fs::path& home, const std::string& identifier) {
  return home / ".var" / "app" / identifier / "data";
}

Kept::Reconciled Kept::reconcile(const fs::path& oldFolder, const fs::path& container, const std::string& identifier) {
  std::error_code error;
  // A link in the old folder's place counts as no folder.
  if (!fs::is_directory(fs::symlink_status(oldFolder, error))) return {};
  if (!fs::is_directory(container, error)) return {};
  fs::path newFolder = container / identifier;

  std::vector<std::string> relative;
  for (auto it = fs::recursive_directory_iterator(oldFolder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // Paths are gathered before any rename, so the moves cannot disturb the walk.
    relative.push_back(fs::relative(it->path(), oldFolder, error).generic_string());
  }
  std::sort(relative.begin(), relative.end());

  Reconciled result{Reconciled::Kind::moved, {}};
  for (const std::string& p : relative) {
    bool regular = false;
    auto oldDate = modified(oldFolder / p, regular);
    if (!oldDate || !regular) continue;
    bool newRegular = false;
    // Equal times keep the container's copy; at equal seconds, 5 ns beats 4 ns. A skipped old copy
    // is deleted with the old folder below.
    if (auto newDate = modified(newFolder / p, newRegular); newDate && !later(*oldDate, *newDate)) continue;
    fs::path target = newFolder / p;
    fs::create_directories(target.parent_path(), error);
    if (error) return {Reconciled::Kind::failed, {}};
    // rename replaces a file at the target in one step.
    fs::rename(oldFolder / p, target, error);
    if (error) return {Reconciled::Kind::failed, {}};
    result.names.push_back(p);
  }
  fs::remove_all(oldFolder, error);
  if (error) return {Reconciled::Kind::failed, {}};
  return result;
}

}  // namespace kavor
