#pragma once
// A GNOME session on Wayland with Xwayland, headless, as Debian 12 sets it up for a user, for
// the GNOME scene: GNOME Shell with a virtual monitor in mount and network namespaces of its
// own (a private X socket folder and abstract sockets, so that Xwayland starts beside any
// other X server of the machine), a private system bus standing in for the machine's, a
// session bus, Kavor as the one input source, and the driver (tests/app/helpers/
// gnome_driver.py) that types through mutter's remote-desktop keyboard, reads the shell
// through Eval and takes screenshots. GNOME Shell starts IBus itself, with Xwayland's display
// in its environment, as it does on a desktop; gsd-media-keys runs GNOME's custom keybindings.
//
// Every process is a child of the test (programs enter the namespaces through nsenter, which
// becomes them), and the session ends every process in its namespaces by id when it ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "desktop_scene.h"

namespace kavor::testing {

class GnomeSession {
 public:
  // Why the session cannot run on this machine (not root, no namespaces, GNOME Shell or the
  // helpers' packages missing); empty when it can.
  static std::string unavailable();

  explicit GnomeSession(const PrivateFolders& folders);
  ~GnomeSession();
  GnomeSession(const GnomeSession&) = delete;
  GnomeSession& operator=(const GnomeSession&) = delete;

  // How the session's screen is set up.
  struct Screen {
    std::vector<std::string> monitors{"1280x800"};  // the virtual monitors, in device pixels
    int scale = 1;  // GNOME's scaling factor, as on a HiDPI screen
    // gsd-xsettings, as every GNOME session runs it: it tells X programs (Kavor's windows on
    // Xwayland among them) the scale the shell draws at.
    bool xsettings = false;
  };

  // `program --register`, the namespaces, the buses, Kavor chosen as the input source, GNOME
  // Shell and the driver, ready for keys. What went wrong, or empty.
  std::string start(const std::string& program, const Screen& screen);
  std::string start(const std::string& program) { return start(program, Screen{}); }

  // The shell's Eval of a script: its result as JSON text, or none when it failed.
  std::optional<std::string> eval(const std::string& script);
  // Presses and releases keys by their evdev codes ("30", or "42+30" for a chord).
  bool keys(const std::vector<std::string>& chords);
  // Presses (or releases) keys by their evdev codes and leaves them so, as a person holds a
  // modifier until the program has seen the key it modifies: a key the input method passes on
  // reaches a Wayland program with the modifiers held when the shell hands it over.
  bool down(const std::vector<std::string>& codes);
  bool up(const std::vector<std::string>& codes);
  // Clicks the left button at that place of the screen (the shell's coordinates).
  bool click(double x, double y);
  // Moves the pointer there, no button.
  bool move(double x, double y);
  // Where Xwayland has the pointer ("x:X y:Y screen:0 window:W", xdotool's words), which it
  // learns only while the pointer is over one of its windows.
  std::string xPointer();
  // The name of the window that has Xwayland's input focus (where its keys go), or empty.
  std::string xFocus();
  // Whether a program owns the name on the session bus.
  bool owned(const std::string& name);
  // A screenshot of the whole screen as the shell draws it.
  bool shot(const std::filesystem::path& file);

  // The clients of the scene (tests/app/helpers/entry_window.py): a window with one text
  // entry, focused when it reports READY.
  enum class Client {
    waylandGtk3,  // a Wayland client through GNOME's text-input route (no module)
    waylandGtk4,
    xwaylandGtk3,  // on Xwayland through the IBus GTK module
    xwaylandQt,    // Qt 5 on Xwayland through its IBus module
    xwaylandXim,   // GTK 3 on Xwayland through XIM
    // On Wayland, typing through IBus itself and telling the caret only relative to its
    // window (as newer Qt 6 releases do there); it says that caret ("CARET x y w h").
    waylandRelativeCaret,
  };
  static std::string name(Client kind);
  // Starts a client with a window of that title; null when it cannot (Qt's bindings missing).
  std::unique_ptr<ChildProcess> client(Client kind, const std::string& title);

  // The environment of the session's programs.
  std::map<std::string, std::string> env;
  // Lines Kavor wrote to its test report (the candidate panel's place and candidates).
  std::filesystem::path report;
  // What GNOME Shell (and the IBus it started, Kavor among it) wrote.
  std::filesystem::path shellLog;

 private:
  // `argv` run inside the namespaces.
  std::vector<std::string> inside(std::vector<std::string> argv) const;
  // The first line xdotool prints with these arguments on Xwayland's display, or empty.
  std::string xdotool(const std::string& arguments);
  // A line from the driver that answers a command.
  std::optional<std::string> ask(const std::string& command, const std::string& answer);
  // The processes in the session's network namespace.
  std::vector<pid_t> members() const;

  const PrivateFolders& folders_;
  std::unique_ptr<ChildProcess> holder_;
  std::unique_ptr<ChildProcess> systemBus_;
  std::unique_ptr<ChildProcess> sessionBus_;
  std::unique_ptr<ChildProcess> shell_;
  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<ChildProcess> mediaKeys_;
  std::unique_ptr<ChildProcess> xsettings_;
  std::string namespaceId_;
  std::string xDisplay_;
  std::string xAuthority_;
};

}  // namespace kavor::testing
