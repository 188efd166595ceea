// The font thumbnails: drawn off the main thread, once per face and scale, dropped when the
// scale changes or the window closes, and never stored when they come back too late.
#include "settings/font_thumbnails.h"

#include <gtest/gtest.h>

#include <thread>

#include "settings_fixture.h"

namespace kavor {
namespace {

using testing::runUntil;

class FontThumbnailsTest : public ::testing::Test {
 protected:
  FontThumbnailsTest() { sandbox.fonts->installed = {"Alpha Bichig", "Broken Face"}; }
  testing::SettingsSandbox sandbox;
  FontThumbnails thumbnails;
  const FontChoice alpha = FontChoice::installed("Alpha Bichig");
  const FontChoice noto = FontChoice::noto();
};

TEST_F(FontThumbnailsTest, TheKeyIsTheFaceAndTheScaleWithAFraction) {
  EXPECT_EQ(FontThumbnails::key("/f/a.ttf", 2), "/f/a.ttf@2.0");
  EXPECT_EQ(FontThumbnails::key("NotoSansMongolian-Regular", 1.5), "NotoSansMongolian-Regular@1.5");
  EXPECT_EQ(FontThumbnails::key("x", 1), "x@1.0");
  EXPECT_EQ(FontThumbnails::sample.size(), 40u);
}

TEST_F(FontThumbnailsTest, EachFontIsDrawnOnceOffTheMainThreadAtTheCurrentScale) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id drawnOn;
  struct Watching : testing::FixtureFonts {
    std::thread::id* seen = nullptr;
    std::optional<Bitmap> thumbnail(const ResolvedFace& f, const std::string& t, double w, double s) override {
      *seen = std::this_thread::get_id();
      return FixtureFonts::thumbnail(f, t, w, s);
    }
  };
  auto fonts = std::make_shared<Watching>();
  fonts->installed = sandbox.fonts->installed;
  fonts->seen = &drawnOn;
  FontSource::setCurrent(fonts);

  thumbnails.show(2);
  thumbnails.request(alpha);
  thumbnails.request(noto);
  thumbnails.request(alpha);  // asked already: nothing more
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().size() == 2; }));
  EXPECT_NE(drawnOn, mainThread);
  EXPECT_EQ(thumbnails.images().at(alpha).width(), 176);
  EXPECT_EQ(fonts->drawings, 2);

  // Showing again at the same scale makes the picker ask again and draws nothing.
  const auto generation = thumbnails.generation();
  thumbnails.show(2);
  thumbnails.show(2);
  EXPECT_EQ(thumbnails.generation(), generation + 2);
  thumbnails.request(alpha);
  thumbnails.request(noto);
  testing::drain();
  EXPECT_EQ(fonts->drawings, 2);
  EXPECT_EQ(thumbnails.images().size(), 2u);

  // Another scale empties the cache and draws anew.
  thumbnails.show(1);
  EXPECT_TRUE(thumbnails.images().empty());
  thumbnails.request(alpha);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().size() == 1; }));
  EXPECT_EQ(thumbnails.images().at(alpha).width(), 88);
  EXPECT_EQ(fonts->drawings, 3);
}

TEST_F(FontThumbnailsTest, ALateDrawingForAnOldScaleOrAClosedWindowIsDropped) {
  // The worker is held until the scale changed and the cache was emptied.
  std::mutex gate;
  std::unique_lock<std::mutex> hold(gate);
  struct Held : testing::FixtureFonts {
    std::mutex* gate = nullptr;
    std::optional<Bitmap> thumbnail(const ResolvedFace& f, const std::string& t, double w, double s) override {
      std::lock_guard wait(*gate);
      return FixtureFonts::thumbnail(f, t, w, s);
    }
  };
  auto fonts = std::make_shared<Held>();
  fonts->installed = sandbox.fonts->installed;
  fonts->gate = &gate;
  FontSource::setCurrent(fonts);

  thumbnails.show(2);
  thumbnails.request(alpha);  // at 2, held
  thumbnails.show(1);
  thumbnails.request(noto);  // at 1
  thumbnails.clear();        // the window closed
  thumbnails.request(noto);  // shown again, at 1
  hold.unlock();
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().contains(noto); }));
  ASSERT_TRUE(runUntil([&] { return fonts->drawings == 3; }));
  for (int i = 0; i < 20; ++i) testing::drain(), g_usleep(1000);
  EXPECT_FALSE(thumbnails.images().contains(alpha)) << "drawn for scale 2 after the change";
  EXPECT_EQ(thumbnails.images().at(noto).width(), 88);
}

TEST_F(FontThumbnailsTest, AFaceThatFailsToDrawKeepsAnEmptyTileAndIsNotAskedAgain) {
  sandbox.fonts->failing = {"Broken Face"};
  const FontChoice broken = FontChoice::installed("Broken Face");
  thumbnails.request(broken);
  thumbnails.request(alpha);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().contains(alpha); }));
  EXPECT_FALSE(thumbnails.images().contains(broken));
  thumbnails.request(broken);
  testing::drain();
  EXPECT_EQ(sandbox.fonts->drawings, 2);
}

TEST_F(FontThumbnailsTest, AMissingFamilyIsDrawnInNotoUnderNotosKey) {
  const FontChoice gone = FontChoice::installed("Gone");
  thumbnails.request(gone);
  thumbnails.request(noto);
  ASSERT_TRUE(runUntil([&] { return thumbnails.images().size() == 2; }));
  EXPECT_EQ(sandbox.fonts->drawings, 2);  // two fonts, one face: each font is asked once
}

TEST(SystemFontSourceTest, DrawsTheSampleInNotoAtTheScale) {
  SystemFontSource source;
  ResolvedFace face = source.resolve(FontChoice::installed("No Such Family Here"));
  EXPECT_FALSE(face.isChosen);
  EXPECT_EQ(face.key, "NotoSansMongolian-Regular");
  auto image = source.thumbnail(face, FontThumbnails::sample, 88, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 176);
  // Some ink was drawn on the white square.
  int dark = 0;
  for (int y = 0; y < image->height(); y += 2)
    for (int x = 0; x < image->width(); x += 2) dark += image->pixel(x, y).red < 128;
  EXPECT_GT(dark, 20);
  EXPECT_FALSE(source.thumbnail(face, FontThumbnails::sample, 88, std::nan("")));
  EXPECT_FALSE(source.thumbnail(face, FontThumbnails::sample, 88, 1000)) << "over 16,000,000 pixels";
}

}  // namespace
}  // namespace kavor
