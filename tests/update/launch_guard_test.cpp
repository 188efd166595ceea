// The launch guard over its JSON record.
#include "update/updaters/launch_guard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/files/atomic_file.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

Date at(double secondsSinceReference) { return *Dates::fromSecondsSinceReference(secondsSinceReference); }

class LaunchGuardTest : public ::testing::Test {
 protected:
  TempHome home;
  std::filesystem::path file = home.path() / "support" / "launches.json";
  LaunchGuard guard{file};
};

TEST_F(LaunchGuardTest, TheFourthUnconfirmedStartWithinTheWindowFails) {
  EXPECT_FALSE(guard.starting(57, at(1000)));
  EXPECT_FALSE(guard.starting(57, at(1100)));
  EXPECT_FALSE(guard.starting(57, at(1200)));
  EXPECT_EQ(guard.read(), (LaunchGuard::Record{57, {1200, 1100, 1000}}));
  EXPECT_TRUE(guard.starting(57, at(1300)));
  EXPECT_EQ(guard.read(), (LaunchGuard::Record{57, {}}));
  // The count starts again after the failing start.
  EXPECT_FALSE(guard.starting(57, at(1400)));
}

TEST_F(LaunchGuardTest, OnlyStartsOfTheSameBuildWithinTheWindowAndNotInTheFutureCount) {
  struct Case {
    const char* name;
    LaunchGuard::Record before;
    double now;
    LaunchGuard::Record after;
  };
  const std::vector<Case> cases = {
      {"all older than the window", {57, {100, 50, 10}}, 1000, {57, {1000}}},
      {"window edge", {57, {1100, 101, 100}}, 1000 + 900 - 1e-3 + 0.001, {57, {1900, 1100}}},
      {"another build", {56, {990, 980, 970}}, 1000, {57, {1000}}},
      {"clock set back", {57, {2000, 990, 980}}, 1000, {57, {1000, 990, 980}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileAtomically(file, std::string("{\"build\":") + std::to_string(c.before.build) + ",\"unstable\":[" +
                                  [&] {
                                    std::string list;
                                    for (double d : c.before.unstable) list += (list.empty() ? "" : ",") + std::to_string(d);
                                    return list;
                                  }() +
                                  "]}");
    EXPECT_FALSE(guard.starting(57, at(c.now)));
    EXPECT_EQ(guard.read(), c.after);
  }
}

TEST_F(LaunchGuardTest, AnUnreadableRecordCountsAsNone) {
  for (const char* bytes : {"", "not json", "[]", "{\"build\":57}", "{\"unstable\":[]}",
                            "{\"build\":\"57\",\"unstable\":[]}", "{\"build\":57.5,\"unstable\":[]}",
                            "{\"build\":57,\"unstable\":[\"1\"]}", "{\"build\":57,\"unstable\":{}}"}) {
    SCOPED_TRACE(bytes);
    writeFileAtomically(file, bytes);
    EXPECT_FALSE(guard.read());
    EXPECT_FALSE(guard.starting(57, at(1000)));
    EXPECT_EQ(guard.read(), (LaunchGuard::Record{57, {1000}}));
  }
}

TEST_F(LaunchGuardTest, StableWritesOnlyWhenTheRecordSaysOtherwise) {
  guard.stable(57);  // a missing file and folder
  EXPECT_EQ(guard.read(), (LaunchGuard::Record{57, {}}));
  const auto written = std::filesystem::last_write_time(file);
  // Another process's record would show as a new file; an unchanged one is left alone.
  std::filesystem::last_write_time(file, written - std::chrono::hours(1));
  guard.stable(57);
  EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
  guard.starting(57, at(1000));
  guard.stable(57);
  EXPECT_EQ(guard.read(), (LaunchGuard::Record{57, {}}));
  guard.stable(58);
  EXPECT_EQ(guard.read(), (LaunchGuard::Record{58, {}}));
}

// Start-up and the termination signal's thread reach the record at the same time: every
// read-modify-write is whole, so the confirmations and starts never leave a broken record and
// no start is lost between them.
TEST_F(LaunchGuardTest, ConcurrentStartsAndConfirmationsKeepTheRecordWhole) {
  constexpr int rounds = 200;
  std::thread starter([&] {
    LaunchGuard own(file);
    for (int i = 0; i < rounds; ++i) own.starting(57, at(1000 + i * 0.001));
  });
  std::thread confirmer([&] {
    LaunchGuard own(file);
    for (int i = 0; i < rounds; ++i) own.stable(57);
  });
  starter.join();
  confirmer.join();
  auto record = guard.read();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->build, 57);
  EXPECT_LE(record->unstable.size(), LaunchGuard::limit);
}

}  // namespace
}  // namespace kavor
