#pragma once
// The user's IBus daemon as the desktop session runs it. The daemon reads component
// descriptions only from the folders of IBUS_COMPONENT_PATH (else from IBus's system folder)
// and keeps what it read in an engine cache that it trusts while the folders it read stay
// unchanged; a desktop starts it from a systemd user unit (GNOME), from the session's start
// scripts or from the compositor. These operations put a folder of ours on that path, write the
// cache from it, ask the running daemon which engines it offers, and restart it the way the
// session runs it.
#include <optional>
#include <string>

namespace kavor::IbusSession {

// IBus's own folder of component descriptions, kept on every path we set.
inline constexpr const char* systemFolder = "/usr/share/ibus/component";

// The component path with `folder` first, then the folders of `current` (IBus's system folder
// when there is none), each once.
std::string componentPath(const std::string& folder, const std::optional<std::string>& current);

// Writes the user's engine cache from the components of the path's folders, as
// `ibus write-cache` does with that path: a daemon that starts with its cache then offers
// them. False when the cache could not be written.
bool writeCache(const std::string& componentPath);
// The user's engine cache that `writeCache` writes: "<cache>/ibus/bus/registry".
std::string cacheFile();

// Whether the running daemon (IBUS_ADDRESS, else the session's address file) offers
// `engine`; none when no daemon answers.
std::optional<bool> offers(const std::string& engine);

// A Wayland session (the compositor runs IBus there).
bool waylandSession();

// Puts `folder` first on the systemd user manager's IBUS_COMPONENT_PATH (before what it
// holds, else before IBus's own folder), so that what the manager starts from now on reads it
// (its IBus unit, at a restart). False when no user manager answers.
bool putOnManagerPath(const std::string& folder);

enum class Restart {
  unit,      // the systemd user unit that runs it was restarted, with the path in the manager's environment
  replaced,  // a daemon with the running one's options, the path and a refreshed cache replaced it
  itself,    // the daemon was asked to restart itself (it reads the cache written before)
  started,   // none was running; one was started with the path
  none,      // none was running, and none was started
  failed,    // it did not come back offering the engine
};

// Restarts the running daemon so that it reads `folder`: through the systemd user unit
// when one runs it (callers put the folder on the manager's path first); in a Wayland session
// without such a unit, by asking it to restart itself; else by replacing it with
// `ibus-daemon` of the same options, `--replace --daemonize --cache=refresh` and the path in
// its environment. With none running, `start` starts `ibus-daemon --daemonize --xim
// --cache=refresh` with the path (callers ask for it in X11 sessions only). Then waits until
// a daemon offers `engine` (ten seconds at the most).
Restart restart(const std::string& folder, const std::string& engine, bool start);

// Asks a running daemon that already reads Kavor's folder to restart itself: it runs its
// program again with its own options and environment (in a new process when it was started
// with --daemonize), reads the components again and lets go of the engine processes it had.
// False when none answers.
bool restartItself();

// Has the running daemon start the component of `engine` when it is not running yet, as IBus
// preloads the engines of a desktop's input sources (the daemon's PreloadEngines): the
// daemon runs the component's command and the engine serves from then on, while the input
// source stays as it is. False when no daemon answers or it does not know the engine.
bool preload(const std::string& engine);

// Waits until a daemon answers, at most `seconds`; false when none did.
bool waitForDaemon(int seconds);

// A restart's name in log lines.
const char* name(Restart restart);

}  // namespace kavor::IbusSession
