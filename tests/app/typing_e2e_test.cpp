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

  // The candidates of the preedit, in a panel beside the entry's caret: the columns' margin
  // left of the caret, 4 points below the caret's line.
  ASSERT_GE(result.candidates.size(), 2u);
  const auto& panel = result.panel;
  const auto& caret = result.caret;
  EXPECT_TRUE(result.besideCaret) << "panel at " << panel.x << "," << panel.y << " " << panel.width << "x"
                                  << panel.height << ", caret at " << caret.x << "," << caret.y << " "
                                  << caret.width << "x" << caret.height;
  EXPECT_GE(panel.x, result.entry.x);
  EXPECT_LT(panel.x, result.entry.x + result.entry.width);
  EXPECT_GT(panel.width, 0);
  EXPECT_GT(panel.height, 0);
  ASSERT_TRUE(std::filesystem::exists(scene.screenShot));

  // The click on the second column picked that candidate: the preedit's word with the second
  // candidate (a suffix, joined by its own connector) went into the entry, the word finished
  // with a space, and the panel went on to the next words.
  EXPECT_EQ(result.picked, scene.expected + scene.thenPreedit + result.candidates[1] + " ")
      << "candidates: " << result.candidates[0] << " | " << result.candidates[1];
  EXPECT_FALSE(result.afterPick.empty());
  EXPECT_NE(result.afterPick, result.candidates);
  EXPECT_TRUE(result.padKey) << "the pad key never reached the application";
  ASSERT_TRUE(std::filesystem::exists(scene.shot));
  EXPECT_GT(std::filesystem::file_size(scene.shot), 1000u);
}

}  // namespace
}  // namespace kavor
