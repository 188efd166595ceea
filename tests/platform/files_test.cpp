#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

void putBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Only the temporary files of our own writes carry the mark; names that merely look like one
// are the user's and stay, whatever else they look like.
TEST(StateFile, TheSweepTakesOnlyNamesWithTheTemporaryMark) {
  TempHome home;
  const std::filesystem::path file = home.path() / "pad.txt";
  const std::vector<std::string> stay = {
      ".pad.txt.backup",  ".pad.txt.before",          ".pad.txt.Ab3xYz",          ".pad.txt.kavor-tmp.Ab3xY",
      ".pad.txt.kavor-tmp.Ab3xYz7", ".pad.txt.kavor-tmp.Ab-xYz", ".k.json.020125", ".other.kavor-tmp.Ab3xYz",
  };
  for (const auto& name : stay) putBytes(home.path() / name, "the user's");
  putBytes(home.path() / ".pad.txt.kavor-tmp.Ab3xYz", "cut off");
  putBytes(home.path() / ".pad.txt.kavor-tmp.q0Q9zZ", "cut off");
  // A folder and a link with the mark are not files of ours either.
  std::filesystem::create_directories(home.path() / ".pad.txt.kavor-tmp.folder");
  std::filesystem::create_symlink(home.path() / ".pad.txt.backup", home.path() / ".pad.txt.kavor-tmp.linked");

  EXPECT_EQ(StateFile::removeStaleTemporariesLocked(file), 2);
  for (const auto& name : stay) EXPECT_TRUE(std::filesystem::exists(home.path() / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".pad.txt.kavor-tmp.folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(home.path() / ".pad.txt.kavor-tmp.linked"));
}

// Files set aside take the next number after the highest in use, past any count, and never
// replace one another; only a regular file is ever moved.
TEST(StateFile, SetAsideNamesNeverRunOut) {
  TempHome home;
  const std::filesystem::path file = home.path() / "settings.json";
  putBytes(StateFile::setAsideName(file, 1), "first");
  for (uint64_t n = 2; n <= 1000; ++n) putBytes(StateFile::setAsideName(file, n), "");
  for (uint64_t n : {1001u, 1002u}) {
    putBytes(file, "damaged " + std::to_string(n));
    const StateFile::SetAside aside = StateFile::setAside(file);
    ASSERT_EQ(aside.outcome, StateFile::SetAside::Outcome::moved) << n;
    EXPECT_EQ(aside.to, StateFile::setAsideName(file, n));
    EXPECT_EQ(readFile(aside.to).value_or(""), "damaged " + std::to_string(n));
  }
  EXPECT_EQ(readFile(StateFile::setAsideName(file, 1)).value_or(""), "first");
  // Gaps are not filled: the order of the names is the order the files went aside in.
  const std::filesystem::path other = home.path() / "pad.txt";
  putBytes(StateFile::setAsideName(other, 7), "seventh");
  putBytes(other, "damaged");
  EXPECT_EQ(StateFile::setAside(other).to, StateFile::setAsideName(other, 8));
  EXPECT_EQ(StateFile::setAside(other).outcome, StateFile::SetAside::Outcome::missing);
  // A folder is never moved.
  std::filesystem::create_directories(other / "inside");
  const StateFile::SetAside folder = StateFile::setAside(other);
  EXPECT_EQ(folder.outcome, StateFile::SetAside::Outcome::failed);
  EXPECT_TRUE(std::filesystem::is_directory(other / "inside"));
  // What the user asks to forget goes, files only.
  std::filesystem::create_directories(StateFile::setAsideName(file, 1003) / "inside");
  EXPECT_EQ(StateFile::removeSetAside(file), 1002);
  EXPECT_EQ(StateFile::highestSetAside(file), 1003u);
}

// A read holds no more than its bound: a larger file (here sparse, gigabytes that were never
// written) is refused by its size before anything is read; a folder, or a link to one, is not a
// file.
TEST(StateFile, AReadRefusesFilesPastItsBoundAndWhatIsNotAFile) {
  TempHome home;
  const std::filesystem::path huge = home.path() / "huge.json";
  putBytes(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{3} << 30), 0);
  StateFile::Read read = StateFile::read(huge, 1 << 20);
  EXPECT_EQ(read.outcome, StateFile::Read::Outcome::tooLarge);
  EXPECT_EQ(read.size, uint64_t{3} << 30);
  EXPECT_TRUE(read.text.empty());

  const std::filesystem::path exact = home.path() / "exact.json";
  putBytes(exact, std::string(4096, 'x'));
  EXPECT_EQ(StateFile::read(exact, 4096).outcome, StateFile::Read::Outcome::text);
  EXPECT_EQ(StateFile::read(exact, 4095).outcome, StateFile::Read::Outcome::tooLarge);

  std::filesystem::create_directories(home.path() / "Documents");
  std::filesystem::create_symlink(home.path() / "Documents", home.path() / "linked.json");
  EXPECT_EQ(StateFile::read(home.path() / "Documents", 4096).outcome, StateFile::Read::Outcome::notAFile);
  EXPECT_EQ(StateFile::read(home.path() / "linked.json", 4096).outcome, StateFile::Read::Outcome::notAFile);
  EXPECT_EQ(StateFile::read(home.path() / "none.json", 4096).outcome, StateFile::Read::Outcome::missing);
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
