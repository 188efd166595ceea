#include "app/updates/scheduled_checks.h"

#include <glib.h>

#include <cstdlib>
#include <thread>

#include "update/transport/update_settings.h"

namespace kavor {

ScheduledChecks::ScheduledChecks(std::shared_ptr<Loop> loop, Check check)
    : loop_(std::move(loop)), check_(std::move(check)) {}

void ScheduledChecks::start() {
  std::chrono::seconds first = firstCheck;
  // A test build may check sooner after its start (whole seconds, at most the usual minute).
  if (auto seconds = UpdateSettings::replaced("firstCheck")) {
    const long asked = std::strtol(seconds->c_str(), nullptr, 10);
    if (asked >= 0 && asked < firstCheck.count()) first = std::chrono::seconds(asked);
  }
  loop_->after(first, [this] { run(); });
  loop_->every(period, tolerance, [this] { run(); });
}

void ScheduledChecks::run() {
  if (*checking_) return;
  *checking_ = true;
  std::shared_ptr<bool> checking = checking_;
  // The loop outlives its work in the application; a weak hold keeps the two from owning
  // each other.
  std::weak_ptr<Loop> weakLoop = loop_;
  Check check = check_;
  loop_->background([checking, weakLoop, check] {
    std::function<void()> then;
    try {
      then = check();
    } catch (...) {
      // A check answers an outcome; anything else counts as a failed one.
    }
    const std::shared_ptr<Loop> loop = weakLoop.lock();
    if (!loop) return;
    loop->onMain([checking, then = std::move(then)] {
      *checking = false;
      if (then) then();
    });
  });
}

namespace {

class GLibLoop : public ScheduledChecks::Loop {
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

}  // namespace

std::shared_ptr<ScheduledChecks::Loop> ScheduledChecks::glibLoop() { return std::make_shared<GLibLoop>(); }

}  // namespace kavor
