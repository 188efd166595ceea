#include "app/data_update_scheduler.h"

#include <glib.h>

#include <optional>
#include <thread>

#include "update/update_settings.h"

namespace kavor {

DataUpdateScheduler::DataUpdateScheduler(std::shared_ptr<Loop> loop, std::function<DataUpdater::Outcome()> check,
                                         std::function<KavorDataSetRef()> reload,
                                         std::function<KavorDataSetRef()> current)
    : loop_(std::move(loop)), check_(std::move(check)), reload_(std::move(reload)), current_(std::move(current)) {}

void DataUpdateScheduler::start() {
  loop_->after(firstCheck, [this] { runCheck(); });
  loop_->every(period, tolerance, [this] { runCheck(); });
}

void DataUpdateScheduler::runCheck() {
  // A firing while a check runs is dropped, not queued.
  if (state_->checking) return;
  state_->checking = true;
  std::shared_ptr<State> state = state_;
  // The loop outlives its work in the application; a weak hold keeps the two from owning
  // each other.
  std::weak_ptr<Loop> weakLoop = loop_;
  auto check = check_;
  loop_->background([state, weakLoop, check] {
    DataUpdater::Outcome outcome = DataUpdater::Outcome::failed(DataUpdater::Failure::network());
    try {
      outcome = check();
    } catch (...) {
      // A check answers an outcome; anything else counts as a failed one.
    }
    const std::shared_ptr<Loop> loop = weakLoop.lock();
    if (!loop) return;
    loop->onMain([state, outcome] {
      state->checking = false;
      if (outcome.kind == DataUpdater::Outcome::Kind::updated) state->waiting = true;
    });
  });
}

void DataUpdateScheduler::refresh(Composer& composer, const Composer* pad) {
  if (state_->waiting && !composer.isComposing() && !(pad && pad->isComposing())) {
    state_->waiting = false;
    reload_();
  }
  if (const KavorDataSetRef set = current_()) composer.use(*set);
}

// ---- The application's scheduler on the GLib main loop ----

namespace {

class GLibLoop : public DataUpdateScheduler::Loop {
 public:
  void after(std::chrono::seconds delay, std::function<void()> work) override {
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &once,
                               new std::function<void()>(std::move(work)), &destroy);
  }
  // GLib's second timers are grouped with others near the same second, the nearest it has
  // to a tolerance.
  void every(std::chrono::seconds interval, std::chrono::seconds, std::function<void()> work) override {
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), &repeat,
                               new std::function<void()>(std::move(work)), &destroy);
  }
  void background(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
  void onMain(std::function<void()> work) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, &once, new std::function<void()>(std::move(work)), &destroy);
  }

 private:
  static gboolean once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }
  static gboolean repeat(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_CONTINUE;
  }
  static void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }
};

// Main thread only.
DataUpdateScheduler* gScheduler = nullptr;
std::function<const Composer*()> gPadComposer;

}  // namespace

void DataUpdates::start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport) {
  if (gScheduler) return;
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  auto updater = std::make_shared<DataUpdater>(directory, UpdateSettings::api(), std::move(transport),
                                               KavorData::bundledRelease());
  // Lives until the process ends, like its timers.
  gScheduler = new DataUpdateScheduler(std::make_shared<GLibLoop>(), [updater] { return updater->check(false); });
  gScheduler->start();
}

void DataUpdates::refresh(Composer& composer) {
  const Composer* pad = gPadComposer ? gPadComposer() : nullptr;
  if (gScheduler) {
    gScheduler->refresh(composer, pad);
  } else {
    composer.use(*KavorData::current());
  }
}

void DataUpdates::setPadComposer(std::function<const Composer*()> padComposer) { gPadComposer = std::move(padComposer); }

}  // namespace kavor
