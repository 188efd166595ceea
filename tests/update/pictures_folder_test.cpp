// Kept-picture names and their writing: hostile names, whole files only, and no temporary
// file of a killed save left behind.
#include "update/files/pictures_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>

#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days, std::chrono::year, std::chrono::month, std::chrono::day;

TEST(PicturesFolderTest, NamesOfSheetsAndPdfs) {
  // 7 March 2025, 14:15:02 in Ulaanbaatar (UTC+8) is 06:15:02 UTC.
  const auto at = sys_days{year(2025) / month(3) / day(7)} + std::chrono::hours(6) + std::chrono::minutes(15) +
                  std::chrono::seconds(2) + std::chrono::milliseconds(900);
  EXPECT_EQ(PicturesFolder::names(1, at, "Asia/Ulaanbaatar"), std::vector<std::string>{"kavor-2025-03-07-141502.png"});
  EXPECT_EQ(PicturesFolder::names(3, at, "Asia/Ulaanbaatar"),
            (std::vector<std::string>{"kavor-2025-03-07-141502-1.png", "kavor-2025-03-07-141502-2.png",
                                      "kavor-2025-03-07-141502-3.png"}));
  EXPECT_EQ(PicturesFolder::names(0, at, "UTC"), std::vector<std::string>{"kavor-2025-03-07-061502-1.png"});
  EXPECT_EQ(PicturesFolder::pdfName(at, ""), "kavor-2025-03-07-061502.pdf");
  // More than 99 sheets make names the folder refuses.
  EXPECT_FALSE(PicturesFolder::isOurs(PicturesFolder::names(100, at, "UTC").back()));
  for (const std::string& name : PicturesFolder::names(99, at, "UTC")) EXPECT_TRUE(PicturesFolder::isOurs(name));
}

TEST(PicturesFolderTest, HostileNamesAreRefusedAndNothingIsWrittenOutside) {
  TempHome home;
  const fs::path folder = PicturesFolder::folder(home.path() / "Pictures");
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  const std::vector<std::string> names = {
      "../kavor-2025-03-07-141502.png", "kavor-2025-03-07-141502.png/", "a/kavor-2025-03-07-141502.png",
      std::string("kavor-2025-03-07-141502.png\0.png", 32), "kavor-2025-03-07-141502" + std::string(10000, '1') + ".png",
      "..", "", std::string(10000, 'k'), "kavor-2025-03-07-141502_2_3.png", "kavor-2025-03-07-141502-100.png"};
  for (const std::string& name : names) {
    try {
      PicturesFolder::save(png, name, folder);
      ADD_FAILURE() << "kept " << name.substr(0, 40);
    } catch (const PicturesFolder::Refused& refused) {
      EXPECT_EQ(refused.refusal, PicturesFolder::Refusal::name) << name.substr(0, 40);
    }
  }
  EXPECT_FALSE(fs::exists(folder));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 0u);
}

TEST(PicturesFolderTest, AFailedWriteLeavesNoFileBehind) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempHome home;
  const fs::path folder = PicturesFolder::folder(home.path() / "Pictures");
  fs::create_directories(folder);
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(PicturesFolder::save(png, "kavor-2025-03-07-141502.png", folder), fs::filesystem_error);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(folder));
  // A saved file is complete under its name, and no temporary file is left beside it.
  EXPECT_EQ(PicturesFolder::save(png, "kavor-2025-03-07-141502.png", folder), "kavor-2025-03-07-141502.png");
  EXPECT_EQ(PicturesFolder::save(png, "kavor-2025-03-07-141502.png", folder), "kavor-2025-03-07-141502_2.png");
  std::vector<std::string> present;
  for (const auto& e : fs::directory_iterator(folder)) present.push_back(e.path().filename().string());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, (std::vector<std::string>{"kavor-2025-03-07-141502.png", "kavor-2025-03-07-141502_2.png"}));
  EXPECT_EQ(fs::file_size(folder / "kavor-2025-03-07-141502_2.png"), 8u);
}

// The temporary files of saves in the folder.
int temporaries(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().starts_with(".incoming-");
  return n;
}

TEST(PicturesFolderTest, TemporaryFilesOfKilledSavesGoAtTheNextProcesssFirstSave) {
  TempHome home;
  const fs::path folder = PicturesFolder::folder(home.path() / "Pictures");
  fs::create_directories(folder);
  // Large enough that kills land in the middle of writing it.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8u << 20, 'p');
  const std::string name = "kavor-2025-03-07-141502.png";
  std::mt19937 random(5);
  int killedInSaves = 0;
  for (int round = 0; round < 6; ++round) {
    const int before = temporaries(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) fs::remove(folder / PicturesFolder::save(png, name, folder));
    }
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(20000, 120000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's first save took what the kills before left.
    EXPECT_LE(temporaries(folder), 1) << "round " << round << ", " << before << " before";
    killedInSaves += temporaries(folder);
  }
  EXPECT_GT(killedInSaves, 0) << "no kill landed inside a save";
  // Files of other names stay, whatever they look like.
  const std::vector<std::string> others = {".incoming-12-notours.png", ".incoming-x-" + name, ".incoming-" + name,
                                           "kavor-notes.txt", ".incoming-12-" + name + ".part"};
  for (const std::string& other : others) std::ofstream(folder / other) << "someone else's";
  fs::create_directories(folder / (".incoming-13-" + name));
  const std::string stale = ".incoming-99999999-" + name;
  std::ofstream(folder / stale) << "left by a killed save";

  // While another process's save is at work nothing is removed.
  const int busy = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(busy, LOCK_SH), 0);
  EXPECT_EQ(PicturesFolder::removeStaleTemporaries(folder), std::nullopt);
  EXPECT_TRUE(fs::exists(folder / stale));
  ::close(busy);

  // A kill that landed between a child's save and its removal left the saved picture.
  fs::remove(folder / name);
  // This process's first save in the folder removes every temporary file of our names.
  EXPECT_EQ(PicturesFolder::save(std::string("\x89PNG\r\n\x1a\n", 8), name, folder), name);
  EXPECT_FALSE(fs::exists(folder / stale));
  for (const std::string& other : others) EXPECT_TRUE(fs::exists(folder / other)) << other;
  EXPECT_TRUE(fs::is_directory(folder / (".incoming-13-" + name)));
  EXPECT_EQ(temporaries(folder), 5);  // the four files and the folder of other names
}

}  // namespace
}  // namespace kavor
