#pragma once
// The timing the language-data and font update schedulers share: a check one minute after
// the start and then every hour (within a tolerance of ten minutes), never two at once. A
// firing while a check runs is dropped, not queued. Each check runs off the main thread; what
// it hands back runs on the main thread once `checking` is clear again.
//
// The main loop is injected, so tests drive the timers and both threads themselves; the
// application uses `glibLoop()`.
#include <chrono>
#include <functional>
#include <memory>

namespace kavor {

class ScheduledChecks {
 public:
  // What the schedulers need of the main loop.
  class Loop {
   public:
    virtual ~Loop() = default;
    // Runs `work` once on the main thread after `delay`.
    virtual void after(std::chrono::seconds delay, std::function<void()> work) = 0;
    // Runs `work` on the main thread every `interval` (first one interval from now), within
    // `tolerance`.
    virtual void every(std::chrono::seconds interval, std::chrono::seconds tolerance, std::function<void()> work) = 0;
    // Runs `work` off the main thread.
    virtual void background(std::function<void()> work) = 0;
    // Runs `work` on the main thread (from any thread).
    virtual void onMain(std::function<void()> work) = 0;
  };

  static constexpr std::chrono::seconds firstCheck{60};
  static constexpr std::chrono::seconds period{3600};
  static constexpr std::chrono::seconds tolerance{600};

  // One check, run off the main thread; it answers what to do on the main thread with its
  // outcome (nothing for an outcome that is dropped). A check that throws counts as a
  // failed one: nothing is done.
  using Check = std::function<std::function<void()>()>;

  ScheduledChecks(std::shared_ptr<Loop> loop, Check check);

  // Arms the first check (a test build's "firstCheck" setting may bring it forward) and the
  // hourly timer. The timers call back into this object, which
  // must live as long as they do (the application's lives until the process ends).
  void start();
  // Whether a check is under way (main thread).
  bool checking() const { return *checking_; }

  // The application's main loop: GLib's default main context for the timers and the main
  // thread's work, a thread of its own for each check.
  static std::shared_ptr<Loop> glibLoop();

 private:
  void run();

  std::shared_ptr<Loop> loop_;
  Check check_;
  // Shared with the answer that comes back from the background.
  std::shared_ptr<bool> checking_ = std::make_shared<bool>(false);
};

}  // namespace kavor
