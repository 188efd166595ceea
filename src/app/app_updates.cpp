/*
 * Ties app updates, self-repair and the hand-over from an old copy of the program to the running
 * application. Small adapters turn GLib timers, idle calls and folder monitors into std::function
 * hooks, which go into the environments of the update scheduler and of self-repair.
 * AppUpdates::install configures self-repair at once and fills in the service hooks; the scheduler
 * itself is built by the first hook that needs it. Separately, a copy started with "--after" and a
 * process id waits for that process to end before it goes on.
 */
#include "app/app_updates.h"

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

#include "app/app_services.h"
#include "app/app_update_scheduler.h"
#include "app/self_repair.h"
#include "app/store.h"
#include "compose/composer.h"
#include "platform/bundle.h"
#include "platform/paths.h"
#include "update/helper_link.h"
#include "update/launch_guard.h"
#include "update/running_build.h"
#include "update/update_settings.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// The work lives on the heap because GLib carries just a pointer. G_SOURCE_REMOVE ends the source
// after this one call, and GLib then frees the work through deleteWork.
gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
gboolean runRepeat(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}
void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void glibAfter(double seconds, std::function<void()> work) {
  // Fractions of a second survive the conversion: 1.5 becomes 1500 ms.
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000), runOnce,
                     new std::function<void()>(std::move(work)), deleteWork);
}

// A repeating timer; the answer stops it (once; safe from inside its own firing).
std::function<void()> glibEvery(double interval, double tolerance, std::function<void()> work) {
  auto* data = new std::function<void()>(std::move(work));
  guint id = 0;
  // Both must be at least one second: an interval of 0.5 would be cut to 0 whole seconds, so it
  // takes the millisecond branch and becomes 500.
  if (tolerance >= 1 && interval >= 1) {
    // Whole seconds let GLib group the wake-ups with others.
    id = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval), runRepeat, data, deleteWork);
  } else {
    id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval * 1000), runRepeat, data, deleteWork);
  }
  // Shared by every copy of the returned function, so a second stop through another copy does
  // nothing. Without it, g_source_remove would be given an id that is gone or that GLib has since
  // handed to another source.
  auto stopped = std::make_shared<bool>(false);
  return [id, stopped] {
    if (*stopped) return;
    *stopped = true;
    // During a firing GLib holds its own reference to the callback data, so the running work is
    // freed after it returns, not under it.
    g_source_remove(id);
  };
}

void glibOnMain(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), deleteWork);
}

// Watches a folder for the life of the process; every change runs `changed` on the main loop
// (the monitor reports on the context that made it: the main thread's).
void glibWatchFolder(const fs::path& folder, std::function<void()> changed) {
  GFile* file = g_file_new_for_path(folder.c_str());
  GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  // Without a monitor the folder goes unwatched, and `changed` is dropped uncalled.
  if (monitor == nullptr) return;
  // Holds the one reference to each monitor; releasing it would end the watching. The vector is
  // never freed, so no destructor does that at exit.
  static std::vector<GFileMonitor*>* kept = new std::vector<GFileMonitor*>();
  kept->push_back(monitor);
  g_signal_connect_data(
      monitor, "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
      }),
      new std::function<void()>(std::move(changed)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
}

// GLib counts microseconds; 2,500,000 gives 2.5 seconds. The clock is monotonic, so setting the
// system time does not move it.
double uptime() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Given to both the scheduler and self-repair, whose exit hook is _exit: that runs no destructors
// or atexit handlers, so whatever must last has to be written before it.
void saveState() {
  if (PersonalCounts* personal = Store::personal()) personal->save();
  if (AppServices::shared().padIsLoaded()) AppServices::shared().savePad();
}

// One instance, built on the first call and kept until the process ends. The bundle's path is read
// at that moment, so the first call has to come before an install swaps the bundles.
AppUpdateScheduler& scheduler() {
  static AppUpdateScheduler* s = [] {
    AppUpdateScheduler::Env env;
    env.running = RunningBuild::current();
    env.defaults = &Store::defaults();
    env.uptime = uptime;
    env.after = glibAfter;
    env.every = glibEvery;
    env.onMain = glibOnMain;
    env.installer = [](std::function<void()> failed) { return HelperLink::shared().installer(std::move(failed)); };
    env.installsUpdates = [] { return Store::installsUpdates(); };
    env.text = [](Interface::Text text, std::optional<std::string> argument) {
      return argument ? Interface::string(text, Store::language(), *argument) : Interface::string(text, Store::language());
    };
    env.composing = [](const Composer* composer) { return composer->isComposing(); };
    env.confirm = [](const std::string& title, const std::string& message, const std::string& button) {
      return AppServices::shared().confirm(title, message, button);
    };
    env.saveState = saveState;
    env.markStable = [] { SelfRepair::markStable(); };
    env.exit = [](int status) { ::_exit(status); };
    // The bundle's place as the copy started: once an install swaps the bundles, the program's
    // own file (and so Bundle::main()) lies in the bundle that was moved aside.
    fs::path bundle = Bundle::main().folder();
    // A path ending in a slash has no filename: "/a/b/" becomes "/a/b". Otherwise parent_path()
    // below would give the bundle itself instead of the folder around it.
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    env.installedBuild = [bundle] { return RunningBuild::read(bundle, Paths::inputMethods()).build; };
    // Watches the folder that holds the bundle, since a swap replaces the bundle's entry there.
    env.watchInstalled = [bundle](std::function<void()> changed) {
      glibWatchFolder(bundle.parent_path(), std::move(changed));
    };
    // A test build may check sooner than a minute after the start.
    if (auto seconds = UpdateSettings::replaced("firstCheck")) env.firstCheckAfter = std::atof(seconds->c_str());
    return new AppUpdateScheduler(std::move(env));
  }();
  return *s;
}

