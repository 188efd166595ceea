#pragma once
// The names of the application's support folder and its items, and the move of an old
// support folder (outside the application's container) into the container.
#include <filesystem>
#include <string>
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

// The data folder of an application's container: home/.var/app/<identifier>/data.
std::filesystem::path containerData(const std::filesystem::path& home, const std::string& identifier);

struct Reconciled {
  enum class Kind { moved, nothing, failed };
  Kind kind = Kind::nothing;
  // With `moved`: each moved file by its path relative to the old folder, in move order.
  std::vector<std::string> names;
  friend bool operator==(const Reconciled&, const Reconciled&) = default;
};

// Moves the files of `oldFolder` into `container`/<identifier> where the container lacks them
// or holds older copies, then removes the old folder. `nothing` when there is no old folder
// or no container; `failed` at the first file-system error.
Reconciled reconcile(const std::filesystem::path& oldFolder, const std::filesystem::path& container,
                     const std::string& identifier);
}  // namespace Kept

}  // namespace kavor
