// The application update scheduler over a clock and main loop of the test's own and an
// install service that answers when the test says so.
#include "app/updates/app_update_scheduler.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_home.h"

namespace kavor {
namespace {

using Interface::Text;

// A main loop with a hand-moved clock: timers fire in time order as the clock passes them.
class FakeLoop {
 public:
  // Only advance moves this; env() hands it to the scheduler as the uptime, so no test waits in
  // real time.
  double now = 1000;  // uptime

  // An interval of 0 marks a timer that fires once; advance erases it when it comes due.
  void after(double delay, std::function<void()> work) { add(delay, 0, std::move(work)); }
  // The first firing comes one full interval from now. The returned function cancels by id, and
  // calling it again is harmless because erasing an absent id does nothing. It holds a pointer to
  // this loop, which must outlive it.
  std::function<void()> every(double interval, std::function<void()> work) {
    int id = add(interval, interval, std::move(work));
    return [this, id] { timers_.erase(id); };
  }
  void onMain(std::function<void()> work) { queue_.push_back(std::move(work)); }
  void drain() {
    // Each item leaves the queue before it runs, so work may queue more work without disturbing
    // the one in progress. The loop goes on until those additions have run too.
    while (!queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.erase(queue_.begin());
      work();
    }
  }
  // Moves the clock to `until`, firing every timer that comes due on the way.
  void advance(double seconds) {
    const double until = now + seconds;
    // Work queued before the call runs at the old time, so timers it adds count from there and can
    // still fire within this advance.
    drain();
    while (true) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Picks the earliest timer that is due. The strict comparison leaves a tie with the lower
        // id, so timers due at the same moment fire in the order they were added.
        if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == timers_.end()) break;
      // The clock stands at the timer's own due time while its work runs, so a 1 second timer
      // added by work at 1060 is due at 1061, not one second after the end of the advance.
      now = next->second.due;
      const int id = next->first;
      // A copy, because the entry is erased below for a single timer, and the work of a repeating
      // one may cancel itself while running.
      auto work = next->second.work;
      if (next->second.interval > 0) {
        // Rescheduled before the work runs, so a cancel from inside the work sticks. Adding to the
        // old due time keeps the rhythm exact: 4600, 8200 and so on for an hourly timer set at
        // 1000.
        next->second.due += next->second.interval;
      } else {
        timers_.erase(next);
      }
      work();
      // Main loop work queued by this timer runs before the next timer is chosen, so it sees this
      // timer's time and can add or cancel timers that matter to the choice.
      drain();
      (void)id;
    }
    now = until;
  }
  size_t timers() const { return timers_.size(); }

 private:
  struct Timer {
    double due;
    double interval;
    std::function<void()> work;
  };
  int add(double delay, double interval, std::function<void()> work) {
    // Ids start at 1 and are not reused, so an old cancel function can't remove a newer timer.
    timers_[++last_] = Timer{now + delay, interval, std::move(work)};
    return last_;
  }
  std::map<int, Timer> timers_;
  std::vector<std::function<void()>> queue_;
  int last_ = 0;
};

// The install service: keeps every request until the test answers it.
class FakeInstaller : public KavorInstalling {
 public:
  // Entry i here belongs to entry i of checkReplies, and installs pairs with installReplies in the
  // same way. Stored replies let a test answer late, or after a connection failure, or not at all.
  std::vector<bool> checks;  // force of each check
  std::vector<std::function<void(std::string)>> checkReplies;
  std::vector<int64_t> installs;
  std::vector<std::function<void(bool)>> installReplies;

  void checkWithForce(bool force, std::function<void(std::string)> reply) override {
    checks.push_back(force);
    checkReplies.push_back(std::move(reply));
  }
  void installWithBuild(int64_t build, bool relaunch, std::function<void(bool)> reply) override {
    // Every install the scheduler requests must ask for a relaunch; this checks it in all tests
    // that reach an install.
    EXPECT_TRUE(relaunch);
    installs.push_back(build);
    installReplies.push_back(std::move(reply));
  }
  void removeOldFont(std::function<void(bool)>) override {}
  void restorePrevious(std::function<void(int64_t)>) override {}
  void reconcileOldFolder(std::function<void(bool)>) override {}
  void keepPicture(std::string, const std::string&, std::function<void(std::optional<std::string>)>) override {}
  void revealPictures(const std::vector<std::string>&, std::function<void(bool)>) override {}
};

