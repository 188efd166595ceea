/*
 * Checks that AppSwap trades an installed bundle for a staged one and that a failed swap leaves
 * the installed one as it was. Each bundle is reduced to one file holding its build number, 57
 * installed and 58 staged, so reading that file tells which bundle lies at a path. Tests that need
 * the exchange to be refused put in a function returning the errno they want, which leads swap
 * either to throw or to replace the bundle by way of the aside place.
 */
#include "update/updaters/app_swap.h"

#include "support/sealed_bundle_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kavor {
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::writeAll;

class AppSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installed = home.path() / "Input Methods/Kavor.app";
    staged = home.path() / "work/ready-58/Kavor.app";
    writeAll(installed / "Contents/build", "57");
    writeAll(staged / "Contents/build", "58");
  }
  // The replacement exchange is set on the class, not on an object, so it would carry over into
  // the next test if it were not cleared here.
  void TearDown() override { AppSwap::setExchangeForTesting(nullptr); }
  TempHome home;
  fs::path installed, staged;
};

TEST_F(AppSwapTest, ExchangesTheTwoBundles) {
  AppSwap::swap(installed, staged);
  EXPECT_EQ(readAll(installed / "Contents/build"), "58");
  EXPECT_EQ(readAll(staged / "Contents/build"), "57");
}

TEST_F(AppSwapTest, AMissingItemIsENOENTAndTouchesNothing) {
  // Each side is missing once, since either path alone must be enough to refuse the swap.
  for (const auto& [a, b] : {std::pair{installed, home.path() / "none"}, std::pair{home.path() / "none", staged}}) {
    try {
      AppSwap::swap(a, b);
      ADD_FAILURE() << "no failure";
    } catch (const AppSwap::Failure& failure) {
      EXPECT_EQ(failure.code, ENOENT);
    }
  }
  EXPECT_EQ(readAll(installed / "Contents/build"), "57");
  EXPECT_EQ(readAll(staged / "Contents/build"), "58");
}

TEST_F(AppSwapTest, OtherRefusalsAreThrownWithTheirErrnoAndTouchNothing) {
  // EACCES is not taken as "exchange not supported", so swap must report it and not go on to
  // replace the bundle.
  AppSwap::setExchangeForTesting([](const fs::path&, const fs::path&) { return EACCES; });
  try {
    AppSwap::swap(installed, staged);
    ADD_FAILURE() << "no failure";
  } catch (const AppSwap::Failure& failure) {
    EXPECT_EQ(failure.code, EACCES);
  }
  EXPECT_EQ(readAll(installed / "Contents/build"), "57");
  EXPECT_EQ(readAll(staged / "Contents/build"), "58");
}

TEST_F(AppSwapTest, WithoutExchangeTheInstalledBundleIsReplaced) {
  for (int refusal : {EINVAL, EOPNOTSUPP, ENOSYS}) {
    // The round before left 58 installed and no staged bundle, so both are written anew for each
    // errno.
    writeAll(installed / "Contents/build", "57");
    writeAll(staged / "Contents/build", "58");
    AppSwap::setExchangeForTesting([refusal](const fs::path&, const fs::path&) { return refusal; });
    AppSwap::swap(installed, staged);
    EXPECT_EQ(readAll(installed / "Contents/build"), "58") << refusal;
    // Unlike a real exchange, the replacement does not leave the old bundle at the staged path;
    // build 57 is gone afterwards.
    EXPECT_FALSE(fs::exists(staged)) << refusal;
    EXPECT_FALSE(fs::exists(AppSwap::asidePlace(installed))) << refusal;
  }
}

TEST_F(AppSwapTest, AFailedReplacementKeepsTheInstalledBundle) {
  // A staged bundle on another file system cannot be moved in: the installed one goes back.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system here";
  // The process id in the name keeps test programs running at the same time out of each other's
  // folder.
  fs::path elsewhere = fs::path("/dev/shm") / ("kavor-swap-" + std::to_string(getpid()));
  writeAll(elsewhere / "Kavor.app/Contents/build", "58");
  // EINVAL sends swap into the replacement, where the move between file systems then fails; the
  // code thrown is the EXDEV of that move, not the EINVAL of the exchange.
  AppSwap::setExchangeForTesting([](const fs::path&, const fs::path&) { return EINVAL; });
  try {
    AppSwap::swap(installed, elsewhere / "Kavor.app");
    ADD_FAILURE() << "no failure";
  } catch (const AppSwap::Failure& failure) {
    EXPECT_EQ(failure.code, EXDEV);
  }
  EXPECT_EQ(readAll(installed / "Contents/build"), "57");
  EXPECT_FALSE(fs::exists(AppSwap::asidePlace(installed)));
  // With the real exchange the other file system is refused at once.
  AppSwap::setExchangeForTesting(nullptr);
  try {
    AppSwap::swap(installed, elsewhere / "Kavor.app");
    ADD_FAILURE() << "no failure";
  } catch (const AppSwap::Failure& failure) {
    EXPECT_EQ(failure.code, EXDEV);
  }
  EXPECT_EQ(readAll(installed / "Contents/build"), "57");
  fs::remove_all(elsewhere);
}

TEST_F(AppSwapTest, RecoverPutsBackABundleLeftAside) {
  // Recreates the state after a replacement was interrupted between its two moves: nothing at the
  // installed path, and the bundle still aside.
  fs::rename(installed, AppSwap::asidePlace(installed));
  AppSwap::recover(installed);
  EXPECT_EQ(readAll(installed / "Contents/build"), "57");
  // With a bundle in place, a leftover aside is only dropped.
  writeAll(AppSwap::asidePlace(installed) / "Contents/build", "56");
  // The installed 57 must win over the 56 left aside; putting the leftover back here would undo a
  // finished replacement.
  AppSwap::recover(installed);
  EXPECT_EQ(readAll(installed / "Contents/build"), "57");
  EXPECT_FALSE(fs::exists(AppSwap::asidePlace(installed)));
}

}  // namespace
}  // namespace kavor
