#include "app/updates/font_update_scheduler.h"

#include <atomic>
#include <stdexcept>

#include "platform/system/log.h"
#include "update/transport/update_settings.h"

namespace kavor {

FontUpdateScheduler::FontUpdateScheduler(std::shared_ptr<Loop> loop, std::filesystem::path directory,
                                         std::function<FontUpdater::Outcome()> check, Updated updated)
    : checks_(std::move(loop), [directory = std::move(directory), check = std::move(check),
                                updated = std::move(updated)]() -> std::function<void()> {
        if (check().kind != FontUpdater::Outcome::Kind::updated || !updated) return {};
        // The listing only reads the folder; it is made here so the main thread does not wait.
        return [updated, fonts = FontUpdater::active(directory)] { updated(fonts); };
      }) {}

// ---- The application's scheduler on the GLib main loop ----

namespace {

// Main thread only.
FontUpdateScheduler* gFontScheduler = nullptr;
// Set by a test that is done with the scheduler: its timers stay armed, and do nothing.
std::atomic<bool> gStopped{false};

}  // namespace

void FontUpdates::start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                        FontUpdateScheduler::Updated updated) {
  if (gFontScheduler) return;
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::shared_ptr<FontUpdater> updater;
  try {
    updater = std::make_shared<FontUpdater>(directory, UpdateSettings::api(), std::move(transport));
  } catch (const std::invalid_argument& error) {
    // An update server that is no origin: the fonts in place stay, none are fetched.
    logLine(std::string("font updates not started: ") + error.what());
    return;
  }
  // Lives until the process ends, like its timers.
  gFontScheduler = new FontUpdateScheduler(ScheduledChecks::glibLoop(), directory,
                                           [updater] {
                                             return gStopped ? FontUpdater::Outcome::notDue() : updater->check(false);
                                           },
                                           std::move(updated));
  gFontScheduler->start();
}

void FontUpdates::stopForTesting() { gStopped = true; }

}  // namespace kavor
