// The settings store's file: what a damaged file still holds is read and the file is kept
// aside before the first write, two processes changing the store keep each other's values,
// failed writes are logged and tried again, a link at the file's place stays a link, and
// the temporary files of killed writes are removed when the store is next opened.
#include "platform/files/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/ipc/byte_buffer.h"
#include "platform/system/log.h"
#include "support/blocked_places.h"
#include "support/small_file_limit.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Value = UserDefaults::Value;

void putBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct LogLines {
  LogLines() {
    setLogSinkForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { setLogSinkForTesting({}); }
  std::vector<std::string> lines;
};

// The temporary files of the store's writes in its folder.
int temporaries(const fs::path& file) {
  const std::string prefix = "." + file.filename().string() + ".";
  int n = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(".lock")) ++n;
  }
  return n;
}

// Runs `work` in a child process, which ends when it returns.
template <typename Work>
pid_t forkChild(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  return pid;
}

class UserDefaultsFile : public ::testing::Test {
 protected:
  fs::path file() const { return home.path() / "Preferences" / "zz.tesk.test.json"; }
  TempHome home;
};

TEST_F(UserDefaultsFile, ADamagedFileGivesWhatReadsAndIsKeptAsideBeforeTheFirstWrite) {
  struct Case {
    const char* what;
    std::string bytes;
    Value read;  // what the store reads of it
  };
  const std::vector<Case> cases = {
      {"cut off", R"({"a": 1, "b": ["x", {"y": 2}], "c": {"d": true}, "e": "half)",
       {{"a", 1}, {"b", Value::array({"x", {{"y", 2}}})}, {"c", {{"d", true}}}}},
      {"junk after the object", R"({"a": 1} trailing)", {{"a", 1}}},
      {"a text that is not UTF-8", "{\"a\": 1, \"b\": \"caf\xE9\", \"c\": true}",
       {{"a", 1}, {"b", "caf\xEF\xBF\xBD"}, {"c", true}}},
      {"not an object", R"([{"a": 1}, 2])", Value::object()},
      {"binary junk", std::string("\x00\x89PNG\r\n\x1a\n\xFF{\"a\":1}", 17), Value::object()},
  };
  for (const auto& c : cases) {
    fs::remove_all(file().parent_path());
    // An older copy set aside stays: the new one takes the next number.
    putBytes(fs::path(file()) += ".bad", "older");
    putBytes(file(), c.bytes);
    LogLines log;
    UserDefaults store(file());
    for (const auto& [key, value] : c.read.items()) EXPECT_EQ(store.object(key), value) << c.what << ": " << key;
    EXPECT_FALSE(store.object("new")) << c.what;
    EXPECT_EQ(*readFile(file()), c.bytes) << c.what << ": reading writes nothing";

    store.set("new", "value");
    EXPECT_EQ(*readFile(fs::path(file()) += ".bad"), "older") << c.what;
    EXPECT_EQ(*readFile(fs::path(file()) += ".bad.2"), c.bytes) << c.what;
    Value written = c.read;
    written["new"] = "value";
    EXPECT_EQ(Value::parse(*readFile(file())), written) << c.what;
    ASSERT_EQ(log.lines.size(), 1u) << c.what;
    EXPECT_NE(log.lines[0].find(".bad.2"), std::string::npos) << log.lines[0];
    // A file that reads whole is never set aside.
    store.set("new", "again");
    EXPECT_FALSE(fs::exists(fs::path(file()) += ".bad.3")) << c.what;
  }
}

// A folder at the file's place, or a link there to one of the user's folders, is never renamed,
// removed or written over: the change stays in this process and the log says why, once.
TEST_F(UserDefaultsFile, AFolderOrALinkToOneAtTheFilesPlaceIsNeverMovedOrWrittenOver) {
  const fs::path documents = home.path() / "Documents";
  putBytes(documents / "letter.txt", "the user's letter");
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path folder;  // the folder that must stay as it is
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { putBytes(file() / "inside.txt", "inside"); }, file()},
      {"a link to a folder", [&] { fs::create_symlink(documents, file()); }, documents},
  };
  for (const auto& c : cases) {
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    c.make();
    const auto before = fs::status(c.folder);
    LogLines log;
    UserDefaults store(file());
    EXPECT_FALSE(store.object("a")) << c.what;
    store.set("a", 1);
    store.set("b", 2);
    EXPECT_EQ(store.object("a"), 1) << c.what;
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.what;
    EXPECT_EQ(fs::status(c.folder).permissions(), before.permissions()) << c.what;
    EXPECT_EQ(readFile(documents / "letter.txt").value_or(""), "the user's letter") << c.what;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
      EXPECT_FALSE(e.path().filename().string().find(".bad") != std::string::npos) << c.what << ": " << e.path();
    ASSERT_EQ(log.lines.size(), 1u) << c.what;
    EXPECT_NE(log.lines[0].find("not a file"), std::string::npos) << log.lines[0];
  }
  // Nothing of ours was made beside the user's folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 2);  // Documents, Preferences
}

