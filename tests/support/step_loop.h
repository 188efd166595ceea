#pragma once
// A main loop for the update schedulers' tests: timers fire when the test says so, background
// work runs at once, and the main-thread work it queued runs after each firing.
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "app/updates/scheduled_checks.h"

namespace kavor::testing {

class StepLoop : public ScheduledChecks::Loop {
 public:
  void after(std::chrono::seconds, std::function<void()> work) override { timers.push_back(std::move(work)); }
  void every(std::chrono::seconds, std::chrono::seconds, std::function<void()> work) override {
    timers.push_back(std::move(work));
  }
  void background(std::function<void()> work) override { work(); }
  void onMain(std::function<void()> work) override { main.push_back(std::move(work)); }
  // Fires the timer made `timer`-th, then the main-thread work it queued.
  void fire(size_t timer) {
    timers.at(timer)();
    while (!main.empty()) {
      auto work = std::move(main.front());
      main.pop_front();
      work();
    }
  }
  std::vector<std::function<void()>> timers;
  std::deque<std::function<void()>> main;
};

}  // namespace kavor::testing
