/*
 * Checks how a stored choice becomes a PictureFont, how installed families are sorted and
 * filtered, and how a choice resolves to the typeface that draws a picture, a document page or a
 * thumbnail. The tests before the fixture work on plain values and hand-built bytes. Those after
 * it share faces that the suite setup registers with the process and loads into one static table,
 * so they depend on that setup having run.
 */
#include "pictures/picture_font.h"

#include <gtest/gtest.h>

#include "picture/font_registration.h"
#include "picture/pixel_face.h"
#include "pictures/test_fonts.h"
#include "picture/png_reading.h"

#include <cmath>
#include "support/pinned_fonts.h"

namespace kavor {
namespace {

// Runs during static initialisation, so the pinning is done before a test body or the suite setup
// looks up a font.
const std::string pinned = PinnedFonts::pin();

TEST(PictureFont, StoredForm) {
  struct Case {
    std::optional<std::string> stored;
    PictureFont font;
  };
  // What cannot be used falls back to Noto: no value, an empty family, or a prefix in the wrong
  // case. Only the first "family:" is taken off, so "family:family:x" names the family "family:x".
  const Case cases[] = {
      {std::nullopt, PictureFont::noto()},
      {"noto", PictureFont::noto()},
      {"NOTO", PictureFont::noto()},
      {"family:", PictureFont::noto()},
      {"family:Noto Sans Mongolian", PictureFont::noto()},
      {"family:Noto Sans Mongolian Kavor", PictureFont::noto()},
      {"Family:Abc", PictureFont::noto()},
      {"family:Tesk Pixel Mini", PictureFont::installed("Tesk Pixel Mini")},
      {"family:family:x", PictureFont::installed("family:x")},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureFont::fromStored(c.stored), c.font) << c.stored.value_or("(none)");
  EXPECT_EQ(PictureFont::installed("Abc Script").stored(), "family:Abc Script");
  EXPECT_EQ(PictureFont::noto().stored(), "noto");
  EXPECT_EQ(PictureFont::noto().name(), "Noto Sans Mongolian");
  // The grid is found by the exact family name; the same words in lower case have none.
  EXPECT_EQ(PictureFont::installed("Tesk Pixel Mini").grid(), TeskPixel(TeskPixel::mini));
  EXPECT_FALSE(PictureFont::installed("Tesk pixel mini").grid());
  // The embedding rule also compares case: "QVX Script" is refused while "Qvx Script" passes.
  EXPECT_FALSE(PictureFont::installed("QVX Script").mayEmbed());
  EXPECT_TRUE(PictureFont::installed("Qvx Script").mayEmbed());
  EXPECT_TRUE(PictureFont::noto().mayEmbed());
}

TEST(InstalledFonts, DisplayOrder) {
  // Extra spaces don't keep " Tesk  Mini" out of the leading group, and it comes back with them
  // intact. "Teskpixel" has no word break after "Tesk", so it sorts among the rest. Digits compare
  // as numbers, which puts 9 before 10.
  EXPECT_EQ(InstalledFonts::ordered({"Teskpixel", "Abc Script", "zeta 10", "Tesk Pixel", "zeta 9", " Tesk  Mini"}),
            (std::vector<std::string>{" Tesk  Mini", "Tesk Pixel", "Abc Script", "Teskpixel", "zeta 9", "zeta 10"}));
}

// A GSUB table with a script list at offset 10 holding the given tags.
std::vector<uint8_t> gsub(const std::vector<std::string>& tags, size_t trim = 0) {
  // Big-endian header of ten bytes: version 1.0, script list offset 10, then feature and lookup
  // offsets of 0.
  std::vector<uint8_t> t = {0, 1, 0, 0, 0, 10, 0, 0, 0, 0};
  t.push_back(0);
  t.push_back(static_cast<uint8_t>(tags.size()));
  for (const auto& tag : tags) {
    // Each record takes six bytes, a four-letter tag and a two-byte offset. Two tags make 10 + 2 +
    // 12 = 24 bytes.
    t.insert(t.end(), tag.begin(), tag.end());
    t.push_back(0);
    t.push_back(0);
  }
  // Cuts bytes off the end but leaves the count as it was, so with a trim of 1 the last record
  // claims a byte the table lacks. The trim must not exceed the table's size, or the unsigned
  // subtraction wraps.
  t.resize(t.size() - trim);
  return t;
}

TEST(InstalledFonts, JoinsMongolian) {
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    bool joins;
  };
  std::vector<uint8_t> version2 = gsub({"mong"});
  // Low byte of the major version.
  version2[1] = 2;
  std::vector<uint8_t> noList = gsub({"mong"});
  // Low byte of the script list offset, which turns 10 into 0.
  noList[5] = 0;
  const Case cases[] = {
      {"record ends at the table's end", gsub({"latn", "mong"}), true},
      {"record a byte beyond the end", gsub({"latn", "mong"}, 1), false},
      {"no mong script", gsub({"latn", "cyrl"}), false},
      {"no scripts", gsub({}), false},
      {"major version 2", version2, false},
      {"script list offset 0", noList, false},
      {"one byte", {0}, false},
      {"five bytes", {0, 1, 0, 0, 0}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(InstalledFonts::joinsMongolian(c.table), c.joins) << c.what;
}

class PictureFontsOnTestFaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FontRegistration::addFiles({testFont("bold-first-bold.ttf"), testFont("bold-first-regular.ttf"),
                                            testFont("latin.ttf")}));
    for (PixelFace::Case c : PixelFace::allCases) {
      ASSERT_TRUE(registerScrambledForTheRun(fileBytes(testFont(PixelFace(c).rawValue() + ".bin"))));
    }
    // script-a goes through load and not addFiles, so it counts as a downloaded face and resolves
    // with a descriptor, unlike the system families above.
    faces = ViroraFaces::load({testFont("script-a.ttf")}, ViroraFaces::systemNoto());
  }
  static ViroraFaces faces;
};
ViroraFaces PictureFontsOnTestFaces::faces;

