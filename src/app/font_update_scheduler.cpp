#include "app/font_update_scheduler.h"

#include "update/update_settings.h"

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

}  // namespace

void FontUpdates::start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                        FontUpdateScheduler::Updated updated) {
  if (gFontScheduler) return;
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  auto updater = std::make_shared<FontUpdater>(directory, UpdateSettings::api(), std::move(transport));
  // Lives until the process ends, like its timers.
  gFontScheduler = new FontUpdateScheduler(ScheduledChecks::glibLoop(), directory,
                                           [updater] { return updater->check(false); }, std::move(updated));
  gFontScheduler->start();
}

}  // namespace kavor
