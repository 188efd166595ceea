/*
 * Sorts client applications by two fixed sets of bundle identifiers and, for Chromium, by names
 * found inside the bundle on disk. The identifier checks are set lookups, while isChromium lists
 * folders anew at each call and keeps no result. It tries the cheapest evidence first: known
 * framework names, then a renderer helper beside them, and last the helpers inside each framework.
 */
#include "compose/apps.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace kavor::Apps {

namespace {

constexpr std::string_view kRendererHelper = " Helper (Renderer).app";

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test has to come first: with a 3-character name and the 22-character helper suffix
  // the subtraction would wrap around and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The names of a folder's entries, or nothing when it cannot be listed.
std::optional<std::vector<std::string>> list(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  // A failed increment can also end the loop, so the error is checked once more and a partial
  // listing is never returned.
  if (error) return std::nullopt;
  return names;
}

bool holdsRendererHelper(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (endsWith(name, kRendererHelper)) return true;
  }
  return false;
}

}  // namespace

const std::set<std::string>& terminals() {
  static const std::set<std::string> set = {
      "com.apple.Terminal",     "com.googlecode.iterm2", "co.zeit.hyper",  "com.github.wez.wezterm",
      "com.mitchellh.ghostty",  "net.kovidgoyal.kitty",  "org.alacritty",  "dev.warp.Warp-Stable",
  };
  return set;
}

const std::set<std::string>& withoutText() {
  static const std::set<std::string> set = {
      "org.libreoffice.script",   "com.microsoft.Word",    "com.microsoft.Excel",
      "com.microsoft.Powerpoint", "com.microsoft.Outlook", "com.microsoft.onenote.mac",
  };
  return set;
}

bool isTerminal(const std::optional<std::string>& bundleIdentifier) {
  return bundleIdentifier && terminals().count(*bundleIdentifier) > 0;
}

bool reportsText(const std::optional<std::string>& bundleIdentifier) {
  if (!bundleIdentifier) return true;
  return terminals().count(*bundleIdentifier) == 0 && withoutText().count(*bundleIdentifier) == 0;
}

bool isChromium(const std::filesystem::path& app) {
  const std::filesystem::path frameworks = app / "Contents" / "Frameworks";
  const auto names = list(frameworks);
  if (!names) return false;
  for (const auto& name : *names) {
    if (name == "Electron Framework.framework" || name == "Chromium Embedded Framework.framework") return true;
  }
  if (holdsRendererHelper(*names)) return true;
  // An application with only "Foo Framework.framework" at the top matches here through
  // "Versions/Current/Helpers/Foo Helper (Renderer).app" inside it. A framework whose helpers
  // cannot be listed is passed over and the next one tried.
  for (const auto& name : *names) {
    if (!endsWith(name, ".framework")) continue;
    const auto helpers = list(frameworks / name / "Versions" / "Current" / "Helpers");
    if (helpers && holdsRendererHelper(*helpers)) return true;
  }
  return false;
}

}  // namespace kavor::Apps
