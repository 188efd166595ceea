#include "settings/settings_services.h"

#include <gtk/gtk.h>

#include "app/startup/app_services.h"
#include "app/store/store_faces.h"
#include "settings/settings_hooks.h"
#include "settings/settings_model.h"
#include "settings/settings_window.h"
#include "update/updaters/running_build.h"

namespace kavor::SettingsServices {

void install(const std::string& program) {
  SettingsHooks& hooks = SettingsHooks::current();
  hooks.program = program;
  hooks.padIsLoaded = padIsLoaded;
  hooks.padCheckSoon = padCheckSoon;
  hooks.updatesAvailable = [] { return AppServices::shared().updatesAvailable(); };
  hooks.installsChanged = [] { AppServices::shared().installsChanged(); };
  hooks.version = [] { return RunningBuild::current().version; };
  // The picker lists the faces pictures are drawn with, downloaded fonts included.
  hooks.faces = [] { return Store::faces(); };

  // The window needs a display; without one the command does nothing.
  AppServices::shared().openSettings = [] {
    if (gdk_display_get_default() != nullptr) SettingsWindow::show();
  };

  SettingsModel& model = SettingsModel::shared();
  // Fonts installed or removed while the program runs: GTK's settings tell when the font
  // configuration changed; the next show of the window searches the families again.
  if (GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr) {
    g_signal_connect(settings, "notify::gtk-fontconfig-timestamp",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                       static_cast<SettingsModel*>(data)->fontsChanged();
                     }),
                     &model);
  }
}

}  // namespace kavor::SettingsServices
