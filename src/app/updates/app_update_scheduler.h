#pragma once
// The application's side of updating itself. The install service checks, downloads, stages
// and installs; the scheduler decides when to ask it (a minute after the start, then hourly,
// or when the user asks), tells the user what happened, arms an install gate that waits for
// a quiet moment, and then quits so that the new copy the install service starts can take
// over. It also announces, at start, a build that was just installed or put back.
//
// All of it runs on the main thread. What it needs of the process (the clock, the main loop's
// timers, the install service, the settings, the windows and the composers) comes through
// `Env`, so tests drive it with a clock of their own. `Env` has no defaults: the running
// program fills it in its composition root, tests fill it themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/interface_text.h"
#include "platform/files/user_defaults.h"
#include "update/manifests/app_release.h"
#include "update/updaters/running_build.h"
#include "update/link/service_interfaces.h"

namespace kavor {

class Composer;

class AppUpdateScheduler {
 public:
  struct Env {
    RunningBuild running;
    UserDefaults* defaults = nullptr;
    // Seconds of a monotonic clock (the system's uptime).
    std::function<double()> uptime;
    // Runs work once on the main loop after a delay in seconds.
    std::function<void(double, std::function<void()>)> after;
    // Runs work on the main loop every interval (first one interval from now), within a
    // tolerance; the answer stops the timer.
    std::function<std::function<void()>(double interval, double tolerance, std::function<void()>)> every;
    // Runs work on the main loop (from any thread).
    std::function<void(std::function<void()>)> onMain;
    // The install service; `failed` runs when its connection fails. Null when unreachable.
    std::function<std::shared_ptr<KavorInstalling>(std::function<void()> failed)> installer;
    std::function<bool()> installsUpdates;
    std::function<std::string(Interface::Text, std::optional<std::string>)> text;
    // Whether this composer (the last one that took a key) still exists and composes.
    std::function<bool(const Composer*)> composing;
    std::function<bool()> padComposing;
    // The pad's panel is visible, or the picture preview is the key window.
    std::function<bool()> padShown;
    std::function<bool()> settingsShown;
    // The install alert: true when the user chose to install.
    std::function<bool(const std::string& title, const std::string& message, const std::string& button)> confirm;
    // Saves the learned words and the pad.
    std::function<void()> saveState;
    // Confirms the running build in the launch guard.
    std::function<void()> markStable;
    std::function<void(int)> exit;
    // The build the bundle on disk holds now (another copy of the program may have installed
    // a newer one since this copy started); none when it cannot be read.
    std::function<std::optional<int64_t>()> installedBuild;
    // Runs `changed` on the main loop whenever the folder that holds the bundle changes (an
    // install swaps the bundle there), for the life of the process.
    std::function<void(std::function<void()> changed)> watchInstalled;
    // Seconds from the start to the first check.
    double firstCheckAfter = 60;
    // The names of the members a running scheduler needs that are still empty.
    std::vector<std::string> unconnected() const;
  };

  static constexpr double firstCheck = 60;
  static constexpr double period = 3600;
  static constexpr double tolerance = 600;
  static constexpr double gateInterval = 1;
  static constexpr double quitInterval = 0.25;

  explicit AppUpdateScheduler(Env env);

  // Makes updates available when the copy runs from the user's Input Methods folder with a
  // build number, announces a just-installed or restored build, and arms the checks.
  void start();
  // Asks the install service for a check; `tell` (a user's check) receives one text to show
  // and makes the check forced.
  void check(std::function<void(const std::string&)> tell = nullptr);
  // The install alert for the ready release.
  void ask();
  // The automatic-install setting changed.
  void installsChanged();
  // A key-down reached an input controller with this composer (may be null).
  void keyDown(const Composer* composer);
  // An input controller's composer is going away.
  void composerGone(const Composer* composer);
  // The folder that holds the bundle changed: when it now holds a newer build than this copy's
  // (another copy of the program had it installed), this copy quits as after its own install.
  void installedChanged();
  // The pending notice, taken (shown once).
  std::optional<std::string> takeNotice();

  const Env& env() const { return env_; }
  bool isAvailable() const { return s_->isAvailable; }
  bool checking() const { return s_->checking; }
  bool armed() const { return s_->armed; }
  bool installing() const { return s_->installing; }
  bool quitting() const { return s_->quitting; }
  const std::optional<AppRelease>& ready() const { return s_->ready; }
  bool critical() const { return s_->critical; }
  const std::optional<std::string>& notice() const { return s_->notice; }

 private:
  struct State {
    bool isAvailable = false;
    bool checking = false;
    std::optional<AppRelease> ready;
    bool critical = false;
    bool armed = false;
    std::optional<double> armedAt;
    bool asked = false;
    bool installing = false;
    bool quitting = false;
    std::function<void()> gate;   // stops the 1 s gate timer
    std::function<void()> timer;  // stops the hourly timer
    std::optional<std::string> notice;
    const Composer* composer = nullptr;
    double lastKey = 0;
    bool keyed = false;
  };

  void take(const CheckReply& reply, const std::function<void(const std::string&)>& tell);
  void deliver(const CheckReply& reply, std::function<void(const std::string&)> tell);
  void arm();
  void disarm();
  void tryToInstall();
  void finished(bool success);
  void quitForTheNewCopy();
  void announceIfJustUpdated();
  void announceIfRestored();
  std::optional<int64_t> integer(const std::string& key);

  Env env_;
  // Shared with replies that come back later.
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace kavor
