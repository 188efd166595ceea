#pragma once
// State files: the user's files that the programs read whole and replace whole (the personal
// file, the settings store, the pad file). What every one of them does alike lives here:
//
// - Writes are atomic: a temporary file in the target's folder, fsync, rename, fsync of the
//   folder. Its name carries a mark that no file of the user's carries (".<name>.kavor-tmp."
//   and six letters or digits), and only names with that mark are ever swept.
// - A symbolic link at a state file's place is followed: the file is read at the link's
//   target and written atomically beside it, so the link stays a link.
// - Processes that change one state file do so under `flock` on its lock file
//   (".<name>.lock" beside the target). Under that lock no other writer is at work, so a
//   temporary file of the file's own pattern is one that a killed write left behind: the
//   stores remove those when they first open the file.
// - A file that is there but cannot be read as the store's format (damaged, unreadable for
//   good, or larger than the store's bound) is never overwritten: it is moved aside whole, under
//   the next number after the highest in use ("<name>.bad", "<name>.bad.2", …), before the
//   first write that would drop what it holds. Numbers never run out, so saving always can.
// - What is not a regular file (a folder, or a link to one) is never moved, removed or written
//   over: the stores refuse it and say so in the log.
// - Nothing is made where a save cannot be made safely (`StateFile::prepare`): behind links that
//   lead round in a loop, in a folder of another user's or one that others may write in, or
//   beside a lock file's place that holds something other than a file. No folder is ever made
//   through a link: a link into a folder that is not there (a drive not mounted) makes the
//   save wait until it is. The stores log why, once a cause, and keep what they hold in memory
//   for the next save.
// - A read never throws, and never holds more than the store's bound.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/file_lock.h"

namespace kavor {

// Writes a state file atomically: a temporary file in the same folder (named
// ".<name>.kavor-tmp.XXXXXX"), fsync, rename, fsync of the folder.
// The folder is created when missing, unless `makeFolder` is false. Returns false (errno says
// why, and any old file is left as it was) when anything fails.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644,
                         bool makeFolder = true);

