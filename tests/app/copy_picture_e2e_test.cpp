// Copying as a picture from a GTK 3 text entry, end to end: Xvfb, a private ibus-daemon,
// Kavor selected, a sentence typed with xdotool, the picture shortcut pressed, the preview
// panel shown (a screenshot of the screen goes to "copy-picture-preview.png" in the build
// folder), its Copy button clicked, and the clipboard read as "image/png" by another process
// (xclip), written to "copy-picture-clipboard.png".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app_test_support.h"
#include "desktop_scene.h"
#include "screen_probe.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::linesOf;
using testing::runToEnd;
using testing::slurp;

using Panel = testing::PanelBox;
constexpr auto preview = testing::previewOnScreen;

TEST(CopyPictureEndToEnd, APictureOfAGtkEntrysTextIsPreviewedAndReachesTheClipboard) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const fs::path folder = testing::buildFolder();
  const fs::path shot = folder / "copy-picture-preview.png";
  const fs::path pasted = folder / "copy-picture-clipboard.png";
  fs::remove(shot);
  fs::remove(pasted);

  testing::PrivateFolders folders;
  testing::DesktopScene desktop(folders);
  ASSERT_EQ(desktop.start(KAVOR_PROGRAM, KAVOR_TEST_WINDOW), "");
  ASSERT_TRUE(desktop.serving(50)) << "Kavor never received the keys";
  testing::WindowReports& w = desktop.reports();
  const auto& env = desktop.env;

  const std::string sentence = testing::script("minu ger ");
  desktop.type(testing::kavorKeys("minu ger "));
  ASSERT_TRUE(w.until([&] { return w.text == sentence; }, 10s)) << "typed: " << w.text;

  // The whole entry selected, then the standard picture shortcut (Control-Shift-P).
  desktop.xdotool({"key", "ctrl+a"});
  desktop.xdotool({"key", "ctrl+shift+p"});
  std::optional<Panel> panel;
  if (!testing::waitUntil([&] { return (panel = preview(env)).has_value(); }, 30s)) {
    std::string seen;
    for (const auto& line : linesOf({KAVOR_PREVIEW_SCREEN, "windows"}, env)) seen += " [" + line + "]";
    runToEnd({KAVOR_PREVIEW_SCREEN, "shot", shot.string()}, env);
    FAIL() << "no preview appeared; panels on screen:" << seen << "; entry: " << w.text;
  }
  // Centred on the 1024-point screen.
  EXPECT_NEAR(panel->x + panel->width / 2.0, 512, 2);
  // Drawn once it is on screen: the shot is taken when two in a row are alike.
  std::string before;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        if (runToEnd({KAVOR_PREVIEW_SCREEN, "shot", shot.string()}, env) != 0) return false;
        std::string now = slurp(shot);
        const bool same = now == before;
        before = std::move(now);
        return same;
      },
      20s));

  // The Copy button: the last of the bottom row, 16 points in from the right, 14 up from the
  // bottom, 26 points high.
  const int cx = panel->x + panel->width - 16 - 12, cy = panel->y + panel->height - 14 - 13;
  desktop.xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
  ASSERT_TRUE(testing::waitUntil([&] { return testing::clipboardHoldsPng(env, pasted); }, 20s))
      << "the clipboard gave no PNG";
  EXPECT_FALSE(preview(env)) << "the preview stayed open after Copy";
  EXPECT_GT(fs::file_size(pasted), 2000u);
}

// The keys of the README's table, typed as a user types them on the display's US layout,
// through IBus: the right Alt key is AltGr and reaches the option layer (Latin digits and
// punctuation), the left Alt key is Alt and types nothing of it; the second picture shortcut
// Ctrl+Alt+C opens the preview; Ctrl+AltGr+Space, the pad's standard where the right Alt key is
// a second Alt, reaches the pad key.
TEST(CopyPictureEndToEnd, TheReadmesKeysTypeAndFireThroughIBus) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  testing::PrivateFolders folders;
  testing::DesktopScene desktop(folders);
  const fs::path report = folders.root / "kavor-report.txt";
  desktop.env["KAVOR_TEST_REPORT"] = report.string();
  ASSERT_EQ(desktop.start(KAVOR_PROGRAM, KAVOR_TEST_WINDOW), "");
  ASSERT_TRUE(desktop.serving(50)) << "Kavor never received the keys";
  testing::WindowReports& w = desktop.reports();
  const auto& env = desktop.env;

  // X key codes: the right Alt key 108, the left one 64, Shift 50, Ctrl 37, Space 65, 1 10,
  // 2 11, / 61, C 54. AltGr+1, AltGr+Shift+1, AltGr+/; then Alt+1, which is no option key
  // and types nothing here; then AltGr+2, so that the entry's text shows whether Alt+1 typed.
  desktop.press({"108", "10", ",", "108", "50", "10", ",", "108", "61", ",", "64", "10", ",", "108", "11"});
  EXPECT_TRUE(w.until([&] { return w.text == "1!/2"; }, 10s)) << "typed: " << w.text << " | " << w.preedit;

  // The second picture shortcut, Ctrl+Alt+C, over the whole entry.
  desktop.xdotool({"key", "ctrl+a"});
  desktop.press({"37", "64", "54"});
  EXPECT_TRUE(testing::waitUntil([&] { return preview(env).has_value(); }, 30s)) << "no preview for Ctrl+Alt+C";
  desktop.xdotool({"key", "Escape"});
  EXPECT_TRUE(testing::waitUntil([&] { return !preview(env).has_value(); }, 20s)) << "Escape left the preview open";

  // The pad key, Ctrl+AltGr+Space on this layout.
  auto padPresses = [&] { return testing::reportedTimes(report, "PAD"); };
  desktop.press({"37", "108", "65"});
  EXPECT_TRUE(testing::waitUntil([&] { return padPresses() == 1; }, 20s)) << "Ctrl+AltGr+Space never reached the pad key";
}

}  // namespace
}  // namespace kavor
