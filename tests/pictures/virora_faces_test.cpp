/*
 * Checks which font files are accepted as faces for the script, how names and versions are read
 * from them, and how a set of files becomes a table with one Noto face and the other families.
 * ViroraFace::make judges a single file; ViroraFaces::load applies such judgement to many, picks
 * the Noto by version and registers faces for lookup by name. The last test covers finding and
 * removing the old font file in a temporary home.
 */
#include "pictures/virora_faces.h"

#include <gtest/gtest.h>

#include <fstream>

#include "picture/font.h"
#include "pictures/test_fonts.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

const std::string pinned = PinnedFonts::pin();
namespace fs = std::filesystem;

TEST(ViroraFace, AdmitsOnlyFacesThatWriteTheScript) {
  EXPECT_TRUE(ViroraFace::make(testFont("script-a.ttf")));
  EXPECT_TRUE(ViroraFace::make(ViroraFaces::systemNoto()));
  EXPECT_FALSE(ViroraFace::make(testFont("gap.ttf")));    // no U+1838
  EXPECT_FALSE(ViroraFace::make(testFont("latin.ttf")));  // no 'mong' in GSUB
  EXPECT_FALSE(ViroraFace::make("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  EXPECT_FALSE(ViroraFace::make(testFont("missing.ttf")));
  EXPECT_FALSE(ViroraFace::make(testFont("TeskPixel-Regular.bin")));  // scrambled bytes
  auto face = ViroraFace::make(testFont("noto-2.003.ttf"));
  ASSERT_TRUE(face);
}

TEST(ViroraFaces, AFontFolderWithLinksFoldersAndBrokenFiles) {
  TempHome home;
  const fs::path folder = home.path() / "Fonts";
  // A folder with a font's extension, so the name alone must not admit it.
  fs::create_directories(folder / "folder.ttf");
  fs::create_symlink(testFont("script-a.ttf"), folder / "link.ttf");
  fs::create_symlink(folder / "gone.ttf", folder / "dangling.ttf");
  const auto font = fileBytes(testFont("script-b.ttf"));
  // Only the first third of a real font, so the file starts correctly and then breaks off.
  std::ofstream(folder / "truncated.ttf", std::ios::binary)
      .write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size() / 3));
  std::ofstream(folder / "empty.ttf");
  const auto faces = ViroraFaces::load({folder / "folder.ttf", folder / "dangling.ttf", folder / "truncated.ttf",
                                        folder / "empty.ttf", folder / "link.ttf"},
                                       folder / "folder.ttf");
  // The system path given is the folder, which cannot serve as Noto.
  EXPECT_FALSE(faces.noto);
  ASSERT_EQ(faces.others.size(), 1u);
  // A link to a usable font is accepted, and the face keeps the link's own path, not its target's.
  EXPECT_EQ(faces.others[0].url, folder / "link.ttf");
}

TEST(ViroraFace, ReadsItsNames) {
  auto face = ViroraFace::make(testFont("noto-2.003.ttf"));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->family, "Noto Sans Mongolian");
  EXPECT_EQ(face->postScriptName, "NotoSansMongolian-Regular");
  EXPECT_EQ(face->version, "Version 2.003; test");
  EXPECT_DOUBLE_EQ(face->number(), 2.003);
}

TEST(ViroraFace, VersionNumber) {
  struct Case {
    const char* version;
    double number;
  };
  // Only one plain decimal number counts: "1.2.3" has a dot too many and gives 0, as do digits
  // outside ASCII. A trailing dot is harmless, so "3." gives 3.
  const Case cases[] = {{"Version 2.005; ttfautohint", 2.005}, {"Version 1.2.3", 0}, {"no digits", 0}, {"", 0},
                        {"v٣.٤", 0},  {"12", 12}, {"Version 3.", 3}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ViroraFace::number(c.version), c.number) << c.version;
}

