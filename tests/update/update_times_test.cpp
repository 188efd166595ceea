/*
 * Tests the small JSON record of when updates were last checked and last tried, and the rule that
 * decides from it whether a check is due. Times are stored as seconds since the start of 2001, and
 * an absent time is left out. A record that cannot be read in full counts as empty, which makes a
 * check due. Writing replaces the file as a whole and is skipped when the record is unchanged; the
 * tests see this through inode numbers.
 */
#include "update/transport/update_times.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/ipc/byte_buffer.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// A fixed present, so that the rows below can sit exactly on the edges of the rule.
const Date kNow = *Dates::parseInternetDateTime("2025-03-01T12:00:00Z");

// Both conditions must hold: the last check is at least 86400 s old, and the last try at least
// 3600 s old. An absent time meets its condition, and so does one in the future; otherwise a clock
// set back could block checks until it caught up.
TEST(UpdateTimes, TheDueRuleAtItsEdges) {
  struct Row {
    const char* name;
    std::optional<Date> checked, tried;
    bool due;
  };
  const std::vector<Row> rows = {
      {"never checked", std::nullopt, std::nullopt, true},
      {"checked 23 h ago, tried 2 h ago", kNow - hours(23), kNow - hours(2), false},
      {"checked 25 h ago, tried 30 min ago", kNow - hours(25), kNow - minutes(30), false},
      {"checked 25 h ago, tried 61 min ago", kNow - hours(25), kNow - minutes(61), true},
      {"exactly one interval and one retry", kNow - seconds(86400), kNow - seconds(3600), true},
      {"one second short of the interval", kNow - seconds(86399), kNow - seconds(3600), false},
      {"one second short of the retry", kNow - seconds(86400), kNow - seconds(3599), false},
      {"exactly one interval, never tried", kNow - seconds(86400), std::nullopt, true},
      {"never checked, tried 10 min ago", std::nullopt, kNow - minutes(10), false},
      {"never checked, tried 61 min ago", std::nullopt, kNow - minutes(61), true},
      {"checked in the future (clock went back)", kNow + hours(1), std::nullopt, true},
      {"both in the future", kNow + hours(1), kNow + minutes(1), true},
      {"checked just now", kNow, std::nullopt, false},
  };
  for (const Row& row : rows) EXPECT_EQ((UpdateTimes{row.checked, row.tried}.isDue(kNow)), row.due) << row.name;
}

TEST(UpdateTimes, RecordsThatAreNoRecordReadAsNeverChecked) {
  TempHome home;
  const fs::path file = home.path() / "checked.json";
  EXPECT_EQ(UpdateTimes::read(home.path()), UpdateTimes{});  // no file
  // A valid record under another name. If read() followed the link made below, it would return
  // this time instead of an empty record.
  const fs::path elsewhere = home.path() / "other.json";
  std::ofstream(elsewhere) << R"({"checked": 700000000})";
  // One bad field spoils the whole record: a valid checked beside a null tried still reads as
  // empty. The value 1e300 is a number but lies outside what a Date can hold.
  for (const char* text : {"", "{}", "not json", "[]", R"({"checked": "700000000"})",
                                 R"({"checked": 700000000, "tried": null})", R"({"tried": 1e300})"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(UpdateTimes::read(home.path()), UpdateTimes{}) << text;
  }
  fs::remove(file);
  fs::create_symlink(elsewhere, file);
  EXPECT_EQ(UpdateTimes::read(home.path()), UpdateTimes{});
  // The next write replaces the link with a record and leaves its target alone.
  const UpdateTimes times{kNow, kNow - minutes(5)};
  times.write(home.path());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(UpdateTimes::read(home.path()), times);
  EXPECT_EQ(readFile(elsewhere), R"({"checked": 700000000})");
}

TEST(UpdateTimes, SecondsSince2001AndAbsentTimesLeftOut) {
  const Date at = *Dates::parseInternetDateTime("2001-01-02T00:00:00Z");
  EXPECT_EQ(nlohmann::json::parse((UpdateTimes{at, std::nullopt}.encode())), (nlohmann::json{{"checked", 86400.0}}));
  // Absent times must be left out and not written as null, because a null makes the record
  // unreadable.
  EXPECT_EQ(UpdateTimes{}.encode(), "{}");
  // Unknown keys are ignored, and the half second survives decoding.
  EXPECT_EQ(UpdateTimes::decode(R"({"tried": 86400.5, "other": true})").tried, at + std::chrono::milliseconds(500));
}

TEST(UpdateTimes, ARecordIsWrittenWholeAndOnlyWhenItChanged) {
  TempHome home;
  const fs::path folder = home.path() / "Data";
  UpdateTimes times{kNow, kNow - hours(1)};
  times.write(folder);
  EXPECT_EQ(UpdateTimes::read(folder), times);
  struct stat first {};
  ASSERT_EQ(::stat((folder / UpdateTimes::fileName).c_str(), &first), 0);

  // The same record again leaves the file as it is.
  times.write(folder);
  struct stat again {};
  ASSERT_EQ(::stat((folder / UpdateTimes::fileName).c_str(), &again), 0);
  // Replacing the file would have given it a new inode, so an equal number shows that nothing was
  // written.
  EXPECT_EQ(again.st_ino, first.st_ino);

  // A new one replaces it whole, and leaves no temporary file behind.
  times.tried = kNow;
  times.write(folder);
  EXPECT_EQ(UpdateTimes::read(folder), times);
  struct stat replaced {};
  ASSERT_EQ(::stat((folder / UpdateTimes::fileName).c_str(), &replaced), 0);
  // The old file still exists while its replacement is being written, so the two cannot share an
  // inode number. An equal number here would mean the file was overwritten in place.
  EXPECT_NE(replaced.st_ino, first.st_ino);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kavor
