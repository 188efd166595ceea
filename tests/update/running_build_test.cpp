// The running build's facts from a bundle's Info.plist and place.
#include "update/updaters/running_build.h"

#include <gtest/gtest.h>

#include "platform/system/bundle.h"
#include "platform/system/info_plist.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

class RunningBuildTest : public ::testing::Test {
 protected:
  fs::path bundle(const fs::path& folder, std::optional<std::string> build, std::optional<std::string> shortVersion) {
    fs::path app = folder / "Kavor.app";
    fs::create_directories(app / "Contents");
    InfoPlist plist;
    if (build) plist.set("CFBundleVersion", *build);
    if (shortVersion) plist.set("CFBundleShortVersionString", *shortVersion);
    EXPECT_TRUE(plist.write(app / "Contents" / "Info.plist"));
    return app;
  }
  TempHome home;
  fs::path inputMethods = home.path() / "data" / "Input Methods";
};

TEST_F(RunningBuildTest, BuildAndVersionFromTheInfoPlist) {
  struct Case {
    std::optional<std::string> build;
    std::optional<std::string> shortVersion;
    std::optional<int64_t> expected;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"57", "2.1", 57, "2.1 (57)"},      {"0", "2.1", std::nullopt, "2.1 (?)"},
      {"12a", "2.1", std::nullopt, "2.1 (?)"}, {std::nullopt, "2.1", std::nullopt, "2.1 (?)"},
      {"57", std::nullopt, 57, "? (57)"},  {"-3", "2.1", std::nullopt, "2.1 (?)"},
      {"99999999999999999999", "2.1", std::nullopt, "2.1 (?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build.value_or("(none)"));
    fs::path app = bundle(inputMethods, c.build, c.shortVersion);
    RunningBuild facts = RunningBuild::read(app, inputMethods);
    EXPECT_EQ(facts.build, c.expected);
    EXPECT_EQ(facts.version, c.version);
    fs::remove_all(app);
  }
  EXPECT_EQ(RunningBuild::read(home.path() / "missing.app", inputMethods).version, "? (?)");
}

TEST_F(RunningBuildTest, OnlyTheUsersOwnInputMethodsFolderCounts) {
  bundle(inputMethods, "57", "2.1");
  const std::string folder = inputMethods.string();
  struct Case {
    fs::path app;
    fs::path userFolder;
    bool inside;
  };
  const std::vector<Case> cases = {
      {folder + "/Kavor.app", folder, true},
      {folder + "/./Kavor.app/", folder, true},
      {folder + "/Kavor.app", folder + "/", true},
      {home.path() / "data" / "x" / ".." / "Input Methods" / "Kavor.app", folder, true},
      {"/Library/Input Methods/Kavor.app", folder, false},
      {home.path() / "build" / "Kavor.app", folder, false},
      {folder + "/Sub/Kavor.app", folder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app.string());
    EXPECT_EQ(RunningBuild::read(c.app, c.userFolder).isInUserInputMethods, c.inside);
  }
}

// The facts are read once: a swap that puts a newer Info.plist in place under the running
// code does not change the build the process names itself by. (The only test of this program
// that reads the running copy's facts.)
TEST_F(RunningBuildTest, TheCurrentFactsAreKeptForTheLifeOfTheProcess) {
  fs::path app = bundle(inputMethods, "57", "2.1");
  Bundle::setMainForTesting(app);
  EXPECT_EQ(RunningBuild::current().build, 57);
  bundle(inputMethods, "58", "2.2");
  EXPECT_EQ(RunningBuild::current().build, 57);
  EXPECT_EQ(RunningBuild::current().version, "2.1 (57)");
  Bundle::setMainForTesting(std::nullopt);
}

}  // namespace
}  // namespace kavor
