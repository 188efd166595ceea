// The application's wiring of the font updates: start-up takes the active fonts up and starts
// the scheduler; each new release is taken up at once.
#include "app/startup/app_services.h"
#include "app/updates/font_update_scheduler.h"
#include "app/store/store_faces.h"
#include "platform/system/log.h"
#include "settings/settings_model.h"
#include "update/link/helper_link.h"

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
  // One line per font release taken up: the families the pictures may now use.
  const ViroraFaces faces = Store::faces();
  std::string families;
  if (faces.noto) families = faces.noto->family;
  for (const ViroraFace& face : faces.others) families += (families.empty() ? "" : ", ") + face.family;
  logLine("picture faces: " + families);
  SettingsModel& model = SettingsModel::shared();
  model.fontsChanged();
  model.refresh();
}

}  // namespace kavor