TEST_F(PictureFontsOnTestFaces, ResolvesChoices) {
  ASSERT_TRUE(faces.noto);
  // A downloaded face of the family.
  auto script = PictureTypeface::resolve(PictureFont::installed("Kavor Test Script"), faces);
  EXPECT_EQ(script.postScriptName, "KavorTestScript-A");
  EXPECT_TRUE(script.isChosen);
  ASSERT_TRUE(script.descriptor);
  // A downloaded face is keyed by its file path, one found by name by its PostScript name.
  EXPECT_EQ(script.key, testFont("script-a.ttf").string() + "#0");
  // A family installed in the system: its Regular face, though the bold one was added first.
  auto twoStyles = PictureTypeface::resolve(PictureFont::installed("Kavor Two Styles"), faces);
  EXPECT_EQ(twoStyles.postScriptName, "KavorTwoStyles-Regular");
  EXPECT_FALSE(twoStyles.descriptor);
  EXPECT_EQ(twoStyles.key, "KavorTwoStyles-Regular");
  // A family found nowhere: Noto, not chosen.
  auto missing = PictureTypeface::resolve(PictureFont::installed("Nowhere Sans"), faces);
  // The fallback replaces the font itself, not just the face, so a caller sees Noto here and not
  // the missing family.
  EXPECT_EQ(missing.font, PictureFont::noto());
  EXPECT_FALSE(missing.isChosen);
  EXPECT_EQ(missing.postScriptName, "NotoSansMongolian-Regular");
  // Noto by family keeps the font as asked.
  auto byFamily = PictureTypeface::resolve(PictureFont::installed("Noto Sans Mongolian"), faces);
  EXPECT_EQ(byFamily.font, PictureFont::installed("Noto Sans Mongolian"));
  EXPECT_EQ(byFamily.descriptor, faces.noto->descriptor);
  // Without any Noto face: by name.
  auto bare = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{});
  EXPECT_EQ(bare.key, "NotoSansMongolian-Regular");
  EXPECT_FALSE(bare.descriptor);
}

