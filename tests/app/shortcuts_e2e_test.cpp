// The keyboard goes where the user looks, end to end through the running program: Xvfb, a
// private ibus-daemon and Kavor serving the GTK 3 test window, keys pressed by their X key codes
// through XTest, once without a window manager and once under openbox (which keeps Alt+Space
// for its window menu, as GNOME, KDE Plasma, Xfce and MATE do).
//
// - The picture preview takes the keyboard however the picture shortcut was pressed (quickly;
//   held until the preview is up; the modifiers held and the letter let go): once it holds the
//   keyboard, keys typed reach no program behind it, Escape cancels and Return copies.
// - The pad key opens the pad and, pressed with the pad in front, closes it.
// - The pad's standard shortcut is one the desktop leaves free: Ctrl+AltGr+Space where the
//   right Alt key is a second Alt (the US layout), AltGr+Space where it is AltGr (Mongolian).
//
// - As on GNOME under Wayland, where no grab reaches the programs: the program writes GNOME's
//   custom keybindings, whose commands (`Kavor --command …`) reach it and open and close the
//   pad and copy a preview that has the keyboard; the picture shortcut typed in the text field
//   reaches the engine, which copies; the keybindings go when the program ends.
//
// Screenshots: "shortcuts-preview-held.png" (the preview with the keyboard, under openbox) and
// "shortcuts-pad-mn.png" (the pad opened by AltGr+Space on the Mongolian layout) in the build
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <glib.h>

#include "app_test_support.h"
#include "desktop_scene.h"
#include "screen_probe.h"
#include "support/gnome_keyfile.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::runToEnd;
using testing::slurp;
using testing::waitUntil;

// X key codes of the US keyboard's keys.
const std::string ctrl = "37", shift = "50", rightAlt = "108", space = "65", keyP = "33", one = "10", two = "11",
                  escape = "9", enter = "36", keyA = "38", backSpace = "22";

class KeyboardScene {
 public:
  explicit KeyboardScene(bool windowManager) : desktop(folders), windowManager_(windowManager) {
    desktop.env["KAVOR_TEST_REPORT"] = report.string();
  }
  ~KeyboardScene() {
    // The program outlives its daemon; it goes before the display does.
    testing::endCopiesOf(fs::canonical(KAVOR_PROGRAM), &folders);
  }

  // The display, openbox when asked for (ready once it runs its start-up command), then the
  // daemon, Kavor and the test window; Kavor serving it, the sentence typed into it.
  std::string start() {
    if (auto error = desktop.startDisplay(); !error.empty()) return error;
    if (windowManager_) {
      const fs::path started = folders.root / "openbox-started";
      openbox_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/bin/openbox", "--startup", "/usr/bin/touch " + started.string()}, desktop.env);
      if (!waitUntil([&] { return fs::exists(started); }, 20s)) return "openbox did not start";
    }
    if (auto error = desktop.start(KAVOR_PROGRAM, KAVOR_TEST_WINDOW); !error.empty()) return error;
    if (!desktop.serving(50)) return "Kavor never received the keys";
    desktop.type(testing::kavorKeys("minu ger "));
    testing::WindowReports& w = desktop.reports();
    if (!w.until([&] { return w.text == sentence; }, 10s)) return "typed: " + w.text;
    return "";
  }

  // The times the pad key reached the program.
  int padKeys() { return testing::reportedTimes(report, "PAD"); }
  // The window that has the keyboard, and whether a window is mapped.
  std::string focused() {
    auto lines = testing::linesOf({"/bin/sh", "-c", "xdotool getwindowfocus >&3"}, desktop.env);
    return lines.empty() ? "" : lines.front();
  }
  bool shown(const std::string& window) {
    auto lines = testing::linesOf({"/bin/sh", "-c", "xdotool search --onlyvisible --name . >&3"}, desktop.env);
    return std::find(lines.begin(), lines.end(), window) != lines.end();
  }
  std::string testWindow() {
    auto lines = testing::linesOf({"/bin/sh", "-c", "xdotool search --name '^Kavor test window$' >&3"}, desktop.env);
    return lines.empty() ? "" : lines.front();
  }

  // Presses the pad key until the program reports it (a grab made again after a change of the
  // keyboard is taken at the main loop's next turn), then waits until a window other than the
  // test window has the keyboard: the pad's, which it answers.
  std::string openPad(const std::vector<std::string>& keys, std::string& pad) {
    const int before = padKeys();
    if (!waitUntil([&] {
          if (padKeys() == before) desktop.press(keys);
          return waitUntil([&] { return padKeys() > before; }, 2s);
        }, 30s)) {
      return "the pad key never reached the program";
    }
    const std::string test = testWindow();
    if (!waitUntil([&] { return !(pad = focused()).empty() && pad != test && shown(pad); }, 10s))
      return "the pad never took the keyboard";
    return "";
  }
  // The pad key pressed again while the pad is in front closes it; the test window then gets
  // the keyboard back.
  std::string closePad(const std::vector<std::string>& keys, const std::string& pad) {
    desktop.press(keys);
    return padClosed(pad);
  }
  std::string padClosed(const std::string& pad) {
    if (!waitUntil([&] { return !shown(pad); }, 10s)) return "the pad key left the pad open";
    desktop.xdotool({"search", "--name", "^Kavor test window$", "windowfocus", "--sync"});
    return "";
  }

