#pragma once
// The self-repair at launch: counts this start in the launch guard and, when the running
// build has started too often without being confirmed, asks the install service to put the
// previous build back and lets that copy take over (this process ends with status 0). The
// user defaults keep "restoredFrom" (the failing build's version) and "restoredFromBuild" so
// that the restored copy can say what happened.
//
// Everything it needs of the process comes through `Env`, which the composition root sets
// (tests set their own); only the clock has a standard. All but `markCountedStable` run on the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/user_defaults.h"
#include "update/transport/dates.h"
#include "update/updaters/running_build.h"

namespace kavor {

class SelfRepair {
 public:
  struct Env {
    RunningBuild running;
    // "launches.json"; absent without a Library folder.
    std::optional<std::filesystem::path> guardFile;
    UserDefaults* defaults = nullptr;
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    // Runs work on the main loop after a delay in seconds.
    std::function<void(double, std::function<void()>)> after;
    // Runs work on the main loop (from any thread).
    std::function<void(std::function<void()>)> onMain;
    // Asks the install service to put the previous build back. `reply` receives the build put
    // back (0 for none); `failed` runs when the connection fails. False when there is no service.
    std::function<bool(std::function<void(int64_t)> reply, std::function<void()> failed)> restorePrevious;
    // Saves the learned words and the pad.
    std::function<void()> saveState;
    // Confirms the running build (the process's one confirmation).
    std::function<void()> markStable;
    // Ends the process.
    std::function<void(int)> exit;
    // How long the launch waits for the restore answer, in seconds.
    double restoreWait = 15;
    // The names of the members still empty.
    std::vector<std::string> unconnected() const;
  };

  static void configure(Env env);
  // The environment configured now.
  static const Env& env();
  // At start-up, before the input-method server exists.
  static void atLaunch();
  // Confirms the running build in the launch guard, once per process.
  static void markStable();
  // From the termination signal's thread before start-up finished: confirms the counted build.
  static void markCountedStable();
  // The build this launch counted.
  static std::optional<int64_t> counted();

  static void resetForTesting();
};

}  // namespace kavor
