// The font update scheduler's hand-over: only a check that ends `updated` hands the folder's
// active fonts to the application, on the main thread; every other ending, a thrown one
// included, hands nothing and lets the next firing check again.
#include "app/updates/font_update_scheduler.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "platform/files/atomic_file.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using Outcome = FontUpdater::Outcome;

// Timers fire and background work runs when the test says so.
class HeldLoop : public FontUpdateScheduler::Loop {
 public:
  void after(std::chrono::seconds, std::function<void()> work) override { timers.push_back(std::move(work)); }
  void every(std::chrono::seconds, std::chrono::seconds, std::function<void()> work) override {
    timers.push_back(std::move(work));
  }
  void background(std::function<void()> work) override { held.push_back(std::move(work)); }
  void onMain(std::function<void()> work) override { main.push_back(std::move(work)); }
  void finish() {
    auto work = std::move(held.front());
    held.pop_front();
    work();
    while (!main.empty()) {
      auto next = std::move(main.front());
      main.pop_front();
      next();
    }
  }
  std::vector<std::function<void()>> timers;
  std::deque<std::function<void()>> held, main;
};

TEST(FontUpdateSchedulerTest, OnlyAnUpdateHandsTheActiveFontsOver) {
  TempHome home;
  const std::filesystem::path folder = home.path() / "Fonts";
  std::filesystem::create_directories(folder / "files");
  const std::string bytes = "font one";
  const std::string digest = FontUpdater::sha256(bytes);
  writeFileAtomically(folder / "files" / (digest + ".ttf"), bytes);
  writeFileAtomically(folder / "active.json",
                      R"({"fonts":[{"family":"One","postScriptName":"One","version":"1","repo":"r","tag":"t",)"
                      R"("file":"One.ttf","size":8,"sha256":")" + digest + R"(","path":"/f"}]})");

  struct Case {
    const char* what;
    std::function<Outcome()> check;
    bool handsOver;
  };
  const std::vector<Case> cases = {
      {"updated", [] { return Outcome::updated(); }, true},
      {"up to date", [] { return Outcome::upToDate(); }, false},
      {"not due", [] { return Outcome::notDue(); }, false},
      {"failed", [] { return Outcome::failed(DataUpdater::Failure::network()); }, false},
      {"thrown", []() -> Outcome { throw std::runtime_error("broken"); }, false},
  };
  for (const Case& c : cases) {
    auto loop = std::make_shared<HeldLoop>();
    std::vector<std::vector<DownloadedFont>> handed;
    FontUpdateScheduler scheduler(loop, folder, c.check, [&](const std::vector<DownloadedFont>& fonts) {
      handed.push_back(fonts);
    });
    scheduler.start();
    ASSERT_EQ(loop->timers.size(), 2u);
    loop->timers[0]();
    EXPECT_TRUE(scheduler.checking()) << c.what;
    // A firing while the check runs is dropped.
    loop->timers[1]();
    EXPECT_EQ(loop->held.size(), 1u) << c.what;
    loop->finish();
    EXPECT_FALSE(scheduler.checking()) << c.what;
    ASSERT_EQ(handed.size(), c.handsOver ? 1u : 0u) << c.what;
    if (c.handsOver) {
      EXPECT_EQ(handed[0], FontUpdater::active(folder)) << c.what;
    }
    // The next firing checks again.
    loop->timers[1]();
    EXPECT_EQ(loop->held.size(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace kavor