TEST(ViroraFaces, LoadsTheTable) {
  const auto faces = ViroraFaces::load({testFont("noto-2.003.ttf"), testFont("old.ttf"), testFont("noto-2.005.ttf"),
                                        testFont("script-a.ttf"), testFont("gap.ttf"), testFont("script-b.ttf")},
                                       testFont("noto-2.001.ttf"));
  ASSERT_TRUE(faces.noto);
  // 2.005 beats both the downloaded 2.003 and the system's 2.001, though it is neither first nor
  // last in the list.
  EXPECT_EQ(faces.noto->url, testFont("noto-2.005.ttf"));
  // One family remains: script-b repeats the family of script-a, which came first, gap.ttf is
  // refused, and the old font is not offered.
  ASSERT_EQ(faces.others.size(), 1u);
  EXPECT_EQ(faces.others[0].url, testFont("script-a.ttf"));
  EXPECT_EQ(faces.face("Kavor Test Script")->url, testFont("script-a.ttf"));
  EXPECT_FALSE(faces.face("kavor test script"));
  EXPECT_FALSE(faces.face("Noto Sans Mongolian Kavor"));
  // Every usable downloaded file is registered, the old family's and the second file of a family too.
  EXPECT_EQ(Font::named("KavorTestScript-B", 12).postScriptName(), "KavorTestScript-B");
  EXPECT_EQ(Font::named("NotoSansMongolianKavor-Regular", 12).postScriptName(), "NotoSansMongolianKavor-Regular");
  // Looking up a name that is not registered still yields a font, so a different PostScript name
  // shows that the refused file was not registered.
  EXPECT_NE(Font::named("KavorGapScript-Regular", 12).postScriptName(), "KavorGapScript-Regular");
}

TEST(ViroraFaces, ChoosesNoto) {
  struct Case {
    const char* what;
    std::vector<fs::path> downloaded;
    fs::path system;
    fs::path noto;
  };
  // A version without digits counts as 0, so it loses to a numbered system file but still serves
  // when it is the only Noto.
  const Case cases[] = {
      {"the system file when it is newer", {testFont("noto-plain.ttf")}, ViroraFaces::systemNoto(),
       ViroraFaces::systemNoto()},
      {"a version without digits, alone", {testFont("noto-plain.ttf")}, "/nonexistent", testFont("noto-plain.ttf")},
      {"nothing downloaded", {}, testFont("noto-2.001.ttf"), testFont("noto-2.001.ttf")},
  };
  for (const auto& c : cases) {
    const auto faces = ViroraFaces::load(c.downloaded, c.system);
    ASSERT_TRUE(faces.noto) << c.what;
    EXPECT_EQ(faces.noto->url, c.noto) << c.what;
  }
  // A downloaded face and the system file of the same version: the downloaded one wins.
  const auto tie = ViroraFaces::load({testFont("noto-2.004.ttf")}, testFont("noto-2.004.ttf"));
  EXPECT_EQ(tie.noto->url, testFont("noto-2.004.ttf"));
  const auto none = ViroraFaces::load({testFont("script-a.ttf")}, "/nonexistent");
  EXPECT_FALSE(none.noto);
  EXPECT_FALSE(none.face("Noto Sans Mongolian"));
  // Even without a Noto face in the table, notoFont finds the font by its name.
  EXPECT_EQ(none.notoFont(12).postScriptName(), "NotoSansMongolian-Regular");
}

TEST(OldFont, FoundAndRemovedOnlyAsARegularFile) {
  TempHome home;
  // Asked for after the temporary home is made; the checks below rely on the folder not existing
  // yet.
  const fs::path folder = OldFont::userFonts();
  EXPECT_FALSE(OldFont::isInstalled(folder));  // the folder does not exist
  EXPECT_THROW(OldFont::remove(folder), fs::filesystem_error);
  fs::create_directories(folder);
  fs::copy_file(testFont("old.ttf"), folder / OldFont::fileName);
  EXPECT_TRUE(OldFont::isInstalled(folder));
  OldFont::remove(folder);
  EXPECT_FALSE(OldFont::isInstalled(folder));

  // A link is not followed: neither it nor its target is removed.
  const fs::path target = home.path() / "keep.ttf";
  fs::copy_file(testFont("old.ttf"), target);
  fs::create_symlink(target, folder / OldFont::fileName);
  // A link counts as installed although remove refuses it, so a true answer here does not promise
  // that removal will succeed.
  EXPECT_TRUE(OldFont::isInstalled(folder));
  EXPECT_THROW(OldFont::remove(folder), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(target));
  // Deletes the link itself, not its target, which frees the name for the folder below.
  fs::remove(folder / OldFont::fileName);
  // Nor is a folder of that name.
  fs::create_directories(folder / OldFont::fileName / "inside");
  EXPECT_THROW(OldFont::remove(folder), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(folder / OldFont::fileName / "inside"));
}

}  // namespace
}  // namespace kavor
