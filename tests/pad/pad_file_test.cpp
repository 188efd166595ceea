// The pad file: exact UTF-8 round trips, the empty pad without a file, unreadable and
// invalid files kept aside instead of lost, failed writes reported, large files, and a
// save interrupted by kill -9 that leaves the old or the new text, never a cut one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pad/pad_file.h"
#include "platform/log.h"
#include "platform/text.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void putBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Captures the log lines of one test.
struct LogLines {
  LogLines() {
    setLogSinkForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { setLogSinkForTesting({}); }
  std::vector<std::string> lines;
};

TEST(PadFile, WritesExactlyTheTextAsUtf8) {
  TempHome home;
  const PadFile file(home.path() / "support" / "pad.txt");  // the folder is made on the way
  struct Case {
    const char* what;
    std::u16string text;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"script", u"\u1820\u1828 \u202F\u1822", "\xE1\xA0\xA0\xE1\xA0\xA8 \xE2\x80\xAF\xE1\xA0\xA2"},
      {"only line ends, none added", u"\n\n\r\n", "\n\n\r\n"},
      {"NUL bytes", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a lone surrogate becomes U+FFFD", std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    file.write(c.text);
    EXPECT_EQ(bytesOf(file.url()), c.bytes) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(file.url().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    const std::u16string back = file.read();
    if (std::string(c.what).find("lone") == std::string::npos) {
      EXPECT_EQ(back, c.text) << c.what;
    } else {
      EXPECT_EQ(back, u"\uFFFDx");
    }
  }
}

TEST(PadFile, AnEmptyPadHasNoFile) {
  TempHome home;
  const PadFile file(home.path() / "pad.txt");
  EXPECT_EQ(file.read(), u"");  // missing: empty, and nothing moved aside
  EXPECT_FALSE(std::filesystem::exists(file.badUrl()));
  file.write(u"x");
  ASSERT_TRUE(std::filesystem::exists(file.url()));
  file.write(u"");
  EXPECT_FALSE(std::filesystem::exists(file.url()));
  EXPECT_NO_THROW(file.write(u""));  // nothing to remove
  EXPECT_FALSE(std::filesystem::exists(file.url()));
}

TEST(PadFile, KeepsAnUnreadableFileAsideAndOpensEmpty) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a stray continuation byte", "\xE1\xA0\xA0 \x80 text"},
      {"a cut sequence at the end", "text \xE1\xA0"},
      {"an overlong encoding", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
      {"Latin-1", "caf\xE9"},
  };
  for (const auto& c : cases) {
    TempHome home;
    const PadFile file(home.path() / "pad.txt");
    putBytes(file.badUrl(), "an older bad file");
    putBytes(file.url(), c.bytes);
    LogLines log;
    EXPECT_EQ(file.read(), u"") << c.what;
    EXPECT_FALSE(std::filesystem::exists(file.url())) << c.what;
    EXPECT_EQ(bytesOf(file.badUrl()), c.bytes) << c.what;  // every byte kept, the older one replaced
    ASSERT_EQ(log.lines.size(), 1u) << c.what;
    EXPECT_NE(log.lines[0].find("pad.txt.bad"), std::string::npos);
    // The empty pad's next save leaves the kept bytes alone.
    file.write(u"");
    EXPECT_EQ(bytesOf(file.badUrl()), c.bytes);
  }
}

TEST(PadFile, KeepsAFolderInItsPlaceAside) {
  TempHome home;
  const PadFile file(home.path() / "pad.txt");
  std::filesystem::create_directories(file.url() / "inside");
  LogLines log;
  EXPECT_EQ(file.read(), u"");
  EXPECT_TRUE(std::filesystem::is_directory(file.badUrl() / "inside"));
  EXPECT_EQ(log.lines.size(), 1u);
  file.write(u"new");
  EXPECT_EQ(bytesOf(file.url()), "new");
}

TEST(PadFile, ReportsAWriteThatFails) {
  TempHome home;
  putBytes(home.path() / "plain", "a file where the folder should be");
  const PadFile file(home.path() / "plain" / "pad.txt");
  EXPECT_THROW(file.write(u"text"), PadFile::WriteFailure);
  EXPECT_THROW(PadFile(home.path() / "plain" / "x" / "pad.txt").write(u"t"), PadFile::WriteFailure);
  EXPECT_EQ(bytesOf(home.path() / "plain"), "a file where the folder should be");
  // A folder standing where the file goes is not removed for an empty pad.
  std::filesystem::create_directories(home.path() / "pad.txt" / "inside");
  EXPECT_THROW(PadFile(home.path() / "pad.txt").write(u""), PadFile::WriteFailure);
}

TEST(PadFile, ReadsAndWritesTenMegabytes) {
  TempHome home;
  const PadFile file(home.path() / "pad.txt");
  std::u16string text;
  text.reserve(10u << 20);
  const std::u16string piece = u"\u182E\u1823\u1829\u182D\u1823\u182F \u202F\u1822\n\U0001F600";
  while (text.size() < (10u << 20) / 3) text += piece;
  file.write(text);
  EXPECT_GT(std::filesystem::file_size(file.url()), 10u << 20 >> 1);
  EXPECT_EQ(file.read(), text);
}

// The temporary file of a save in progress (or cut short) in the folder.
std::optional<std::filesystem::path> temporaryFile(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".pad.txt.", 0) == 0) return entry.path();
  }
  return std::nullopt;
}

// Saves two texts in turn, forever, telling the parent after each save through `ready`.
[[noreturn]] void saveForever(const PadFile& file, const std::u16string& a, const std::u16string& b, int ready) {
  for (uint64_t i = 0;; ++i) {
    file.write(i % 2 ? b : a);
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1) ::_exit(2);
  }
}

TEST(PadFile, AKilledSaveLeavesTheOldOrTheNewText) {
  TempHome home;
  const PadFile file(home.path() / "pad.txt");
  // Texts of a few megabytes, so that a kill lands in the middle of a save.
  const std::u16string a(128u << 10, u'\u1820');
  const std::u16string b(96u << 10, u'\u1828');
  const std::string aBytes = fromUtf16(a), bBytes = fromUtf16(b);
  file.write(a);
  std::mt19937 random(21);
  int interrupted = 0;
  for (int round = 0; round < 8; ++round) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      saveForever(file, a, b, pipe[1]);
    }
    ::close(pipe[1]);
    // Wait for one to three finished saves; then kill the child at once, or, every other
    // round, as soon as its next save has made its temporary file.
    const int saves = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < saves; ++i) {
      char byte = 0;
      ASSERT_EQ(::read(pipe[0], &byte, 1), 1);
    }
    if (round % 2 == 1) {
      while (!temporaryFile(home.path())) {
      }
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string now = bytesOf(file.url());
    EXPECT_TRUE(now == aBytes || now == bBytes) << "round " << round << ": " << now.size() << " bytes";
    EXPECT_EQ(file.read(), now == aBytes ? a : b);
    // A save cut short leaves its temporary file beside the pad file, never in its place.
    if (auto left = temporaryFile(home.path())) {
      ++interrupted;
      std::filesystem::remove(*left);
    }
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a save";
}

}  // namespace
}  // namespace kavor
