// The scene a person would trust: Xvfb, a private ibus-daemon, Kavor registered and selected,
// a GTK 3 window with a text entry, xdotool typing on the kavor layout, the entry's text read
// back from the window, and a screenshot of the window in the build folder.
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
  const auto result = scene.run();
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.text, scene.expected);
  EXPECT_EQ(result.preedit, scene.thenPreedit);
  ASSERT_TRUE(std::filesystem::exists(scene.shot));
  EXPECT_GT(std::filesystem::file_size(scene.shot), 1000u);
}

}  // namespace
}  // namespace kavor
