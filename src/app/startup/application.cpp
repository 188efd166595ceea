#include "app/startup/application.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <gtk/gtk.h>

#include "app/startup/app_services.h"
#include "app/startup/command_line.h"
#include "app/startup/composition_root.h"
#include "app/startup/copy_guard.h"
#include "app/startup/engine_watch.h"
#include "app/startup/ibus_registration.h"
#include "app/updates/app_updates.h"
#include "app/updates/self_repair.h"
#include "update/updaters/app_swap.h"
#include "update/updaters/running_build.h"
#include "update/link/service_interfaces.h"
#include "app/panels/candidate_panel.h"
#include "app/front_end/front_end_services.h"
#include "app/panels/notice_panel.h"
#include "app/front_end/input_menu.h"
#include "app/front_end/shortcut_commands.h"
#include "app/startup/lifecycle.h"
#include "app/store/store.h"
#include "core/data/kavor_data.h"
#include "platform/system/bundle.h"
#include "platform/desktop/gnome_input_sources.h"
#include "platform/desktop/gtk_windows.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/desktop/logind_events.h"
#include "platform/desktop/x_display.h"
#include "platform/system/info_plist.h"
#include "platform/system/log.h"

namespace kavor {

namespace {

gboolean runWork(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Queues work on the main loop; safe from any thread.
void onMainLoop(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runWork, new std::function<void()>(std::move(work)), deleteWork);
}

std::string programPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("Kavor") : exe.string();
}

}  // namespace

// ---- ServiceFrontEnd ----

void ServiceFrontEnd::showCandidates(const std::vector<std::string>& texts, std::optional<int> highlighted,
                                     const Placement::Anchor& anchor, std::optional<int64_t> level,
                                     std::function<void(int)> pick) {
  std::optional<size_t> shown;
  if (highlighted && *highlighted >= 0) shown = static_cast<size_t>(*highlighted);
  // A pick's edits reach the client together, as a key's do.
  std::weak_ptr<bool> alive = alive_;
  FrontEndServices::showCandidates(
      this, texts, shown, anchor, level,
      [pick = std::move(pick), alive, client = client_](size_t index) {
        if (alive.expired()) return;
        if (client == nullptr) return pick(static_cast<int>(index));
        PreeditClient::Batch batch(*client);
        pick(static_cast<int>(index));
      },
      client_);
}

void ServiceFrontEnd::hideCandidates() { FrontEndServices::hideCandidates(this, client_); }

void ServiceFrontEnd::showNotice(const std::string& text, const Placement::Anchor& anchor,
                                 std::optional<int64_t> level) {
  NoticePanel::shared().show(text, anchor, level);
}

void ServiceFrontEnd::later(std::function<void()> work) { onMainLoop(std::move(work)); }
ServiceFrontEnd::~ServiceFrontEnd() {
  FrontEndServices::forget(this);
  AppServices::shared().composerGone(lastComposer_);
}

void ServiceFrontEnd::keyDown(Composer* composer) {
  if (composer != nullptr) lastComposer_ = composer;
  AppServices::shared().keyDown(composer);
}
void ServiceFrontEnd::refreshData(Composer& composer) { AppServices::shared().refreshData(composer); }
void ServiceFrontEnd::markStable() { Application::markStable(); }
void ServiceFrontEnd::copyPicture(KavorInputController& controller, InputClient& client) {
  AppServices::shared().copyPictureFrom(controller, client, secure_);
}
void ServiceFrontEnd::setPictureKeysController(KavorInputController* controller) {
  FrontEndServices::setPictureKeysController(controller);
}
KavorInputController* ServiceFrontEnd::pictureKeysController() { return FrontEndServices::pictureKeysController(); }
std::optional<std::string> ServiceFrontEnd::padKeyNotice() { return AppServices::shared().padKeyNotice(); }
std::optional<std::string> ServiceFrontEnd::takeUpdateNotice() { return AppServices::shared().takeUpdateNotice(); }

// ---- ControllerSession ----

ControllerSession::ControllerSession(const std::string& engine, PreeditClient& client,
                                     std::function<void()> menuChanged)
    : frontEnd_(IbusEngines::inputMode(engine), &client),
      client_(client),
      controller_(frontEnd_),
      inputMode_(IbusEngines::inputMode(engine)),
      menuChanged_(std::move(menuChanged)) {
  controller_.setClient(&client_);
}

bool ControllerSession::keyDown(const KeyEvent& event) { return controller_.handle(&event, &client_); }

void ControllerSession::focusIn() {
  controller_.setInputMode(inputMode_);
  controller_.activateServer(&client_);
}

void ControllerSession::focusOut() {
  endedByClient();
  controller_.deactivateServer(&client_);
}