// With the default version, build 57 shows in the expected texts as "2.1 (57)".
AppRelease release(int64_t build, std::string version = "2.1") {
  AppRelease r;
  r.version = std::move(version);
  r.build = build;
  r.minimumSystemVersion = "5.10";
  r.size = 10;
  r.sha256 = std::string(64, 'a');
  r.path = "/ime/mac/files/" + std::string(64, 'a');
  return r;
}

std::string readyReply(int64_t build, std::optional<bool> critical = std::nullopt) {
  CheckReply reply;
  reply.kind = CheckReply::Kind::ready;
  reply.release = release(build);
  reply.critical = critical;
  // Encoded as the service's reply text, so the scheduler's own decoding is exercised as well.
  return reply.encoded();
}

std::string kindReply(CheckReply::Kind kind) {
  CheckReply reply;
  reply.kind = kind;
  return reply.encoded();
}

// What a text shows in these tests: the case's name and its argument.
std::string shown(Text text, std::optional<std::string> argument = std::nullopt) {
  return std::string(Interface::caseName(text)) + (argument ? ":" + *argument : "");
}

class AppUpdateSchedulerTest : public ::testing::Test {
 protected:
  // Reads home, which therefore has to stay declared before defaults: members are built in
  // declaration order.
  AppUpdateSchedulerTest() : defaults(home.path() / "defaults.json") {}

  // The closures read the fixture's fields when called, so a test can flip a flag such as
  // composing or padShown after the scheduler is built. The running build is 50, which makes the
  // releases 57 and 58 newer. Schedulers made from separate calls share the same defaults, clock
  // and installer.
  AppUpdateScheduler::Env env() {
    AppUpdateScheduler::Env e;
    e.running.isInUserInputMethods = true;
    e.running.build = 50;
    e.running.version = "2.0 (50)";
    e.defaults = &defaults;
    e.uptime = [this] { return loop.now; };
    e.after = [this](double delay, std::function<void()> work) { loop.after(delay, std::move(work)); };
    e.every = [this](double interval, double, std::function<void()> work) {
      return loop.every(interval, std::move(work));
    };
    e.onMain = [this](std::function<void()> work) { loop.onMain(std::move(work)); };
    e.installer = [this](std::function<void()> failed) -> std::shared_ptr<KavorInstalling> {
      // Kept so that a test can play a broken connection by calling onFailure. Each new connection
      // replaces it, and it is stored even when the service is then reported unreachable.
      onFailure = std::move(failed);
      return reachable ? installer : nullptr;
    };
    e.installsUpdates = [this] { return installsUpdates; };
    e.text = [](Text text, std::optional<std::string> argument) { return shown(text, std::move(argument)); };
    // Both parts must hold: the scheduler has to ask about the composer it was given by keyDown,
    // and the test has to have set the flag.
    e.composing = [this](const Composer* c) { return c == composerToken && composing; };
    e.padShown = [this] { return padShown; };
    e.padComposing = [this] { return padComposing; };
    e.settingsShown = [this] { return settingsShown; };
    e.installedBuild = [] { return std::optional<int64_t>(); };
    e.watchInstalled = [](std::function<void()>) {};
    e.confirm = [this](const std::string& title, const std::string&, const std::string&) {
      alerts.push_back(title);
      return confirms;
    };
    e.saveState = [this] { ++saves; };
    e.markStable = [this] { ++stableMarks; };
    // Only records the status, so the test process lives on and can count the exits.
    e.exit = [this](int status) { exits.push_back(status); };
    return e;
  }

  // A timed check answered with `reply`.
  void timedCheck(AppUpdateScheduler& s, const std::string& reply) {
    // A check without a callback is what the scheduler treats as timed, so no clock movement is
    // needed.
    s.check();
    // Guards back() against an empty list. A failed ASSERT leaves this helper only; the calling
    // test goes on.
    ASSERT_FALSE(installer->checkReplies.empty());
    installer->checkReplies.back()(reply);
    loop.drain();
  }

