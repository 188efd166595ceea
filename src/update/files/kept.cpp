#include "update/files/kept.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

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
    return Reconciled{Reconciled::Kind::failed, {}, what + ": " + error.message()};
  };
  // A listing cut short would let the removal below take files that were never looked at.
  if (error) return failed("could not list " + oldFolder.string());
  std::sort(relative.begin(), relative.end());

  Reconciled result{Reconciled::Kind::moved, {}, {}};
  for (const std::string& p : relative) {
    bool regular = false;
    auto oldDate = modified(oldFolder / p, regular);
    if (!oldDate || !regular) continue;
    bool newRegular = false;
    if (auto newDate = modified(newFolder / p, newRegular); newDate && !later(*oldDate, *newDate)) continue;
    fs::path target = newFolder / p;
    fs::create_directories(target.parent_path(), error);
    if (error) return failed("could not make " + target.parent_path().string());
    // rename replaces a file at the target in one step.
    fs::rename(oldFolder / p, target, error);
    if (error) return failed("could not move " + p);
    result.names.push_back(p);
  }
  fs::remove_all(oldFolder, error);
  if (error) return failed("could not remove " + oldFolder.string());
  return result;
}

}  // namespace kavor
