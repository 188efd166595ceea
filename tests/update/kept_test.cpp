// The names and places of the support folder, and the old folder's move with hostile names,
// links pointing out and a move cut short.
#include "update/files/kept.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using K = Kept::Reconciled::Kind;

void write(const fs::path& p, const std::string& text, int64_t seconds) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeptTest, PlainComponents) {
  for (const std::string& name : {std::string("zz.tesk.inputmethod.kavor"), std::string("a b"), std::string("..a")})
    EXPECT_TRUE(Kept::isPlainComponent(name)) << name;
  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                  std::string("/"), std::string("a\0b", 3)})
    EXPECT_FALSE(Kept::isPlainComponent(name)) << name;
  EXPECT_EQ(Kept::trustFolder("/home/u/.local/share"),
            "/home/u/.local/share/Application Support/zz.tesk.inputmethod.kavor/Trust");
  EXPECT_EQ(std::vector<std::string>(std::begin(Kept::all), std::end(Kept::all)),
            (std::vector<std::string>{"personal.txt", "pad.txt", "Data", "Fonts"}));
}

TEST(KeptTest, AnIdentifierThatIsNoPlainNameTouchesNothing) {
  TempHome home;
  const fs::path dataHome = home.path() / ".local/share";
  write(home.path() / ".local/pad.txt", "outside", 2000);
  fs::create_directories(Kept::applicationSupport(dataHome));
  for (const std::string& id : {std::string(".."), std::string("../share"), std::string("")})
    EXPECT_EQ(Kept::reconcile(dataHome, id).kind, K::nothing) << id;
  EXPECT_EQ(read(home.path() / ".local/pad.txt"), "outside");
}

TEST(KeptTest, LinksOutOfTheOldFolderAreNeverFollowed) {
  TempHome home;
  const std::string id = Kept::bundleIdentifier;
  const fs::path dataHome = home.path() / ".local/share";
  const fs::path old = dataHome / id;
  const fs::path outside = home.path() / "outside";
  write(outside / "secret.txt", "secret", 3000);
  write(old / "pad.txt", "pad", 3000);
  fs::create_symlink(outside, old / "Data");
  fs::create_symlink(outside / "secret.txt", old / "personal.txt");
  fs::create_directories(Kept::applicationSupport(dataHome));
  const Kept::Reconciled result = Kept::reconcile(dataHome, id);
  EXPECT_EQ(result, (Kept::Reconciled{K::moved, {"pad.txt"}, {}, {}, {}}));
  EXPECT_EQ(read(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(Kept::applicationSupport(dataHome) / id / "personal.txt"));
  EXPECT_FALSE(fs::exists(old));
}

TEST(KeptTest, AMoveCutShortFinishesOnTheNextRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads anywhere";
  TempHome home;
  const std::string id = Kept::bundleIdentifier;
  const fs::path dataHome = home.path() / ".local/share";
  const fs::path old = dataHome / id;
  const fs::path container = Kept::applicationSupport(dataHome);
  fs::create_directories(container);
  write(old / "Data/sets/3/dictionary.bin", "dictionary", 1000);
  write(old / "Fonts/files/a.ttf", "font", 1000);
  write(old / "pad.txt", "pad", 1000);
  write(old / "personal.txt", "old counts", 500);
  write(container / id / "personal.txt", "newer counts", 900);
  // An unreadable folder cuts the first run short: what it moved stays moved, nothing is
  // lost with the old folder.
  fs::permissions(old / "Fonts", fs::perms::none);
  EXPECT_EQ(Kept::reconcile(dataHome, id).kind, K::failed);
  fs::permissions(old / "Fonts", fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(old / "Fonts/files/a.ttf"));
  const Kept::Reconciled second = Kept::reconcile(dataHome, id);
  EXPECT_EQ(second.kind, K::moved);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(read(container / id / "Data/sets/3/dictionary.bin"), "dictionary");
  EXPECT_EQ(read(container / id / "Fonts/files/a.ttf"), "font");
  EXPECT_EQ(read(container / id / "pad.txt"), "pad");
  // The older copy never replaced the newer one.
  EXPECT_EQ(read(container / id / "personal.txt"), "newer counts");
}

}  // namespace
}  // namespace kavor
