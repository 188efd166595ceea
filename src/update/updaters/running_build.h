#pragma once
// The facts about the running copy of the application: whether it runs from the user's own
// Input Methods folder, its build number and the version it shows. They are read once, from
// the bundle's Info.plist as it was when the process started, and kept for the life of the
// process: an installed update replaces the bundle's files under the running code, and the
// old code must keep naming itself by its own build.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kavor {

struct RunningBuild {
  bool isInUserInputMethods = false;
  std::optional<int64_t> build;
  // "<short version> (<build>)", with "?" for a missing part: "2.1 (57)".
  std::string version = "? (?)";

  // The facts of the bundle at `bundle`, read now; `userInputMethods` is the user's own Input
  // Methods folder. Both paths are compared after removing "." and ".." and trailing slashes.
  static RunningBuild read(const std::filesystem::path& bundle, const std::filesystem::path& userInputMethods);

  // The running copy's facts: read at the first call (start-up makes it early) and kept.
  static const RunningBuild& current();
};

}  // namespace kavor
