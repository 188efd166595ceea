#include "app/startup/composition_root.h"

#include <unistd.h>

#include <filesystem>

#include "app/startup/app_services.h"
#include "app/updates/app_update_scheduler.h"
#include "app/updates/app_updates.h"
#include "app/startup/application.h"
#include "app/startup/copy_guard.h"
#include "app/startup/engine_watch.h"
#include "app/front_end/shortcut_commands.h"
#include "app/preview/copy_picture_command.h"
#include "app/updates/data_update_scheduler.h"
#include "app/updates/font_update_scheduler.h"
#include "app/front_end/front_end_services.h"
#include "app/front_end/hot_keys.h"
#include "app/startup/main_loop.h"
#include "app/pad/pad_controller.h"
#include "app/pad/pad_panel.h"
#include "app/panels/notice_panel.h"
#include "app/preview/picture_keeping.h"
#include "app/preview/picture_preview.h"
#include "app/preview/picture_services.h"
#include "app/updates/self_repair.h"
#include "app/store/store.h"
#include "compose/composer.h"
#include "pictures/virora_faces.h"
#include "platform/system/bundle.h"
#include "platform/desktop/desktop_links.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/files/paths.h"
#include "settings/settings_services.h"
#include "settings/settings_window.h"
#include "update/link/helper_link.h"
#include "update/updaters/running_build.h"
#include "update/transport/update_settings.h"

