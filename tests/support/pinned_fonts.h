#pragma once
// Pins the fonts a test program sees: a private fontconfig configuration over the fonts the
// project installs (Noto Sans Mongolian, Noto Sans, Noto Sans CJK, Noto Color Emoji, DejaVu
// Sans), so fallback choices and measures do not depend on what else a machine has.
// Call it before the first font is looked up (a namespace-scope initialiser in one test file
// does); it points FONTCONFIG_FILE at the configuration and returns its path.
#include <string>
#include <vector>

namespace kavor {

struct PinnedFonts {
  // The font files of the pinned set; a missing one is a setup fault the tests report.
  static const std::vector<std::string>& files();
  static std::string pin();
};

}  // namespace kavor
