#pragma once
// The application's one update scheduler and self-repair on the GLib main loop, the wait for
// the previous copy at start-up, and their wiring into start-up, the input controller and the
// input menu through `AppServices`.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "app/updates/app_update_scheduler.h"

namespace kavor {

class AppUpdates {
 public:
  AppUpdates() = delete;

  // Makes the process's update scheduler over `env` and connects the update and self-repair
  // steps of `AppServices::shared()` to it. Once, first thing at start-up (the composition
  // root builds `env`).
  static void install(AppUpdateScheduler::Env env);
  // The scheduler `install` made; using it before is a fault of start-up (logged, abort).
  static AppUpdateScheduler& scheduler();
  static bool hasScheduler();
  static void resetForTesting();

  // The process to wait for: the argument after the first "--after", when it is a decimal
  // number (one leading "+" or "-" allowed) that names a single process other than `self`
  // (a positive id): 0 and negative ids name process groups, and our own id would never end.
  static std::optional<pid_t> previousCopy(const std::vector<std::string>& arguments, pid_t self);

  // Waits, at most 10 s, for the process named by "--after" to end; then ends this process
  // (status 0) when another copy of the same program already runs.
  static void waitForThePreviousCopy();
};

}  // namespace kavor
