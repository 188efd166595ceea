/*
 * Drives ArchiveUnpack::unzip with zips made on the spot and checks two things: which reason a
 * refusal carries, and what is left on disk after it. The fixture fixes one zip path and one
 * target folder, and unpack() turns a Refused exception into an optional reason, so success reads
 * as nullopt. Tests that unpack several times reuse both paths: the zip is overwritten, and
 * Kavor.app is removed from the target after a run that succeeded. Limits come either from the
 * defaults or from a small pair of entry count and byte count.
 */
#include "update/updaters/archive_unpack.h"

#include "support/sealed_bundle_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Reason = ArchiveUnpack::Refused::Reason;
using testing::ZipItem;
using Type = ZipItem::Type;

class ArchiveUnpackTest : public ::testing::Test {
 protected:
  // The target sits one level down in work, so an entry that climbs out by one step lands in work,
  // where the tests can look for it. It is created here because is_empty throws on a folder that
  // does not exist.
  void SetUp() override {
    work = home.path() / "work";
    target = work / "ready";
    fs::create_directories(target);
    zip = work / "Kavor.zip";
  }
  // Unpacks and answers the refusal, or none.
  std::optional<Reason> unpack(const ArchiveUnpack::Limits& limits = {}) {
    // Only Refused is caught. Any other exception escapes and fails the test, so an error of
    // another type cannot pass for a refusal.
    try {
      ArchiveUnpack::unzip(zip, target, limits);
      return std::nullopt;
    } catch (const ArchiveUnpack::Refused& refused) {
      return refused.reason;
    }
  }
  bool targetEmpty() const { return fs::is_empty(target); }
  TempHome home;
  fs::path work, target, zip;
};

TEST_F(ArchiveUnpackTest, UnpacksABundleWithItsModesAndInnerLinks) {
  fs::path app = home.path() / "source/Kavor.app";
  testing::writeBundle(app, {});
  testing::writeZip(zip, testing::itemsOf(app, "Kavor.app"));
  ASSERT_EQ(unpack(), std::nullopt);
  fs::path out = target / "Kavor.app";
  EXPECT_EQ(testing::readAll(out / "Contents/MacOS/Kavor"), testing::readAll(app / "Contents/MacOS/Kavor"));
  // The mask keeps the nine permission bits and drops set-id and sticky bits before comparing.
  EXPECT_EQ(fs::status(out / "Contents/MacOS/Kavor").permissions() & fs::perms::all, fs::perms(0755));
  // Reads the link's own text. Following the link would also succeed if it had come out as a
  // copied folder.
  EXPECT_EQ(fs::read_symlink(out / "Contents/Frameworks/KavorKit.framework/Versions/Current"), "A");
  EXPECT_EQ(testing::readAll(out / "Contents/Frameworks/KavorKit.framework/KavorKit"), "framework 57");
}

// The hostile corpus: each archive is refused for its reason and leaves nothing behind,
// inside the target or beside it.
TEST_F(ArchiveUnpackTest, RefusesHostileArchivesAndLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    Reason reason;
  };
  // Where a path climbs, it aims at a place checked below. From work/ready, "../evil" is
  // work/evil; the link "../../evil" inside Kavor.app goes up to ready, then to work, and so also
  // names work/evil. The inner link "." stays in the bundle, so it is the file written through it
  // that is refused, with disk as the reason.
  const std::vector<Case> cases = {
      {"a parent climb", {{"Kavor.app/", Type::folder, "", 0755}, {"../evil", Type::file, "x"}}, Reason::escape},
      {"a climb inside a name", {{"Kavor.app/../../evil", Type::file, "x"}}, Reason::escape},
      {"an absolute path", {{(fs::absolute(work) / "evil").string(), Type::file, "x"}}, Reason::escape},
      {"a dot component", {{"./Kavor.app/evil", Type::file, "x"}}, Reason::escape},
      {"a link climbing out", {{"Kavor.app/", Type::folder, "", 0755}, {"Kavor.app/up", Type::link, "../../evil"}}, Reason::link},
      {"an absolute link", {{"Kavor.app/etc", Type::link, "/etc"}}, Reason::link},
      {"writing through a link",
       {{"Kavor.app/", Type::folder, "", 0755}, {"Kavor.app/inner", Type::link, "."}, {"Kavor.app/inner/evil", Type::file, "x"}},
       Reason::disk},
      {"a repeated entry", {{"Kavor.app/a", Type::file, "1"}, {"Kavor.app/a", Type::file, "2"}}, Reason::disk},
  };
  for (const auto& c : cases) {
    testing::writeZip(zip, c.items);
    EXPECT_EQ(unpack(), c.reason) << c.what;
    // The target is shared by all cases, so this also shows that the next one starts from an empty
    // folder.
    EXPECT_TRUE(targetEmpty()) << c.what;
    EXPECT_FALSE(fs::exists(work / "evil")) << c.what;
    EXPECT_FALSE(fs::exists(home.path() / "evil")) << c.what;
  }
}

