#include "platform/files/background_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/ipc/byte_buffer.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

TEST(BackgroundWriter, WritesInTurnAndGivesEachOutcomeOnce) {
  TempHome home;
  const auto path = home.path() / "a" / "state.txt";
  BackgroundWriter writer;
  EXPECT_EQ(writer.finish(), std::nullopt);  // nothing started yet

  writer.text() = "one";
  ASSERT_TRUE(writer.start(path, 0600));
  // The next text waits for the first write; its buffer still holds the first text.
  std::string& next = writer.text();
  EXPECT_EQ(next, "one");
  EXPECT_EQ(readFile(path).value_or(""), "one");
  next = "two";
  ASSERT_TRUE(writer.start(path, 0600));
  EXPECT_EQ(writer.finish(), true);
  EXPECT_EQ(writer.finish(), std::nullopt);
  EXPECT_EQ(writer.outcome(), std::nullopt);
  EXPECT_EQ(readFile(path).value_or(""), "two");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder that is a file: the write fails and the old file is left alone.
  std::ofstream(home.path() / "blocked") << "a file where a folder should be";
  writer.text() = "three";
  ASSERT_TRUE(writer.start(home.path() / "blocked" / "state.txt", 0600));
  EXPECT_EQ(writer.finish(), false);
  EXPECT_EQ(readFile(path).value_or(""), "two");
}

TEST(BackgroundWriter, DestroyingWaitsForTheWrite) {
  TempHome home;
  const auto path = home.path() / "state.txt";
  {
    BackgroundWriter writer;
    writer.text() = std::string(1 << 20, 'x');
    ASSERT_TRUE(writer.start(path, 0644));
  }
  EXPECT_EQ(readFile(path).value_or("").size(), size_t{1} << 20);
}

}  // namespace
}  // namespace kavor