void ControllerSession::caretMoved() { FrontEndServices::followCaret(&frontEnd_, controller_.anchor(client_)); }

void ControllerSession::reset() {
  endedByClient();
  controller_.commitComposition(&client_);
}

void ControllerSession::disable() {
  endedByClient();
  controller_.deactivateServer(&client_);
  client_.forgetText();
}

void ControllerSession::endedByClient() {
  // The client, or the server on its behalf, has already put the word being typed in for good
  // in the client it was typed in (or dropped a preview): the composition ends here without
  // an edit of ours, which would reach whichever client has the focus by the time it arrives
  // (one server context serves every client of a Wayland desktop).
  if (client_.clientEndedComposition()) controller_.commitAll(nullptr);
}

std::vector<MenuItem> ControllerSession::menu() { return InputMenu::build(controller_); }
void ControllerSession::choose(const std::string& key) { InputMenu::choose(controller_, key); }
void ControllerSession::pickCandidate(size_t index) { controller_.pick(static_cast<int>(index)); }

void ControllerSession::moveHighlight(int steps) {
  // Tab and Shift-Tab: the composer's keys that move the highlight through the bar.
  KeyEvent tab;
  tab.keyCode = 48;
  if (steps < 0) tab.modifierFlags.rawValue = KeyEvent::ModifierFlags::shift;
  for (int i = 0; i < std::abs(steps); ++i) controller_.handle(&tab, &client_);
}

// ---- Application ----

std::optional<std::string> Application::build() {
  // The facts read at start: the bundle's Info.plist may already hold a newer build.
  auto b = RunningBuild::current().build;
  return b ? std::optional<std::string>(std::to_string(*b)) : std::nullopt;
}

void Application::markStable() { SelfRepair::markStable(); }

void Application::saveState() {
  if (PersonalCounts* personal = Store::personal()) personal->save();
  if (AppServices::shared().padIsLoaded()) AppServices::shared().savePad();
}

bool Application::registerInputSource(const std::string& program) {
  auto plist = InfoPlist::ofBundle(Bundle::main().folder());
  std::string name = plist ? plist->string("InputMethodConnectionName").value_or("") : "";
  if (name.empty()) {
    logLine("register: the bundle names no input-method connection");
    std::fputs(("Kavor: nothing was registered: the bundle's Info.plist names no input-method connection. " +
                CommandLine::notInItsBundle()).c_str(), stderr);
    return false;
  }
  const IbusRegistration::Outcome outcome = IbusRegistration::registerComponent(name, program);
  for (const std::string& line : outcome.told) std::fputs(("Kavor: " + line + "\n").c_str(), stderr);
  return outcome.registered;
}

