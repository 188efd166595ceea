// The self-repair at launch over a launch record in a temporary folder and an install service
// that answers as the test says.
#include "app/updates/self_repair.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/updates/app_updates.h"
#include "platform/system/log.h"
#include "support/temp_home.h"
#include "update/updaters/launch_guard.h"

namespace kavor {
namespace {

// Plays whole launches through SelfRepair with a hand-made Env, so no install service, timer or
// real exit is involved. The Env's callbacks record into the fixture: delayed and main-loop work
// piles up in `later` until a test runs it, and exit statuses land in `exits`, after which
// atLaunch returns as usual. A test that wants a failing build fills the launch record and sets
// `answer` first, then calls configure before atLaunch and compares the record, the defaults and
// the log. The last test checks the `--after` argument on its own.
class SelfRepairTest : public ::testing::Test {
 protected:
  SelfRepairTest() : defaults(home.path() / "defaults.json") {
    setLogSinkForTesting([this](const std::string& line) { logged.push_back(line); });
  }
  // The log sink captures this fixture, so it is removed before the members go; the reset lets the
  // next test start with no counted build.
  ~SelfRepairTest() override {
    setLogSinkForTesting(nullptr);
    SelfRepair::resetForTesting();
  }

  SelfRepair::Env env() {
    SelfRepair::Env e;
    e.running.isInUserInputMethods = true;
    e.running.build = 60;
    e.running.version = "2.2 (60)";
    e.guardFile = guardFile;
    e.defaults = &defaults;
    e.now = [this] { return *Dates::fromSecondsSinceReference(clock); };
    e.after = [this](double delay, std::function<void()> work) {
      delays.push_back(delay);
      later.push_back(std::move(work));
    };
    e.onMain = [this](std::function<void()> work) { later.push_back(std::move(work)); };
    // False stands for no service to ask. True says only that the request went out: the outcome
    // comes through reply or failed, on whatever thread, or not at all.
    e.restorePrevious = [this](std::function<void(int64_t)> reply, std::function<void()> failed) {
      ++restores;
      if (!answer) return false;
      answer(std::move(reply), std::move(failed));
      return true;
    };
    e.saveState = [this] { ++saves; };
    e.markStable = [] { SelfRepair::markStable(); };
    e.exit = [this](int status) { exits.push_back(status); };
    // In seconds, and short because a launch that gets no answer sits through the whole wait in
    // real time.
    e.restoreWait = 0.2;
    return e;
  }

  // Three unconfirmed starts within the window: the next launch is a failing one.
  void threeUnconfirmedStarts() {
    LaunchGuard guard(guardFile);
    // With the clock at 10000 the starts fall at 9700, 9800 and 9900, in rising order and before
    // the launch under test.
    for (int i = 0; i < 3; ++i) guard.starting(60, *Dates::fromSecondsSinceReference(clock - 300 + i * 100));
  }

