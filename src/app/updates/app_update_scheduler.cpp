/*
 * Runs an update from the check to the exit of this copy. `start()` sets up the checks; a reply
 * passes through `deliver()` to `take()`, which tells the user, asks, or arms the gate. The gate
 * calls `tryToInstall()` every second until `RestartGate` agrees, and `finished()` then either
 * quits for the new copy or leaves a failure notice. The "updatedTo" key carries the attempted
 * build over to the next process, which announces it. Callbacks hold the state weakly and do their
 * work on the main loop only while it still exists.
 */
#include "app/updates/app_update_scheduler.h"

#include "update/updaters/restart_gate.h"

namespace kavor {

using Interface::Text;

// The macro passes each member together with its own name as text, so the list shows the names as
// they stand in `Env`. A new function member is reported only once it has a line here.
std::vector<std::string> AppUpdateScheduler::Env::unconnected() const {
  std::vector<std::string> names;
  auto check = [&](const auto& seam, const char* name) {
    if (!seam) names.emplace_back(name);
  };
  if (defaults == nullptr) names.emplace_back("defaults");
#define KAVOR_SEAM(name) check(name, #name)
  KAVOR_SEAM(uptime);
  KAVOR_SEAM(after);
  KAVOR_SEAM(every);
  KAVOR_SEAM(onMain);
  KAVOR_SEAM(installer);
  KAVOR_SEAM(installsUpdates);
  KAVOR_SEAM(text);
  KAVOR_SEAM(composing);
  KAVOR_SEAM(padComposing);
  KAVOR_SEAM(padShown);
  KAVOR_SEAM(settingsShown);
  KAVOR_SEAM(confirm);
  KAVOR_SEAM(saveState);
  KAVOR_SEAM(markStable);
  KAVOR_SEAM(exit);
  KAVOR_SEAM(installedBuild);
  KAVOR_SEAM(watchInstalled);
#undef KAVOR_SEAM
  return names;
}

AppUpdateScheduler::AppUpdateScheduler(Env env) : env_(std::move(env)) {}

// Only whole numbers that fit a signed 64-bit value count; text, a fraction or 2^63 reads as none,
// the same as a missing key.
std::optional<int64_t> AppUpdateScheduler::integer(const std::string& key) {
  auto value = env_.defaults->object(key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return value->get<int64_t>();
}

void AppUpdateScheduler::start() {
  // Without a build number there is nothing to compare releases with. A second call also stops
  // here, so the timers and the folder watch are set up once.
  if (s_->isAvailable || !env_.running.build || !env_.running.isInUserInputMethods) return;
  s_->isAvailable = true;
  // The order matters when both have something to say: there is one notice, and the restored text
  // replaces the installed one.
  announceIfJustUpdated();
  announceIfRestored();
  std::weak_ptr<State> alive = s_;
  env_.after(env_.firstCheckAfter, [this, alive] {
    if (alive.lock()) check();
  });
  s_->timer = env_.every(period, tolerance, [this, alive] {
    if (alive.lock()) check();
  });
  env_.watchInstalled([this, alive] {
    if (alive.lock()) installedChanged();
  });
}

void AppUpdateScheduler::installedChanged() {
  // More than one copy may run (the input-method daemon starts one of its own when asked for
  // the engine while the copy the install service started is still starting); only the copy
  // that asked for the install hears its answer, and any other would keep running the
  // replaced build.
  const std::optional<int64_t> installed = env_.installedBuild();
  // Only a strictly newer build makes this copy quit. Running 41 with 41 on disk stays, as does an
  // unreadable bundle; 42 on disk quits.
  if (!installed || !env_.running.build || *installed <= *env_.running.build) return;
  quitForTheNewCopy();
}

void AppUpdateScheduler::check(std::function<void(const std::string&)> tell) {
  if (!s_->isAvailable || s_->checking) return;
  s_->checking = true;
  std::weak_ptr<State> alive = s_;
  // Replies and connection failures both take this way, so `deliver` runs on the main loop
  // whichever thread they come from.
  auto deliverOnMain = [this, alive, tell](CheckReply reply) {
    env_.onMain([this, alive, tell, reply] {
      if (alive.lock()) deliver(reply, tell);
    });
  };
  auto installer = env_.installer([deliverOnMain] { deliverOnMain(CheckReply{}); });
  if (!installer) {
    deliverOnMain(CheckReply{});
    return;
  }
  installer->checkWithForce(static_cast<bool>(tell),
                            [deliverOnMain](std::string data) { deliverOnMain(CheckReply::decode(data)); });
}

void AppUpdateScheduler::deliver(const CheckReply& reply, std::function<void(const std::string&)> tell) {
  // The first of a reply and a connection failure counts.
  if (!s_->checking) return;
  s_->checking = false;
  take(reply, tell);
}

void AppUpdateScheduler::take(const CheckReply& reply, const std::function<void(const std::string&)>& tell) {
  auto say = [&](Text text, std::optional<std::string> argument = std::nullopt) {
    if (tell) tell(env_.text(text, std::move(argument)));
  };
  switch (reply.kind) {
    // Nothing was learned, so a release found earlier and an armed gate stay as they are. A failed
    // check leaves them alone too.
    case CheckReply::Kind::notDue:
      return;
    case CheckReply::Kind::upToDate:
      // A release offered earlier no longer stands, so the gate must not go on to install it.
      s_->ready.reset();
      s_->critical = false;
      disarm();
      say(Text::updateNone);
      return;
    case CheckReply::Kind::failed:
      say(Text::updateCheckFailed);
      return;
    case CheckReply::Kind::ready:
      break;
  }
  const AppRelease release = *reply.release;
  s_->ready = release;
  s_->critical = reply.critical.value_or(false);
  const std::string name = release.name();
  // A critical release arms the gate whatever the automatic-install setting says. Otherwise the
  // setting arms it, a user's check opens the alert, and a scheduled check only leaves a notice.
  if (s_->critical) {
    if (tell) {
      say(Text::updateRequired, name);
    } else if (integer("toldRequired") != release.build) {
      env_.defaults->set("toldRequired", release.build);
      s_->notice = env_.text(Text::updateRequired, name);
    }
    arm();
  } else if (env_.installsUpdates()) {
    say(Text::updateFound, name);
    arm();
  } else if (tell) {
    ask();
  } else if (integer("toldReady") != release.build) {
    env_.defaults->set("toldReady", release.build);
    s_->notice = env_.text(Text::updateReady, name);
  }
}

// May be called again while armed, as each hourly check does. The first `armedAt` is kept, so the
// time waited goes on growing, and a second gate timer is not started.
void AppUpdateScheduler::arm() {
  s_->armed = true;
  if (!s_->armedAt) s_->armedAt = env_.uptime();
  if (!s_->gate) {
    std::weak_ptr<State> alive = s_;
    s_->gate = env_.every(gateInterval, 0, [this, alive] {
      if (alive.lock()) tryToInstall();
    });
  }
}

void AppUpdateScheduler::disarm() {
  s_->armed = false;
  s_->armedAt.reset();
  s_->asked = false;
  // The stopper is cleared before it is called, and explicitly, because a moved-from function need
  // not be empty; `arm()` starts a new timer only when `gate` is empty.
  if (auto stop = std::move(s_->gate)) {
    s_->gate = nullptr;
    stop();
  }
}

void AppUpdateScheduler::ask() {
  if (!s_->ready) return;
  const std::string name = s_->ready->name();
  if (env_.confirm(env_.text(Text::updateInstallTitle, name), env_.text(Text::updateInstallMessage, std::nullopt),
                   env_.text(Text::updateInstallButton, std::nullopt))) {
    s_->asked = true;
    arm();
  }
}

// Turning the setting off does not cancel an install the user agreed to in the alert, nor a
// critical one. The release stays in `ready`, so turning the setting on again arms at once.
void AppUpdateScheduler::installsChanged() {
  if (env_.installsUpdates() && s_->ready) {
    arm();
  } else if (!env_.installsUpdates() && !s_->asked && !s_->critical) {
    disarm();
  }
}

void AppUpdateScheduler::keyDown(const Composer* composer) {
  s_->lastKey = env_.uptime();
  s_->keyed = true;
  // A key without a composer still counts as typing but leaves the last known composer in place.
  if (composer != nullptr) s_->composer = composer;
}

// The pointer is not owned, so it must be dropped before its composer is destroyed. Another
// composer's end leaves it alone.
void AppUpdateScheduler::composerGone(const Composer* composer) {
  if (composer != nullptr && s_->composer == composer) s_->composer = nullptr;
}

std::optional<std::string> AppUpdateScheduler::takeNotice() {
  std::optional<std::string> notice = std::move(s_->notice);
  // Moving out of an optional leaves it holding an emptied value, so without the reset the next
  // call would return a blank notice.
  s_->notice.reset();
  return notice;
}

void AppUpdateScheduler::tryToInstall() {
  if (!s_->armed || !s_->ready || s_->installing) {
    disarm();
    return;
  }
  const double now = env_.uptime();
  // `lastKey` starts at 0; at an uptime of 5000 seconds that would look like 5000 seconds without
  // a key.
  if (!s_->keyed) {
    // No key since launch: the quiet time counts from the gate's first firing.
    s_->lastKey = now;
    s_->keyed = true;
  }
  const bool composing = s_->composer != nullptr && env_.composing(s_->composer);
  const double waited = s_->armedAt ? now - *s_->armedAt : 0;
  if (!RestartGate::mayRestart(composing, env_.padComposing(), env_.padShown(), env_.settingsShown(),
                               now - s_->lastKey, s_->critical, waited)) {
    return;
  }
  // Stops the gate before the request goes out. It also clears `armedAt`, so the waiting time has
  // to be computed above.
  disarm();
  s_->installing = true;
  env_.saveState();
  const int64_t build = s_->ready->build;
  // Stored before the request, since this process may be gone before it could record success.
  // `finished()` removes it when the install failed.
  env_.defaults->set("updatedTo", build);  // written to disk at once
  std::weak_ptr<State> alive = s_;
  auto finishOnMain = [this, alive](bool success) {
    env_.onMain([this, alive, success] {
      if (alive.lock()) finished(success);
    });
  };
  auto installer = env_.installer([finishOnMain] { finishOnMain(false); });
  if (!installer) {
    finishOnMain(false);
    return;
  }
  installer->installWithBuild(build, true, finishOnMain);
}

void AppUpdateScheduler::finished(bool success) {
  // The connection failure and the answer can both arrive; the first one clears `installing` and
  // the other ends here.
  if (!s_->installing) return;
  s_->installing = false;
  // A refusal may only mean that another copy of the program (one the input-method daemon
  // started beside the one the install service started, say) installed the release first: the
  // service then finds nothing staged. The bundle under this copy was replaced all the same,
  // so it quits as well and leaves the serving to the new copy.
  const std::optional<int64_t> installed = success ? std::nullopt : env_.installedBuild();
  // With release 42 ready, a refusal while the disk holds 42 or newer counts as installed; 41 or
  // an unreadable bundle is a real failure.
  if (success || (installed && s_->ready && *installed >= s_->ready->build)) {
    quitForTheNewCopy();
    return;
  }
  env_.defaults->remove("updatedTo");
  // Forgotten so that the gate cannot retry by itself; a later check can bring the release back.
  s_->ready.reset();
  s_->notice = env_.text(Text::updateInstallFailed, std::nullopt);
}

void AppUpdateScheduler::quitForTheNewCopy() {
  // One install can lead here twice, through its answer and through the folder watch; only the
  // first starts the quit timer.
  if (s_->quitting) return;
  s_->quitting = true;
  const double start = env_.uptime();
  std::weak_ptr<State> alive = s_;
  // The timer's work needs its own stopper, which exists only once `every` has returned, so both
  // share this holder.
  auto stop = std::make_shared<std::function<void()>>();
  *stop = env_.every(quitInterval, 0, [this, alive, start, stop] {
    if (!alive.lock()) return;
    const double elapsed = env_.uptime() - start;
    const bool composing = (s_->composer != nullptr && env_.composing(s_->composer)) || env_.padComposing();
    // At least 1 second passes, then the quit waits for composing to end, but 10 seconds at most:
    // text finished at 4.1 seconds lets it quit on the next quarter-second tick.
    if (elapsed >= 10 || (elapsed >= 1 && !composing)) {
      // Stopped first, so the steps below run once even where `exit` returns, and the state is
      // saved before the process ends.
      if (*stop) (*stop)();
      env_.markStable();
      env_.saveState();
      env_.exit(0);
    }
  });
}

void AppUpdateScheduler::announceIfJustUpdated() {
  const int64_t updatedTo = integer("updatedTo").value_or(0);
  if (updatedTo == 0) return;
  // Removed before the comparison, so the news is told once and a key left by an install that did
  // not lead to this build is dropped silently. `start()` has already made sure that a running
  // build is known.
  env_.defaults->remove("updatedTo");
  if (updatedTo == *env_.running.build) {
    s_->notice = env_.text(Text::updateInstalled, env_.running.version);
  }
}

void AppUpdateScheduler::announceIfRestored() {
  auto from = env_.defaults->string("restoredFrom");
  if (!from) return;
  const int64_t fromBuild = integer("restoredFromBuild").value_or(0);
  env_.defaults->remove("restoredFrom");
  env_.defaults->remove("restoredFromBuild");
  // Running 41 after a restore from 42 gives the notice. If 42 or newer runs by now, or the build
  // number was not stored and reads as 0, the keys are just cleared.
  if (env_.running.build && *env_.running.build < fromBuild) {
    s_->notice = env_.text(Text::updateRestored, *from);
  }
}

}  // namespace kavor
