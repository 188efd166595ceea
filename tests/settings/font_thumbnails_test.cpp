// The font thumbnails: drawn by the picture engine off the main thread, once per face and
// scale, dropped when the scale changes or the window closes, never stored when they come
// back too late, and an empty tile for a face that fails to draw.
#include "settings/font_thumbnails.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "settings_fixture.h"

namespace kavor {
namespace {

using testing::runUntil;

// How much of a thumbnail differs from its paper (the top left pixel), sampled every other pixel.
int ink(const Bitmap& image) {
  const Rgb paper = image.pixel(0, 0);
  int marked = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) marked += !(image.pixel(x, y) == paper);
  return marked;
}

class FontThumbnailsTest : public ::testing::Test {
 protected:
  FontThumbnailsTest() {
    // Every drawing is counted and may be held or refused; it still draws with the engine.
    thumbnails.draw = [this](const PictureTypeface& face, std::string_view text, double width, double scale) {
      drawnOn = std::this_thread::get_id();
      std::lock_guard wait(gate);
      ++drawings;
      if (face.font == refused) return std::optional<Bitmap>();
      return face.thumbnail(text, width, scale);
    };
  }
  testing::SettingsSandbox sandbox;
  FontThumbnails thumbnails;
  std::mutex gate;
  std::atomic<int> drawings{0};
  std::thread::id drawnOn;
  PictureFont refused = PictureFont::installed("Refused");
  const PictureFont downloaded = PictureFont::installed(testing::downloadedFamily);
  const PictureFont noto = PictureFont::noto();
};

TEST_F(FontThumbnailsTest, TheKeyIsTheFaceAndTheScaleWithAFraction) {
  EXPECT_EQ(FontThumbnails::key("/f/a.ttf", 2), "/f/a.ttf@2.0");
  EXPECT_EQ(FontThumbnails::key("NotoSansMongolian-Regular", 1.5), "NotoSansMongolian-Regular@1.5");
  EXPECT_EQ(FontThumbnails::key("x", 1), "x@1.0");
  EXPECT_EQ(FontThumbnails::sample.size(), 40u);
}

TEST_F(FontThumbnailsTest, EachFontIsDrawnOnceOffTheMainThreadAtTheCurrentScale) {
  const auto mainThread = std::this_thread::get_id();
  thumbnails.show(2);
  thumbnails.request(downloaded);
  thumbnails.request(noto);
  thumbnails.request(downloaded);  // asked already: nothing more
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().size() == 2; }));
  EXPECT_NE(drawnOn, mainThread);
  EXPECT_EQ(thumbnails.images().at(noto).width(), 176);
  EXPECT_GT(ink(thumbnails.images().at(noto)), 50) << "Noto draws the sample";
  EXPECT_GT(ink(thumbnails.images().at(downloaded)), 50) << "the downloaded face draws the sample";
  EXPECT_EQ(drawings, 2);

  // Showing again at the same scale makes the picker ask again and draws nothing.
  const auto generation = thumbnails.generation();
  thumbnails.show(2);
  thumbnails.show(2);
  EXPECT_EQ(thumbnails.generation(), generation + 2);
  thumbnails.request(downloaded);
  thumbnails.request(noto);
  testing::drain();
  EXPECT_EQ(drawings, 2);
  EXPECT_EQ(thumbnails.images().size(), 2u);

  // Another scale empties the cache and draws anew.
  thumbnails.show(1);
  EXPECT_TRUE(thumbnails.images().empty());
  thumbnails.request(downloaded);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().size() == 1; }));
  EXPECT_EQ(thumbnails.images().at(downloaded).width(), 88);
  EXPECT_EQ(drawings, 3);
}

TEST_F(FontThumbnailsTest, ALateDrawingForAnOldScaleOrAClosedWindowIsDropped) {
  std::unique_lock<std::mutex> hold(gate);
  thumbnails.show(2);
  thumbnails.request(downloaded);  // at 2, held
  thumbnails.show(1);
  thumbnails.request(noto);  // at 1
  thumbnails.clear();        // the window closed
  thumbnails.request(noto);  // shown again, at 1
  hold.unlock();
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().contains(noto); }));
  ASSERT_TRUE(runUntil([&] { return drawings == 3; }));
  for (int i = 0; i < 20; ++i) testing::drain(), g_usleep(1000);
  EXPECT_FALSE(thumbnails.images().contains(downloaded)) << "drawn for scale 2 after the change";
  EXPECT_EQ(thumbnails.images().at(noto).width(), 88);
}

TEST_F(FontThumbnailsTest, AFaceThatFailsToDrawKeepsAnEmptyTileAndIsNotAskedAgain) {
  // Drawn once, then it fails: the earlier image goes, the tile shows the empty square.
  refused = downloaded;
  thumbnails.request(downloaded);
  thumbnails.request(noto);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().contains(noto); }));
  ASSERT_TRUE(runUntil([&] { return drawings == 2; }));
  testing::drain();
  EXPECT_FALSE(thumbnails.images().contains(downloaded));
  thumbnails.request(downloaded);
  testing::drain();
  EXPECT_EQ(drawings, 2);
}

TEST_F(FontThumbnailsTest, AMissingFamilyIsDrawnInNotoUnderNotosKey) {
  const PictureFont gone = PictureFont::installed("Gone");
  thumbnails.request(gone);
  thumbnails.request(noto);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().size() == 2; }));
  EXPECT_EQ(drawings, 2);  // two fonts, one face: each font is asked once
  EXPECT_GT(ink(thumbnails.images().at(gone)), 50);
}

TEST_F(FontThumbnailsTest, AFontFolderThatChangesWhileShownKeepsTheDrawnTilesAndDrawsTheNewFace) {
  thumbnails.request(downloaded);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().contains(downloaded); }));
  // A font update replaces the downloaded face with another file of another family and
  // removes the old file; the faces are made anew.
  const auto folder = testing::writeActiveFonts({{"Kavor Gap Script", testing::testFont("script-b.ttf"), std::nullopt}});
  for (const auto& entry : std::filesystem::directory_iterator(folder / "files"))
    if (entry.path().filename().string().starts_with(testing::digestOf("script-a.ttf#" + testing::downloadedFamily)))
      std::filesystem::remove(entry.path());
  sandbox.useFacesOfTheFolder();
  // The family is gone: its tile draws in Noto, under Noto's key, once.
  thumbnails.show(2);
  thumbnails.request(downloaded);
  ASSERT_TRUE(runUntil([&] { return drawings == 2; }));
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().contains(downloaded); }));
  EXPECT_GT(ink(thumbnails.images().at(downloaded)), 50);
}

TEST(PictureTypefaceThumbnail, DrawsTheSampleInNotoAndRefusesWhatCannotBeDrawn) {
  const ViroraFaces faces = ViroraFaces::load({}, ViroraFaces::systemNoto());
  const PictureTypeface face = PictureTypeface::resolve(PictureFont::installed("No Such Family Here"), faces);
  EXPECT_FALSE(face.isChosen);
  auto image = face.thumbnail(FontThumbnails::sample, 88, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 176);
  EXPECT_GT(ink(*image), 50);
  EXPECT_FALSE(face.thumbnail(FontThumbnails::sample, 88, std::nan("")));
  EXPECT_FALSE(face.thumbnail(FontThumbnails::sample, 0, 2));
}

}  // namespace
}  // namespace kavor
