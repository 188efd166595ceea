#include "update/updaters/restart_gate.h"

namespace kavor {

bool RestartGate::mayRestart(bool composing, bool padComposing, bool padShown, bool settingsShown,
                             double sinceLastKey, bool critical, double waited) {
  if (composing || padComposing) return false;
  // A time that is not a number is never quiet.
  if (!(sinceLastKey >= quiet)) return false;
  if (critical && waited >= criticalPatience) return true;
  return !padShown && !settingsShown;
}

}  // namespace kavor