int Application::run(int argc, char** argv) {
  // The command line first: help, the version and a refused line end here having read and
  // written nothing.
  const CommandLine line = CommandLine::parse(argc, argv);
  switch (line.action) {
    case CommandLine::Action::help:
      std::fputs(CommandLine::usage().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::fputs(CommandLine::version().c_str(), stdout);
      return 0;
    case CommandLine::Action::refused:
      std::fputs(("Kavor: " + line.error + "\n" + CommandLine::synopsis()).c_str(), stderr);
      std::fputs("Kavor --help says what each does.\n", stderr);
      return CommandLine::refusedStatus;
    case CommandLine::Action::command: {
      // A shortcut's command, as a desktop keybinding runs it: handed to the running program.
      std::string error;
      const int status = ShortcutCommands::send(line.word, error);
      if (status != 0) std::fputs(("Kavor: " + error + "\n").c_str(), stderr);
      return status;
    }
    default:
      break;
  }
  // 0. A bundle swap cut off between its two moves is put right before anything reads the bundle.
  AppSwap::recover(AppSwap::installedPlace(Helpers::ownBundle()));

  const std::string program = programPath();
  // 1. Registration only.
  if (line.action == CommandLine::Action::registration) return registerInputSource(program) ? 0 : 1;
  // What the registration's autostart entry and the login item run at every login.
  if (line.action == CommandLine::Action::startIbus) {
    IbusRegistration::atLogin();
    return 0;
  }
  if (line.action == CommandLine::Action::startEngine) {
    IbusRegistration::startEngine();
    return 0;
  }

  // Started again by the watcher of a copy that died (read before any thread starts).
  const bool restarted = EngineWatch::restarts() > 0;

  // The subsystems and their collaborators: app/startup/composition_root.cpp.
  CompositionRoot::wireCore();

  // 2. The quit catcher, before any thread starts.
  Lifecycle::catchQuit(CompositionRoot::lifecycleHooks());
  // A copy started again serves the daemon its predecessor served, or nothing.
  if (restarted && !IbusServer::daemonAnswers()) ::_exit(0);

  AppServices& services = AppServices::shared();
  // 3. A copy that replaces an older one waits for it.
  services.waitForThePreviousCopy();
  // One copy per user, taken before anything is written: a copy waits while another starts or
  // ends, and ends when another serves (app/startup/copy_guard.h).
  if (CopyGuard::take(AppUpdates::previousCopy({argv, argv + argc}, ::getpid())) == CopyGuard::Outcome::anotherServes) {
    std::fputs("Kavor: Kavor already runs for this user; this copy ends.\n", stderr);
    std::fflush(stderr);
    ::_exit(0);
  }
  EngineWatch::start(program, argc, argv);
  // 4. Self-repair and the old support folder.
  services.selfRepairAtLaunch();
  services.takeBackTheOldFolder();

  // 5. The connection name.
  auto plist = InfoPlist::ofBundle(Bundle::main().folder());
  std::optional<std::string> connection = plist ? plist->string("InputMethodConnectionName") : std::nullopt;
  if (!connection) {
    std::fputs(CommandLine::notInItsBundle().c_str(), stderr);
    std::exit(1);
  }

  // The panels draw in GTK windows on a display; without one they stay headless. They use an
  // X display wherever one is reachable, Xwayland under a Wayland desktop included: only
  // there can they stand at the client's caret without taking the keyboard.
  if (!XDisplay::chooseForGtk() && std::getenv("WAYLAND_DISPLAY") != nullptr) {
    logLine("no X display beside Wayland: the candidates go to the input method's own list");
  }
  const bool desktop = gtk_init_check(nullptr, nullptr);
  if (desktop) WindowLayer::setCurrent(std::make_shared<GtkWindowLayer>());
  // The global shortcuts: passive grabs on the X display, GNOME's keybindings on GNOME under
  // Wayland, and none on other Wayland desktops (every registration answers "taken").
  HotKeyLayer::setCurrent(FrontEndServices::hotKeyLayer(program));
  CompositionRoot::wireDesktop(desktop, program);
  // A seam left unconnected would make a command of the user's do nothing: the program does
  // not serve with one.
  if (auto missing = CompositionRoot::unconnectedSeams(); !missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    logLine("not connected at start-up: " + names);
    std::fputs(("Kavor: not connected at start-up: " + names + "\n").c_str(), stderr);
    return 70;
  }

  // 6. The input-method server.
  IbusEngines::setSessionMaker([](const std::string& engine, PreeditClient& client, std::function<void()> changed) {
    return std::make_unique<ControllerSession>(engine, client, std::move(changed));
  });
  static IbusServer* server = new IbusServer(*connection, program, line.startedByDaemon);
  // The learned words are saved whenever the daemon goes away; a copy started again after a
  // crash ends with it.
  server->onDisconnected([restarted] {
    Application::saveState();
    if (restarted) ::kill(::getpid(), SIGTERM);
  });
  server->onConnected([restarted] {
    // After a crash: the engine of Kavor's that the desktop chose is put back where the
    // daemon has none.
    if (const auto chosen = restarted ? GnomeInputSources::chosenIbusEngine() : std::nullopt) {
      for (const IbusEngineInfo& engine : IbusEngines::all())
        if (engine.name == *chosen) server->takeBackTheGlobalEngine(engine.name);
    }
    if (const char* ready = std::getenv("KAVOR_READY_FD")) {
      // Tests wait for this line instead of sleeping.
      int fd = std::atoi(ready);
      if (fd > 2) {
        const char line[] = "READY\n";
        [[maybe_unused]] ssize_t n = ::write(fd, line, sizeof line - 1);
      }
    }
  });
  server->start();
  if (restarted && !server->connected()) ::_exit(0);  // its daemon went meanwhile

  // 7. Observers; from now on SIGTERM saves.
  static LogindEvents* events = new LogindEvents();
  Lifecycle::start(events);

  // 8. Background services.
  services.startAppUpdates();
  if (auto data = Store::dataDirectory()) {
    KavorData::use(*data);
    services.startDataUpdates(*data);
  }
  if (auto fonts = Store::fontDirectory()) services.startFontUpdates(*fonts);
  Store::dropOldUpdates();
  services.setKeeping(Store::keepsPictures());
  const double age = Store::keepsPictures() == Store::Keeping::week ? 604800 : 86400;
  std::thread([age] { AppServices::shared().removeOldPictures(age); }).detach();
  services.applyPadKey();
  services.listenForShortcutCommands();
  LoginItem::addOnce(program);
  CopyGuard::mark(CopyGuard::State::serving);
  EngineWatch::tell("serving");
  g_timeout_add_seconds(60, [](gpointer) -> gboolean {
    EngineWatch::tell("steady");
    return G_SOURCE_REMOVE;
  }, nullptr);

  // 9. The main loop.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace kavor
