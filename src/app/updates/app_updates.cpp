/*
 * Builds the process's update scheduler and fills the hooks of `AppServices::shared()` with small
 * functions that reach it, `SelfRepair` or `LaunchGuard`. `install` has to run before a hook that
 * uses the scheduler is called, because `scheduler()` aborts while the holder is empty. The
 * start-up wait is separate from the scheduler: it reads the process's own command line, polls the
 * named process until it ends or time runs out, then looks through `/proc` for another process
 * running the same executable.
 */
#include "app/updates/app_updates.h"

#include <gio/gio.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/startup/app_services.h"
#include "app/updates/app_update_scheduler.h"
#include "app/updates/self_repair.h"
#include "app/store/store.h"
#include "compose/composer.h"
#include "platform/system/bundle.h"
#include "platform/system/log.h"
#include "platform/files/paths.h"
#include "update/link/helper_link.h"
#include "update/updaters/launch_guard.h"
#include "update/updaters/running_build.h"
#include "update/transport/update_settings.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<AppUpdateScheduler>& theScheduler() {
  // The holder is allocated once and never deleted, so no static destructor takes the scheduler
  // down while the process exits.
  static std::unique_ptr<AppUpdateScheduler>* s = new std::unique_ptr<AppUpdateScheduler>();
  return *s;
}

std::vector<std::string> ownArguments() {
  // The kernel ends each argument with a NUL, so splitting at NUL keeps spaces and empty arguments
  // intact.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

// Signal 0 delivers nothing and only tests the id. EPERM means the process exists but may not be
// signalled, so it counts as existing.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Another process of this same program, other than us and the one waited for.
bool anotherCopyRuns(pid_t waitedFor) {
  std::error_code error;
  const fs::path own = fs::read_symlink("/proc/self/exe", error);
  // Without our own path there is nothing to compare, so the answer is no and start-up goes on.
  if (error) return false;
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number: "self" fails to parse, and "12ab" stops before its end, so
    // both are skipped.
    if (ec != std::errc() || end != name.data() + name.size() || pid == self || pid == waitedFor) continue;
    std::error_code readError;
    // A process that has just ended or whose link may not be read gives an error of its own, which
    // skips that entry without stopping the scan.
    if (fs::read_symlink(entry.path() / "exe", readError) == own && !readError) return true;
  }
  return false;
}

}  // namespace

std::optional<pid_t> AppUpdates::previousCopy(const std::vector<std::string>& arguments, pid_t self) {
  // The first "--after" decides: each path after it returns, so a later one is not looked at.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--after") continue;
    if (i + 1 >= arguments.size()) return std::nullopt;
    std::string_view text = arguments[i + 1];
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    // `from_chars` takes a "-" itself, so a second sign has to be refused here; otherwise "--5"
    // would become 5.
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) value = -value;
    // Checked in 64 bits before the cast, since 4294967297 would otherwise narrow to 1 and name
    // another process.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    if (value <= 0 || value == self) return std::nullopt;
    return static_cast<pid_t>(value);
  }
  return std::nullopt;
}

void AppUpdates::waitForThePreviousCopy() {
  auto previous = previousCopy(ownArguments(), ::getpid());
  if (!previous) return;
  // The steady clock keeps the limit at ten seconds even when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processExists(*previous) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A previous copy that outlasts the wait is left out of the search, so it does not end this
  // process. `_exit` skips exit handlers and static destructors.
  if (anotherCopyRuns(*previous)) ::_exit(0);
}

AppUpdateScheduler& AppUpdates::scheduler() {
  if (!theScheduler()) {
    logLine("the update scheduler was used before start-up made it");
    std::abort();
  }
  return *theScheduler();
}

bool AppUpdates::hasScheduler() { return theScheduler() != nullptr; }

void AppUpdates::install(AppUpdateScheduler::Env env) {
  // Made before the hooks are set; they capture nothing and look the scheduler up at each call, so
  // they follow a replaced one.
  theScheduler() = std::make_unique<AppUpdateScheduler>(std::move(env));

  AppServices& services = AppServices::shared();
  services.waitForThePreviousCopy = [] { AppUpdates::waitForThePreviousCopy(); };
  services.selfRepairAtLaunch = [] { SelfRepair::atLaunch(); };
  services.startAppUpdates = [] { scheduler().start(); };
  services.countedBuild = [] {
    auto counted = SelfRepair::counted();
    return counted ? std::optional<std::string>(std::to_string(*counted)) : std::nullopt;
  };
  services.launchGuardStable = [](const std::string& build) {
    auto number = BuildNumber::parse(build);
    auto file = Store::launchGuardFile();
    // Both a build that parses and a guard file are needed; otherwise nothing is recorded.
    if (number && file) LaunchGuard(*file).stable(*number);
  };
  services.keyDown = [](Composer* composer) { scheduler().keyDown(composer); };
  services.composerGone = [](const Composer* composer) { scheduler().composerGone(composer); };
  services.takeUpdateNotice = [] { return scheduler().takeNotice(); };
  services.updatesAvailable = [] { return scheduler().isAvailable(); };
  services.readyReleaseName = [] {
    const auto& ready = scheduler().ready();
    // The name is given while a release is ready but not armed; once armed, the answer is empty.
    return ready && !scheduler().armed() ? std::optional<std::string>(ready->name()) : std::nullopt;
  };
  services.checkForUpdates = [](std::function<void(const std::string&)> tell) { scheduler().check(std::move(tell)); };
  services.installUpdate = [] { scheduler().ask(); };
  services.installsChanged = [] { scheduler().installsChanged(); };
}

void AppUpdates::resetForTesting() { theScheduler().reset(); }

}  // namespace kavor
