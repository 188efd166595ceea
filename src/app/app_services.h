#pragma once
// The services of the update, picture, pad and settings subsystems that start-up, the
// input controller and the input menu call. Each has a do-nothing default, so the
// application runs with whatever implementations exist; the subsystems install theirs at
// start-up. All are called on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/store.h"

namespace kavor {

class Composer;
class InputClient;
class KavorInputController;

struct AppServices {
  // ---- Start-up ----
  std::function<void()> waitForThePreviousCopy = [] {};
  std::function<void()> selfRepairAtLaunch = [] {};
  std::function<void()> takeBackTheOldFolder = [] {};
  std::function<void()> startAppUpdates = [] {};
  std::function<void(const std::filesystem::path&)> startDataUpdates = [](const std::filesystem::path&) {};
  std::function<void(const std::filesystem::path&)> startFontUpdates = [](const std::filesystem::path&) {};
  // Sets the process-wide picture-keeping mode.
  std::function<void(Store::Keeping)> setKeeping = [](Store::Keeping) {};
  // Deletes copied pictures older than the age, in seconds (run off the main thread).
  std::function<void(double)> removeOldPictures = [](double) {};
  std::function<void()> applyPadKey = [] {};

  // ---- The running build ----
  // The build that the launch self-repair counted at this launch.
  std::function<std::optional<std::string>()> countedBuild = [] { return std::optional<std::string>(); };
  // Clears the build's record of unconfirmed starts in the launch record.
  std::function<void(const std::string&)> launchGuardStable = [](const std::string&) {};

  // ---- Keys and menu ----
  std::function<void(Composer*)> keyDown = [](Composer*) {};
  // An input controller's composer is going away (the update scheduler stops watching it).
  std::function<void(const Composer*)> composerGone = [](const Composer*) {};
  std::function<void(Composer&)> refreshData = [](Composer&) {};
  std::function<void(InputClient&)> copyPicture = [](InputClient&) {};
  // The same from an input controller (its composition is committed first); `secure` says
  // secure text entry is on. Standard: the client-only form above.
  std::function<void(KavorInputController&, InputClient&, bool)> copyPictureFrom =
      [](KavorInputController&, InputClient& client, bool) { shared().copyPicture(client); };
  std::function<std::optional<std::string>()> padKeyNotice = [] { return std::optional<std::string>(); };
  std::function<std::optional<std::string>()> takeUpdateNotice = [] { return std::optional<std::string>(); };
  // The pad shortcut's key text for the menu, only while the pad hot key is registered.
  std::function<std::optional<std::string>()> padMenuKey = [] { return std::optional<std::string>(); };
  std::function<void()> openPad = [] {};
  std::function<bool()> padIsLoaded = [] { return false; };
  std::function<void()> savePad = [] {};
  std::function<void()> openSettings = [] {};
  std::function<bool()> updatesAvailable = [] { return false; };
  // The ready release's name while its install is not armed.
  std::function<std::optional<std::string>()> readyReleaseName = [] { return std::optional<std::string>(); };
  std::function<void(std::function<void(const std::string&)>)> checkForUpdates =
      [](std::function<void(const std::string&)>) {};
  std::function<void()> installUpdate = [] {};
  // The automatic-install setting changed.
  std::function<void()> installsChanged = [] {};
  std::function<bool()> oldFontInstalled = [] { return false; };
  // Asks the install service to remove the old font; the answer arrives on the main thread.
  std::function<void(std::function<void(bool)>)> removeOldFont = [](std::function<void(bool)> done) { done(false); };
  // Asks the user a yes-or-no question (title, message, button) in an alert of the window
  // layer whose first button is the destructive one; true only for that button.
  std::function<bool(const std::string&, const std::string&, const std::string&)> confirm = alertConfirm;
  // Tells the user something in an alert of the window layer with its standard button.
  std::function<void(const std::string&)> alert = alertTell;
  // Opens a link with the desktop's handler.
  std::function<void(const std::string&)> openLink = [](const std::string&) {};

  static AppServices& shared();

  static bool alertConfirm(const std::string& title, const std::string& message, const std::string& button);
  static void alertTell(const std::string& message);
};

}  // namespace kavor