// No settings file is that large: one past the bound is not read (its values do not count), and
// at the first change it is set aside whole, renamed, never copied or written over. The large
// one here is sparse: gigabytes that were never written.
TEST_F(UserDefaultsFile, AFileLargerThanTheBoundIsSetAsideWholeUnread) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"settings padded past the bound",
       [&] {
         std::string text = R"({"a": 1, "padding": ")";
         text.append(UserDefaults::sizeBound - text.size() - 1, 'x');
         text += "\"}";
         putBytes(file(), text);
       }},
      {"three sparse gigabytes",
       [&] {
         putBytes(file(), R"({"a": 1})");
         ASSERT_EQ(::truncate(file().c_str(), off_t{3} << 30), 0);
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(file().parent_path());
    c.make();
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    ASSERT_GT(uint64_t(before.st_size), UserDefaults::sizeBound) << c.what;
    LogLines log;
    UserDefaults store(file());
    EXPECT_FALSE(store.object("a")) << c.what;
    store.set("new", "value");
    struct stat aside {};
    ASSERT_EQ(::stat((fs::path(file()) += ".bad").c_str(), &aside), 0) << c.what;
    EXPECT_EQ(aside.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(aside.st_size, before.st_size) << c.what;
    EXPECT_EQ(Value::parse(readFile(file()).value_or("null")), (Value{{"new", "value"}})) << c.what;
    ASSERT_EQ(log.lines.size(), 1u) << c.what;
    EXPECT_NE(log.lines[0].find("larger than 16 MB"), std::string::npos) << log.lines[0];
  }
}

// However many damaged files were set aside before, the next one goes aside too and the
// settings are written.
TEST_F(UserDefaultsFile, AfterAThousandFilesSetAsideTheSettingsAreStillWritten) {
  putBytes(fs::path(file()) += ".bad", "first");
  for (int n = 2; n <= 1000; ++n) putBytes(fs::path(file()) += ".bad." + std::to_string(n), "");
  putBytes(file(), R"({"a": 1, "cut)");
  UserDefaults store(file());
  store.set("b", 2);
  EXPECT_EQ(readFile(fs::path(file()) += ".bad.1001").value_or(""), R"({"a": 1, "cut)");
  EXPECT_EQ(Value::parse(readFile(file()).value_or("null")), (Value{{"a", 1}, {"b", 2}}));
}

TEST_F(UserDefaultsFile, TwoProcessesChangingTheStoreKeepEachOthersValues) {
  constexpr int each = 150;
  std::vector<pid_t> children;
  for (const char* prefix : {"a", "b"}) {
    children.push_back(forkChild([&] {
      UserDefaults store(file());
      for (int i = 0; i < each; ++i) store.set(prefix + std::to_string(i), i);
    }));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Value stored = Value::parse(*readFile(file()));
  int kept = 0;
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < each; ++i) kept += stored.value(prefix + std::to_string(i), -1) == i;
  EXPECT_EQ(kept, 2 * each);
}

TEST_F(UserDefaultsFile, AFailedWriteIsLoggedAndWrittenWithTheNextChange) {
  UserDefaults store(file());
  store.set("kept", 1);
  LogLines log;
  {
    SmallFileLimit full;
    store.set("long", std::string(200, 'x'));
    store.set("second", 2);
  }
  // Logged once, the file as it was, the values still answer here.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("could not be written"), std::string::npos) << log.lines[0];
  EXPECT_EQ(Value::parse(*readFile(file())), (Value{{"kept", 1}}));
  EXPECT_EQ(store.object("long"), std::string(200, 'x'));
  EXPECT_EQ(temporaries(file()), 0);

  store.set("third", 3);
  EXPECT_EQ(Value::parse(*readFile(file())),
            (Value{{"kept", 1}, {"long", std::string(200, 'x')}, {"second", 2}, {"third", 3}}));
  EXPECT_EQ(log.lines.size(), 2u);  // and that writes work again
  EXPECT_EQ(UserDefaults(file()).object("second"), 2);
}

// Places where no save can be made safely (a folder at the lock file's place, links in a loop, a
// link into another user's folder or one every user may write in, a link to a drive not
// mounted): every change stays in the process, one log line says why, nothing is made in the
// folders around the place (no lock file, no folder, no file), and once the place is put right
// the next change writes them all.
TEST_F(UserDefaultsFile, ASaveThatCannotBeMadeSafelyIsLoggedOnceAndWaitsInTheProcess) {
  for (const auto& c : testing::blockedPlaces()) {
    TempHome fresh;
    const fs::path file = fresh.path() / "Preferences" / "zz.tesk.test.json";
    const std::vector<fs::path> folders = c.block(fresh.path(), file);
    const auto before = testing::contentsOf(folders);
    LogLines log;
    UserDefaults store(file);
    store.set("a", 1);
    store.set("b", 2);
    EXPECT_EQ(store.object("a"), 1) << c.what;
    EXPECT_EQ(store.object("b"), 2) << c.what;
    EXPECT_EQ(testing::contentsOf(folders), before) << c.what;
    EXPECT_EQ(log.lines.size(), 1u) << c.what;
    if (!log.lines.empty()) {
      EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << c.what << ": " << log.lines[0];
    }

    const fs::path written = c.putRight(fresh.path(), file);
    store.set("c", 3);
    EXPECT_EQ(Value::parse(readFile(written).value_or("null")), (Value{{"a", 1}, {"b", 2}, {"c", 3}})) << c.what;
  }
}

TEST_F(UserDefaultsFile, ALinkAtTheFilesPlaceIsWrittenThrough) {
  const fs::path real = home.path() / "elsewhere" / "settings.json";
  putBytes(real, R"({"a": 1})");
  fs::create_directories(file().parent_path());
  fs::create_symlink("../elsewhere/settings.json", file());
  UserDefaults store(file());
  EXPECT_EQ(store.object("a"), 1);
  store.set("b", 2);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(Value::parse(*readFile(real)), (Value{{"a", 1}, {"b", 2}}));
  // The temporary file and the lock are made beside the target, never beside the link.
  for (const auto& e : fs::directory_iterator(file().parent_path())) EXPECT_EQ(e.path(), file());
}

TEST_F(UserDefaultsFile, TemporaryFilesOfKilledWritesAreRemovedWhenTheStoreIsOpened) {
  UserDefaults(file()).set("start", true);
  std::mt19937 random(11);
  int killedInWrites = 0;
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = forkChild([&] {
      UserDefaults store(file());
      for (int i = 0;; ++i) {
        store.set("text", std::string(static_cast<size_t>(100'000 + i % 7), 'x'));
        if (::write(ready[1], "", 1) != 1) ::_exit(2);
      }
    });
    ::close(ready[1]);
    // After one to three whole writes, the child is killed at once, or every other round as
    // soon as its next write has made its temporary file.
    char byte = 0;
    for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0; --i) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    if (round % 2 == 1) {
      while (temporaries(file()) == 0) {
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    killedInWrites += temporaries(file());
    // The file is always a whole write.
    EXPECT_TRUE(Value::parse(*readFile(file()), nullptr, false).is_object()) << "round " << round;
  }
  EXPECT_GT(killedInWrites, 0) << "no kill landed inside a write";
  putBytes(file().parent_path() / ".zz.tesk.test.json.notours", "someone else's");
  putBytes(file().parent_path() / ".other.json.Ab3xYz", "another file's");
  UserDefaults store(file());
  EXPECT_TRUE(store.boolean("start"));
  EXPECT_EQ(temporaries(file()), 1);  // only the one of another name
  EXPECT_TRUE(fs::exists(file().parent_path() / ".other.json.Ab3xYz"));
}

}  // namespace
}  // namespace kavor