TEST_F(ArchiveUnpackTest, SpecialFilesNeverComeOutAsSuch) {
  // A zip can mark an entry as a fifo or a device in its unix mode; what comes out is a plain
  // file or a refusal, never the special file.
  for (unsigned mode : {unsigned(S_IFIFO | 0644), unsigned(S_IFCHR | 0644), unsigned(S_IFBLK | 0644),
                        unsigned(S_IFSOCK | 0644)}) {
    // An earlier mode may have come out as a plain file and left the bundle here; remove_all does
    // nothing if the folder is absent.
    fs::remove_all(target / "Kavor.app");
    testing::writeZip(zip, {{"Kavor.app/", Type::folder, "", 0755}, {"Kavor.app/device", Type::file, ""}});
    // The entry is first written as an ordinary empty file; only then is the mode in the zip
    // replaced.
    testing::patchZipMode(zip, "Kavor.app/device", mode);
    auto refused = unpack();
    if (refused) {
      EXPECT_EQ(*refused, Reason::special) << std::oct << mode;
      EXPECT_TRUE(targetEmpty());
    } else {
      struct stat st;
      // lstat does not follow links, so a link to a regular file would not pass as one.
      ASSERT_EQ(lstat((target / "Kavor.app/device").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << std::oct << mode;
    }
  }
}

TEST_F(ArchiveUnpackTest, RefusesBrokenArchives) {
  fs::path app = home.path() / "source/Kavor.app";
  testing::writeBundle(app, {});
  testing::writeZip(zip, testing::itemsOf(app, "Kavor.app"));
  // Kept in memory because each round overwrites the zip with a shortened copy.
  std::string whole = testing::readAll(zip);
  // Cut anywhere, the central directory is lost or damaged: refused.
  for (size_t keep : {size_t{0}, size_t{10}, whole.size() / 2, whole.size() - 10}) {
    testing::writeAll(zip, whole.substr(0, keep));
    EXPECT_EQ(unpack(), Reason::unreadable) << keep;
    EXPECT_TRUE(targetEmpty()) << keep;
  }
  testing::writeAll(zip, "this is no zip archive at all, just text");
  EXPECT_EQ(unpack(), Reason::unreadable);
  EXPECT_THROW(ArchiveUnpack::unzip(work / "missing.zip", target), ArchiveUnpack::Refused);
}

TEST_F(ArchiveUnpackTest, RefusesTooManyEntries) {
  // Refused from the central directory before anything is written.
  std::vector<ZipItem> items;
  // The loop includes 10'000, so it makes 10,001 entries.
  for (int i = 0; i <= 10'000; ++i) items.push_back({"Kavor.app/f" + std::to_string(i), Type::file, ""});
  testing::writeZip(zip, items);
  EXPECT_EQ(unpack(), Reason::tooManyEntries);
  EXPECT_TRUE(targetEmpty());
  // The limit itself is allowed.
  items.resize(20);
  testing::writeZip(zip, items);
  // Twenty files pass a limit of twenty although their folder Kavor.app has no entry of its own:
  // the implied folder does not count.
  EXPECT_EQ(unpack({20, 1 << 20}), std::nullopt);
  fs::remove_all(target / "Kavor.app");
  items.push_back({"Kavor.app/one-more", Type::file, ""});
  testing::writeZip(zip, items);
  EXPECT_EQ(unpack({20, 1 << 20}), Reason::tooManyEntries);
}

TEST_F(ArchiveUnpackTest, RefusesAZipBombBeforeWritingIt) {
  // 1 GiB and one byte of zeros: about a megabyte packed.
  testing::writeZeroZip(zip, "Kavor.app/bomb", (int64_t{1} << 30) + 1);
  // The packed file stays under 8 MiB, so the refusal below must come from the unpacked size.
  EXPECT_LT(fs::file_size(zip), 8u << 20);
  EXPECT_EQ(unpack(), Reason::tooLarge);
  EXPECT_TRUE(targetEmpty());
}

TEST_F(ArchiveUnpackTest, CountsTheBytesThatArriveNotTheDeclaredSize) {
  const ArchiveUnpack::Limits small{100, 1 << 20};
  testing::writeZeroZip(zip, "Kavor.app/big", 1 << 20);
  // 1 << 20 is 1,048,576 bytes, exactly the limit, and passes; one byte more is refused below.
  EXPECT_EQ(unpack(small), std::nullopt);
  fs::remove_all(target / "Kavor.app");
  testing::writeZeroZip(zip, "Kavor.app/big", (1 << 20) + 1);
  EXPECT_EQ(unpack(small), Reason::tooLarge);
  // The entry claims ten bytes but holds two megabytes.
  testing::writeZeroZip(zip, "Kavor.app/liar", 2 << 20);
  testing::patchZipSize(zip, "Kavor.app/liar", 10);
  // Any reason will do here: what matters is that the false size of ten bytes does not let the
  // entry through.
  EXPECT_NE(unpack(small), std::nullopt);
  EXPECT_TRUE(targetEmpty());
}

}  // namespace
}  // namespace kavor
