#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/json.h"
#include "platform/files/paths.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

TEST(AtomicFile, WritesAndReplacesWithMode) {
  TempHome home;
  auto p = home.path() / "a" / "state.json";
  ASSERT_TRUE(writeFileAtomically(p, "one", 0600));
  ASSERT_TRUE(writeFileAtomically(p, "two", 0600));
  EXPECT_EQ(readFile(p).value_or(""), "two");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.parent_path()), {}), 1);
}

TEST(AtomicFile, FailedWriteKeepsOldFile) {
  TempHome home;
  auto p = home.path() / "state.json";
  ASSERT_TRUE(writeFileAtomically(p, "old"));
  chmod(home.path().c_str(), 0500);
  bool wrote = writeFileAtomically(p, "new");
  chmod(home.path().c_str(), 0700);
  if (geteuid() != 0) {
    EXPECT_FALSE(wrote);  // root writes anyway
  }
  if (!wrote) {
    EXPECT_EQ(readFile(p).value_or(""), "old");
  }
}

TEST(ByteBuffer, MapsFilesAndThrowsForMissingOnes) {
  TempHome home;
  auto p = home.path() / "f.bin";
  ASSERT_TRUE(writeFileAtomically(p, "abc"));
  auto b = ByteBuffer::map(p);
  ASSERT_EQ(b->size(), 3u);
  EXPECT_EQ(b->data()[2], 'c');
  EXPECT_THROW(ByteBuffer::map(home.path() / "none"), std::system_error);
  ASSERT_TRUE(writeFileAtomically(home.path() / "empty", ""));
  EXPECT_EQ(ByteBuffer::map(home.path() / "empty")->size(), 0u);
}

TEST(Paths, FollowTheTestHome) {
  TempHome home;
  EXPECT_EQ(Paths::applicationSupport(), home.path() / ".local/share");
  EXPECT_EQ(Paths::supportFolder(), home.path() / ".local/share/Application Support/zz.tesk.inputmethod.kavor");
  EXPECT_EQ(Paths::inputMethods(), home.path() / ".local/share/Input Methods");
  auto t = Paths::temporary();
  ASSERT_TRUE(t);
  struct stat st {};
  ASSERT_EQ(stat(t->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Json, StrictTypes) {
  auto v = json::parse(R"({"n": 3, "f": 2.0, "h": 2.5, "b": true, "s": "x", "z": null})");
  EXPECT_EQ(json::integer(json::member(v, "n")), 3);
  EXPECT_EQ(json::integer(json::member(v, "f")), 2);
  EXPECT_THROW(json::integer(json::member(v, "h")), json::DecodeError);
  EXPECT_THROW(json::integer(json::member(v, "b")), json::DecodeError);
  EXPECT_THROW(json::string(json::member(v, "n")), json::DecodeError);
  EXPECT_THROW(json::member(v, "missing"), json::DecodeError);
  EXPECT_EQ(json::optionalMember(v, "z"), nullptr);
  EXPECT_THROW(json::parse("{"), json::DecodeError);
}

}  // namespace
}  // namespace kavor
