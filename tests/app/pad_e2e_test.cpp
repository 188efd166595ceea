// The writing pad as a person meets it, end to end: Xvfb, a private ibus-daemon and Kavor
// serving a GTK 3 window; the pad key (Ctrl+AltGr+Space on the display's US layout) reaches
// the running program through its X11 grab and opens the pad, which takes the keyboard; a sentence typed
// with xdotool is saved to the pad file, and Command-C (Alt+C) puts the pad's text on the
// clipboard, read by another process (xclip). Then the program is ended and the daemon starts
// it again: the pad key opens the pad with the same text. Screenshots of the pad window before
// and after the restart go to "pad-e2e.png" and "pad-e2e-reopened.png" in the build folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "app_test_support.h"
#include "desktop_scene.h"
#include "screen_probe.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::runToEnd;
using testing::slurp;

// What the pad's key table makes of the keys "sain baina uu": three words, the second with
// its final vowel after the vowel separator.
const std::string sentence = "\u1830\u1820\u1836\u1822\u1828 \u182A\u1820\u1822\u1828\u180E\u1820 \u1826\u1826";

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

class PadScene {
 public:
  PadScene() : desktop(folders) {}

  // The pad key pressed until the program reports it (the grab is taken at its start) and a
  // window of the program other than the test window has the keyboard: the pad's.
  std::string openPad() {
    const int before = padKeys();
    if (!testing::waitUntil([&] {
          if (padKeys() == before) desktop.press({"37", "108", "65"});  // Ctrl+AltGr+Space
          return testing::waitUntil([&] { return padKeys() > before; }, 5s);
        }, 30s)) {
      return "the pad key never reached the program";
    }
    if (!testing::waitUntil([&] {
          const std::string name = focusedName();
          return !name.empty() && name != "Kavor test window";
        }, 10s)) {
      return "the pad never took the keyboard (focus: \"" + focusedName() + "\")";
    }
    return "";
  }

  // The times the pad key reached the program.
  int padKeys() { return testing::reportedTimes(report, "PAD"); }

  std::string focusedName() {
    auto lines = testing::linesOf({"/bin/sh", "-c", "xdotool getwindowfocus getwindowname >&3"}, desktop.env);
    return lines.empty() ? "" : lines.front();
  }

  // The focused window's box on the screen.
  std::optional<Box> focusedBox() {
    Box box;
    int found = 0;
    for (const auto& line :
         testing::linesOf({"/bin/sh", "-c", "xdotool getwindowfocus getwindowgeometry --shell >&3"}, desktop.env)) {
      for (auto [name, field] : {std::pair{"X=", &box.x}, {"Y=", &box.y}, {"WIDTH=", &box.width}, {"HEIGHT=", &box.height}}) {
        if (line.rfind(name, 0) == 0) {
          *field = std::atoi(line.c_str() + std::string(name).size());
          ++found;
        }
      }
    }
    if (found != 4 || box.width <= 0 || box.height <= 0) return std::nullopt;
    return box;
  }

  // Ctrl+C copies the whole pad (nothing is selected), as its tooltip says; the clipboard as
  // another process reads it, once it holds the sentence.
  std::string copied() {
    desktop.xdotool({"key", "ctrl+c"});
    const fs::path file = folders.root / "clipboard.txt";
    std::string text;
    testing::waitUntil([&] {
      runToEnd({"/bin/sh", "-c", "xclip -o -selection clipboard > '" + file.string() + "'"}, desktop.env);
      text = slurp(file);
      return text == sentence;
    }, 10s);
    return text;
  }

  // A PNG of the pad window (the part of the screen it covers), with ink on its white.
  bool shot(const fs::path& file) {
    auto box = focusedBox();
    if (!box) return false;
    std::error_code ec;
    fs::remove(file, ec);
    return runToEnd({KAVOR_PREVIEW_SCREEN, "shot", file.string(), std::to_string(box->x), std::to_string(box->y),
                     std::to_string(box->width), std::to_string(box->height)},
                    desktop.env) == 0 &&
           fs::file_size(file, ec) > 1000;
  }

  testing::PrivateFolders folders;
  testing::DesktopScene desktop;
  const fs::path report = folders.root / "kavor-report.txt";
  const fs::path padFile = folders.dataHome() / "Application Support/zz.tesk.inputmethod.kavor/pad.txt";
};

TEST(PadEndToEnd, OpenedByItsShortcutTypedIntoSavedAndReopenedAfterARestart) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  PadScene scene;
  scene.desktop.env["KAVOR_TEST_REPORT"] = scene.report.string();
  ASSERT_EQ(scene.desktop.start(KAVOR_PROGRAM, KAVOR_TEST_WINDOW), "");
  ASSERT_TRUE(scene.desktop.serving(50)) << "Kavor never received the keys";
  const fs::path program = fs::canonical(KAVOR_PROGRAM);
  const auto first = testing::copiesOf(program, &scene.folders);
  ASSERT_EQ(first.size(), 1u);

  // Opened by its shortcut, typed into, saved.
  ASSERT_EQ(scene.openPad(), "");
  ASSERT_EQ(scene.desktop.xdotool({"type", "--delay", "15", "--", "sain baina uu"}), 0);
  ASSERT_TRUE(testing::waitUntil([&] { return slurp(scene.padFile) == sentence; }, 10s))
      << "the pad file holds \"" << slurp(scene.padFile) << "\"";
  const std::string saved = slurp(scene.padFile);
  EXPECT_EQ(scene.copied(), saved);
  // Nothing of the sentence went to the test window.
  EXPECT_EQ(scene.desktop.reports().text, "");
  EXPECT_TRUE(scene.shot(testing::buildFolder() / "pad-e2e.png"));

  // The program ends (as at a log-out) and the daemon starts it again for the test window,
  // which takes the keyboard back from the pad that went with the program.
  for (const auto& [pid, arguments] : first) ::kill(pid, SIGTERM);
  ASSERT_TRUE(testing::waitUntil([&] { return testing::copiesOf(program, &scene.folders).empty(); }, 30s)) << "Kavor did not end";
  EXPECT_EQ(slurp(scene.padFile), saved);
  ASSERT_EQ(scene.desktop.xdotool({"search", "--name", "^Kavor test window$", "windowfocus", "--sync"}), 0);
  ASSERT_TRUE(scene.desktop.serving()) << "the restarted Kavor never received the keys";
  const auto second = testing::copiesOf(program, &scene.folders);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second.begin()->first, first.begin()->first);

  // Reopened by its shortcut, with its text.
  ASSERT_EQ(scene.openPad(), "");
  EXPECT_EQ(scene.copied(), saved);
  EXPECT_TRUE(scene.shot(testing::buildFolder() / "pad-e2e-reopened.png"));
  testing::endCopiesOf(program, &scene.folders);
}

}  // namespace
}  // namespace kavor
