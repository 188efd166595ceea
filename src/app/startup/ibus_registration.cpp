#include "app/startup/ibus_registration.h"

#include <cstdlib>

#include "app/startup/lifecycle.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/desktop/ibus_session.h"
#include "platform/files/atomic_file.h"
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

std::string IbusRegistration::autostartText(const std::string& program) {
  return "[Desktop Entry]\nType=Application\nName=Kavor in IBus\n"
         "Comment=Makes sure the session's IBus offers Kavor's input methods\n"
         "Exec=" + LoginItem::exec(program, loginOption) + "\nNoDisplay=true\n";
}

bool IbusRegistration::registerComponent(const std::string& connectionName, const std::string& program) {
  const fs::path folder = componentFolder();
  const std::string description = IbusEngines::componentXml(connectionName, program);
  if (!writeFileAtomically(componentFile(), description)) {
    logLine("register: the component description could not be written in " + folder.string());
    return false;
  }
  if (auto text = environmentText(folder)) {
    if (!writeFileAtomically(environmentFile(), *text)) {
      logLine("register: the login environment could not be written");
      return false;
    }
  } else {
    logLine("register: the component folder cannot stand on a path list: " + folder.string());
  }
  if (!writeFileAtomically(autostartEntry(), autostartText(program))) {
    logLine("register: the autostart entry could not be written");
    return false;
  }
  if (!IbusSession::writeCache(componentPath())) logLine("register: IBus's engine cache could not be written");
  // The user manager of this login gives the path to what it starts from now on.
  IbusSession::putOnManagerPath(folder.string());
  // A running daemon reads the description only when it starts. One that does not offer Kavor
  // lacks the path: it is restarted the way its desktop runs it, with the path. One that offers
  // it restarts itself, as it is: it then reads the description again and lets go of the engine
  // processes of the build it had (after an update, the install service registers the new one).
  const std::optional<bool> offered = IbusSession::offers(engine());
  if (offered == false) {
    logLine(std::string("register: IBus ") + IbusSession::name(IbusSession::restart(folder.string(), engine(), false)));
  } else if (offered == true && !IbusSession::restartItself()) {
    logLine("register: IBus did not take the request to restart");
  }
  return true;
}

void IbusRegistration::atLogin() {
  std::error_code error;
  if (!fs::exists(componentFile(), error)) return;  // not registered, or taken away
  IbusSession::writeCache(componentPath());
  const std::optional<bool> offered = IbusSession::offers(engine());
  if (offered == true) return;
  // Where nothing runs IBus yet: an X11 session's start scripts may run none (this starts it);
  // a Wayland compositor starts its own.
  const bool x11 = environment("DISPLAY") && !IbusSession::waylandSession();
  if (!offered && !x11) return;
  IbusSession::putOnManagerPath(componentFolder().string());
  logLine(std::string("at login: IBus ") + IbusSession::name(IbusSession::restart(componentFolder().string(), engine(), x11)));
}

}  // namespace kavor