  // Starts the scheduler and lets the first timed check go out.
  void startAndFirstCheck(AppUpdateScheduler& s) {
    s.start();
    // Moves exactly to the first check, which is left unanswered: the caller replies through
    // checkReplies[0].
    loop.advance(AppUpdateScheduler::firstCheck);
    ASSERT_EQ(installer->checks.size(), 1u);
  }

  TempHome home;
  UserDefaults defaults;
  FakeLoop loop;
  std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
  std::function<void()> onFailure;
  bool reachable = true;
  bool installsUpdates = false;
  bool padShown = false;
  bool padComposing = false;
  bool settingsShown = false;
  bool composing = false;
  bool confirms = true;
  // An identity, not an object: the fixture only compares this address and it must never be
  // dereferenced.
  const Composer* composerToken = reinterpret_cast<const Composer*>(0x10);
  std::vector<std::string> alerts;
  int saves = 0;
  int stableMarks = 0;
  std::vector<int> exits;
};

TEST_F(AppUpdateSchedulerTest, ChecksOneMinuteAfterTheStartAndThenHourlyUnforced) {
  AppUpdateScheduler s(env());
  s.start();
  loop.advance(59);
  EXPECT_TRUE(installer->checks.empty());
  loop.advance(1);
  ASSERT_EQ(installer->checks, std::vector<bool>{false});
  // The check has to be answered before the hour is up, since a check still in progress keeps
  // another from going out.
  installer->checkReplies.back()(kindReply(CheckReply::Kind::notDue));
  // Brings the clock to 3600 seconds after the start. The hourly timer therefore counts from the
  // start; counted from the first check it would be due only at 3660.
  loop.advance(3600 - 60);
  EXPECT_EQ(installer->checks, (std::vector<bool>{false, false}));
  EXPECT_FALSE(s.notice());
}

TEST_F(AppUpdateSchedulerTest, ACopyOutsideTheUserFolderOrWithoutABuildNeverChecks) {
  // Each round removes one condition: first the folder is wrong with build 50 present, then the
  // folder is right but the build is missing.
  for (bool inFolder : {false, true}) {
    auto e = env();
    e.running.isInUserInputMethods = inFolder;
    if (inFolder) e.running.build.reset();
    AppUpdateScheduler s(e);
    s.start();
    s.check([](const std::string&) { FAIL() << "an unavailable scheduler answered"; });
    loop.advance(7200);
    EXPECT_FALSE(s.isAvailable());
  }
  EXPECT_TRUE(installer->checks.empty());
}

TEST_F(AppUpdateSchedulerTest, AUsersCheckDuringATimedCheckGetsNoAnswer) {
  AppUpdateScheduler s(env());
  startAndFirstCheck(s);
  std::vector<std::string> told;
  // The callback of a check made while another is in progress is dropped, not attached to the
  // running one, which is why told stays empty after the reply.
  s.check([&](const std::string& text) { told.push_back(text); });
  EXPECT_EQ(installer->checks.size(), 1u);  // no second request
  installer->checkReplies[0](kindReply(CheckReply::Kind::upToDate));
  loop.drain();
  EXPECT_TRUE(told.empty());
  // The next user's check is forced and answered.
  s.check([&](const std::string& text) { told.push_back(text); });
  ASSERT_EQ(installer->checks, (std::vector<bool>{false, true}));
  installer->checkReplies[1](kindReply(CheckReply::Kind::upToDate));
  loop.drain();
  EXPECT_EQ(told, std::vector<std::string>{shown(Text::updateNone)});
}

