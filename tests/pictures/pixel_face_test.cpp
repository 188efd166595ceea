#include "picture/pixel_face.h"

#include <gtest/gtest.h>

#include "picture/column_picture.h"
#include "picture/font.h"
#include "picture/font_registration.h"
#include "pictures/test_fonts.h"
#include "support/pinned_fonts.h"

namespace kavor {
namespace {

const std::string pinned = PinnedFonts::pin();

TEST(PixelFace, NamesGridsAndSizes) {
  EXPECT_EQ(PixelFace(PixelFace::regular).postScriptName(), "TeskPixel-Regular");
  EXPECT_EQ(PixelFace::fromRawValue("TeskPixelMini-Regular"), PixelFace(PixelFace::mini));
  EXPECT_FALSE(PixelFace::fromRawValue("Tesk Pixel Mini").has_value());
  const PixelFace regular = PixelFace::regular, mini = PixelFace::mini, qorin = PixelFace::qorin;
  EXPECT_EQ(qorin.editorSize(), 32);
  EXPECT_EQ(mini.sampleSize(), 12);
  EXPECT_EQ(mini.editorSize(), 24);
  EXPECT_EQ(regular.size(0), 16);
  EXPECT_EQ(regular.size(1), 16);
  EXPECT_EQ(mini.size(3), 36);
  EXPECT_EQ(regular.onGrid(40), 32);
  EXPECT_EQ(regular.onGrid(5), 16);
}

TEST(PixelFace, IsOnGrid) {
  struct Case {
    double points, scale;
    bool regular, mini;
  };
  const Case cases[] = {{8, 2, true, false}, {12, 2, false, true}, {12, 1.5, false, false}, {4, 2, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(PixelFace(PixelFace::regular).isOnGrid(c.points, c.scale), c.regular) << c.points << "×" << c.scale;
    EXPECT_EQ(PixelFace(PixelFace::mini).isOnGrid(c.points, c.scale), c.mini) << c.points << "×" << c.scale;
  }
}

TEST(PixelFace, UnscrambleIsItsOwnInverseAndPositional) {
  EXPECT_TRUE(PixelFace::unscramble({}).empty());
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const auto once = PixelFace::unscramble(bytes);
  EXPECT_NE(once, bytes);
  EXPECT_EQ(PixelFace::unscramble(once), bytes);
  // The same position changes the same way whatever the length.
  const auto shorter = PixelFace::unscramble(std::span(bytes).first(10));
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), once.begin()));
}

TEST(PixelFace, RegistersTheScrambledStandInsAndFindsThemByName) {
  for (PixelFace::Case c : PixelFace::allCases) {
    const PixelFace face(c);
    const auto data = fileBytes(testFont(face.rawValue() + ".bin"));
    ASSERT_FALSE(data.empty()) << face.rawValue();
    EXPECT_TRUE(PixelFace::registerScrambled(data)) << face.rawValue();
    const Font font = Font::named(face.postScriptName(), 12);
    ASSERT_TRUE(font.face());
    EXPECT_EQ(font.postScriptName(), face.postScriptName());
  }
  EXPECT_EQ(Font::named("Tesk Pixel Mini", 12).postScriptName(), "TeskPixelMini-Regular");
}

TEST(PixelFace, RefusesBytesThatAreNoFont) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto font = PixelFace::unscramble(fileBytes(testFont("TeskPixel-Regular.bin")));
  std::vector<uint8_t> truncated(font.begin(), font.begin() + 12);
  const Case cases[] = {
      {"empty", {}},
      {"a plain font, not scrambled", font},
      {"text", PixelFace::unscramble(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'})},
      {"truncated header", PixelFace::unscramble(truncated)},
  };
  for (const auto& c : cases) EXPECT_FALSE(PixelFace::registerScrambled(c.bytes)) << c.what;
}

}  // namespace
}  // namespace kavor
