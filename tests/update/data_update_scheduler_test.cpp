#include "app/updates/data_update_scheduler.h"

#include <gtest/gtest.h>

#include <deque>

#include "compose/composer_support.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using std::chrono::seconds;
using Outcome = DataUpdater::Outcome;

// A main loop with a clock of its own: timers fire as the test moves the clock on, and
// background work waits until the test lets it finish.
class ManualLoop : public DataUpdateScheduler::Loop {
 public:
  void after(seconds delay, std::function<void()> work) override { timers_.push_back({now_ + delay, seconds(0), work}); }
  void every(seconds interval, seconds, std::function<void()> work) override {
    timers_.push_back({now_ + interval, interval, work});
  }
  void background(std::function<void()> work) override { background_.push_back(std::move(work)); }
  void onMain(std::function<void()> work) override { main_.push_back(std::move(work)); }

  // Moves the clock on, firing every timer that comes due on the way, in time order.
  void advance(seconds span) {
    const seconds target = now_ + span;
    while (true) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->due <= target && (next == timers_.end() || it->due < next->due)) next = it;
      if (next == timers_.end()) break;
      now_ = next->due;
      const std::function<void()> work = next->work;
      if (next->interval.count() > 0) {
        next->due += next->interval;
      } else {
        timers_.erase(next);
      }
      work();
    }
    now_ = target;
  }
  // Lets the oldest background work finish, then runs what it sent to the main thread.
  void finishBackground() {
    ASSERT_FALSE(background_.empty());
    const std::function<void()> work = background_.front();
    background_.pop_front();
    work();
    while (!main_.empty()) {
      const std::function<void()> next = main_.front();
      main_.pop_front();
      next();
    }
  }
  size_t pending() const { return background_.size(); }

 private:
  struct Timer {
    seconds due;
    seconds interval;
    std::function<void()> work;
  };
  seconds now_{0};
  std::vector<Timer> timers_;
  std::deque<std::function<void()>> background_, main_;
};

class DataUpdateSchedulerTest : public ::testing::Test {
 protected:
  DataUpdateSchedulerTest()
      : dictionary(DictionaryBuilder().word(testing::MA + testing::O + testing::RA + testing::I, 10).build()),
        builtIn(std::make_shared<const KavorDataSet>(testing::dataSet(5, dictionary))),
        downloaded(std::make_shared<const KavorDataSet>(testing::dataSet(2025030100, dictionary))),
        current(builtIn),
        scheduler(loop, [this] { ++checks; return outcome; }, [this] { ++reloads; current = downloaded; return current; },
                  [this] { return current; }) {}

  std::shared_ptr<ManualLoop> loop = std::make_shared<ManualLoop>();
  std::shared_ptr<const PackedDictionary> dictionary;
  KavorDataSetRef builtIn, downloaded, current;
  Outcome outcome = Outcome::upToDate();
  int checks = 0, reloads = 0;
  DataUpdateScheduler scheduler;
};

TEST_F(DataUpdateSchedulerTest, FirstCheckAfterAMinuteThenHourly) {
  scheduler.start();
  loop->advance(seconds(59));
  EXPECT_EQ(loop->pending(), 0u);
  loop->advance(seconds(1));
  ASSERT_EQ(loop->pending(), 1u);
  EXPECT_TRUE(scheduler.checking());
  loop->finishBackground();
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(scheduler.checking());
  loop->advance(seconds(3600 - 60 - 1));
  EXPECT_EQ(loop->pending(), 0u);
  loop->advance(seconds(1));  // one hour after the start
  loop->finishBackground();
  loop->advance(seconds(3600));
  loop->finishBackground();
  EXPECT_EQ(checks, 3);
}

TEST_F(DataUpdateSchedulerTest, AFiringDuringASlowCheckIsDropped) {
  outcome = Outcome::updated(2025030100);
  scheduler.start();
  loop->advance(seconds(60));
  loop->advance(seconds(3600 * 2));  // two firings while the first check still runs
  EXPECT_EQ(loop->pending(), 1u);
  loop->finishBackground();
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(scheduler.waiting());
  loop->advance(seconds(3600));
  EXPECT_EQ(loop->pending(), 1u);
}

TEST_F(DataUpdateSchedulerTest, OnlyAnUpdateSetsTheSetWaiting) {
  scheduler.start();
  for (const Outcome& o : {Outcome::notDue(), Outcome::upToDate(), Outcome::failed(DataUpdater::Failure::network())}) {
    outcome = o;
    loop->advance(seconds(3600));
    loop->finishBackground();
    EXPECT_FALSE(scheduler.waiting()) << o.description();
  }
  outcome = Outcome::updated(2025030100);
  loop->advance(seconds(3600));
  loop->finishBackground();
  EXPECT_TRUE(scheduler.waiting());
  // A later failure leaves it waiting.
  outcome = Outcome::failed(DataUpdater::Failure::ofStatus(500));
  loop->advance(seconds(3600));
  loop->finishBackground();
  EXPECT_TRUE(scheduler.waiting());
}

TEST_F(DataUpdateSchedulerTest, TheNewSetSwitchesInAtTheFirstKeyWithoutAWordUnderWay) {
  testing::Scene typing(*builtIn);
  testing::Scene pad(*builtIn);
  outcome = Outcome::updated(2025030100);
  scheduler.start();

  typing.keys("m");  // a word under way when the update lands
  ASSERT_TRUE(typing.composer.isComposing());
  loop->advance(seconds(60));
  loop->finishBackground();
  scheduler.refresh(typing.composer, nullptr);
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(typing.composer.dataVersion(), 5);

  // The word ends; a word under way in the pad still holds the switch off.
  typing.keys(" ");
  typing.composer.commitAll();
  ASSERT_FALSE(typing.composer.isComposing());
  pad.keys("m");
  ASSERT_TRUE(pad.composer.isComposing());
  scheduler.refresh(typing.composer, &pad.composer);
  EXPECT_EQ(reloads, 0);

  // The pad's word ends: the next key switches, once.
  pad.composer.commitAll();
  scheduler.refresh(typing.composer, &pad.composer);
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(scheduler.waiting());
  EXPECT_EQ(typing.composer.dataVersion(), 2025030100);
  // Other composers take the current set at their own next key.
  scheduler.refresh(pad.composer, nullptr);
  EXPECT_EQ(pad.composer.dataVersion(), 2025030100);
  EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace kavor