// Reads the arguments from the kernel, each ended by a zero byte, so no argv has to be passed in.
// If the file can't be opened the list is empty.
std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

// Signal 0 delivers nothing and just tests the process id. EPERM means that the process exists but
// belongs to someone we may not signal.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Another process of this same program, other than us and the one waited for.
bool anotherCopyRuns(pid_t waitedFor) {
  std::error_code error;
  const fs::path own = fs::read_symlink("/proc/self/exe", error);
  if (error) return false;
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Takes entries whose whole name is a number, so "self" or "12ab" is skipped.
    if (ec != std::errc() || end != name.data() + name.size() || pid == self || pid == waitedFor) continue;
    std::error_code readError;
    // The links of other users' processes are often unreadable; those count as no match.
    if (fs::read_symlink(entry.path() / "exe", readError) == own && !readError) return true;
  }
  return false;
}

}  // namespace

// Answers the id after the first "--after", or nothing if it is missing, malformed, not positive
// or our own. "4242" and "+4242" both give 4242.
std::optional<pid_t> AppUpdates::previousCopy(const std::vector<std::string>& arguments, pid_t self) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--after") continue;
    if (i + 1 >= arguments.size()) return std::nullopt;
    std::string_view text = arguments[i + 1];
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    // One sign has been taken off already; a second, as in "+-5", would otherwise be read by
    // from_chars as part of the number.
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) value = -value;
    // Checked in 64 bits before the cast, so 4294967297 is refused instead of wrapping to 1.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    if (value <= 0 || value == self) return std::nullopt;
    return static_cast<pid_t>(value);
  }
  return std::nullopt;
}

// Blocks the calling thread, looking every 50 ms for at most 10 seconds, and returns at once
// without a valid "--after".
void AppUpdates::waitForThePreviousCopy() {
  auto previous = previousCopy(ownArguments(), ::getpid());
  if (!previous) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processExists(*previous) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The copy waited for is left out of the search, so one that outlasts the deadline does not end
  // us; a third copy does.
  if (anotherCopyRuns(*previous)) ::_exit(0);
}

void AppUpdates::install() {
  const RunningBuild& running = RunningBuild::current();

  SelfRepair::Env repair;
  repair.running = running;
  repair.guardFile = Store::launchGuardFile();
  repair.defaults = &Store::defaults();
  repair.after = glibAfter;
  repair.onMain = glibOnMain;
  // False says that there was no installer and nothing was asked for; true says that the request
  // was made, with its result coming through `reply` or `failed`.
  repair.restorePrevious = [](std::function<void(int64_t)> reply, std::function<void()> failed) {
    auto installer = HelperLink::shared().installer(std::move(failed));
    if (!installer) return false;
    installer->restorePrevious(std::move(reply));
    return true;
  };
  repair.saveState = saveState;
  repair.markStable = [] { SelfRepair::markStable(); };
  repair.exit = [](int status) { ::_exit(status); };
  SelfRepair::configure(std::move(repair));

  AppServices& services = AppServices::shared();
  services.waitForThePreviousCopy = [] { AppUpdates::waitForThePreviousCopy(); };
  services.selfRepairAtLaunch = [] { SelfRepair::atLaunch(); };
  services.startAppUpdates = [] { scheduler().start(); };
  // The services carry build numbers as text; launchGuardStable below parses them back.
  services.countedBuild = [] {
    auto counted = SelfRepair::counted();
    return counted ? std::optional<std::string>(std::to_string(*counted)) : std::nullopt;
  };
  services.launchGuardStable = [](const std::string& build) {
    auto number = BuildNumber::parse(build);
    auto file = Store::launchGuardFile();
    // A build that does not parse, or an absent guard file, leaves the guard untouched.
    if (number && file) LaunchGuard(*file).stable(*number);
  };
  services.keyDown = [](Composer* composer) { scheduler().keyDown(composer); };
  services.composerGone = [](const Composer* composer) { scheduler().composerGone(composer); };
  services.takeUpdateNotice = [] { return scheduler().takeNotice(); };
  services.updatesAvailable = [] { return scheduler().isAvailable(); };
  services.readyReleaseName = [] {
    const auto& ready = scheduler().ready();
    // An armed update is no longer offered by name, even though it is still ready.
    return ready && !scheduler().armed() ? std::optional<std::string>(ready->name()) : std::nullopt;
  };
  services.checkForUpdates = [](std::function<void(const std::string&)> tell) { scheduler().check(std::move(tell)); };
  services.installUpdate = [] { scheduler().ask(); };
  services.installsChanged = [] { scheduler().installsChanged(); };
}

}  // namespace kavor