  TempHome home;
  std::filesystem::path guardFile = home.path() / "support" / "launches.json";
  UserDefaults defaults;
  double clock = 10000;
  std::function<void(std::function<void(int64_t)>, std::function<void()>)> answer;
  std::vector<double> delays;
  std::vector<std::function<void()>> later;
  std::vector<std::string> logged;
  std::vector<int> exits;
  int restores = 0;
  int saves = 0;
};

TEST_F(SelfRepairTest, ALaunchIsCountedAndConfirmedAfterAMinuteOnce) {
  SelfRepair::configure(env());
  SelfRepair::atLaunch();
  EXPECT_EQ(SelfRepair::counted(), 60);
  EXPECT_EQ(LaunchGuard(guardFile).read(), (LaunchGuard::Record{60, {clock}}));
  ASSERT_EQ(delays, std::vector<double>{LaunchGuard::stableAfter});
  later[0]();
  EXPECT_EQ(LaunchGuard(guardFile).read(), (LaunchGuard::Record{60, {}}));
  // Later confirmations in this process write nothing more.
  LaunchGuard(guardFile).starting(60, *Dates::fromSecondsSinceReference(clock + 1));
  SelfRepair::markStable();
  // The start written just above is still in the file, so the second confirmation did not empty
  // the list again.
  EXPECT_EQ(LaunchGuard(guardFile).read()->unstable.size(), 1u);
  EXPECT_EQ(restores, 0);
}

TEST_F(SelfRepairTest, ACopyThatCannotUpdateItselfCountsNothing) {
  auto e = env();
  e.running.isInUserInputMethods = false;
  SelfRepair::configure(e);
  SelfRepair::atLaunch();
  EXPECT_FALSE(SelfRepair::counted());
  EXPECT_FALSE(std::filesystem::exists(guardFile));
  // The termination signal before start-up finished confirms only a counted build.
  SelfRepair::markCountedStable();
  EXPECT_FALSE(std::filesystem::exists(guardFile));
}

TEST_F(SelfRepairTest, TheTerminationSignalConfirmsTheCountedBuild) {
  SelfRepair::configure(env());
  SelfRepair::atLaunch();
  std::thread signalThread([] { SelfRepair::markCountedStable(); });
  signalThread.join();
  EXPECT_EQ(LaunchGuard(guardFile).read(), (LaunchGuard::Record{60, {}}));
}

TEST_F(SelfRepairTest, AFailingBuildIsRestoredAndThisCopyEnds) {
  threeUnconfirmedStarts();
  answer = [](std::function<void(int64_t)> reply, std::function<void()>) {
    // The thread gets its own copy of reply because it may outlive this call. 59 is the build put
    // back; the next test answers 0 for none.
    std::thread([reply] { reply(59); }).detach();  // from the connection's thread
  };
  SelfRepair::configure(env());
  SelfRepair::atLaunch();
  EXPECT_EQ(restores, 1);
  // Nothing from `later` was run, so the answer was handled inside atLaunch, which waited for it.
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(LaunchGuard(guardFile).read(), (LaunchGuard::Record{60, {}}));
  EXPECT_EQ(defaults.string("restoredFrom"), "2.2 (60)");
  // The build noted is the failing one, 60, not the 59 that replaced it.
  EXPECT_EQ(defaults.object("restoredFromBuild"), UserDefaults::Value(60));
  EXPECT_TRUE(logged.empty());
}

TEST_F(SelfRepairTest, WhenNothingIsPutBackTheFailingBuildKeepsRunning) {
  struct Case {
    const char* name;
    std::function<void(std::function<void(int64_t)>, std::function<void()>)> answer;
  };
  const std::vector<Case> cases = {
      {"no service", nullptr},
      {"answers 0", [](std::function<void(int64_t)> reply, std::function<void()>) { reply(0); }},
      {"connection fails", [](std::function<void(int64_t)>, std::function<void()> failed) { failed(); }},
      {"no answer in time", [](std::function<void(int64_t)>, std::function<void()>) {}},
  };
  // The cases share one fixture, so SelfRepair is reset and the log cleared each time. The case
  // before left an empty record, which is why three new starts are written to make the build fail
  // again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelfRepair::resetForTesting();
    logged.clear();
    threeUnconfirmedStarts();
    answer = c.answer;
    SelfRepair::configure(env());
    SelfRepair::atLaunch();
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(logged, std::vector<std::string>{"Kavor: build 60 kept failing, and no earlier copy could be put back"});
    EXPECT_FALSE(defaults.object("restoredFrom"));
    EXPECT_FALSE(defaults.object("restoredFromBuild"));
    // The record is empty: three more unconfirmed starts are needed before the next restore.
    EXPECT_EQ(LaunchGuard(guardFile).read(), (LaunchGuard::Record{60, {}}));
  }
}

TEST_F(SelfRepairTest, ALateRestoreAnswerStillHandsOver) {
  threeUnconfirmedStarts();
  std::function<void(int64_t)> pending;
  answer = [&](std::function<void(int64_t)> reply, std::function<void()>) { pending = std::move(reply); };
  SelfRepair::configure(env());
  SelfRepair::atLaunch();
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(defaults.object("restoredFrom"));
  ASSERT_TRUE(pending);
  // atLaunch may have queued work of its own, so the count is taken here; the late answer must add
  // exactly one entry, and running that entry does the handover.
  const size_t before = later.size();
  pending(59);
  ASSERT_EQ(later.size(), before + 1);
  later.back()();  // on the main loop
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(defaults.string("restoredFrom"), "2.2 (60)");
  EXPECT_EQ(defaults.object("restoredFromBuild"), UserDefaults::Value(60));
}

TEST(AppUpdatesPreviousCopy, WaitsOnlyForAnotherSingleProcess) {
  const pid_t self = 4242;
  struct Case {
    std::vector<std::string> arguments;
    std::optional<pid_t> expected;
  };
  // The first --after wins, one leading plus is accepted, and the value must be a number to its
  // very end, so 12x gives nothing. 2147483648 is one more than a 32-bit pid_t can hold and is
  // turned down, not wrapped; 4242 equals self.
  const std::vector<Case> cases = {
      {{"Kavor"}, std::nullopt},
      {{"Kavor", "--after"}, std::nullopt},
      {{"Kavor", "--after", "abc"}, std::nullopt},
      {{"Kavor", "--after", ""}, std::nullopt},
      {{"Kavor", "--after", "+123"}, 123},
      {{"Kavor", "--after", "123", "--after", "7"}, 123},
      {{"Kavor", "--ibus", "--after", "77"}, 77},
      {{"Kavor", "--after", "12x"}, std::nullopt},
      {{"Kavor", "--after", "++1"}, std::nullopt},
      {{"Kavor", "--after", "2147483648"}, std::nullopt},
      // Ids that name a process group, every process or ourselves are never waited on.
      {{"Kavor", "--after", "0"}, std::nullopt},
      {{"Kavor", "--after", "-1"}, std::nullopt},
      {{"Kavor", "--after", "-123"}, std::nullopt},
      {{"Kavor", "--after", "4242"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(AppUpdates::previousCopy(c.arguments, self), c.expected);
  }
}

}  // namespace
}  // namespace kavor
