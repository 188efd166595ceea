#pragma once
// The files Kavor writes among the user's own desktop files: the autostart entries (the login
// item and registration's), the login environment and the IBus component description. The
// user may keep them as they like: a symbolic link there (a dotfile manager's) stays a link,
// and an autostart entry the user turned off stays off.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavor::UserFiles {

// Writes `text` at `place`. A symbolic link there stays a link: the file at the end of its
// chain is written (atomically, beside itself). Refused, and nothing written or made, when the
// chain loops, when something other than a regular file stands at its end (a folder), or when
// the folder the link leads into does not exist (a drive that is not mounted), or wherever a
// state file is not saved (`StateFile::blocked`: another user's folder, one every user may
// write in). The folder of a plain place is made when missing. Answers why it was not
// written, or nothing when it was.
std::optional<std::string> write(const std::filesystem::path& place, std::string_view text);

// The text at `place`, links followed; none when nothing readable is there.
std::optional<std::string> read(const std::filesystem::path& place);

// An autostart entry.
struct Entry {
  // Whether the entry at `file` starts its program at login: it reads as a desktop entry,
  // and the desktop has neither hidden it (Hidden=true: the desktop's way to delete one) nor
  // turned it off (X-GNOME-Autostart-enabled=false, GNOME's startup-applications switch). A
  // missing, unreadable or malformed file starts nothing.
  static bool startsAtLogin(const std::filesystem::path& file);
  // Whether the entry at `file` is there and the user turned it off as above.
  static bool turnedOff(const std::filesystem::path& file);
  // The text of the entry at `file` with `keys` of its "Desktop Entry" group set to their
  // values (as they stand in the file, escapes included), every other key, group and comment
  // kept; an entry of only those keys when no entry can be read there.
  static std::string with(const std::filesystem::path& file,
                          const std::vector<std::pair<std::string, std::string>>& keys);
  // The words of the entry's command (Exec, split as a desktop splits it); empty when there is
  // none.
  static std::vector<std::string> command(const std::filesystem::path& file);
};

}  // namespace kavor::UserFiles
