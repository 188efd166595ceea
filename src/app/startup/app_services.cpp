/*
 * Holds the process-wide table of service functions, lists those still empty, and provides two
 * ready-made alerts. Start-up connects the functions and asks unconnected() before serving,
 * because calling an empty std::function throws.
 */
#include "app/startup/app_services.h"

#include "compose/interface_text.h"
#include "platform/windows/window_layer.h"

namespace kavor {

AppServices& AppServices::shared() {
  static AppServices services;
  return services;
}

bool AppServices::alertConfirm(const std::string& title, const std::string& message, const std::string& button) {
  Alert alert{title, message, {button, Interface::string(Interface::Text::cancel, Store::language())}, true};
  // Index 0 is the action button, listed before cancel. Cancel, or an alert that returns no
  // choice, counts as no.
  return WindowLayer::current().runAlert(alert) == std::optional<size_t>(0);
}

std::vector<std::string> AppServices::unconnected() const {
  std::vector<std::string> names;
  auto check = [&](const auto& seam, const char* name) {
    if (!seam) names.emplace_back(name);
  };
// The macro turns the member's own name into the reported text, so the two cannot differ. A
// function added to the struct needs a line here too, or start-up would not notice it empty.
#define KAVOR_SEAM(name) check(name, #name)
  KAVOR_SEAM(waitForThePreviousCopy);
  KAVOR_SEAM(selfRepairAtLaunch);
  KAVOR_SEAM(takeBackTheOldFolder);
  KAVOR_SEAM(startAppUpdates);
  KAVOR_SEAM(startDataUpdates);
  KAVOR_SEAM(startFontUpdates);
  KAVOR_SEAM(setKeeping);
  KAVOR_SEAM(removeOldPictures);
  KAVOR_SEAM(applyPadKey);
  KAVOR_SEAM(listenForShortcutCommands);
  KAVOR_SEAM(countedBuild);
  KAVOR_SEAM(launchGuardStable);
  KAVOR_SEAM(keyDown);
  KAVOR_SEAM(composerGone);
  KAVOR_SEAM(refreshData);
  KAVOR_SEAM(copyPictureFrom);
  KAVOR_SEAM(padKeyNotice);
  KAVOR_SEAM(takeUpdateNotice);
  KAVOR_SEAM(padMenuKey);
  KAVOR_SEAM(openPad);
  KAVOR_SEAM(padIsLoaded);
  KAVOR_SEAM(savePad);
  KAVOR_SEAM(openSettings);
  KAVOR_SEAM(updatesAvailable);
  KAVOR_SEAM(readyReleaseName);
  KAVOR_SEAM(checkForUpdates);
  KAVOR_SEAM(installUpdate);
  KAVOR_SEAM(installsChanged);
  KAVOR_SEAM(oldFontInstalled);
  KAVOR_SEAM(removeOldFont);
  KAVOR_SEAM(confirm);
  KAVOR_SEAM(alert);
  KAVOR_SEAM(openLink);
#undef KAVOR_SEAM
  return names;
}

// The message takes the title's place, the body stays empty, and the result is ignored.
void AppServices::alertTell(const std::string& message) { WindowLayer::current().runAlert(Alert{message, "", {}, false}); }

}  // namespace kavor
