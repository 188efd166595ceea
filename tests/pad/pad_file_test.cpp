// The pad file: exact UTF-8 round trips, the empty pad without a file, invalid files kept
// aside under numbered names instead of lost, files that could not be read left in place and
// never written over, failed writes reported, a link at the file's place written through,
// large files, and saves interrupted by kill -9 that leave the old or the new text, never a
// cut one, and no temporary file once the pad is opened again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pad/pad_file.h"
#include "platform/files/atomic_file.h"
#include "platform/system/log.h"
#include "platform/text/text.h"
#include "support/blocked_places.h"
#include "support/no_open_files.h"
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
  PadFile file(home.path() / "support" / "pad.txt");  // the folder is made on the way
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
  PadFile file(home.path() / "pad.txt");
  EXPECT_EQ(file.read(), u"");  // missing: empty, and nothing moved aside
  EXPECT_FALSE(std::filesystem::exists(file.badUrl()));
  file.write(u"x");
  ASSERT_TRUE(std::filesystem::exists(file.url()));
  file.write(u"");
  EXPECT_FALSE(std::filesystem::exists(file.url()));
  EXPECT_NO_THROW(file.write(u""));  // nothing to remove
  EXPECT_FALSE(std::filesystem::exists(file.url()));
}

TEST(PadFile, KeepsAFileThatIsNotUtf8AsideUnderTheNextNumberAndOpensEmpty) {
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
  TempHome home;
  PadFile file(home.path() / "pad.txt");
  putBytes(file.badUrl(), "an older bad file");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    putBytes(file.url(), c.bytes);
    LogLines log;
    EXPECT_EQ(file.read(), u"") << c.what;
    EXPECT_FALSE(std::filesystem::exists(file.url())) << c.what;
    // Every file set aside is kept: the older ones stay, this one takes the next number.
    const std::filesystem::path aside = std::filesystem::path(file.badUrl()) += "." + std::to_string(i + 2);
    EXPECT_EQ(bytesOf(aside), c.bytes) << c.what;
    EXPECT_EQ(bytesOf(file.badUrl()), "an older bad file");
    ASSERT_EQ(log.lines.size(), 1u) << c.what;
    EXPECT_NE(log.lines[0].find(aside.filename().string()), std::string::npos) << log.lines[0];
    EXPECT_EQ(file.takeSetAside(), aside) << c.what;
    // The empty pad's next save leaves the kept bytes alone.
    file.write(u"");
    EXPECT_EQ(bytesOf(aside), c.bytes);
  }
}

TEST(PadFile, AFileThatCouldNotBeOpenedStaysAndIsNeverWrittenOverUnread) {
  TempHome home;
  PadFile file(home.path() / "pad.txt");
  putBytes(file.url(), "\xE1\xA0\xA0 the user's text");
  // Taken while no file can be opened, looked at after (the sanitizers open files to report).
  std::u16string read;
  {
    NoOpenFiles none;
    read = file.read();
  }
  EXPECT_EQ(read, u"");
  EXPECT_EQ(file.readFailure(), EMFILE);
  EXPECT_TRUE(file.readPending());
  EXPECT_EQ(bytesOf(file.url()), "\xE1\xA0\xA0 the user's text");
  EXPECT_FALSE(std::filesystem::exists(file.badUrl()));
  // Closing the pad that opened empty removes nothing.
  file.write(u"");
  EXPECT_EQ(bytesOf(file.url()), "\xE1\xA0\xA0 the user's text");
  // Text typed into it is saved, and the unread file goes aside first.
  LogLines log;
  file.write(u"typed");
  EXPECT_EQ(bytesOf(file.url()), "typed");
  EXPECT_EQ(bytesOf(file.badUrl()), "\xE1\xA0\xA0 the user's text");
  EXPECT_EQ(file.takeSetAside(), file.badUrl());
  EXPECT_FALSE(file.readPending());
  EXPECT_EQ(log.lines.size(), 1u);
  // Another read of it is a read like any other.
  EXPECT_EQ(file.read(), u"typed");
  file.write(u"again");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file.badUrl()) += ".2"));
}

