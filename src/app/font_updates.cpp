// The application's wiring of the font updates: start-up takes the active fonts up and starts
// the scheduler; each new release is taken up at once.
#include "app/app_services.h"
#include "app/font_update_scheduler.h"
#include "app/store_faces.h"
#include "settings/settings_model.h"
#include "update/helper_link.h"

namespace kavor {

void FontUpdates::install() {
  AppServices::shared().startFontUpdates = [](const std::filesystem::path& folder) {
    // No settings window is open yet: the faces alone are made.
    Store::takeUpFonts(FontUpdater::active(folder));
    start(folder, HelperLink::shared().transport(), &FontUpdates::takeUp);
  };
}

void FontUpdates::takeUp(const std::vector<DownloadedFont>& fonts) {
  Store::takeUpFonts(fonts);
  SettingsModel& model = SettingsModel::shared();
  model.fontsChanged();
  model.refresh();
}

}  // namespace kavor