namespace StateFile {

// The mark in the names of our temporary files, between ".<name>" and six letters or digits.
inline constexpr std::string_view temporaryMark = ".kavor-tmp.";

// The file a state file's place stands for: the end of a chain of symbolic links at `place`
// (followed as the system follows them, at most 40 links), else `place` itself. Written into
// `out`, whose room is reused.
void targetInto(const std::filesystem::path& place, std::filesystem::path& out);
std::filesystem::path target(const std::filesystem::path& place);

// Whether something that is not a regular file (a folder, …) stands at `target`: nothing of
// ours is then made beside it, and nothing moved, removed or written there.
bool holdsOtherThanAFile(const std::filesystem::path& target);

// ".<name>.lock" beside `target`.
std::filesystem::path lockFileOf(const std::filesystem::path& target);

// Why nothing may be made or changed at a state file's place now.
struct Blocked {
  enum class Cause {
    // Something other than a regular file (a folder, …) stands at the target.
    notAFile,
    // The links at the place lead round in a loop.
    linkLoop,
    // A link at the place leads into a folder that does not exist (a drive not mounted, …).
    // No folder is made through a link: the save waits until the folder is there.
    noFolder,
    // The folder of a place without a link could not be made (`error`).
    folderNotMade,
    // The target's folder belongs to another user (`owner`), or other users may write in it:
    // nothing of ours is made there, not even a lock file.
    foreignFolder,
    // Something other than a regular file stands at the lock file's place.
    lockNotAFile,
    // The lock file could not be opened or locked (`error`).
    lockFailed,
  };
  Cause cause = Cause::notAFile;
  int error = 0;
  // The owner of a foreign folder; -1 when it is ours but others may write in it.
  int64_t owner = -1;
  // What the log says after the file's path ("is not a file (a folder stands there)").
  std::string why() const;
  friend bool operator==(const Blocked&, const Blocked&) = default;
};

// What stands in the way of writing the state file at `place`, whose links lead to `target`
// (`target(place)`; the place itself when no link stands there), with its lock file `lockFile`
// (`lockFileOf(target)`). Makes the folder of a place without a link when it is missing, and
// nothing else. Absent when the file may be written.
std::optional<Blocked> blocked(const std::filesystem::path& place, const std::filesystem::path& target,
                               const std::filesystem::path& lockFile);
// `blocked`, then the lock taken in `lock` (reset first). Absent when the lock is held and the
// file may be written.
std::optional<Blocked> prepare(const std::filesystem::path& place, const std::filesystem::path& target,
                               const std::filesystem::path& lockFile, std::optional<FileLock>& lock);

// Removes the temporary files that writes of `target` killed in the middle left in its folder:
// regular files named "." + its name + the temporary mark + six letters or digits, and no
// others. Call it only while holding the file's lock. Answers how many were removed.
int removeStaleTemporaries(const std::filesystem::path& target);
// The same under the file's lock, taken here; nothing when the folder does not exist (no lock
// file is made there, and no folder), when anything stands in the way of a write (`blocked`),
// or when the lock cannot be had.
int removeStaleTemporariesLocked(const std::filesystem::path& target);

// Removes the regular files in `folder` whose names `ours` accepts (never a link, a folder or
// any other name). Answers how many were removed.
int removeTemporaries(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& ours);

// "<name>.bad" for n = 1, "<name>.bad.<n>" after.
std::filesystem::path setAsideName(const std::filesystem::path& file, uint64_t n);
// The highest number of the files set aside for `file` (0 when there is none).
uint64_t highestSetAside(const std::filesystem::path& file);
// Removes every regular file set aside for `file` (what the user asked to forget); answers
// how many were removed.
int removeSetAside(const std::filesystem::path& file);

struct SetAside {
  enum class Outcome { moved, missing, failed };
  Outcome outcome = Outcome::failed;
  // Where the file now is (moved).
  std::filesystem::path to;
  // errno of the failure (failed).
  int error = 0;
};
// Moves the regular file `file` to the next number after the highest in use beside it; a file
// set aside before is never replaced. `missing` when there is nothing at `file`; `failed` with
// EISDIR for anything but a regular file, which is never moved.
SetAside setAside(const std::filesystem::path& file);
// The same for a file kept as another's: `file` goes to the next number of the names set aside
// for `as` (in the folder of `as`, on the same file system).
SetAside setAside(const std::filesystem::path& file, const std::filesystem::path& as);
// The name of the file a set-aside name was made for ("pad.txt" for "pad.txt.bad.2"); absent
// for any other name.
std::optional<std::string> setAsideFor(std::string_view name);

// A whole state file as read.
struct Read {
  enum class Outcome {
    text,
    missing,
    failed,
    // Larger than the bound the store reads: refused unread, to be set aside whole.
    tooLarge,
    // A folder, or anything else but a regular file: never moved or written over.
    notAFile,
  };
  Outcome outcome = Outcome::missing;
  std::string text;
  // errno of the failure (failed).
  int error = 0;
  // The file's size in bytes (tooLarge).
  uint64_t size = 0;
  // A failure that may be gone at the next try (too many open files, an interrupted call,
  // no memory, an I/O error): the file is left as it is and read again later. Any other
  // failure (no permission, not a regular file) lasts.
  bool passing() const;
};
// Reads the whole file at `path` (links followed), when it holds at most `bound` bytes. A
// missing file, or a missing folder on the way, is `missing`. Never throws: memory that cannot
// be had is a passing failure (ENOMEM).
Read read(const std::filesystem::path& path, uint64_t bound);

// "16 MB": a bound as the log says it.
std::string sizeText(uint64_t bytes);

}  // namespace StateFile

}  // namespace kavor
