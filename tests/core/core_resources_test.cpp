#include <gtest/gtest.h>

#include "core/resources/core_resources.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

class CoreResources : public ::testing::Test {
 protected:
  void TearDown() override { Bundle::setMainForTesting(std::nullopt); }
  TempHome home;
};

TEST_F(CoreResources, FoundInTheResourcesFolderFirst) {
  auto app = home.path() / "Kavor.app";
  std::filesystem::create_directories(app / "Contents/Resources/KavorCore_KavorCoreResources.bundle");
  std::filesystem::create_directories(app / "KavorCore_KavorCoreResources.bundle");
  Bundle::setMainForTesting(app);
  auto b = findCoreResources();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->folder(), app / "Contents/Resources/KavorCore_KavorCoreResources.bundle");
}

TEST_F(CoreResources, FoundInTheMainBundlesOwnFolder) {
  auto app = home.path() / "Kavor.app";
  std::filesystem::create_directories(app / "Contents/Resources");
  std::filesystem::create_directories(app / "KavorCore_KavorCoreResources.bundle");
  Bundle::setMainForTesting(app);
  auto b = findCoreResources();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->folder(), app / "KavorCore_KavorCoreResources.bundle");
}

TEST_F(CoreResources, MissingBundleStopsAtFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = home.path() / "Empty.app";
  std::filesystem::create_directories(app / "Contents/Resources");
  // The child that dies runs this test from its start in a process of its own, with a home of
  // its own that nothing would remove after it: the home goes before the lookup, which finds
  // no bundle there either way.
  EXPECT_DEATH(
      {
        Bundle::setMainForTesting(app);
        std::filesystem::remove_all(home.path());
        kavorCoreResources();
      },
      "unable to find bundle named KavorCore_KavorCoreResources");
}

TEST_F(CoreResources, TheBuildsBundleIsBesideTheTests) {
  // Test programs find the build's bundle as their main bundle's own resources.
  EXPECT_TRUE(findCoreResources().has_value());
}

}  // namespace
}  // namespace kavor
