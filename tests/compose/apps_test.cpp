/*
 * Checks two kinds of answer from Apps: what a bundle identifier alone says about a client, and
 * whether an app bundle on disk counts as a Chromium one. The identifier test runs a table through
 * isTerminal and reportsText. The bundle tests build folder trees under a temporary home, where
 * the fixture supplies the paths, and then ask isChromium; no real app is needed, because the
 * trees hold little more than folder names.
 */
#include "compose/apps.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.h"

namespace kavor {
namespace {

TEST(Apps, TerminalsAndClientsWithoutText) {
  struct Case {
    std::optional<std::string> identifier;
    bool terminal;
    bool reportsText;
  };
  const Case cases[] = {
      {std::nullopt, false, true},
      {"com.apple.Terminal", true, false},
      {"net.kovidgoyal.kitty", true, false},
      {"dev.warp.Warp-Stable", true, false},
      {"com.microsoft.Word", false, false},
      {"com.microsoft.onenote.mac", false, false},
      {"org.libreoffice.script", false, false},
      // Identifiers are compared exactly.
      {"com.apple.terminal", false, true},
      {"com.microsoft.word", false, true},
      {"com.apple.Terminal ", false, true},
      {"", false, true},
      {"com.apple.TextEdit", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier.value_or("(absent)"));
    EXPECT_EQ(Apps::isTerminal(c.identifier), c.terminal);
    EXPECT_EQ(Apps::reportsText(c.identifier), c.reportsText);
  }
  // The sizes pin both lists, while the table above samples just three of the eight terminals.
  // Adding or removing an identifier means changing the count here too.
  EXPECT_EQ(Apps::terminals().size(), 8u);
  EXPECT_EQ(Apps::withoutText().size(), 6u);
}

class AppsChromium : public ::testing::Test {
 protected:
  // Members are initialized in the order declared, so home must stay before app, and app before
  // frameworks.
  TempHome home;
  std::filesystem::path app = home.path() / "Some.app";
  std::filesystem::path frameworks = app / "Contents" / "Frameworks";

  void makeFolder(const std::filesystem::path& relative) { std::filesystem::create_directories(frameworks / relative); }
};

TEST_F(AppsChromium, BundleWithoutFrameworksIsNot) {
  std::filesystem::create_directories(app / "Contents" / "MacOS");
  EXPECT_FALSE(Apps::isChromium(app));
  EXPECT_FALSE(Apps::isChromium(home.path() / "Missing.app"));
}

TEST_F(AppsChromium, NamedFrameworksAndRendererHelpers) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    bool chromium;
  };
  const std::vector<Case> cases = {
      {"electron", {"Electron Framework.framework"}, true},
      {"embedded", {"Chromium Embedded Framework.framework"}, true},
      {"helper at top", {"Slack Helper (Renderer).app"}, true},
      {"helper inside a framework", {"Brave Framework.framework/Versions/Current/Helpers/Brave Helper (Renderer).app"},
       true},
      {"only other helpers", {"Some Framework.framework/Versions/Current/Helpers/Some Helper (GPU).app"}, false},
      {"helper under a non-framework folder", {"Other.bundle/Versions/Current/Helpers/X Helper (Renderer).app"}, false},
      {"framework without helpers", {"Sparkle.framework/Versions/Current"}, false},
      {"name case differs", {"electron framework.framework"}, false},
      {"empty frameworks folder", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a clean bundle, or a folder left by the case before could decide the
    // result. Frameworks is made again even for the empty case, which therefore tests an existing
    // but empty folder and not a missing one.
    std::filesystem::remove_all(app);
    std::filesystem::create_directories(frameworks);
    for (const auto& folder : c.folders) makeFolder(folder);
    EXPECT_EQ(Apps::isChromium(app), c.chromium);
  }
}

TEST_F(AppsChromium, RendererHelperFoundPastUnlistableFramework) {
  // A framework whose Helpers path is a file cannot be listed; the search goes on.
  makeFolder("A.framework/Versions/Current");
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // isChromium looks.
  std::ofstream(frameworks / "A.framework/Versions/Current/Helpers") << "not a folder";
  makeFolder("B.framework/Versions/Current/Helpers/B Helper (Renderer).app");
  EXPECT_TRUE(Apps::isChromium(app));
}

}  // namespace
}  // namespace kavor