// A folder at the file's place, or a link there to one of the user's folders, is never renamed,
// removed or written over, also by an empty pad; nothing of ours is made beside it.
TEST(PadFile, AFolderOrALinkToOneAtItsPlaceIsNeverMovedOrWrittenOver) {
  TempHome home;
  const std::filesystem::path documents = home.path() / "Documents";
  std::filesystem::create_directories(documents / "empty");
  putBytes(documents / "letter.txt", "the user's letter");
  struct Case {
    const char* what;
    std::filesystem::path link;  // none: a folder at the place
  };
  for (const Case& c : {Case{"a folder", {}}, Case{"a link to a folder", documents},
                        Case{"a link to an empty folder", documents / "empty"}}) {
    const std::filesystem::path place = home.path() / "support" / "pad.txt";
    std::filesystem::remove_all(place.parent_path());
    std::filesystem::create_directories(place.parent_path());
    if (c.link.empty())
      std::filesystem::create_directories(place / "inside");
    else
      std::filesystem::create_symlink(c.link, place);
    PadFile file(place);
    EXPECT_EQ(file.read(), u"") << c.what;
    EXPECT_EQ(file.readFailure(), EISDIR) << c.what;
    EXPECT_FALSE(file.readPending()) << c.what;
    EXPECT_THROW(file.write(u"new"), PadFile::WriteFailure) << c.what;
    EXPECT_THROW(file.write(u""), PadFile::WriteFailure) << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(place)) << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(documents / "empty")) << c.what;
    EXPECT_EQ(bytesOf(documents / "letter.txt"), "the user's letter") << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place.parent_path()), {}), 1) << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 2) << c.what;
    EXPECT_FALSE(file.takeSetAside()) << c.what;
  }
}

// A pad file past the bound (sparse here: never written) is not read: it goes aside whole, the
// same file renamed, and the pad opens empty and says once where it went.
TEST(PadFile, AFileLargerThanTheBoundIsSetAsideWholeUnread) {
  TempHome home;
  PadFile file(home.path() / "pad.txt");
  putBytes(file.url(), "\xE1\xA0\xA0 the user's text");
  ASSERT_EQ(::truncate(file.url().c_str(), off_t(PadFile::sizeBound + 1)), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.url().c_str(), &before), 0);
  LogLines log;
  EXPECT_EQ(file.read(), u"");
  struct stat aside {};
  ASSERT_EQ(::stat(file.badUrl().c_str(), &aside), 0);
  EXPECT_EQ(aside.st_ino, before.st_ino);
  EXPECT_EQ(aside.st_size, before.st_size);
  EXPECT_FALSE(std::filesystem::exists(file.url()));
  EXPECT_EQ(file.takeSetAside(), file.badUrl());
  EXPECT_FALSE(file.takeSetAside());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("larger than 64 MB"), std::string::npos) << log.lines[0];
  file.write(u"typed");
  EXPECT_EQ(bytesOf(file.url()), "typed");
}

// However many files were set aside before, a pad file that could not be read goes aside too
// before the pad's text is saved, and the save works.
TEST(PadFile, AfterAThousandFilesSetAsideTheUnreadFileStillGoesAsideAndThePadSaves) {
  TempHome home;
  PadFile file(home.path() / "pad.txt");
  for (int n = 1; n <= 1000; ++n) putBytes(StateFile::setAsideName(file.url(), uint64_t(n)), "");
  putBytes(file.url(), "yesterday");
  {
    NoOpenFiles none;
    file.read();
  }
  ASSERT_EQ(file.readFailure(), EMFILE);
  file.write(u"today");
  EXPECT_EQ(bytesOf(file.url()), "today");
  EXPECT_EQ(bytesOf(StateFile::setAsideName(file.url(), 1001)), "yesterday");
  EXPECT_EQ(file.takeSetAside(), StateFile::setAsideName(file.url(), 1001));
}