namespace kavor::CompositionRoot {

namespace fs = std::filesystem;

namespace {

// What waits for this copy learns that it ends cleanly: a copy started meanwhile waits for it
// instead of leaving it to serve, and the watcher does not start it again.
void sayEnding() {
  CopyGuard::mark(CopyGuard::State::ending);
  EngineWatch::tell("ending");
}

// The ends of the update hand-over and of the self-repair, which save on their own.
void endCleanly(int status) {
  sayEnding();
  ::_exit(status);
}

std::shared_ptr<KavorInstalling> installer(std::function<void()> failed) {
  return HelperLink::shared().installer(std::move(failed));
}

// The writing pad as the update hand-over sees it: a word under way in the pad's composer,
// and the pad (or the picture preview, whose edit leads into the pad) in front of the user.
bool padComposing() {
  if (!PadController::isLoaded()) return false;
  const Composer* composer = PadController::shared().editor().composer();
  return composer != nullptr && composer->isComposing();
}

bool padShown() {
  if (PadPanel::isLoaded() && PadPanel::shared().isVisible()) return true;
  PreviewPanel* preview = PreviewController::shared().panel();
  return preview != nullptr && preview->window().isKey();
}

SelfRepair::Env selfRepairEnv(const RunningBuild& running) {
  SelfRepair::Env repair;
  repair.running = running;
  repair.guardFile = Store::launchGuardFile();
  repair.defaults = &Store::defaults();
  repair.after = MainLoop::after;
  repair.onMain = MainLoop::onMain;
  repair.restorePrevious = [](std::function<void(int64_t)> reply, std::function<void()> failed) {
    auto service = installer(std::move(failed));
    if (!service) return false;
    service->restorePrevious(std::move(reply));
    return true;
  };
  repair.saveState = [] { Application::saveState(); };
  repair.markStable = [] { SelfRepair::markStable(); };
  repair.exit = endCleanly;
  return repair;
}

AppUpdateScheduler::Env updateSchedulerEnv(const RunningBuild& running) {
  AppUpdateScheduler::Env env;
  env.running = running;
  env.defaults = &Store::defaults();
  env.uptime = MainLoop::uptime;
  env.after = MainLoop::after;
  env.every = MainLoop::every;
  env.onMain = MainLoop::onMain;
  env.installer = installer;
  env.installsUpdates = [] { return Store::installsUpdates(); };
  env.text = [](Interface::Text text, std::optional<std::string> argument) {
    return argument ? Interface::string(text, Store::language(), *argument) : Interface::string(text, Store::language());
  };
  env.composing = [](const Composer* composer) { return composer->isComposing(); };
  // The hand-over waits while the user works in our own windows or types a word in the pad.
  env.padComposing = padComposing;
  env.padShown = padShown;
  env.settingsShown = [] { return SettingsWindow::isShown(); };
  env.confirm = [](const std::string& title, const std::string& message, const std::string& button) {
    return AppServices::shared().confirm(title, message, button);
  };
  env.saveState = [] { Application::saveState(); };
  env.markStable = [] { SelfRepair::markStable(); };
  env.exit = endCleanly;
  // The bundle's place as the copy started: once an install swaps the bundles, the program's
  // own file (and so Bundle::main()) lies in the bundle that was moved aside.
  fs::path bundle = Bundle::main().folder();
  if (!bundle.has_filename()) bundle = bundle.parent_path();
  env.installedBuild = [bundle] { return RunningBuild::read(bundle, Paths::inputMethods()).build; };
  env.watchInstalled = [bundle](std::function<void()> changed) { MainLoop::watchFolder(bundle.parent_path(), std::move(changed)); };
  // A test build may check sooner than a minute after the start.
  if (auto seconds = UpdateSettings::replaced("firstCheck")) env.firstCheckAfter = std::atof(seconds->c_str());
  return env;
}

// The install service's removal of the old font; the answer comes back on the main thread.
void removeOldFont(std::function<void(bool)> done) {
  auto answer = [done](bool removed) { MainLoop::onMain([done, removed] { done(removed); }); };
  auto service = installer([answer] { answer(false); });
  if (!service) return done(false);
  service->removeOldFont(answer);
}

}  // namespace

void wireCore() {
  const RunningBuild& running = RunningBuild::current();
  // One folder of replay records for every trusted download: the store's.
  HelperLink::makeShared(Bundle::main().folder(), Store::trustDirectory());

  // Application updates and the self-repair: the scheduler, the launch guard and the start-up
  // steps of AppServices (waitForThePreviousCopy, selfRepairAtLaunch, startAppUpdates, the
  // running build's, the key's and the menu's update services).
  SelfRepair::configure(selfRepairEnv(running));
  AppUpdates::install(updateSchedulerEnv(running));

  // The old support folder, moved by the install service into the support folder.
  AppServices& services = AppServices::shared();
  services.takeBackTheOldFolder = [] {
    if (!RunningBuild::current().isInUserInputMethods) return;
    // What stands in the way is logged there.
    Store::takeBackTheOldFolder(installer);
  };

  // Copied pictures' keeping mode and age (setKeeping, removeOldPictures).
  PictureKeeping::install();
  // Language data and fonts (startDataUpdates, refreshData, startFontUpdates).
  DataUpdates::install();
  FontUpdates::install();
}

Lifecycle::Hooks lifecycleHooks() {
  Lifecycle::Hooks hooks;
  hooks.markStable = [] { Application::markStable(); };
  hooks.markCountedStable = [] {
    if (auto counted = AppServices::shared().countedBuild(); counted && Store::launchGuardFile()) {
      AppServices::shared().launchGuardStable(*counted);
    }
  };
  hooks.saveState = [] { Application::saveState(); };
  // The desktop's keybindings go, and the command socket they run with them.
  hooks.releaseShortcuts = [] {
    HotKeys::releaseAll();
    ShortcutCommands::stop();
  };
  hooks.ending = sayEnding;
  hooks.onMain = MainLoop::onMain;
  return hooks;
}

void wireDesktop(bool desktop, const std::string& program) {
  AppServices& services = AppServices::shared();
  // The user's answers and links: alerts of the window layer, the desktop's link handler.
  services.confirm = AppServices::alertConfirm;
  services.alert = AppServices::alertTell;
  services.openLink = [](const std::string& url) { DesktopLinks::open(url); };

  // Notices beside IBus's own candidate list where that list stands for our panels.
  NoticePanel::setElsewhere({IbusEngines::showNotice, IbusEngines::hideNotice});

  // Hot keys and the pad key (applyPadKey, padKeyNotice, padMenuKey).
  FrontEndServices::install();
  // The writing pad (openPad, padIsLoaded, savePad).
  PadPanel::install();
  // Copying pictures: the desktop clipboard and beep, the command (copyPictureFrom), and what
  // the picture keys ask of the preview (previewIsKey, previewCopyAll, beep).
  CopyPictureCommand::installAtStartUp(desktop);
  // The settings window (openSettings) and what makes each setting take effect.
  SettingsServices::install(program);

  // The old font in the user's fonts folder, removed by the install service.
  services.oldFontInstalled = [] { return OldFont::isInstalled(OldFont::userFonts()); };
  services.removeOldFont = removeOldFont;
}

std::vector<std::string> unconnectedSeams() {
  std::vector<std::string> names;
  auto add = [&](const char* owner, const std::vector<std::string>& members) {
    for (const std::string& m : members) names.push_back(std::string(owner) + "." + m);
  };
  add("AppServices", AppServices::shared().unconnected());
  add("SelfRepair", SelfRepair::env().unconnected());
  if (AppUpdates::hasScheduler()) {
    add("AppUpdateScheduler", AppUpdates::scheduler().env().unconnected());
  } else {
    names.emplace_back("AppUpdateScheduler");
  }
  add("Lifecycle", lifecycleHooks().unconnected());
  add("PictureServices", PictureServices::shared().unconnected());
  add("HotKeyHooks", HotKeyHooks::current().unconnected());
  if (CopyPictureCommand::hasShared()) {
    add("CopyPictureCommand", CopyPictureCommand::shared().system().unconnected());
  } else {
    names.emplace_back("CopyPictureCommand");
  }
  if (!NoticePanel::hasElsewhere()) names.emplace_back("NoticePanel.elsewhere");
  return names;
}

}  // namespace kavor::CompositionRoot
