#pragma once
// State files: the user's files that the programs read whole and replace whole (the personal
// file, the settings store, the pad file). What every one of them does alike lives here:
//
// - Writes are atomic: a temporary file in the target's folder (".<name>.XXXXXX"), fsync,
//   rename, fsync of the folder.
// - A symbolic link at a state file's place is followed: the file is read at the link's
//   target and written atomically beside it, so the link stays a link.
// - Processes that change one state file do so under `flock` on its lock file
//   (".<name>.lock" beside the target). Under that lock no other writer is at work, so a
//   temporary file of the file's own pattern is one that a killed write left behind: the
//   stores remove those when they first open the file.
// - A file that is there but cannot be read as the store's format is never overwritten: it
//   is moved aside under the first free numbered name ("<name>.bad", "<name>.bad.2", …)
//   before the first write that would drop what it holds.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kavor {

// Writes a state file atomically: a temporary file in the same folder (named ".<name>.XXXXXX"),
// fsync, rename, fsync of the folder.
// The folder is created when missing. Returns false (errno says why, and any old file is left
// as it was) when anything fails.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

namespace StateFile {

// Past this many files set aside, a file that cannot be read stays where it is.
inline constexpr int mostSetAside = 1000;

// The file a state file's place stands for: the end of a chain of symbolic links at `place`
// (followed as the system follows them, at most 40 links), else `place` itself. Written into
// `out`, whose room is reused.
void targetInto(const std::filesystem::path& place, std::filesystem::path& out);
std::filesystem::path target(const std::filesystem::path& place);

// ".<name>.lock" beside `target`.
std::filesystem::path lockFileOf(const std::filesystem::path& target);

// Removes the temporary files that writes of `target` killed in the middle left in its folder:
// regular files named "." + its name + "." + six letters or digits, and no others. Call it
// only while holding the file's lock. Answers how many were removed.
int removeStaleTemporaries(const std::filesystem::path& target);
// The same under the file's lock, taken here; nothing when the folder does not exist (no lock
// file is made there) or the lock cannot be had.
int removeStaleTemporariesLocked(const std::filesystem::path& target);

// Removes the regular files in `folder` whose names `ours` accepts (never a link, a folder or
// any other name). Answers how many were removed.
int removeTemporaries(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& ours);

// "<name>.bad" for n = 1, "<name>.bad.<n>" after.
std::filesystem::path setAsideName(const std::filesystem::path& file, int n);

struct SetAside {
  enum class Outcome { moved, missing, failed };
  Outcome outcome = Outcome::failed;
  // Where the file now is (moved).
  std::filesystem::path to;
  // errno of the failure (failed).
  int error = 0;
};
// Moves `file` (a file or a folder) to the first free numbered name beside it; an older file
// set aside is never replaced. `missing` when there is nothing at `file`.
SetAside setAside(const std::filesystem::path& file);

// A whole state file as read.
struct Read {
  enum class Outcome { text, missing, failed };
  Outcome outcome = Outcome::missing;
  std::string text;
  // errno of the failure (failed); EISDIR for anything that is not a regular file.
  int error = 0;
  // A failure that may be gone at the next try (too many open files, an interrupted call,
  // no memory, an I/O error): the file is left as it is and read again later. Any other
  // failure (no permission, not a regular file) lasts.
  bool passing() const;
};
// Reads the whole file at `path` (links followed). A missing file, or a missing folder on the
// way, is `missing`.
Read read(const std::filesystem::path& path);

}  // namespace StateFile

}  // namespace kavor