TEST(PadFile, ALinkAtItsPlaceIsWrittenThrough) {
  TempHome home;
  const std::filesystem::path real = home.path() / "elsewhere" / "notes.txt";
  std::filesystem::create_directories(real.parent_path());
  std::filesystem::create_directories(home.path() / "support");
  putBytes(real, "old");
  std::filesystem::create_symlink("../elsewhere/notes.txt", home.path() / "support" / "pad.txt");
  PadFile file(home.path() / "support" / "pad.txt");
  EXPECT_EQ(file.read(), u"old");
  file.write(u"new");
  EXPECT_TRUE(std::filesystem::is_symlink(file.url()));
  EXPECT_EQ(bytesOf(real), "new");
  // An empty pad removes the text, not the link.
  file.write(u"");
  EXPECT_TRUE(std::filesystem::is_symlink(file.url()));
  EXPECT_FALSE(std::filesystem::exists(real));
  file.write(u"back");
  EXPECT_EQ(bytesOf(real), "back");
  for (const auto& e : std::filesystem::directory_iterator(file.url().parent_path())) EXPECT_EQ(e.path(), file.url());
}

// Places where no write can be made safely (a folder at the lock file's place, links in a loop, a
// link into another user's folder or one every user may write in, a link to a drive not
// mounted): the write fails and says why, and nothing is made in the folders around the place;
// once it is put right, the next write is made.
TEST(PadFile, AWriteThatCannotBeMadeSafelyFailsSayingWhyAndMakesNothing) {
  for (const auto& c : testing::blockedPlaces()) {
    TempHome home;
    const std::filesystem::path place = home.path() / "support" / "pad.txt";
    const std::vector<std::filesystem::path> folders = c.block(home.path(), place);
    const auto before = testing::contentsOf(folders);
    PadFile file(place);
    EXPECT_EQ(file.read(), u"") << c.what;
    try {
      file.write(u"text");
      ADD_FAILURE() << c.what << ": written";
    } catch (const PadFile::WriteFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.logged), std::string::npos) << c.what << ": " << failure.what();
    }
    EXPECT_EQ(testing::contentsOf(folders), before) << c.what;

    const std::filesystem::path written = c.putRight(home.path(), place);
    file.write(u"text");
    EXPECT_EQ(bytesOf(written), "text") << c.what;
  }
}

TEST(PadFile, ReportsAWriteThatFails) {
  TempHome home;
  putBytes(home.path() / "plain", "a file where the folder should be");
  PadFile file(home.path() / "plain" / "pad.txt");
  EXPECT_THROW(file.write(u"text"), PadFile::WriteFailure);
  EXPECT_THROW(PadFile(home.path() / "plain" / "x" / "pad.txt").write(u"t"), PadFile::WriteFailure);
  EXPECT_EQ(bytesOf(home.path() / "plain"), "a file where the folder should be");
  // A folder standing where the file goes is not removed for an empty pad.
  std::filesystem::create_directories(home.path() / "pad.txt" / "inside");
  EXPECT_THROW(PadFile(home.path() / "pad.txt").write(u""), PadFile::WriteFailure);
}

TEST(PadFile, ReadsAndWritesTenMegabytes) {
  TempHome home;
  PadFile file(home.path() / "pad.txt");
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
    const std::string name = entry.path().filename().string();
    if (name.rfind(".pad.txt.", 0) == 0 && name != ".pad.txt.lock") return entry.path();
  }
  return std::nullopt;
}

// Saves two texts in turn, forever, telling the parent after each save through `ready`.
[[noreturn]] void saveForever(PadFile& file, const std::u16string& a, const std::u16string& b, int ready) {
  for (uint64_t i = 0;; ++i) {
    file.write(i % 2 ? b : a);
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1) ::_exit(2);
  }
}

TEST(PadFile, AKilledSaveLeavesTheOldOrTheNewText) {
  TempHome home;
  PadFile file(home.path() / "pad.txt");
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
    // A save cut short leaves its temporary file beside the pad file, never in its place;
    // opening the pad removes it.
    if (temporaryFile(home.path())) ++interrupted;
    EXPECT_EQ(file.read(), now == aBytes ? a : b);
    EXPECT_FALSE(temporaryFile(home.path())) << "round " << round;
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a save";
}

}  // namespace
}  // namespace kavor