TEST_F(AppUpdateSchedulerTest, TheFirstOfReplyAndConnectionFailureCounts) {
  AppUpdateScheduler s(env());
  s.start();
  std::vector<std::string> told;
  s.check([&](const std::string& text) { told.push_back(text); });
  // The failure arrives before the reply, so it settles the check; the ready reply for 57 that
  // follows must neither answer again nor leave a release.
  onFailure();
  installer->checkReplies[0](readyReply(57));
  loop.drain();
  EXPECT_EQ(told, std::vector<std::string>{shown(Text::updateCheckFailed)});
  EXPECT_FALSE(s.ready());
  EXPECT_FALSE(s.checking());
  // No service at all, and undecodable data, also answer as failed.
  reachable = false;
  s.check([&](const std::string& text) { told.push_back(text); });
  loop.drain();
  reachable = true;
  s.check([&](const std::string& text) { told.push_back(text); });
  // A ready reply without its release can't be decoded, so it counts as a failure rather than as a
  // release.
  installer->checkReplies.back()("{\"kind\":\"ready\"}");
  loop.drain();
  EXPECT_EQ(told, std::vector<std::string>(3, shown(Text::updateCheckFailed)));
}

TEST_F(AppUpdateSchedulerTest, ATimedCheckLeavesTheReadyNoticeOncePerBuild) {
  AppUpdateScheduler s(env());
  startAndFirstCheck(s);
  installer->checkReplies[0](readyReply(57));
  loop.drain();
  EXPECT_EQ(s.takeNotice(), shown(Text::updateReady, "2.1 (57)"));
  EXPECT_FALSE(s.armed());
  timedCheck(s, readyReply(57));
  EXPECT_FALSE(s.takeNotice());
  timedCheck(s, readyReply(58));
  EXPECT_EQ(s.takeNotice(), shown(Text::updateReady, "2.1 (58)"));
  // A later copy of the scheduler (a new process) remembers what was told.
  AppUpdateScheduler again(env());
  // Shares only the saved defaults with the first scheduler, so its silence about 58 shows that
  // the told build is stored there.
  again.start();
  timedCheck(again, readyReply(58));
  EXPECT_FALSE(again.takeNotice());
}

