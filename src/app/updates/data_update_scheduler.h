#pragma once
// Runs the language-data updater inside the application: a check one minute after the
// start and then every hour (the updater's own update times decide whether the server is
// asked), never two at once, each off the main thread. A newly installed set waits until
// the first key press that finds no word being typed, in the receiving composer and in the
// pad's; every composer then takes the current set at its own next key. Nothing is shown
// or logged.
//
// `DataUpdateScheduler` holds the logic over an injected main loop (the timing it shares
// with the font update scheduler, `ScheduledChecks`), so tests drive it with a clock of
// their own; `DataUpdates` is the application's one scheduler on the GLib main loop.
// Everything but the check itself runs on the main thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/updates/scheduled_checks.h"
#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "update/transport/data_transport.h"
#include "update/updaters/data_updater.h"

namespace kavor {

class DataUpdateScheduler {
 public:
  using Loop = ScheduledChecks::Loop;

  static constexpr std::chrono::seconds firstCheck = ScheduledChecks::firstCheck;
  static constexpr std::chrono::seconds period = ScheduledChecks::period;
  static constexpr std::chrono::seconds tolerance = ScheduledChecks::tolerance;

  // `check` runs one unforced check of the updater; `reload` makes the active set current
  // and `current` answers the current set (the language core's, unless a test gives others).
  DataUpdateScheduler(std::shared_ptr<Loop> loop, std::function<DataUpdater::Outcome()> check,
                      std::function<KavorDataSetRef()> reload = &KavorData::reload,
                      std::function<KavorDataSetRef()> current = &KavorData::current);

  // Arms the first check and the hourly timer.
  void start();
  // Before every key press: switches a waiting set in when neither `composer` nor the pad's
  // composer (when the pad has one) is in the middle of a word, then hands `composer` the
  // current set.
  void refresh(Composer& composer, const Composer* pad);

  bool checking() const { return checks_.checking(); }
  bool waiting() const { return state_->waiting; }

 private:
  struct State {
    bool waiting = false;
  };

  std::function<KavorDataSetRef()> reload_;
  std::function<KavorDataSetRef()> current_;
  // Shared with the outcome that comes back from the background.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  ScheduledChecks checks_;
};

// The application's data update scheduler on the GLib main loop.
class DataUpdates {
 public:
  DataUpdates() = delete;

  // Once, at start-up, on the main thread: creates the data folder, builds the
  // updater over `transport` (the helper link's trusted transport, which checks the signed
  // manifest and relays every request to the fetch service) with the build's update server
  // and the built-in release, and arms the checks.
  // An update server that is no origin leaves the updates unstarted (the built-in or
  // downloaded set in use stays). Tests may give a loop of their own.
  static void start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                    std::shared_ptr<ScheduledChecks::Loop> loop = nullptr);
  // Before every key press, on the main thread, with the composer that will handle it.
  static void refresh(Composer& composer);
  // The writing pad's composer while the pad is loaded and has one; none by default.
  static void setPadComposer(std::function<const Composer*()> padComposer);

  // Installs the data updates in `AppServices::shared()`: start-up starts the scheduler over
  // the helper link's trusted transport, every key press hands its composer to `refresh`, and
  // the writing pad's composer (while the pad is loaded) holds a waiting set back while it
  // is in the middle of a word. Once, at start-up.
  static void install();
  // Whether a new set waits for a key without a word under way (main thread).
  static bool waiting();
  // Ends the scheduler a test started (its loop must run nothing more of it).
  static void stopForTesting();
};

}  // namespace kavor