TEST_F(PictureFontsOnTestFaces, PicturePageAndDocumentPage) {
  auto mini = PictureTypeface::resolve(PictureFont::installed("Tesk Pixel Mini"), faces);
  EXPECT_TRUE(mini.isChosen);
  EXPECT_EQ(mini.postScriptName, "TeskPixelMini-Regular");
  const auto page = mini.page();
  ASSERT_TRUE(page.grid);
  // The grid step is 12 pixels: 30 goes down to 24, the nearest multiple below, and 11 goes up to
  // 12 because one step is the least.
  EXPECT_EQ(page.grid(30), 24);
  EXPECT_EQ(page.grid(11), 12);
  EXPECT_EQ(page.maximumPixels, 16'000'000);

  const auto document = PictureTypeface::document(PictureFont::installed("Tesk Pixel Mini"), faces);
  // A document page drops the grid that the picture page of the same family has.
  EXPECT_FALSE(document.page.grid);
  EXPECT_EQ(document.page.maximumPixels, ColumnPicture::Page::copied("x").maximumPixels);
  EXPECT_EQ(document.page.background, (Colour{1, 1, 1}));
  EXPECT_FALSE(document.replaced);

  const auto qvx = PictureTypeface::document(PictureFont::installed("QVX Script"), faces);
  // The replacement follows the embedding rule and its exact spelling, so "qvx Script" below is
  // not reported as replaced.
  EXPECT_TRUE(qvx.replaced);
  EXPECT_EQ(qvx.page.fontFace, faces.noto->descriptor);
  EXPECT_FALSE(PictureTypeface::document(PictureFont::installed("qvx Script"), faces).replaced);
}

TEST_F(PictureFontsOnTestFaces, APixelFamilyIsDrawnOnItsGrid) {
  const auto page = PictureTypeface::resolve(PictureFont::installed("Tesk Pixel Mini"), faces).page();
  ColumnPicture picture(std::string_view("ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ᠠᠪᠴᠠ"), page, 3);
  // Stops here if another face was substituted, since the grid check below would then say nothing
  // about the pixel face.
  ASSERT_EQ(picture.page().font().postScriptName(), "TeskPixelMini-Regular");
  // The last factor repeats the scale given to the picture. The product must be a multiple of 12:
  // 36 passes, 30 leaves a remainder of 6.
  const double pixels = picture.drawn() * 100 * 3;
  EXPECT_NEAR(std::fmod(pixels, 12.0), 0.0, 1e-6) << pixels;
  auto png = picture.png();
  ASSERT_TRUE(png);
  keepForLooking("picture-font-pixel-mini.png", *png);
}

TEST_F(PictureFontsOnTestFaces, FamiliesThatWriteTheScript) {
  const auto families = InstalledFonts::viroraFamilies({});
  auto has = [&](const std::string& f) { return std::find(families.begin(), families.end(), f) != families.end(); };
  EXPECT_TRUE(has("Kavor Two Styles"));
  EXPECT_TRUE(has("Kavor Test Script"));
  EXPECT_FALSE(has("Kavor Latin Script"));  // its GSUB lists no 'mong' script
  EXPECT_FALSE(has("Noto Sans Mongolian"));
  EXPECT_FALSE(has("Noto Sans"));  // lacks the letters
  // The maker's families come first.
  ASSERT_GE(families.size(), 3u);
  EXPECT_EQ(families[0], "Tesk Pixel");
  // The argument names families to leave out of the list.
  const auto besides = InstalledFonts::viroraFamilies({"Kavor Test Script"});
  EXPECT_EQ(std::find(besides.begin(), besides.end(), "Kavor Test Script"), besides.end());
}

TEST_F(PictureFontsOnTestFaces, Thumbnail) {
  auto noto = PictureTypeface::resolve(PictureFont::noto(), faces);
  auto image = noto.thumbnail("ᠮᠣᠩᠭᠣᠯ", 120, 2);
  ASSERT_TRUE(image);
  // 120 at scale 2 gives 240 pixels; a width of 0 gives no image.
  EXPECT_EQ(image->width(), 240);
  EXPECT_FALSE(noto.thumbnail("ᠮᠣᠩᠭᠣᠯ", 0, 2));
}

}  // namespace
}  // namespace kavor
