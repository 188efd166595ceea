// The scene a person would trust: Xvfb, a private ibus-daemon, Kavor registered and selected,
// a GTK 3 window with a text entry, xdotool typing on the kavor layout, the entry's text read
// back from the window, and a screenshot of the window in the build folder. Then the panels
// of the real program: the candidate panel beside the entry's caret (a screenshot of the
// screen with it showing), a click on its second column picking that candidate, and the pad
// key reaching the application while another window has the focus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app_test_support.h"
#include "typing_scene.h"

namespace kavor {
namespace {

TEST(TypingEndToEnd, AGtkEntryReceivesTheSentenceTypedOnTheKavorLayout) {
  if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  testing::TypingScene scene;
  scene.program = KAVOR_PROGRAM;
  scene.window = KAVOR_TEST_WINDOW;
  // A joined suffix ("tU" after "ger") and a finished word ("sara" becomes "sar-a"); then a
  // word left as the preedit, so the screenshot shows it underlined.
  scene.keys = testing::kavorKeys("minu ger tU sara ");
  scene.expected = testing::script("minu ger-tU sar-a ");
  scene.thenKeys = testing::kavorKeys("bagsi");
  scene.thenPreedit = testing::script("bagsi");
  scene.shot = std::filesystem::path(build ? build : ".") / "app-typing-e2e.png";
  scene.screenShot = std::filesystem::path(build ? build : ".") / "app-panel-e2e.png";
  const auto result = scene.run();
  EXPECT_TRUE(result.ok) << result.error;

  // The candidates of the preedit, in a panel beside the entry's caret: its left edge within
  // the entry, its top edge close below the entry's text or its bottom close above it.
  ASSERT_GE(result.candidates.size(), 2u);
  const auto& panel = result.panel;
  const auto& entry = result.entry;
  EXPECT_GE(panel.x, entry.x);
  EXPECT_LT(panel.x, entry.x + entry.width);
  const bool below = panel.y >= entry.y && panel.y <= entry.y + entry.height + 40;
  const bool above = panel.y + panel.height <= entry.y + entry.height && panel.y + panel.height >= entry.y - 40;
  EXPECT_TRUE(below || above) << "panel at " << panel.x << "," << panel.y << " " << panel.width << "x"
                              << panel.height << ", entry at " << entry.x << "," << entry.y << " " << entry.width
                              << "x" << entry.height;
  EXPECT_GT(panel.width, 0);
  EXPECT_GT(panel.height, 0);
  ASSERT_TRUE(std::filesystem::exists(scene.screenShot));

  // The click on the second column put that candidate into the entry and closed the panel.
  EXPECT_EQ(result.picked.rfind(scene.expected + result.candidates[1], 0), 0u) << result.picked;
  EXPECT_TRUE(result.panelHidden);
  EXPECT_TRUE(result.padKey) << "the pad key never reached the application";
  ASSERT_TRUE(std::filesystem::exists(scene.shot));
  EXPECT_GT(std::filesystem::file_size(scene.shot), 1000u);
}

}  // namespace
}  // namespace kavor