  // The whole entry selected, the picture shortcut pressed as `press` says; the preview on the
  // screen and holding the keyboard. The digits typed then reach nothing; `key` (Escape or
  // Return) closes the preview, and a letter typed after it shows that the entry still holds
  // the sentence alone.
  void previewTakesTheKeyboard(const std::string& how, const std::vector<std::string>& down,
                               const std::vector<std::string>& up, const std::string& key) {
    SCOPED_TRACE(how);
    testing::WindowReports& w = desktop.reports();
    const auto& env = desktop.env;
    desktop.xdotool({"key", "ctrl+a"});
    ASSERT_EQ(desktop.press(down), 0);
    ASSERT_TRUE(waitUntil([&] { return testing::previewOnScreen(env).has_value(); }, 30s)) << "no preview";
    if (!up.empty()) {
      ASSERT_EQ(desktop.press(up), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return testing::keyboardHeld(env); }, 10s)) << "the preview never took the keyboard";
    if (windowManager_ && how == "held") {
      runToEnd({KAVOR_PREVIEW_SCREEN, "shot", (testing::buildFolder() / "shortcuts-preview-held.png").string()}, env);
    }
    ASSERT_EQ(desktop.press({one, ",", two, ",", key}), 0);
    ASSERT_TRUE(waitUntil([&] { return !testing::previewOnScreen(env).has_value(); }, 20s)) << "the preview stayed";
    ASSERT_EQ(desktop.press({keyA}), 0);
    ASSERT_TRUE(w.until([&] { return w.preedit == "\u1820"; }, 10s)) << "the entry lost the keyboard";
    EXPECT_EQ(w.text, sentence) << "keys typed while the preview was up reached the entry";
    ASSERT_EQ(desktop.press({backSpace}), 0);
    ASSERT_TRUE(w.until([&] { return w.preedit.empty(); }, 10s));
  }

  testing::PrivateFolders folders;
  testing::DesktopScene desktop;
  const fs::path report = folders.root / "kavor-report.txt";
  const std::string sentence = testing::script("minu ger ");

 private:
  bool windowManager_;
  std::unique_ptr<ChildProcess> openbox_;
};

bool toolsInstalled(bool windowManager) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"})
    if (!fs::exists(tool)) return false;
  return !windowManager || fs::exists("/usr/bin/openbox");
}

// The picture shortcut Ctrl+Shift+P pressed three ways: at once; held down until the preview
// is on the screen; with the letter let go and the modifiers held until then.
void everyWayToOpenThePreview(KeyboardScene& scene) {
  scene.previewTakesTheKeyboard("quick", {ctrl, shift, keyP}, {}, escape);
  scene.previewTakesTheKeyboard("held", {"+" + ctrl, "+" + shift, "+" + keyP}, {"-" + keyP, "-" + shift, "-" + ctrl},
                                escape);
  scene.previewTakesTheKeyboard("slow", {"+" + ctrl, "+" + shift, keyP}, {"-" + shift, "-" + ctrl}, enter);
  // Return copied the picture.
  const fs::path pasted = scene.folders.root / "pasted.png";
  EXPECT_TRUE(waitUntil([&] { return testing::clipboardHoldsPng(scene.desktop.env, pasted); }, 20s))
      << "Return put no picture on the clipboard";
}

TEST(ShortcutsEndToEnd, WithoutAWindowManager) {
  if (!toolsInstalled(false)) GTEST_SKIP() << "Xvfb, xdotool or xclip is not installed";
  KeyboardScene scene(false);
  ASSERT_EQ(scene.start(), "");
  everyWayToOpenThePreview(scene);

  // The pad key on the display's US layout: Ctrl+AltGr+Space opens the pad and closes it.
  const std::vector<std::string> padKey = {ctrl, rightAlt, space};
  std::string pad;
  ASSERT_EQ(scene.openPad(padKey, pad), "");
  EXPECT_EQ(scene.closePad(padKey, pad), "");
}

