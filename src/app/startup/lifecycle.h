#pragma once
// The process's life: the signals that end it, the observers that save state before sleep,
// power-off and a switch to another user, and the login item.
//
// SIGTERM, SIGHUP and SIGINT are blocked in every thread (the mask is set before any thread
// starts, and threads inherit it) and taken by one thread that waits for them with sigwait.
// The first one, whichever it is, runs the quit work once; any that follow (logind ends a
// session with SIGTERM and SIGHUP at once) do nothing. Once the process is serving, that
// thread says the process ends (`ending`) and hands over to the main loop, which marks the
// build stable, saves, takes the shortcuts away and ends the process with status 0; before
// that, it marks a counted launch stable and ends the process at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/system_events.h"

namespace kavor {

class Lifecycle {
 public:
  // What the termination paths call; set before `catchQuit` (the running program's are made
  // in its composition root).
  struct Hooks {
    // Marks the running build stable (once per process).
    std::function<void()> markStable;
    // Before start-up finished: marks the launch that the self-repair counted stable.
    std::function<void()> markCountedStable;
    // Saves the learned words and the pad.
    std::function<void()> saveState;
    // Takes away what must not outlive the process (the hot keys a desktop keeps as its own
    // keybindings), as the process ends.
    std::function<void()> releaseShortcuts;
    // Says, on the signal's thread as soon as a serving process starts to end, that it ends
    // (what waits for this copy reads it: the running-copy guard, the engine's watcher).
    std::function<void()> ending;
    // Runs work on the main loop.
    std::function<void(std::function<void()>)> onMain;
    // Ends the process with a status (default: _exit).
    std::function<void(int)> exit;
    // The names of the members that have no standard and are still empty.
    std::vector<std::string> unconnected() const;
  };

  // Blocks the quit signals in the calling thread (and so in every thread started later) and
  // starts the thread that waits for them. Once per process.
  static void catchQuit(Hooks hooks);
  // Registers the save observers and marks the process as serving.
  static void start(SystemEvents* events);
  static bool serving();
  // Marks the build stable and saves, as the application's end does.
  static void willTerminate();
};

// The login item: an XDG autostart entry that runs "<program> --start-engine" at login. It
// never runs the input method itself, which IBus starts from the component description: it
// makes sure the session's IBus offers Kavor and has it start Kavor's engine, the input source
// left as it is, so that the pad's shortcut works from the login on (IbusRegistration).
class LoginItem {
 public:
  // The option the entry runs the program with.
  static constexpr const char* option = "--start-engine";

  // "<config>/autostart/kavor.desktop".
  static std::string file();
  // Adds (true) or removes (false) the entry; a failure is logged. A symbolic link at the
  // entry's place stays a link (the file it leads to is written).
  static void set(bool on, const std::string& program);
  // Brings an entry of an older build (one that ran the program with "--ibus") up to date, then
  // adds it the first time the application runs for this user ("loginItemOffered").
  static void addOnce(const std::string& program);
  // Rewrites the command of an entry that does not run the program with `option`, keeping
  // every other key of it, the user's choice to hide it or turn it off among them.
  static void bringUpToDate(const std::string& program);
  // Whether the entry starts the program at login: it exists, is a desktop entry, and the
  // desktop has neither hidden it (Hidden=true) nor turned it off
  // (X-GNOME-Autostart-enabled=false).
  static bool isSet();
  // The Exec line's value of an autostart entry that runs `program` with one option: the
  // program quoted as desktop entries quote arguments, escaped for the key file.
  static std::string exec(const std::string& program, const std::string& option);
};

}  // namespace kavor
