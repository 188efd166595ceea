#pragma once
// The names of the application's support folder and its items, the places around it, and
// the move of an old support folder into the application's support folder. The application
// and the install service both take every name and place from here, so they agree on them.
//
// Places: the application's own Library folder is the user's data folder ($XDG_DATA_HOME);
// its support folder is <data>/Application Support/<identifier>, which holds the user's
// files and the helper link's replay records ("Trust"). The "old folder" is the same name
// directly under the data folder, <data>/<identifier>, where earlier builds kept their
// replay records (and an older install its user's files).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

namespace Kept {
inline constexpr const char* bundleIdentifier = "zz.tesk.inputmethod.kavor";
inline constexpr const char* personal = "personal.txt";
inline constexpr const char* pad = "pad.txt";
inline constexpr const char* data = "Data";
inline constexpr const char* fonts = "Fonts";
inline constexpr const char* trust = "Trust";
inline constexpr const char* launches = "launches.json";
inline constexpr const char* oldUpdates = "Update";
// The user's own files, in this order.
inline constexpr const char* all[] = {personal, pad, data, fonts};

// Whether a name read from a file or a peer may become one component of a path: not empty,
// not "." or "..", and without "/" or NUL.
bool isPlainComponent(std::string_view name);

// The application's Application Support folder: dataHome/"Application Support".
std::filesystem::path applicationSupport(const std::filesystem::path& dataHome);
// The support folder named `identifier` in the folder `in` (the application's Application
// Support folder, or the data folder for the old folder).
std::filesystem::path support(const std::filesystem::path& in, const std::string& identifier);
// The application's support folder, dataHome/"Application Support"/<bundleIdentifier>, and its
// "Trust" folder.
std::filesystem::path supportFolder(const std::filesystem::path& dataHome);
std::filesystem::path trustFolder(const std::filesystem::path& dataHome);

struct Reconciled {
  enum class Kind { moved, nothing, failed };
  // A file of the user's that lost to a newer copy of its name, or a file set aside in the old
  // folder whose name the support folder already uses: kept in the support folder under the
  // next set-aside name of its name ("pad.txt.bad", "pad.txt.bad.2", …), never replacing
  // anything.
  struct KeptAside {
    // Its path relative to the folder it was in.
    std::string name;
    // Whether it came from the old folder (else it was the support folder's own, older copy).
    bool fromOldFolder = true;
    // Its path relative to the support folder now.
    std::string keptAs;
    friend bool operator==(const KeptAside&, const KeptAside&) = default;
  };
  Kind kind = Kind::nothing;
  // With `moved`: each moved file by its path relative to the old folder, in move order.
  std::vector<std::string> names;
  // With `moved`: the older copies kept aside, in the order they were kept.
  std::vector<KeptAside> keptAside;
  // With `moved`: the regular files left with the old folder, relative to it: lock files, files
  // with the same bytes as the support folder's copy, and older copies of what the updaters
  // fetch or write again (downloaded data and fonts, replay records, the launch record).
  std::vector<std::string> left;
  // With `failed`: what could not be done, and why.
  std::string failure;
  friend bool operator==(const Reconciled&, const Reconciled&) = default;
};

// Moves the old folder dataHome/<identifier> into the application's support folder
// dataHome/"Application Support"/<identifier>. `nothing` (and nothing touched) when the
// identifier is not one plain path component, when there is no old folder, or when the
// Application Support folder does not exist yet.
Reconciled reconcile(const std::filesystem::path& dataHome, const std::string& identifier);

// Moves the regular files of `oldFolder` into `container`/<identifier> (`container` is the
// application's Application Support folder) where that folder lacks them or holds older
// copies (by modification date; the copy already there stays when the dates are equal),
// then removes the old folder with what is left in it. No file of the user's is lost on the
// way: where the newer copy wins, the older one (from either folder) is kept in the support
// folder under the next set-aside name of its name, unless it holds the same bytes; files set
// aside in the old folder come along, under the next set-aside name when theirs is taken.
// Only the older copies of what the updaters fetch or write again (in "Data", "Fonts",
// "Trust", "Update", and "launches.json"), lock files and the same bytes are left to go with
// the old folder. Nothing that is not a regular file is ever replaced. Symbolic
// links are never followed, neither the old folder itself nor any link inside it. Each file
// is moved by one rename, so a move cut short leaves every file in exactly one of the two
// folders and a second run finishes it. `failed` at the first file-system error, leaving
// the old folder in place; also when the old folder cannot be listed in full, since
// removing it would lose the files not seen.
Reconciled moveOldFolder(const std::filesystem::path& oldFolder, const std::filesystem::path& container,
                         const std::string& identifier);

// Whether a file of the old folder, by its path relative to it, holds the user's own data (the
// learned words, the pad text, what was set aside for them, files of the user's), rather than
// what the updaters fetch or write again, a lock file or a temporary file of a write.
bool holdsUsersData(const std::string& relative);
}  // namespace Kept

}  // namespace kavor
