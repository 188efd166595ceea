#include "app/startup/ibus_registration.h"

#include <cstdlib>
#include <memory>

#include "app/startup/lifecycle.h"
#include "app/startup/user_files.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/desktop/ibus_session.h"
#include "platform/files/file_lock.h"
#include "platform/files/paths.h"
#include "platform/system/log.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The engine whose presence tells that the daemon read Kavor's description.
const std::string& engine() { return IbusEngines::all().front().name; }

// The path the daemon is given: our folder, then the folders it was given before (IBus's
// own when none).
std::string componentPath() {
  return IbusSession::componentPath(IbusRegistration::componentFolder().string(), environment("IBUS_COMPONENT_PATH"));
}

}  // namespace

fs::path IbusRegistration::componentFolder() {
  if (auto path = environment("IBUS_COMPONENT_PATH")) {
    const std::string first = path->substr(0, path->find(':'));
    if (!first.empty()) return first;
  }
  return Paths::dataHome() / "ibus" / "component";
}

fs::path IbusRegistration::componentFile() { return componentFolder() / "kavor.xml"; }
fs::path IbusRegistration::environmentFile() { return Paths::configHome() / "environment.d" / "90-kavor-ibus.conf"; }
fs::path IbusRegistration::autostartEntry() { return Paths::configHome() / "autostart" / "kavor-ibus.desktop"; }

std::optional<std::string> IbusRegistration::environmentText(const fs::path& folder) {
  const std::string name = folder.string();
  if (name.empty() || name.find_first_of(":\n\r") != std::string::npos) return std::nullopt;
  // Double quotes keep blanks; inside them a backslash escapes " and \, and $$ is a dollar
  // sign. The variable's value before this file (another file's, the manager's own) follows
  // ours, else IBus's own folder.
  std::string quoted;
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return "# Kavor's IBus component folder on the path the IBus daemon reads at every login\n"
         "# (written by Kavor --register).\n"
         "IBUS_COMPONENT_PATH=\"" +
         quoted + ":${IBUS_COMPONENT_PATH:-" + IbusSession::systemFolder + "}\"\n";
}

std::string IbusRegistration::autostartText(const fs::path& entry, const std::string& program) {
  return UserFiles::Entry::with(entry, {{"Type", "Application"},
                                        {"Name", "Kavor in IBus"},
                                        {"Comment", "Makes sure the session's IBus offers Kavor's input methods"},
                                        {"Exec", LoginItem::exec(program, loginOption)},
                                        {"NoDisplay", "true"}});
}

IbusRegistration::Outcome IbusRegistration::registerComponent(const std::string& connectionName,
                                                              const std::string& program) {
  Outcome outcome;
  outcome.registered = true;
  auto fail = [&](const std::string& line) {
    logLine("register: " + line);
    outcome.told.push_back(line);
    outcome.registered = false;
  };
  auto tell = [&](const std::string& line) {
    logLine("register: " + line);
    outcome.told.push_back(line);
  };
  const fs::path folder = componentFolder();
  if (auto failure = UserFiles::write(componentFile(), IbusEngines::componentXml(connectionName, program))) {
    fail("the component description " + componentFile().string() + " could not be written: " + *failure);
    return outcome;  // nothing else means anything without it
  }
  if (auto text = environmentText(folder)) {
    if (auto failure = UserFiles::write(environmentFile(), *text)) {
      fail("the login environment " + environmentFile().string() + " could not be written: " + *failure);
    }
  } else {
    fail("the component folder cannot stand on IBus's path list (a colon or a line end in its name), so the login "
         "environment was not written: " + folder.string());
  }
  // An entry the user turned off stays off; its command still follows the program.
  const fs::path entry = autostartEntry();
  const bool turnedOff = UserFiles::Entry::turnedOff(entry);
  if (auto failure = UserFiles::write(entry, autostartText(entry, program))) {
    fail("the autostart entry " + entry.string() + " could not be written: " + *failure);
  } else if (turnedOff) {
    tell("the autostart entry " + entry.string() + " is turned off and stays off; a login whose IBus lacks Kavor's "
         "folder will not offer Kavor until it is turned on again in the desktop's startup applications");
  }
  if (!IbusSession::writeCache(componentPath())) {
    const fs::path cache = IbusSession::cacheFile();
    std::error_code error;
    fs::create_directories(cache.parent_path(), error);  // IBus tells why only in a warning of its own
    fail("IBus's engine cache " + cache.string() + " could not be written" + (error ? ": " + error.message() : ""));
  }
  // The user manager of this login gives the path to what it starts from now on.
  IbusSession::putOnManagerPath(folder.string());
  // A running daemon reads the description only when it starts. One that does not offer Kavor
  // lacks the path: it is restarted the way its desktop runs it, with the path. One that offers
  // it restarts itself, as it is: it then reads the description again and lets go of the engine
  // processes of the build it had (after an update, the install service registers the new one).
  // A restart that fails leaves the registration in place for the next login: it is told, and
  // is no failure of the registration.
  const std::optional<bool> offered = IbusSession::offers(engine());
  if (offered == false) {
    const IbusSession::Restart restart = IbusSession::restart(folder.string(), engine(), false);
    logLine(std::string("register: IBus ") + IbusSession::name(restart));
    if (restart == IbusSession::Restart::failed) {
      tell("the running IBus did not come back with Kavor's engines; they are there from the next login on");
    }
  } else if (offered == true && !IbusSession::restartItself()) {
    tell("the running IBus did not take the request to restart; it offers this build from the next login on");
  }
  return outcome;
}

namespace {

// The login's work on IBus, run by one of the two entries at a time: both run at a login, and
// a second restart would end the daemon the first one brought up.
std::unique_ptr<FileLock> loginTurn() {
  auto folder = Paths::temporary();
  if (!folder) return nullptr;
  return std::make_unique<FileLock>(*folder / "login.lock");
}

// Whether the session's IBus offers Kavor now; restarts it with the path when it does not
// (starts it in an X11 session where none runs).
std::optional<bool> makeOffered() {
  std::error_code error;
  if (!fs::exists(IbusRegistration::componentFile(), error)) return std::nullopt;  // not registered, or taken away
  IbusSession::writeCache(componentPath());
  const std::optional<bool> offered = IbusSession::offers(engine());
  if (offered == true) return offered;
  // Where nothing runs IBus yet: an X11 session's start scripts may run none (this starts it);
  // a Wayland compositor starts its own.
  const bool x11 = environment("DISPLAY") && !IbusSession::waylandSession();
  if (!offered && !x11) return offered;
  const std::string folder = IbusRegistration::componentFolder().string();
  IbusSession::putOnManagerPath(folder);
  logLine(std::string("at login: IBus ") + IbusSession::name(IbusSession::restart(folder, engine(), x11)));
  return IbusSession::offers(engine());
}

}  // namespace

void IbusRegistration::atLogin() {
  auto turn = loginTurn();
  makeOffered();
}

void IbusRegistration::startEngine() {
  auto turn = loginTurn();
  std::optional<bool> offered = makeOffered();
  // A Wayland compositor may start its IBus a moment after the session's programs.
  if (!offered && fs::exists(componentFile()) && IbusSession::waylandSession() && IbusSession::waitForDaemon(10)) {
    offered = makeOffered();
  }
  if (offered != true) {
    logLine("at login: IBus does not offer Kavor; its engine was not started");
  } else if (!IbusSession::preload(engine())) {
    logLine("at login: IBus did not take the request to start Kavor's engine");
  }
}

}  // namespace kavor
