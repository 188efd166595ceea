#pragma once
// What the settings window needs of the rest of the application, set at start-up. A missing
// operation does nothing (or answers false / none).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/licence.h"

namespace kavor {

struct SettingsHooks {
  // The program registered to start at login.
  std::string program;
  // The pad: whether it was ever opened; relabel it; schedule a new check after a delay.
  std::function<bool()> padIsLoaded;
  std::function<void()> padRelabel;
  std::function<void(double)> padCheckSoon;
  // Whether application updates are available on this build; the setting changed.
  std::function<bool()> updatesAvailable;
  std::function<void()> installsChanged;
  // The running version's text.
  std::function<std::string()> version;
  // The active downloaded fonts of a font folder, in their order.
  std::function<std::vector<LicensedFont>(const std::filesystem::path&)> activeFonts;

  static SettingsHooks& current();
};

}  // namespace kavor
