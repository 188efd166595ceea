/*
 * Holds the one set of hooks and picks the faces in force, loading the standard ones once.
 */
#include "settings/settings_hooks.h"

namespace kavor {

SettingsHooks& SettingsHooks::current() {
  static SettingsHooks hooks;
  return hooks;
}

ViroraFaces SettingsHooks::currentFaces() {
  if (const auto& faces = current().faces) return faces();
  static const ViroraFaces standard = ViroraFaces::load({}, ViroraFaces::systemNoto());
  return standard;
}

}  // namespace kavor
