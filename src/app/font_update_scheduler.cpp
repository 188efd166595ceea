#include "app/font_update_scheduler.h"

#include <glib.h>

#include <thread>

#include "update/update_settings.h"

namespace kavor {

FontUpdateScheduler::FontUpdateScheduler(std::shared_ptr<Loop> loop, std::filesystem::path directory,
                                         std::function<FontUpdater::Outcome()> check, Updated updated)
    : loop_(std::move(loop)), directory_(std::move(directory)), check_(std::move(check)), updated_(std::move(updated)) {}

void FontUpdateScheduler::start() {
  loop_->after(firstCheck, [this] { runCheck(); });
  loop_->every(period, tolerance, [this] { runCheck(); });
}

void FontUpdateScheduler::runCheck() {
  // A firing while a check runs is dropped, not queued.
  if (state_->checking) return;
  state_->checking = true;
  std::shared_ptr<State> state = state_;
  std::weak_ptr<Loop> weakLoop = loop_;
  auto check = check_;
  auto updated = updated_;
  const std::filesystem::path directory = directory_;
  loop_->background([state, weakLoop, check, updated, directory] {
    FontUpdater::Outcome outcome = FontUpdater::Outcome::failed(DataUpdater::Failure::network());
    try {
      outcome = check();
    } catch (...) {
      // A check answers an outcome; anything else counts as a failed one.
    }
    // The listing only reads the folder; it is made here so the main thread does not wait.
    std::vector<DownloadedFont> fonts;
    if (outcome.kind == FontUpdater::Outcome::Kind::updated) fonts = FontUpdater::active(directory);
    const std::shared_ptr<Loop> loop = weakLoop.lock();
    if (!loop) return;
    loop->onMain([state, outcome, fonts = std::move(fonts), updated] {
      state->checking = false;
      if (outcome.kind == FontUpdater::Outcome::Kind::updated && updated) updated(fonts);
    });
  });
}

// ---- The application's scheduler on the GLib main loop ----

namespace {

class GLibLoop : public FontUpdateScheduler::Loop {
 public:
  void after(std::chrono::seconds delay, std::function<void()> work) override {
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &once,
                               new std::function<void()>(std::move(work)), &destroy);
  }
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
FontUpdateScheduler* gFontScheduler = nullptr;

}  // namespace

void FontUpdates::start(const std::filesystem::path& directory, std::shared_ptr<DataTransport> transport,
                        FontUpdateScheduler::Updated updated) {
  if (gFontScheduler) return;
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  auto updater = std::make_shared<FontUpdater>(directory, UpdateSettings::api(), std::move(transport));
  // Lives until the process ends, like its timers.
  gFontScheduler = new FontUpdateScheduler(std::make_shared<GLibLoop>(), directory,
                                           [updater] { return updater->check(false); }, std::move(updated));
  gFontScheduler->start();
}

}  // namespace kavor
