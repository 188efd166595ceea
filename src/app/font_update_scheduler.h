#pragma once
// Runs the font updater inside the application: a check one minute after the start and
// then every hour (the updater's own update times decide whether the server is asked),
// never two at once, each off the main thread. New fonts take effect as soon as they are
// installed, since no composer depends on them: on `updated` the scheduler hands the
// folder's active fonts to the application, which registers them for the picture faces and
// refreshes an open settings window. Every other outcome is dropped; nothing is shown or
// logged.
//
// `FontUpdateScheduler` holds the logic over an injected main loop (the data update
// scheduler's), so tests drive it with a loop of their own; `FontUpdates` is the
// application's one scheduler on the GLib main loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/data_update_scheduler.h"
#include "update/data_transport.h"
#include "update/font_updater.h"

namespace kavor {

class FontUpdateScheduler {
 public:
  using Loop = DataUpdateScheduler::Loop;
  using Updated = std::function<void(const std::vector<DownloadedFont>&)>;

  static constexpr std::chrono::seconds firstCheck{60};
  static constexpr std::chrono::seconds period{3600};
  static constexpr std::chrono::seconds tolerance{600};

  // `check` runs one unforced check; `updated` is called on the main thread with the
  // active fonts of `directory` after a check that ended `updated`.
  FontUpdateScheduler(std::shared_ptr<Loop> loop, std::filesystem::path directory,
                      std::function<FontUpdater::Outcome()> check, Updated updated);

  // Arms the first check and the hourly timer.
  void start();
  bool checking() const { return state_->checking; }

 private:
  struct State {
    bool checking = false;
  };
  void runCheck();

  std::shared_ptr<Loop> loop_;
  std::filesystem::path directory_;
  std::function<FontUpdater::Outcome()> check_;
  Updated updated_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The application's font update scheduler on the GLib main loop.
class FontUpdates {
 public:
  FontUpdates() = delete;

  // Once, at start-up, on the main thread, when the application has a font folder: creates
  // it, builds the updater over `transport` (the helper link's trusted transport) with the
  // build's update server, and arms the checks. `updated` reloads the picture faces from
  // the given fonts and refreshes the settings model.
  static void start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                    FontUpdateScheduler::Updated updated);
};

}  // namespace kavor
