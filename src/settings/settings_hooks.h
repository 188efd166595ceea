#pragma once
// What the settings window needs of the rest of the application, set at start-up. A missing
// operation does nothing (or answers false / none).
#include <functional>
#include <string>

#include "pictures/virora_faces.h"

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
  // The process's picture faces (the downloaded script faces and Noto), as pictures are
  // drawn with them. Without it, Noto Sans Mongolian of the system alone.
  std::function<ViroraFaces()> faces;

  static SettingsHooks& current();
  // The faces now in force: `faces()` of the current hooks, else the system's Noto alone.
  static ViroraFaces currentFaces();
};

}  // namespace kavor
