#pragma once
// The services of the update, picture, pad and settings subsystems that start-up, the
// input controller and the input menu call. None has a default: the running program
// connects every one in its composition root (app/startup/composition_root.cpp), and start-up
// refuses to serve while one is left empty (`unconnected`). Tests set what they use. All are
// called on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/store/store.h"

namespace kavor {

class Composer;
class InputClient;
class KavorInputController;

struct AppServices {
  // ---- Start-up ----
  std::function<void()> waitForThePreviousCopy;
  std::function<void()> selfRepairAtLaunch;
  std::function<void()> takeBackTheOldFolder;
  std::function<void()> startAppUpdates;
  std::function<void(const std::filesystem::path&)> startDataUpdates;
  std::function<void(const std::filesystem::path&)> startFontUpdates;
  // Sets the process-wide picture-keeping mode.
  std::function<void(Store::Keeping)> setKeeping;
  // Deletes copied pictures older than the age, in seconds (run off the main thread).
  std::function<void(double)> removeOldPictures;
  std::function<void()> applyPadKey;
  // Serves the shortcuts' commands (`Kavor --command pad`) of desktop keybindings.
  std::function<void()> listenForShortcutCommands;

  // ---- The running build ----
  // The build that the launch self-repair counted at this launch.
  std::function<std::optional<std::string>()> countedBuild;
  // Clears the build's record of unconfirmed starts in the launch record.
  std::function<void(const std::string&)> launchGuardStable;

  // ---- Keys and menu ----
  std::function<void(Composer*)> keyDown;
  // An input controller's composer is going away (the update scheduler stops watching it).
  std::function<void(const Composer*)> composerGone;
  std::function<void(Composer&)> refreshData;
  // Copies a picture of the client's text for its input controller (the composition is
  // committed first); `secure` is the session's secure text entry. The hot keys, the menu
  // item and the controller's own key all come here.
  std::function<void(KavorInputController&, InputClient&, bool)> copyPictureFrom;
  std::function<std::optional<std::string>()> padKeyNotice;
  std::function<std::optional<std::string>()> takeUpdateNotice;
  // The pad shortcut's key text for the menu, only while the pad hot key is registered.
  std::function<std::optional<std::string>()> padMenuKey;
  std::function<void()> openPad;
  std::function<bool()> padIsLoaded;
  std::function<void()> savePad;
  std::function<void()> openSettings;
  std::function<bool()> updatesAvailable;
  // The ready release's name while its install is not armed.
  std::function<std::optional<std::string>()> readyReleaseName;
  std::function<void(std::function<void(const std::string&)>)> checkForUpdates;
  std::function<void()> installUpdate;
  // The automatic-install setting changed.
  std::function<void()> installsChanged;
  std::function<bool()> oldFontInstalled;
  // Asks the install service to remove the old font; the answer arrives on the main thread.
  std::function<void(std::function<void(bool)>)> removeOldFont;
  // Asks the user a yes-or-no question (title, message, button) in an alert of the window
  // layer whose first button is the destructive one; true only for that button.
  std::function<bool(const std::string&, const std::string&, const std::string&)> confirm;
  // Tells the user something in an alert of the window layer with its standard button.
  std::function<void(const std::string&)> alert;
  // Opens a link with the desktop's handler.
  std::function<void(const std::string&)> openLink;

  static AppServices& shared();
  // The names of the members still empty, in declaration order.
  std::vector<std::string> unconnected() const;

  static bool alertConfirm(const std::string& title, const std::string& message, const std::string& button);
  static void alertTell(const std::string& message);
};

}  // namespace kavor
