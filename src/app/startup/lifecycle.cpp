#include "app/startup/lifecycle.h"

#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/store/store.h"
#include "compose/defaults.h"
#include "platform/files/atomic_file.h"
#include "platform/system/log.h"
#include "platform/files/paths.h"

namespace kavor {

namespace {

std::mutex gServingLock;
bool gServing = false;
Lifecycle::Hooks gHooks;

void endProcess(int status) {
  if (gHooks.exit) {
    gHooks.exit(status);
  } else {
    ::_exit(status);
  }
}

// The signals that end the process: SIGTERM (a log-out, a shutdown, IBus stopping its
// components), SIGHUP (logind sends it with SIGTERM when it ends a session's scope) and SIGINT
// (Ctrl+C in a terminal).
sigset_t quitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, signal);
  return set;
}

// The first of the signals runs the quit work; the ones that follow it (logind's SIGHUP right
// after its SIGTERM) find it under way and do nothing.
void waitForQuit() {
  const sigset_t set = quitSignals();
  bool quitting = false;
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0 || quitting) continue;
    quitting = true;
    if (Lifecycle::serving() && gHooks.onMain) {
      gHooks.ending();
      gHooks.onMain([] {
        gHooks.markStable();
        gHooks.saveState();
        gHooks.releaseShortcuts();
        endProcess(0);
      });
    } else {
      gHooks.markCountedStable();
      endProcess(0);
    }
  }
}

}  // namespace

std::vector<std::string> Lifecycle::Hooks::unconnected() const {
  std::vector<std::string> names;
  if (!markStable) names.emplace_back("markStable");
  if (!markCountedStable) names.emplace_back("markCountedStable");
  if (!saveState) names.emplace_back("saveState");
  if (!releaseShortcuts) names.emplace_back("releaseShortcuts");
  if (!ending) names.emplace_back("ending");
  if (!onMain) names.emplace_back("onMain");
  return names;
}

void Lifecycle::catchQuit(Hooks hooks) {
  static std::once_flag once;
  std::call_once(once, [&] {
    gHooks = std::move(hooks);
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(waitForQuit).detach();
  });
}

void Lifecycle::start(SystemEvents* events) {
  if (events) events->watch([] { gHooks.saveState(); });
  std::lock_guard guard(gServingLock);
  gServing = true;
}

bool Lifecycle::serving() {
  std::lock_guard guard(gServingLock);
  return gServing;
}

void Lifecycle::willTerminate() {
  gHooks.markStable();
  gHooks.saveState();
  gHooks.releaseShortcuts();
}

std::string LoginItem::file() { return (Paths::configHome() / "autostart" / "kavor.desktop").string(); }

namespace {

// A boolean key of the entry's "Desktop Entry" group; a missing or malformed value gives
// `otherwise`, as the session managers read it.
bool entryFlag(GKeyFile* entry, const char* key, bool otherwise) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(entry, "Desktop Entry", key, &error);
  if (error) {
    g_error_free(error);
    return otherwise;
  }
  return value;
}

}  // namespace

// The session starts the entry only when it reads as a desktop entry that is neither hidden
// (Hidden=true: the desktop's way to delete an autostart entry) nor turned off by the
// desktop's startup-applications settings (X-GNOME-Autostart-enabled=false). A missing,
// unreadable or malformed file starts nothing.
bool LoginItem::isSet() {
  GKeyFile* entry = g_key_file_new();
  const bool on = g_key_file_load_from_file(entry, file().c_str(), G_KEY_FILE_NONE, nullptr) &&
                  g_key_file_has_group(entry, "Desktop Entry") && !entryFlag(entry, "Hidden", false) &&
                  entryFlag(entry, "X-GNOME-Autostart-enabled", true);
  g_key_file_free(entry);
  return on;
}

// Turning it on writes the whole entry anew, so an entry the desktop had hidden or turned
// off is replaced by one that starts the program.
void LoginItem::set(bool on, const std::string& program) {
  if (on) {
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=Kavor\nComment=Mongolian script input\n"
        "Exec=" + exec(program, "--ibus") + "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    if (!writeFileAtomically(file(), entry)) logLine("login item add: the autostart entry could not be written");
  } else {
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    if (ec) logLine("login item remove: " + ec.message());
  }
}

std::string LoginItem::exec(const std::string& program, const std::string& option) {
  // Inside the quotes a desktop entry escapes ", `, $ and \ with a backslash; the key file
  // then doubles every backslash; a per cent sign is doubled, as it would start a field code.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" " + option;
  std::string line;
  for (char c : quoted) line += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return line;
}

void LoginItem::addOnce(const std::string& program) {
  UserDefaults& d = Store::defaults();
  if (d.boolean("loginItemOffered")) return;
  d.set("loginItemOffered", true);
  set(true, program);
}

}  // namespace kavor