TEST(ShortcutsEndToEnd, UnderOpenbox) {
  if (!toolsInstalled(true)) GTEST_SKIP() << "Xvfb, xdotool, xclip or openbox is not installed";
  KeyboardScene scene(true);
  ASSERT_EQ(scene.start(), "");
  scene.previewTakesTheKeyboard("held", {"+" + ctrl, "+" + shift, "+" + keyP}, {"-" + keyP, "-" + shift, "-" + ctrl},
                                escape);

  // On the US layout AltGr+Space is openbox's Alt+Space: the standard is Ctrl+AltGr+Space,
  // which opens the pad and closes it again.
  const std::vector<std::string> usPadKey = {ctrl, rightAlt, space};
  std::string pad;
  ASSERT_EQ(scene.openPad(usPadKey, pad), "");
  EXPECT_EQ(scene.closePad(usPadKey, pad), "");

  // On the Mongolian layout the right Alt key is AltGr, which openbox leaves alone: the
  // running program follows the new layout, and AltGr+Space opens and closes the pad.
  ASSERT_EQ(runToEnd({"/usr/bin/setxkbmap", "-layout", "mn"}, scene.desktop.env), 0);
  const std::vector<std::string> mnPadKey = {rightAlt, space};
  ASSERT_EQ(scene.openPad(mnPadKey, pad), "");
  runToEnd({KAVOR_PREVIEW_SCREEN, "shot", (testing::buildFolder() / "shortcuts-pad-mn.png").string()},
           scene.desktop.env);
  EXPECT_EQ(scene.closePad(mnPadKey, pad), "");
}

// The program believes itself on GNOME under Wayland (XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE)
// and keeps its settings in a private keyfile; its windows are still on the X display, where
// nothing of it grabs a key.
TEST(ShortcutsEndToEnd, AsGnomeKeybindingsWhereNoGrabReachesThePrograms) {
  if (!toolsInstalled(false)) GTEST_SKIP() << "Xvfb, xdotool or xclip is not installed";
  if (!testing::GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  KeyboardScene scene(false);
  auto& env = scene.desktop.env;
  env["XDG_CURRENT_DESKTOP"] = "GNOME";
  env["XDG_SESSION_TYPE"] = "wayland";
  env["GSETTINGS_BACKEND"] = "keyfile";
  const testing::GnomeKeyfile keyfile(env.at("XDG_CONFIG_HOME"));
  ASSERT_EQ(scene.start(), "");

  // The pad's keybinding from start-up on; the picture ones while the test window types with
  // Kavor. The display's layout is US: AltGr is the right Alt key, which GNOME calls Alt.
  ASSERT_TRUE(waitUntil([&] { return keyfile.of("kavor-pad", "binding") == "'<Control><Alt>space'"; }, 20s))
      << keyfile.list();
  ASSERT_TRUE(waitUntil([&] { return keyfile.of("kavor-picture", "binding") == "'<Control><Shift>p'"; }, 20s))
      << keyfile.list();
  EXPECT_EQ(keyfile.of("kavor-second-picture", "binding"), "'<Control><Alt>c'");

  // Each keybinding's command as GNOME runs it.
  auto run = [&](const std::string& name) {
    std::string command = keyfile.of(name, "command");
    if (command.size() >= 2 && command.front() == '"') command = command.substr(1, command.size() - 2);
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) return -1;
    std::vector<std::string> args(argv, argv + g_strv_length(argv));
    g_strfreev(argv);
    return runToEnd(args, env);
  };
  std::string pad;
  const int before = scene.padKeys();
  ASSERT_EQ(run("kavor-pad"), 0);
  ASSERT_TRUE(waitUntil([&] { return scene.padKeys() > before; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return !(pad = scene.focused()).empty() && pad != scene.testWindow(); }, 10s));
  ASSERT_EQ(run("kavor-pad"), 0);
  EXPECT_EQ(scene.padClosed(pad), "");

  // The picture shortcut typed in the entry: no grab takes it, the engine does.
  scene.desktop.xdotool({"key", "ctrl+a"});
  ASSERT_EQ(scene.desktop.press({ctrl, shift, keyP}), 0);
  ASSERT_TRUE(waitUntil([&] { return testing::previewOnScreen(env).has_value(); }, 30s)) << "no preview";
  ASSERT_TRUE(waitUntil([&] { return testing::keyboardHeld(env); }, 10s)) << "the preview never took the keyboard";
  // The picture keybinding's command while the preview has the keyboard: all its pages copied.
  ASSERT_EQ(run("kavor-picture"), 0);
  EXPECT_TRUE(waitUntil([&] { return !testing::previewOnScreen(env).has_value(); }, 20s)) << "the preview stayed";
  const fs::path pasted = scene.folders.root / "pasted.png";
  EXPECT_TRUE(waitUntil([&] { return testing::clipboardHoldsPng(env, pasted); }, 20s))
      << "the command put no picture on the clipboard";
  EXPECT_EQ(scene.desktop.reports().text, scene.sentence);

  // The program ends (as at a log-out): its keybindings go with it.
  testing::endCopiesOf(fs::canonical(KAVOR_PROGRAM), &scene.folders);
  EXPECT_EQ(keyfile.list(), "@as []");
}

}  // namespace
}  // namespace kavor