TEST_F(AppUpdateSchedulerTest, ReadyRepliesActAsTheSettingAndTheAskerSay) {
  struct Case {
    bool installs;
    bool user;
    bool armed;
    std::vector<std::string> told;
    size_t alerts;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {true, true, true, {shown(Text::updateFound, "2.1 (57)")}, 0, std::nullopt},
      {true, false, true, {}, 0, std::nullopt},
      {false, true, true, {}, 1, std::nullopt},  // the alert, confirmed
      {false, false, false, {}, 0, shown(Text::updateReady, "2.1 (57)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.installs) + std::to_string(c.user));
    // The defaults outlive each round, and a remembered 57 would silence the notice expected in
    // the last case.
    defaults.remove("toldReady");
    alerts.clear();
    installsUpdates = c.installs;
    AppUpdateScheduler s(env());
    s.start();
    std::vector<std::string> told;
    if (c.user) {
      s.check([&](const std::string& text) { told.push_back(text); });
    } else {
      s.check();
    }
    installer->checkReplies.back()(readyReply(57));
    loop.drain();
    EXPECT_EQ(s.armed(), c.armed);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(alerts.size(), c.alerts);
    EXPECT_EQ(s.notice(), c.notice);
    ASSERT_TRUE(s.ready());
  }
}

TEST_F(AppUpdateSchedulerTest, ACriticalReleaseIsArmedWithInstallsOffAndToldOncePerBuildByTimedChecks) {
  AppUpdateScheduler s(env());
  startAndFirstCheck(s);
  installer->checkReplies[0](readyReply(57, true));
  loop.drain();
  // installsUpdates is still false here, so it is the critical mark alone that arms the release,
  // without an alert.
  EXPECT_TRUE(s.armed());
  EXPECT_TRUE(s.critical());
  EXPECT_EQ(s.takeNotice(), shown(Text::updateRequired, "2.1 (57)"));
  timedCheck(s, readyReply(57, true));
  EXPECT_FALSE(s.takeNotice());
  std::vector<std::string> told;
  // Unlike timed checks, a user's check is answered every time, even for a build already
  // announced.
  for (int i = 0; i < 2; ++i) {
    s.check([&](const std::string& text) { told.push_back(text); });
    installer->checkReplies.back()(readyReply(57, true));
    loop.drain();
  }
  EXPECT_EQ(told, std::vector<std::string>(2, shown(Text::updateRequired, "2.1 (57)")));
}

TEST_F(AppUpdateSchedulerTest, TheGateWaitsFiveQuietSecondsAndNeverInstallsWhileComposing) {
  installsUpdates = true;
  AppUpdateScheduler s(env());
  startAndFirstCheck(s);
  installer->checkReplies[0](readyReply(57));
  loop.drain();
  ASSERT_TRUE(s.armed());
  // No key since launch: the quiet time counts from the gate's first firing.
  loop.advance(5);
  EXPECT_TRUE(installer->installs.empty());
  // A key, then a composer in the middle of a word.
  s.keyDown(composerToken);
  composing = true;
  loop.advance(60);
  EXPECT_TRUE(installer->installs.empty());
  composing = false;
  // The last key is over a minute old by now, so without this one the gate could open at once. The
  // new key restarts the quiet time: nothing after 4 seconds, the install at 5.
  s.keyDown(composerToken);
  loop.advance(4);
  EXPECT_TRUE(installer->installs.empty());
  loop.advance(1);
  ASSERT_EQ(installer->installs, std::vector<int64_t>{57});
  EXPECT_FALSE(s.armed());
  EXPECT_TRUE(s.installing());
  EXPECT_EQ(saves, 1);
  // The target build is recorded when the install is requested. The next start compares it with
  // its own build to announce the update.
  EXPECT_EQ(defaults.object("updatedTo"), UserDefaults::Value(57));
}

TEST_F(AppUpdateSchedulerTest, AComposerThatWentAwayNoLongerHoldsTheGate) {
  installsUpdates = true;
  AppUpdateScheduler s(env());
  startAndFirstCheck(s);
  installer->checkReplies[0](readyReply(57));
  loop.drain();
  s.keyDown(composerToken);
  composing = true;
  loop.advance(30);
  EXPECT_TRUE(installer->installs.empty());
  // The composing flag stays true on purpose: the gate can open only because the scheduler no
  // longer asks about this composer. The quiet seconds passed long ago, so one more second is
  // enough.
  s.composerGone(composerToken);
  loop.advance(1);
  EXPECT_EQ(installer->installs, std::vector<int64_t>{57});
}

TEST_F(AppUpdateSchedulerTest, ThePadHoldsAnOrdinaryInstallButACriticalOneGoesAfterTenMinutes) {
  padShown = true;
  for (bool critical : {false, true}) {
    SCOPED_TRACE(critical);
    installsUpdates = true;
    installer = std::make_shared<FakeInstaller>();
    AppUpdateScheduler s(env());
    s.start();
    timedCheck(s, readyReply(57, critical));
    ASSERT_TRUE(s.armed());
    // The waits add up to 300 + 299 = 599 seconds, just short of the ten minutes, and then to 601.
    // Had the second check restarted the count, the critical install would not come before 900.
    loop.advance(300);
    // A later check finds the same release: the waiting time is not reset.
    timedCheck(s, readyReply(57, critical));
    loop.advance(299);
    EXPECT_TRUE(installer->installs.empty());
    loop.advance(2);
    EXPECT_EQ(installer->installs.size(), critical ? 1u : 0u);
    // Three more hours show that the ordinary release has no time limit while the pad is shown,
    // and that the critical one isn't requested twice.
    loop.advance(3600 * 3);
    EXPECT_EQ(installer->installs.size(), critical ? 1u : 0u);
  }
}

TEST_F(AppUpdateSchedulerTest, AFailedInstallForgetsTheReleaseAndSaysSo) {
  installsUpdates = true;
  AppUpdateScheduler s(env());
  startAndFirstCheck(s);
  installer->checkReplies[0](readyReply(57));
  // Delivers the queued reply, lets the gate fire for the first time and then passes the five
  // quiet seconds, which need slightly more than 5 in all.
  loop.advance(6);
  ASSERT_EQ(installer->installReplies.size(), 1u);
  onFailure();  // the connection fails first; the late reply is dropped
  installer->installReplies[0](true);
  loop.drain();
  EXPECT_FALSE(s.installing());
  EXPECT_FALSE(s.quitting());
  EXPECT_FALSE(s.ready());
  // The record must go with the failure, or a later start could announce an install that did not
  // happen.
  EXPECT_FALSE(defaults.object("updatedTo"));
  EXPECT_EQ(s.takeNotice(), shown(Text::updateInstallFailed));
  // The gate is gone along with the release, so the failed install isn't retried by itself.
  loop.advance(60);
  EXPECT_EQ(installer->installs.size(), 1u);
}

// Two copies of the program found the release ready; the install service installs it for the
// first and refuses the second, whose bundle was replaced all the same: the second quits too,
// with nothing said. A refusal with the bundle still at this build (or at an older one, put
// back) is a failure as before.
TEST_F(AppUpdateSchedulerTest, ACopyWhoseBundleAnotherCopyUpdatedQuitsAfterTheRefusal) {
  struct Case {
    std::optional<int64_t> installed;
    bool quits;
  };
  // The running build is 50 and the release is 57. Finding 57 or the newer 58 in place means the
  // bundle was replaced; 50, 49 or no readable build means it was not.
  for (const Case& c : {Case{57, true}, Case{58, true}, Case{50, false}, Case{49, false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.installed.value_or(-1));
    installsUpdates = true;
    exits.clear();
    installer = std::make_shared<FakeInstaller>();
    // The defaults are shared by the rounds, so what an earlier round recorded is cleared before
    // the next scheduler starts.
    defaults.remove("updatedTo");
    auto e = env();
    e.installedBuild = [&] { return c.installed; };
    AppUpdateScheduler s(std::move(e));
    s.start();
    timedCheck(s, readyReply(57));
    loop.advance(6);
    ASSERT_EQ(installer->installReplies.size(), 1u);
    installer->installReplies[0](false);
    loop.drain();
    EXPECT_EQ(s.quitting(), c.quits);
    EXPECT_EQ(s.takeNotice(), c.quits ? std::nullopt : std::optional<std::string>(shown(Text::updateInstallFailed)));
    loop.advance(1);
    EXPECT_EQ(exits, c.quits ? std::vector<int>{0} : std::vector<int>{});
  }
}

// Another copy of the program had a newer build installed: the folder that holds the bundle
// changes under this copy, which then quits as after its own install (a second of quiet first).
// A change that leaves this build, an older one or none there keeps it running.
TEST_F(AppUpdateSchedulerTest, ACopyQuitsWhenANewerBuildIsInstalledUnderIt) {
  struct Case {
    std::optional<int64_t> installed;
    bool quits;
  };
  // Compared with the running build alone, as no check has found a release here: 51 is enough to
  // quit, while 50 is not.
  for (const Case& c : {Case{57, true}, Case{51, true}, Case{50, false}, Case{49, false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.installed.value_or(-1));
    exits.clear();
    stableMarks = 0;
    std::function<void()> changed;
    auto e = env();
    e.installedBuild = [&] { return c.installed; };
    e.watchInstalled = [&](std::function<void()> f) { changed = std::move(f); };
    AppUpdateScheduler s(std::move(e));
    s.start();
    ASSERT_TRUE(changed);
    // Plays the folder watcher. The callback carries no build, so the scheduler has to ask
    // installedBuild what is there now.
    changed();
    EXPECT_EQ(s.quitting(), c.quits);
    loop.advance(1);
    EXPECT_EQ(exits, c.quits ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(stableMarks, c.quits ? 1 : 0);
  }
  // A copy outside the user's folder takes no part in updates and watches nothing.
  std::function<void()> changed;
  auto e = env();
  e.running.isInUserInputMethods = false;
  e.watchInstalled = [&](std::function<void()> f) { changed = std::move(f); };
  AppUpdateScheduler s(std::move(e));
  s.start();
  EXPECT_FALSE(changed);
}

TEST_F(AppUpdateSchedulerTest, TheQuitTimerWaitsOneSecondAndAtMostTenWhileTheUserComposes) {
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    installsUpdates = true;
    exits.clear();
    stableMarks = 0;
    installer = std::make_shared<FakeInstaller>();
    AppUpdateScheduler s(env());
    s.start();
    timedCheck(s, readyReply(57));
    loop.advance(6);
    ASSERT_EQ(installer->installReplies.size(), 1u);
    // Gives the scheduler a composer to ask about; the composing flag alone would hold nothing
    // back.
    s.keyDown(composerToken);
    composing = busy;
    installer->installReplies[0](true);
    loop.drain();
    EXPECT_TRUE(s.quitting());
    // The steps add up to 0.75, 1, 9.75 and 10 seconds after the reply. The idle round exits at 1,
    // the busy one only at 10, and neither exits twice. Quarters are exact in binary, so the sums
    // meet the limits without rounding.
    loop.advance(0.75);
    EXPECT_TRUE(exits.empty());
    loop.advance(0.25);
    EXPECT_EQ(exits.size(), busy ? 0u : 1u);
    loop.advance(8.75);
    EXPECT_EQ(exits.size(), busy ? 0u : 1u);
    loop.advance(0.25);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(stableMarks, 1);
    composing = false;
  }
}

TEST_F(AppUpdateSchedulerTest, SwitchingInstallsOffDisarmsOnlyWhatTheSettingArmed) {
  installsUpdates = true;
  AppUpdateScheduler s(env());
  padShown = true;  // keeps the gate from installing
  s.start();
  timedCheck(s, readyReply(57));
  ASSERT_TRUE(s.armed());
  installsUpdates = false;
  // The setting is read through a closure, so flipping the flag is not enough: this call makes the
  // scheduler look again. The release stays ready and can still be offered.
  s.installsChanged();
  EXPECT_FALSE(s.armed());
  EXPECT_TRUE(s.ready());
  // The user confirms the alert: switching off again keeps the gate.
  s.ask();
  EXPECT_TRUE(s.armed());
  s.installsChanged();
  EXPECT_TRUE(s.armed());
  // An up-to-date answer disarms and forgets the release.
  timedCheck(s, kindReply(CheckReply::Kind::upToDate));
  EXPECT_FALSE(s.armed());
  EXPECT_FALSE(s.ready());
  EXPECT_EQ(loop.timers(), 2u);  // the gate is gone: the first check and the hourly timer are left
}

TEST_F(AppUpdateSchedulerTest, AnnouncesAJustInstalledOrRestoredBuildAtStart) {
  struct Case {
    std::optional<int64_t> updatedTo;
    std::optional<std::string> restoredFrom;
    int64_t restoredFromBuild;
    std::optional<std::string> notice;
  };
  // The running build is 50. An update is announced only if updatedTo equals it, and a restore
  // only if the build restored from differs from it. When both apply, as in the last case, the
  // restore wins.
  const std::vector<Case> cases = {
      {50, std::nullopt, 0, shown(Text::updateInstalled, "2.0 (50)")},
      {49, std::nullopt, 0, std::nullopt},
      {std::nullopt, "2.2 (60)", 60, shown(Text::updateRestored, "2.2 (60)")},
      {std::nullopt, "1.9 (50)", 50, std::nullopt},
      {50, "2.2 (60)", 60, shown(Text::updateRestored, "2.2 (60)")},
  };
  for (const Case& c : cases) {
    if (c.updatedTo) defaults.set("updatedTo", *c.updatedTo);
    if (c.restoredFrom) {
      defaults.set("restoredFrom", *c.restoredFrom);
      defaults.set("restoredFromBuild", c.restoredFromBuild);
    }
    AppUpdateScheduler s(env());
    s.start();
    // Available straight after start, without moving the clock or answering a check.
    EXPECT_EQ(s.takeNotice(), c.notice);
    // All three keys are consumed whether or not a notice came of them, so the next start stays
    // silent. It also gives each round empty defaults to begin with.
    for (const char* key : {"updatedTo", "restoredFrom", "restoredFromBuild"}) EXPECT_FALSE(defaults.object(key)) << key;
  }
}

}  // namespace
}  // namespace kavor
