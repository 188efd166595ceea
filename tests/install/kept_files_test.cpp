/*
 * Checks, on real folders inside a temporary home, how PicturesFolder names, refuses and finds
 * saved pictures, and how Kept moves an old support folder into the container. The picture tests
 * get their refusals through refusalOf, which turns the thrown Refused into a value, and state
 * builds up within a test: later saves and lookups count on names taken earlier. The move tests
 * lay out both folders with write, which also fixes the modification times the move compares. They
 * then check the files left on disk and the lists in the returned Reconciled.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "support/temp_home.h"
#include "update/files/kept.h"
#include "update/files/pictures_folder.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

// Eight signature bytes and one more, nine in all: enough to be taken as a PNG, though no image
// follows.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "x";

PicturesFolder::Refusal refusalOf(const std::string& data, const std::string& name, const fs::path& folder) {
  try {
    PicturesFolder::save(data, name, folder);
  } catch (const PicturesFolder::Refused& r) {
    return r.refusal;
  }
  ADD_FAILURE() << name << " was kept";
  // Only a filler value. A case that expects Refusal::name would match it, so the failure recorded
  // above is what fails the test.
  return PicturesFolder::Refusal::name;
}

TEST(PicturesFolder, KeepsOnlyItsOwnNamesAndKindsAndNeverOverwrites) {
  TempHome home;
  auto folder = PicturesFolder::folder(home.path() / "Pictures");
  using R = PicturesFolder::Refusal;
  struct Case {
    std::string data, name;
    R refusal;
  };
  // Nothing is saved yet, so no case can be refused as existing. A .jpg ending is refused as a
  // name, while .pdf is a good name whose kind disagrees with the PNG bytes; PDF bytes under a
  // .png name fail the same way.
  std::vector<Case> refused = {
      {png, "KAVOR-2025-03-07-141502.png", R::name},      {png, "kavor-2025-3-7-141502.png", R::name},
      {png, "kavor-2025-03-07-141502.jpg", R::name},      {png, "a/kavor-2025-03-07-141502.png", R::name},
      {png, "kavor-2025-03-07-141502-100.png", R::name},  {png, "kavor-2025-03-07-141502.pdf", R::kind},
      {"%PDF-1.7", "kavor-2025-03-07-141502.png", R::kind},
      {std::string(PicturesFolder::limit + 1, 'x').replace(0, png.size(), png), "kavor-2025-03-07-141502.png", R::size},
  };
  for (const auto& c : refused) EXPECT_EQ(refusalOf(c.data, c.name, folder), c.refusal) << c.name;

  // Exactly the limit must pass, one byte more was refused above. The replace overwrites the first
  // nine bytes with nine others, so the length stays at the limit.
  std::string largest(PicturesFolder::limit, 'x');
  largest.replace(0, png.size(), png);
  EXPECT_EQ(PicturesFolder::save(largest, "kavor-2025-03-07-141502-3.png", folder), "kavor-2025-03-07-141502-3.png");
  EXPECT_EQ(PicturesFolder::save(png, "kavor-2025-03-07-141502.png", folder), "kavor-2025-03-07-141502.png");
  // The plain name is taken, so 98 more saves get _2 to _99. The next one finds no number free and
  // is refused.
  for (int k = 2; k <= 99; ++k) {
    EXPECT_EQ(PicturesFolder::save(png, "kavor-2025-03-07-141502.png", folder), "kavor-2025-03-07-141502_" + std::to_string(k) + ".png");
  }
  EXPECT_EQ(refusalOf(png, "kavor-2025-03-07-141502.png", folder), R::exists);
  // A name that already carries a number is refused when taken, not moved on to another number.
  EXPECT_EQ(refusalOf(png, "kavor-2025-03-07-141502_2.png", folder), R::exists);

  // Looking up: 1 to 11 names of ours, the ones present in order.
  auto found = PicturesFolder::existing({"kavor-2025-03-07-141509.png", "kavor-2025-03-07-141502_7.png"}, folder);
  ASSERT_TRUE(found);
  // The picture of 141509 was never saved and is left out without failing the lookup; _7 comes
  // from the loop above.
  EXPECT_EQ(*found, std::vector<fs::path>{folder / "kavor-2025-03-07-141502_7.png"});
  EXPECT_FALSE(PicturesFolder::existing({}, folder));
  EXPECT_FALSE(PicturesFolder::existing(std::vector<std::string>(12, "kavor-2025-03-07-141502.png"), folder));
  // One foreign name refuses the whole lookup, even though the other picture exists.
  EXPECT_FALSE(PicturesFolder::existing({"kavor-2025-03-07-141502.png", "x.png"}, folder));
}

TEST(PicturesFolder, ALinkedFolderIsRefused) {
  TempHome home;
  fs::create_directories(home.path() / "elsewhere");
  fs::create_directories(home.path() / "Pictures");
  auto folder = PicturesFolder::folder(home.path() / "Pictures");
  fs::create_directory_symlink(home.path() / "elsewhere", folder);
  EXPECT_EQ(refusalOf(png, "kavor-2025-03-07-141502.png", folder), PicturesFolder::Refusal::folder);
  // Written by its real path, so a picture can be found through the link and only the link
  // explains the empty answer.
  std::ofstream(home.path() / "elsewhere/kavor-2025-03-07-141502.png") << png;
  EXPECT_FALSE(PicturesFolder::existing({"kavor-2025-03-07-141502.png"}, folder));
  EXPECT_TRUE(fs::is_empty(home.path() / "elsewhere") == false);
}

// The stream is a temporary that closes at the end of its statement, before the times are set; a
// later flush would give the file the current time again.
void write(const fs::path& p, const std::string& text, int64_t seconds) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// A file that can't be opened reads as an empty string, so comparing with "" does not prove that
// it exists.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Kept, TheNewerCopyWinsAndTheOldFolderGoes) {
  TempHome home;
  const std::string id = Kept::bundleIdentifier;
  auto old = home.path() / "old" / id;
  auto container = Kept::applicationSupport(home.path() / "data");
  using K = Kept::Reconciled::Kind;

  // No old folder, or no container: nothing is touched.
  fs::create_directories(container);
  EXPECT_EQ(Kept::moveOldFolder(old, container, id).kind, K::nothing);
  fs::remove_all(container);
  write(old / "pad.txt", "old pad", 2000);
  EXPECT_EQ(Kept::moveOldFolder(old, container, id).kind, K::nothing);
  // Without a container the old folder holds the only copy, so it must stay.
  EXPECT_TRUE(fs::exists(old / "pad.txt"));

  fs::create_directories(container);
  write(container / id / "pad.txt", "container pad", 1000);
  // Equal times are a tie, and the container's copy stays.
  write(old / "personal.txt", "old counts", 1500);
  write(container / id / "personal.txt", "container counts", 1500);
  write(old / "Data/sets/3/dictionary.bin", "dictionary", 1000);
  fs::create_symlink("/etc/passwd", old / "link");
  auto result = Kept::moveOldFolder(old, container, id);
  EXPECT_EQ(result.kind, K::moved);
  // Paths relative to the old folder of what was carried over. The pad won with 2000 against 1000;
  // the tied personal.txt and the link are absent.
  EXPECT_EQ(result.names, (std::vector<std::string>{"Data/sets/3/dictionary.bin", "pad.txt"}));
  EXPECT_EQ(read(container / id / "pad.txt"), "old pad");
  EXPECT_EQ(read(container / id / "personal.txt"), "container counts");
  EXPECT_EQ(read(container / id / "Data/sets/3/dictionary.bin"), "dictionary");
  EXPECT_FALSE(fs::exists(container / id / "link"));
  EXPECT_FALSE(fs::exists(old));

  // An empty old folder still counts as moved, with every list empty.
  fs::create_directories(old);
  EXPECT_EQ(Kept::moveOldFolder(old, container, id), (Kept::Reconciled{K::moved, {}, {}, {}, {}}));
}

// After a move that failed once, the program ran on the empty support folder and saved there:
// its files are newer than the old folder's. The next move keeps the newer copy at each name
// and every other file of the user's beside it under a set-aside name, whichever folder it was
// in and whichever copy is newer; nothing already set aside is replaced. Only the same bytes,
// lock files and older copies of downloads and records go with the old folder.
TEST(Kept, NoFileOfTheUsersIsLostToANewerCopy) {
  TempHome home;
  const std::string id = Kept::bundleIdentifier;
  const fs::path container = Kept::applicationSupport(home.path() / "data");
  const fs::path old = home.path() / "old" / id;
  const fs::path support = container / id;
  std::string learned = "kavor-personal\t1\n";
  for (int i = 0; i < 300; ++i) learned += "w\tkey" + std::to_string(i) + "\t3\tkey" + std::to_string(i) + "\n";
  const std::string twoWords = "kavor-personal\t1\nw\ta\t1\ta\nw\tb\t1\tb\n";
  struct File {
    fs::path at;
    std::string text;
    int64_t seconds;
  };
  const std::vector<File> before = {
      // The old folder's, older than the support folder's.
      {old / "personal.txt", learned, 1000},
      {old / "pad.txt", "last year's pad", 1000},
      {old / "pad.txt.bad", "the old folder's damaged pad", 3000},  // newer than the support's
      {old / "pad.txt.bad.2", "an older damaged pad", 900},
      {old / "same.txt", "the same bytes", 1000},
      {old / ".pad.txt.lock", "", 1000},
      {old / "Data/sets/3/dictionary.bin", "an older dictionary", 1000},
      // The old folder's, newer than the support folder's.
      {old / "notes.txt", "the newer notes", 3000},
      // The support folder's.
      {support / "personal.txt", twoWords, 2000},
      {support / "pad.txt", "this year's pad", 2000},
      {support / "pad.txt.bad", "the support folder's damaged pad", 500},
      {support / "same.txt", "the same bytes", 2000},
      {support / ".pad.txt.lock", "", 2000},
      {support / "notes.txt", "the older notes", 2000},
      {support / "Data/sets/3/dictionary.bin", "the dictionary", 2000},
  };
  for (const File& f : before) write(f.at, f.text, f.seconds);

  const Kept::Reconciled result = Kept::moveOldFolder(old, container, id);
  ASSERT_EQ(result.kind, Kept::Reconciled::Kind::moved) << result.failure;
  EXPECT_FALSE(fs::exists(old));
  // Set-aside names take the next free number on the base name. The old pad.txt (1000 against
  // 2000) loses, finds .bad taken and becomes .bad.2; the old .bad then becomes .bad.3 and the old
  // .bad.2 becomes .bad.4. The support folder's .bad keeps its name although the old one is newer.
  const std::vector<std::pair<std::string, std::string>> after = {
      {"personal.txt", twoWords},
      {"personal.txt.bad", learned},
      {"pad.txt", "this year's pad"},
      {"pad.txt.bad", "the support folder's damaged pad"},
      {"pad.txt.bad.2", "last year's pad"},
      {"pad.txt.bad.3", "the old folder's damaged pad"},
      {"pad.txt.bad.4", "an older damaged pad"},
      {"notes.txt", "the newer notes"},
      {"notes.txt.bad", "the older notes"},
      {"same.txt", "the same bytes"},
      {".pad.txt.lock", ""},
      {"Data", ""},
  };
  size_t entries = 0;
  // Lists the top level only, so Data is one entry and its dictionary is checked separately below.
  for (const auto& e : fs::directory_iterator(support)) {
    ++entries;
    const std::string name = e.path().filename().string();
    const auto expected = std::find_if(after.begin(), after.end(), [&](const auto& a) { return a.first == name; });
    ASSERT_NE(expected, after.end()) << name << " should not be there";
    if (name != "Data") {
      EXPECT_EQ(read(e.path()), expected->second) << name;
    }
  }
  // Each entry was found in the list and names in a folder are unique, so equal counts mean that
  // nothing is missing.
  EXPECT_EQ(entries, after.size());
  EXPECT_EQ(read(support / "Data/sets/3/dictionary.bin"), "the dictionary");

  using Aside = Kept::Reconciled::KeptAside;
  EXPECT_EQ(result.names, (std::vector<std::string>{"notes.txt"}));
  // The flag is true when the file set aside came from the old folder. It is false for notes.txt,
  // where the support folder's copy (2000) gave way to the old folder's (3000).
  EXPECT_EQ(result.keptAside, (std::vector<Aside>{{"notes.txt", false, "notes.txt.bad"},
                                                  {"pad.txt", true, "pad.txt.bad.2"},
                                                  {"pad.txt.bad", true, "pad.txt.bad.3"},
                                                  {"pad.txt.bad.2", true, "pad.txt.bad.4"},
                                                  {"personal.txt", true, "personal.txt.bad"}}));
  // Old files that were neither carried over nor set aside, and so went with the old folder.
  EXPECT_EQ(result.left, (std::vector<std::string>{".pad.txt.lock", "Data/sets/3/dictionary.bin", "same.txt"}));
}

TEST(Kept, OnlyTheUsersOwnFilesAreKeptAside) {
  // The answer rests on the path alone; none of these files exists here. Data by itself counts as
  // the user's, what lies under Data/ does not, and a numbered set-aside name counts like the file
  // it came from.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"personal.txt", true},       {"pad.txt", true},
      {"pad.txt.bad.7", true},      {"notes/letter.txt", true},
      {"Data", true},               {"Data/sets/3/dictionary.bin", false},
      {"Fonts/a.ttf", false},       {"Trust/signed-app.json", false},
      {"Update/Kavor.zip", false},  {"launches.json", false},
      {".pad.txt.lock", false},     {".pad.txt.kavor-tmp.a1b2c3", false},
  };
  for (const auto& [name, users] : cases) EXPECT_EQ(Kept::holdsUsersData(name), users) << name;
}

}  // namespace
}  // namespace kavor
