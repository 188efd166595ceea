// Copying as a picture from a GTK 3 text entry, end to end: Xvfb, a private ibus-daemon,
// Kavor selected, a sentence typed with xdotool, the picture shortcut pressed, the preview
// panel shown (a screenshot of the screen goes to "copy-picture-preview.png" in the build
// folder), its Copy button clicked, and the clipboard read as "image/png" by another process
// (xclip), written to "copy-picture-clipboard.png".
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "child_process.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ChildProcess;

int run(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env);
  auto status = p.wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Every line a command prints.
std::vector<std::string> lines(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env, true);
  std::vector<std::string> out;
  while (auto line = p.readLine(5s)) out.push_back(*line);
  p.wait();
  return out;
}

struct Reports {
  std::string text, preedit, last;
  template <class F>
  bool until(ChildProcess& p, F done, std::chrono::milliseconds limit = 20s) {
    while (!done()) {
      auto line = p.readLine(limit);
      if (!line) return false;
      if (line->rfind("TEXT", 0) == 0) text = line->size() > 5 ? line->substr(5) : "";
      if (line->rfind("PREEDIT", 0) == 0) preedit = line->size() > 8 ? line->substr(8) : "";
      last = *line;
    }
    return true;
  }
};

struct Panel {
  int x = 0, y = 0, width = 0, height = 0;
};

// The preview: the widest override-redirect window, at least 480 points wide.
std::optional<Panel> preview(const std::map<std::string, std::string>& env) {
  std::optional<Panel> found;
  for (const auto& line : lines({KAVOR_PREVIEW_SCREEN, "windows"}, env)) {
    Panel p;
    std::istringstream in(line);
    if (!(in >> p.x >> p.y >> p.width >> p.height)) continue;
    if (p.width >= 480 && (!found || p.width > found->width)) found = p;
  }
  return found;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CopyPictureEndToEnd, APictureOfAGtkEntrysTextIsPreviewedAndReachesTheClipboard) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  const fs::path folder = build ? build : ".";
  const fs::path shot = folder / "copy-picture-preview.png";
  const fs::path pasted = folder / "copy-picture-clipboard.png";
  fs::remove(shot);
  fs::remove(pasted);

  testing::PrivateFolders folders;
  auto env = folders.environment();
  ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, env, true);
  auto display = xvfb.readLine();
  ASSERT_TRUE(display) << "Xvfb did not start";
  env["DISPLAY"] = ":" + *display;
  env["GTK_IM_MODULE"] = "ibus";
  env["IBUS_ENABLE_SYNC_MODE"] = "1";
  env["GDK_BACKEND"] = "x11";

  ASSERT_EQ(run({KAVOR_PROGRAM, "--register"}, env), 0);
  testing::PrivateDaemon daemon(folders, env);
  ASSERT_TRUE(daemon.ready()) << "ibus-daemon did not start";
  ChildProcess window({KAVOR_TEST_WINDOW}, env, true, true);
  Reports w;
  ASSERT_TRUE(w.until(window, [&] { return w.last.rfind("READY", 0) == 0; })) << "the window did not get the focus";

  run({"/usr/bin/ibus", "engine", "kavor"}, env);
  bool serving = false;
  for (int attempt = 0; attempt < 50 && !serving; ++attempt) {
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "a"}, env), 0);
    ASSERT_TRUE(w.until(window, [&] { return !w.preedit.empty() || !w.text.empty(); })) << "no answer to a key";
    serving = w.preedit == "\u1820";
    run({"/usr/bin/xdotool", "key", "BackSpace"}, env);
    ASSERT_TRUE(w.until(window, [&] { return w.preedit.empty() && w.text.empty(); }));
  }
  ASSERT_TRUE(serving) << "Kavor never received the keys";

  const std::string sentence = testing::script("minu ger ");
  run({"/usr/bin/xdotool", "type", "--delay", "12", "--", testing::kavorKeys("minu ger ")}, env);
  ASSERT_TRUE(w.until(window, [&] { return w.text == sentence; }, 10s)) << "typed: " << w.text;

  // The whole entry selected, then the standard picture shortcut (Control-Shift-P).
  run({"/usr/bin/xdotool", "key", "ctrl+a"}, env);
  run({"/usr/bin/xdotool", "key", "ctrl+shift+p"}, env);
  std::optional<Panel> panel;
  if (!testing::waitUntil([&] { return (panel = preview(env)).has_value(); }, 30s)) {
    std::string seen;
    for (const auto& line : lines({KAVOR_PREVIEW_SCREEN, "windows"}, env)) seen += " [" + line + "]";
    run({KAVOR_PREVIEW_SCREEN, "shot", shot.string()}, env);
    FAIL() << "no preview appeared; panels on screen:" << seen << "; entry: " << w.text;
  }
  // Centred on the 1024-point screen.
  EXPECT_NEAR(panel->x + panel->width / 2.0, 512, 2);
  // Drawn once it is on screen: the shot is taken when two in a row are alike.
  std::string before;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        if (run({KAVOR_PREVIEW_SCREEN, "shot", shot.string()}, env) != 0) return false;
        std::string now = slurp(shot);
        const bool same = now == before;
        before = std::move(now);
        return same;
      },
      20s));

  // The Copy button: the last of the bottom row, 16 points in from the right, 14 up from the
  // bottom, 26 points high.
  const int cx = panel->x + panel->width - 16 - 12, cy = panel->y + panel->height - 14 - 13;
  run({"/usr/bin/xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}, env);
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return run({"/bin/sh", "-c", "xclip -o -selection clipboard -t image/png > '" + pasted.string() + "'"}, env) == 0 &&
               slurp(pasted).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
      },
      20s))
      << "the clipboard gave no PNG";
  EXPECT_FALSE(preview(env)) << "the preview stayed open after Copy";
  EXPECT_GT(fs::file_size(pasted), 2000u);

  window.send("quit\n");
  window.wait();
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  xvfb.signal(SIGTERM);
  xvfb.wait();
}

}  // namespace
}  // namespace kavor
