// The settings' link to the pad (see settings_services.h).
#include "app/pad/pad_controller.h"
#include "settings/settings_services.h"

namespace kavor::SettingsServices {

bool padIsLoaded() { return PadController::isLoaded(); }

void padCheckSoon(double after) {
  if (PadController::isLoaded()) PadController::shared().checkSoon(after);
}

}  // namespace kavor::SettingsServices
