#pragma once
// Kavor's place in the desktop's IBus, kept across logins. IBus reads component descriptions
// only from the folders of IBUS_COMPONENT_PATH, else from its own system folder, and trusts
// its engine cache while the folders it read stay unchanged. So registering writes:
// - the component description the daemon starts Kavor from ("kavor.xml");
// - the login environment that puts that folder (and IBus's own) on the daemon's path: a file
//   of systemd's environment.d, which the systemd user manager reads at every login and hands
//   to the IBus it runs (GNOME's unit) and to the session it starts (KDE Plasma);
// - an autostart entry that runs "Kavor --start-ibus" at every login, for desktops whose
//   start scripts run IBus without that environment (Xfce, MATE, a bare window manager on
//   X11) or with a stale cache: it starts or restarts IBus with the path when the session's
//   IBus does not offer Kavor's engines;
// - IBus's engine cache, read from the path, so that a daemon started with its cache offers
//   them at once.
// Then a running daemon that lacks Kavor's engines is restarted the way its desktop runs it,
// with the path; one that offers them restarts itself, so that it reads the description again
// and lets go of the engine processes of the build it had.
// The login item (LoginItem, "--start-engine") does at login what the autostart entry does and
// then has IBus start Kavor's engine; the two take turns (a lock in the runtime folder), so a
// login restarts IBus once at the most.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavor {

class IbusRegistration {
 public:
  // The option the registration's autostart entry runs the program with.
  static constexpr const char* loginOption = "--start-ibus";

  // What "--register" did.
  struct Outcome {
    // Every file was written (the description, the login environment, the autostart entry,
    // the engine cache).
    bool registered = false;
    // What the person who ran it is told, a line each: every failure with its reason, and
    // what was left as the user chose it.
    std::vector<std::string> told;
  };
  // "--register": writes the files above and restarts a running IBus that needs it. Links at
  // the files' places stay links (the files they lead to are written, or the write is refused
  // with its reason); an autostart entry the user turned off stays off.
  static Outcome registerComponent(const std::string& connectionName, const std::string& program);
  // "--start-ibus", at a login: when Kavor is registered and the session's IBus does not
  // offer its engines, restarts it with the path (starts it, on X11, when none runs).
  static void atLogin();
  // "--start-engine", the login item: what `atLogin` does, then has the session's IBus start
  // Kavor's engine, the input source left as it is. The program never serves itself here:
  // the engine IBus starts is the only one.
  static void startEngine();

  // The first folder of IBUS_COMPONENT_PATH when the daemon is told where to look, else
  // "<data>/ibus/component"; the description is "kavor.xml" in it.
  static std::filesystem::path componentFolder();
  static std::filesystem::path componentFile();
  // "<config>/environment.d/90-kavor-ibus.conf".
  static std::filesystem::path environmentFile();
  // "<config>/autostart/kavor-ibus.desktop".
  static std::filesystem::path autostartEntry();

  // The environment file's text for `folder`; none when a path list cannot hold the folder
  // (a colon or a line end in its name).
  static std::optional<std::string> environmentText(const std::filesystem::path& folder);
  // The autostart entry's text: the entry at `entry` with its command, name and comment set,
  // every other key of it kept.
  static std::string autostartText(const std::filesystem::path& entry, const std::string& program);
};

}  // namespace kavor
