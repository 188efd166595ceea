// The application's wiring of the language-data updates: start-up starts the scheduler over
// the helper link's trusted transport; every key press hands its composer to the scheduler,
// which switches a new set in only when no word is under way there or in the writing pad.
#include "app/startup/app_services.h"
#include "app/updates/data_update_scheduler.h"
#include "app/pad/pad_controller.h"
#include "update/link/helper_link.h"

namespace kavor {

void DataUpdates::install() {
  AppServices& services = AppServices::shared();
  services.startDataUpdates = [](const std::filesystem::path& folder) {
    start(folder, HelperLink::shared().transport());
  };
  services.refreshData = [](Composer& composer) { refresh(composer); };
  // Only a pad that exists is asked; a key never makes the pad just to look at it.
  setPadComposer([]() -> const Composer* {
    return PadController::isLoaded() ? PadController::shared().editor().composer() : nullptr;
  });
}

}  // namespace kavor
