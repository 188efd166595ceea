#pragma once
// Places where a state file cannot be saved safely, for the tests of every store that saves one
// (the settings, the learned words, the pad): a folder at the lock file's place, links that lead
// round in a loop, a link into another user's folder or into one every user may write in, and a
// link to a drive that is not mounted. Each case says which folders must stay as they were, and
// how the place is put right, after which the next save must write.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kavor::testing {

struct BlockedPlace {
  const char* what;
  // A word of the log line that says why the save did not happen.
  const char* logged;
  // Blocks the state file's place `file` (in the test's home `home`); answers the folders
  // nothing may be made in.
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& home, const std::filesystem::path& file)>
      block;
  // Puts the place right; answers where the file is written from then on.
  std::function<std::filesystem::path(const std::filesystem::path& home, const std::filesystem::path& file)> putRight;
  // Only a test run by root can give a folder to another user: skipped without.
  bool needsRoot = false;
};

// The cases; those that need root are left out when the test is not root.
std::vector<BlockedPlace> blockedPlaces();

// What each folder holds, every entry below it by its path: for "nothing was made there".
std::map<std::filesystem::path, std::vector<std::filesystem::path>> contentsOf(
    const std::vector<std::filesystem::path>& folders);

}  // namespace kavor::testing
