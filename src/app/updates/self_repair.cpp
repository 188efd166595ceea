/*
 * Counts a launch in a guard file and, when the guard calls the build failing, notes the repair in
 * the defaults, requests the previous build and waits a limited time for the answer. A positive
 * answer ends the process; otherwise the launch goes on and a delayed call confirms the build. All
 * of it works on one process-wide state, so configure has to come first: without a guard file
 * atLaunch does nothing.
 */
#include "app/updates/self_repair.h"

#include <memory>
#include <mutex>

#include "platform/system/log.h"
#include "update/link/helper_link.h"
#include "update/updaters/launch_guard.h"

namespace kavor {

namespace {

struct State {
  SelfRepair::Env env;
  bool isStable = false;  // main thread
  std::mutex countedLock;
  std::optional<int64_t> counted;
};

State& state() {
  static State* s = new State();
  return *s;
}

void recordRepair(const SelfRepair::Env& env, int64_t build) {
  if (env.defaults == nullptr) return;
  env.defaults->set("restoredFrom", env.running.version);
  env.defaults->set("restoredFromBuild", build);  // each set is written to disk at once
}

void restore(int64_t build) {
  State& s = state();
  const SelfRepair::Env env = s.env;
  // Written before the request, so that the restored copy finds the values even if it starts while
  // this process is still running.
  recordRepair(env, build);
  auto box = std::make_shared<TimedReply<int64_t>>();
  const bool asked = env.restorePrevious(
      [box, env, build](int64_t restored) {
        if (box->give(restored) || restored < 1) return;
        // The answer came after the launch stopped waiting: the previous build is back and
        // starting, so this copy still hands over.
        env.onMain([env, build] {
          // The launch that gave up waiting has removed both values, so they are written again
          // before the exit.
          recordRepair(env, build);
          env.saveState();
          env.exit(0);
        });
      },
      [box] { box->give(0); });
  if (asked) {
    // A reply of 0, which a failed connection also gives, and a wait without a result both fall
    // through to the cleanup below.
    if (auto restored = box->wait(env.restoreWait); restored && *restored >= 1) {
      env.exit(0);
      return;
    }
  }
  logLine("build " + std::to_string(build) + " kept failing, and no earlier copy could be put back");
  if (env.defaults != nullptr) {
    env.defaults->remove("restoredFrom");
    env.defaults->remove("restoredFromBuild");
  }
}

}  // namespace

void SelfRepair::configure(Env env) { state().env = std::move(env); }

const SelfRepair::Env& SelfRepair::env() { return state().env; }

std::vector<std::string> SelfRepair::Env::unconnected() const {
  std::vector<std::string> names;
  if (defaults == nullptr) names.emplace_back("defaults");
  if (!now) names.emplace_back("now");
  if (!after) names.emplace_back("after");
  if (!onMain) names.emplace_back("onMain");
  if (!restorePrevious) names.emplace_back("restorePrevious");
  if (!saveState) names.emplace_back("saveState");
  if (!markStable) names.emplace_back("markStable");
  if (!exit) names.emplace_back("exit");
  return names;
}

void SelfRepair::atLaunch() {
  State& s = state();
  const Env& env = s.env;
  if (!env.running.isInUserInputMethods || !env.running.build || !env.guardFile) return;
  const int64_t build = *env.running.build;
  const bool failing = LaunchGuard(*env.guardFile).starting(build, env.now());
  {
    // Pairs with the lock in counted(), which the termination signal's thread reaches through
    // markCountedStable.
    std::lock_guard guard(s.countedLock);
    s.counted = build;
  }
  if (failing) restore(build);
  // Also scheduled when no earlier build came back. The callback looks the environment up when it
  // fires, so a later configure takes effect.
  s.env.after(LaunchGuard::stableAfter, [] { state().env.markStable(); });
}

void SelfRepair::markStable() {
  State& s = state();
  if (s.isStable || !s.env.running.build) return;
  s.isStable = true;
  if (s.env.guardFile) LaunchGuard(*s.env.guardFile).stable(*s.env.running.build);
}

void SelfRepair::markCountedStable() {
  State& s = state();
  std::optional<int64_t> build = counted();
  if (build && s.env.guardFile) LaunchGuard(*s.env.guardFile).stable(*build);
}

std::optional<int64_t> SelfRepair::counted() {
  State& s = state();
  std::lock_guard guard(s.countedLock);
  return s.counted;
}

void SelfRepair::resetForTesting() {
  State& s = state();
  s.env = Env();
  s.isStable = false;
  std::lock_guard guard(s.countedLock);
  s.counted.reset();
}

}  // namespace kavor
