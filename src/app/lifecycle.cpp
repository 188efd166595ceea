/*
 * Ends the program in order on SIGTERM and manages its autostart entry. catchQuit() stores the
 * hooks, blocks the signal and starts a thread that waits for it; start() then marks the program
 * as serving. From then on, given an onMain hook, a SIGTERM is handed to the main thread, which
 * marks the run stable and saves; before that the waiting thread marks and ends the process
 * itself. catchQuit() has to come before start() and willTerminate(), which use the hooks it
 * stored.
 */
#include "app/lifecycle.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/store.h"
#include "compose/defaults.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/paths.h"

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

// sigwait takes the signal as an ordinary return, so the code after it may lock and write files,
// which a signal handler may not.
void waitForTerm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0 || signal != SIGTERM) continue;
    if (Lifecycle::serving() && gHooks.onMain) {
      gHooks.onMain([] {
        gHooks.markStable();
        gHooks.saveState();
        endProcess(0);
      });
    } else {
      gHooks.markCountedStable();
      endProcess(0);
    }
  }
}

}  // namespace

// The exit hook is not listed, since endProcess() falls back to _exit without it.
std::vector<std::string> Lifecycle::Hooks::unconnected() const {
  std::vector<std::string> names;
  if (!markStable) names.emplace_back("markStable");
  if (!markCountedStable) names.emplace_back("markCountedStable");
  if (!saveState) names.emplace_back("saveState");
  if (!onMain) names.emplace_back("onMain");
  return names;
}

void Lifecycle::catchQuit(Hooks hooks) {
  static std::once_flag once;
  std::call_once(once, [&] {
    gHooks = std::move(hooks);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Threads inherit this mask from the one that makes them, so this has to run before other
    // threads start: SIGTERM delivered to a thread that does not block it would by default end the
    // process at once.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(waitForTerm).detach();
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
}

std::string LoginItem::file() { return (Paths::configHome() / "autostart" / "kavor.desktop").string(); }

bool LoginItem::isSet() {
  std::error_code ec;
  return std::filesystem::exists(file(), ec);
}

void LoginItem::set(bool on, const std::string& program) {
  if (on) {
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=Kavor\nComment=Mongolian script input\n"
        "Exec=\"" + program + "\" --ibus\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    if (!writeFileAtomically(file(), entry)) logLine("login item add: the autostart entry could not be written");
  } else {
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    if (ec) logLine("login item remove: " + ec.message());
  }
}

void LoginItem::addOnce(const std::string& program) {
  UserDefaults& d = Store::defaults();
  if (d.boolean("loginItemOffered")) return;
  // Remembered in the defaults, so an entry the user removes later is not put back by the next
  // call.
  d.set("loginItemOffered", true);
  set(true, program);
}

}  // namespace kavor
