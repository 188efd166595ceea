// Kavor on a screen drawn at a scale of 2, under Xvfb: IBus tells the caret in the screen's
// device pixels, while GTK places and sizes windows in its own (logical) pixels, a scale of
// device pixels each. Measured where the X server has the panels, against the caret the
// client tells the input method:
// - the candidate panel stands against the caret as it does at scale 1 (its columns' margin
//   left of the caret, 4 points under the line, every point two pixels), drawn at the scale,
//   whether GDK_SCALE tells the scale or an XSETTINGS manager (mutter and gsd-xsettings, as
//   GNOME on Xorg runs them) tells it once Kavor runs already.
// (The preview and the pad on the caret's monitor are in the GNOME scene at scale 2: GDK sees
// one monitor on Xvfb, whose one output cannot be shared by two.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app_test_support.h"
#include "desktop_scene.h"
#include "typing_scene.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TypingScene;

bool installed(std::initializer_list<const char*> programs, std::string& missing) {
  for (const char* p : programs) {
    if (!fs::exists(p)) {
      missing = p;
      return false;
    }
  }
  return true;
}

std::string boxText(const TypingScene::Box& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
         std::to_string(b.height);
}

TEST(HiDpiEndToEnd, TheCandidatePanelStandsAtTheCaretAndIsDrawnAtTheScaleTheDesktopTells) {
  struct Case {
    const char* name;
    TypingScene::Scaling scaling;
    const char* shot;
  };
  const Case cases[] = {
      {"GDK_SCALE=2", TypingScene::Scaling::environment, "hidpi-gdk-scale-panel.png"},
      {"XSETTINGS scale 2, told once Kavor runs", TypingScene::Scaling::settingsDaemon, "hidpi-xsettings-panel.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string missing;
    if (!installed({"/usr/bin/Xvfb", "/usr/bin/xdotool"}, missing) ||
        (c.scaling == TypingScene::Scaling::settingsDaemon &&
         !installed({"/usr/bin/mutter", "/usr/libexec/gsd-xsettings", "/usr/bin/dbus-daemon", "/usr/bin/gdbus"}, missing))) {
      std::printf("%s: not run, %s is not installed (scripts/setup installs it)\n", c.name, missing.c_str());
      continue;
    }
    TypingScene scene;
    scene.program = KAVOR_PROGRAM;
    scene.window = KAVOR_TEST_WINDOW;
    scene.scaling = c.scaling;
    scene.padKey = false;
    scene.keys = testing::kavorKeys("minu ");
    scene.expected = testing::script("minu ");
    scene.thenKeys = testing::kavorKeys("bagsi");
    scene.thenPreedit = testing::script("bagsi");
    scene.shot = testing::buildFolder() / (std::string("window-") + c.shot);
    scene.screenShot = testing::buildFolder() / c.shot;
    const auto result = scene.run();
    EXPECT_TRUE(result.ok) << result.error;
    std::printf("%s: caret %s, panel %s (drawn %gx%g points), screenshot %s\n", c.name, boxText(result.caret).c_str(),
                boxText(result.panel).c_str(), result.drawn.width, result.drawn.height, scene.screenShot.c_str());
    EXPECT_EQ(result.scale, 2);
    ASSERT_GE(result.candidates.size(), 2u);
    EXPECT_TRUE(result.besideCaret) << "panel at " << boxText(result.panel) << ", caret at " << boxText(result.caret);
    // Drawn at the scale: as many points as at scale 1, two pixels each (a candidate panel is
    // at least 48 points high).
    EXPECT_GE(result.drawn.height, 48);
    EXPECT_NEAR(result.panel.width, 2 * result.drawn.width, 2);
    EXPECT_NEAR(result.panel.height, 2 * result.drawn.height, 2);
    // The click on the second column (in device pixels at the scale) picked that candidate.
    EXPECT_EQ(result.picked, scene.expected + scene.thenPreedit + result.candidates[1] + " ");
    EXPECT_TRUE(fs::exists(scene.screenShot));
  }
}

}  // namespace
}  // namespace kavor
