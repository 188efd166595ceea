/*
 * Carries a newly installed language-data set from a background check to the composers. A check
 * that ended `updated` hands back a small function that sets the shared `waiting` flag on the main
 * thread, and a later `refresh` clears the flag and reloads when no word is under way.
 * `DataUpdates` keeps the single scheduler and the pad lookup in globals, and still gives
 * composers the current set when no scheduler was started.
 */
#include "app/updates/data_update_scheduler.h"

#include <optional>
#include <stdexcept>

#include "platform/system/log.h"
#include "update/transport/update_settings.h"

namespace kavor {

// `state_` is declared before `checks_`, so it already exists when the check copies it; keep that
// order. The copy keeps the flag alive for a late outcome.
DataUpdateScheduler::DataUpdateScheduler(std::shared_ptr<Loop> loop, std::function<DataUpdater::Outcome()> check,
                                         std::function<KavorDataSetRef()> reload,
                                         std::function<KavorDataSetRef()> current)
    : reload_(std::move(reload)),
      current_(std::move(current)),
      checks_(std::move(loop), [state = state_, check = std::move(check)]() -> std::function<void()> {
        // An empty function means there is nothing to do on the main thread, so the flag keeps its
        // value.
        if (check().kind != DataUpdater::Outcome::Kind::updated) return {};
        return [state] { state->waiting = true; };
      }) {}

void DataUpdateScheduler::start() { checks_.start(); }

void DataUpdateScheduler::refresh(Composer& composer, const Composer* pad) {
  // With a set waiting and the pad in mid-word, a key in another composer leaves the flag set, and
  // the next key tries again.
  if (state_->waiting && !composer.isComposing() && !(pad && pad->isComposing())) {
    state_->waiting = false;
    reload_();
  }
  // Runs even when nothing was reloaded, so a composer that was idle during the switch catches up
  // at its own next key.
  if (const KavorDataSetRef set = current_()) composer.use(*set);
}

// ---- The application's scheduler on the GLib main loop ----

namespace {

// Main thread only.
DataUpdateScheduler* gScheduler = nullptr;
std::function<const Composer*()> gPadComposer;

}  // namespace

void DataUpdates::start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                        std::shared_ptr<ScheduledChecks::Loop> loop) {
  // A second start changes nothing, so one set of timers runs.
  if (gScheduler) return;
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::shared_ptr<DataUpdater> updater;
  try {
    updater = std::make_shared<DataUpdater>(directory, UpdateSettings::api(), std::move(transport),
                                            KavorData::bundledRelease());
  } catch (const std::invalid_argument& error) {
    // An update server that is no origin: the set in use stays, none is fetched.
    logLine(std::string("language-data updates not started: ") + error.what());
    // `gScheduler` stays null, so `refresh` takes its branch without a scheduler.
    return;
  }
  // Lives until the process ends, like its timers.
  gScheduler = new DataUpdateScheduler(loop ? std::move(loop) : ScheduledChecks::glibLoop(),
                                       [updater] { return updater->check(false); });
  gScheduler->start();
}

bool DataUpdates::waiting() { return gScheduler && gScheduler->waiting(); }

void DataUpdates::stopForTesting() {
  delete gScheduler;
  // Cleared so that `start` can build a new scheduler and `waiting` answers false.
  gScheduler = nullptr;
}

void DataUpdates::refresh(Composer& composer) {
  // Calling an empty `std::function` throws, so an unset lookup counts as no pad.
  const Composer* pad = gPadComposer ? gPadComposer() : nullptr;
  if (gScheduler) {
    gScheduler->refresh(composer, pad);
  } else {
    composer.use(*KavorData::current());
  }
}

void DataUpdates::setPadComposer(std::function<const Composer*()> padComposer) { gPadComposer = std::move(padComposer); }

}  // namespace kavor
