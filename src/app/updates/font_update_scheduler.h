#pragma once
// Runs the font updater inside the application: a check one minute after the start and
// then every hour (the updater's own update times decide whether the server is asked),
// never two at once, each off the main thread. New fonts take effect as soon as they are
// installed, since no composer depends on them: on `updated` the scheduler hands the
// folder's active fonts to the application, which takes them up (registers them for this
// process and makes the picture faces of them) and refreshes the settings model. Every other
// outcome is dropped; nothing is shown or logged.
//
// `FontUpdateScheduler` holds the logic over an injected main loop (the timing it shares
// with the data update scheduler, `ScheduledChecks`), so tests drive it with a loop of their
// own; `FontUpdates` is the application's one scheduler on the GLib main loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/updates/scheduled_checks.h"
#include "update/transport/data_transport.h"
#include "update/updaters/font_updater.h"

namespace kavor {

class FontUpdateScheduler {
 public:
  using Loop = ScheduledChecks::Loop;
  using Updated = std::function<void(const std::vector<DownloadedFont>&)>;

  static constexpr std::chrono::seconds firstCheck = ScheduledChecks::firstCheck;
  static constexpr std::chrono::seconds period = ScheduledChecks::period;
  static constexpr std::chrono::seconds tolerance = ScheduledChecks::tolerance;

  // `check` runs one unforced check; `updated` is called on the main thread with the
  // active fonts of `directory` after a check that ended `updated`.
  FontUpdateScheduler(std::shared_ptr<Loop> loop, std::filesystem::path directory,
                      std::function<FontUpdater::Outcome()> check, Updated updated);

  // Arms the first check and the hourly timer.
  void start() { checks_.start(); }
  bool checking() const { return checks_.checking(); }

 private:
  ScheduledChecks checks_;
};

// The application's font update scheduler on the GLib main loop.
class FontUpdates {
 public:
  FontUpdates() = delete;

  // Once, at start-up, on the main thread, when the application has a font folder: creates
  // it, builds the updater over `transport` (the helper link's trusted transport) with the
  // build's update server, and arms the checks. `updated` takes the given fonts up.
  static void start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                    FontUpdateScheduler::Updated updated);
  // For a test that started the scheduler over a folder of its own: the checks still due do
  // nothing (they would make that folder again once the test has removed it).
  static void stopForTesting();

  // Installs the start of the font updates in `AppServices::shared()`: the picture faces are
  // made of the folder's active fonts at once, then the scheduler starts over the helper link's
  // trusted transport and takes every new release up with `takeUp`. Once, at start-up.
  static void install();
  // Takes fonts up on the main thread: the store's picture faces are made of them (their
  // files registered for this process), the settings model counts a change of the fonts
  // and refreshes, so an open settings window shows the new fonts and licences.
  static void takeUp(const std::vector<DownloadedFont>& fonts);
};

}  // namespace kavor
