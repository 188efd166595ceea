// The picture copier's start-up steps: the keeping mode follows the settings store, and old
// temporary batches go by age.
#include "app/preview/picture_keeping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/startup/app_services.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

TEST(PictureKeeping, TheModeFollowsTheStoreAtStartAndOnEveryChange) {
  TempHome home;
  PictureKeeping::install();
  using K = PictureCopy::Keeping;
  AppServices::shared().setKeeping(Store::Keeping::week);
  EXPECT_EQ(PictureCopy::keeping(), K(K::week));
  Store::setKeepsPictures(Store::Keeping::always);
  EXPECT_EQ(PictureCopy::keeping(), K(K::always));
  Store::setKeepsPictures(Store::Keeping::day);
  EXPECT_EQ(PictureCopy::keeping(), K(K::day));
  Store::onKeepingChanged(nullptr);
}

TEST(PictureKeeping, OldBatchesGoAtStartUp) {
  TempHome home;
  PictureKeeping::install();
  const auto folder = PictureCopy::folder();
  ASSERT_TRUE(folder);
  const fs::path batch = PictureCopy::newBatch(*folder);
  std::ofstream(batch / "kavor-1.png") << "png";
  fs::create_directories(*folder / ".hidden");

  AppServices::shared().removeOldPictures(86400);
  EXPECT_TRUE(fs::exists(batch));  // younger than a day
  AppServices::shared().removeOldPictures(0);
  EXPECT_FALSE(fs::exists(batch));  // strictly older than no time at all
  EXPECT_TRUE(fs::exists(*folder / ".hidden"));
  // Without a folder of batches nothing happens.
  fs::remove_all(*folder);
  AppServices::shared().removeOldPictures(0);
  EXPECT_FALSE(fs::exists(*folder));
}

}  // namespace
}  // namespace kavor
