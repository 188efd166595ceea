#include "app/startup/lifecycle.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/startup/user_files.h"
#include "app/store/store.h"
#include "compose/defaults.h"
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

bool LoginItem::isSet() { return UserFiles::Entry::startsAtLogin(file()); }

// Turning it on writes the whole entry anew, so an entry the desktop had hidden or turned
// off is replaced by one that starts the program.
void LoginItem::set(bool on, const std::string& program) {
  if (on) {
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Kavor\n"
        "Comment=Starts Kavor's engine at login, so the pad's shortcut works at once\n"
        "Exec=" + exec(program, option) + "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    if (auto failure = UserFiles::write(file(), entry)) logLine("login item add: " + file() + ": " + *failure);
  } else {
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    if (ec) logLine("login item remove: " + ec.message());
  }
}

void LoginItem::bringUpToDate(const std::string& program) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file(), ec))) return;
  const std::vector<std::string> words = UserFiles::Entry::command(file());
  if (words.size() == 2 && words[1] == option) return;
  const std::string entry = UserFiles::Entry::with(file(), {{"Exec", exec(program, option)}});
  if (auto failure = UserFiles::write(file(), entry)) {
    logLine("login item: " + file() + " could not be brought up to date: " + *failure);
  } else {
    logLine("login item: " + file() + " now runs " + option);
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
  bringUpToDate(program);
  UserDefaults& d = Store::defaults();
  if (d.boolean("loginItemOffered")) return;
  d.set("loginItemOffered", true);
  set(true, program);
}

}  // namespace kavor
