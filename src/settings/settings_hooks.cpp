#include "settings/settings_hooks.h"

namespace kavor {

SettingsHooks& SettingsHooks::current() {
  static SettingsHooks hooks;
  return hooks;
}

}  // namespace kavor
