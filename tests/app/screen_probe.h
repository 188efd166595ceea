#pragma once
// What the X screen shows of Kavor's panels, as another program sees it
// (tests/app/helpers/preview_screen.c): the picture preview, whether some program holds the
// keyboard, and what the clipboard holds; and how often the program told the test a line of
// its report file.
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_scene.h"

namespace kavor::testing {

struct PanelBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// Every override-redirect window shown on the screen (Kavor's panels), where the X server
// has it: in the screen's device pixels.
inline std::vector<PanelBox> panelsOnScreen(const std::map<std::string, std::string>& env) {
  std::vector<PanelBox> found;
  for (const auto& line : linesOf({KAVOR_PREVIEW_SCREEN, "windows"}, env)) {
    PanelBox p;
    std::istringstream in(line);
    if (in >> p.x >> p.y >> p.width >> p.height) found.push_back(p);
  }
  return found;
}

// The preview: the widest override-redirect window, at least 480 device pixels wide.
inline std::optional<PanelBox> previewOnScreen(const std::map<std::string, std::string>& env) {
  std::optional<PanelBox> found;
  for (const PanelBox& p : panelsOnScreen(env)) {
    if (p.width >= 480 && (!found || p.width > found->width)) found = p;
  }
  return found;
}

// Some program holds the keyboard: another could not grab it now.
inline bool keyboardHeld(const std::map<std::string, std::string>& env) {
  const auto lines = linesOf({KAVOR_PREVIEW_SCREEN, "keyboard"}, env);
  return !lines.empty() && lines.front() == "held";
}

// The clipboard as another program (xclip) reads it holds a PNG, written to `file`.
inline bool clipboardHoldsPng(const std::map<std::string, std::string>& env, const std::filesystem::path& file) {
  return runToEnd({"/bin/sh", "-c", "xclip -o -selection clipboard -t image/png > '" + file.string() + "'"}, env) == 0 &&
         slurp(file).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// The lines of the program's report file (KAVOR_TEST_REPORT) that are exactly `line`.
inline int reportedTimes(const std::filesystem::path& report, const std::string& line) {
  std::istringstream lines(slurp(report));
  int n = 0;
  for (std::string l; std::getline(lines, l);) n += l == line;
  return n;
}

}  // namespace kavor::testing
