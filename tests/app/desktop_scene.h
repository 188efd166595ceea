#pragma once
// The desktop the end-to-end scenes share: Xvfb, a private ibus-daemon with Kavor registered,
// the GTK 3 test window (tests/app/helpers/test_window.c) with its reports read back, and the
// probe that tells when Kavor serves that window. Every process is a child of the test, ended
// by its id when the scene ends (the window, then the daemon, then the display).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace kavor::testing {

// Runs a command to its end (30 s at the most): its exit code, or -1.
int runToEnd(std::vector<std::string> argv, const std::map<std::string, std::string>& env);
// A command run to its end with what it wrote: its exit code (-1 when it did not end within
// `limit`, and it is then ended) and its standard output and error, kept meanwhile in files
// under `folder`.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};
Ran runWithOutput(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                  const std::filesystem::path& folder, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Every line a command prints on descriptor 3 (each within 5 s).
std::vector<std::string> linesOf(std::vector<std::string> argv, const std::map<std::string, std::string>& env);
// A file's bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& file);
// Writes the bytes to the file, making its folders first.
void writeFile(const std::filesystem::path& file, const std::string& text);
// Makes a shell script, written to `program`, the desktop's handler of mailto links in the
// folders' XDG folders, as a desktop's settings do; it gets the link as its argument.
void setMailHandler(const PrivateFolders& folders, const std::filesystem::path& program, const std::string& script);
// The build folder the tests write their pictures to.
std::filesystem::path buildFolder();

// The processes running `program` (by path; a swapped-out copy no longer counts), with their
// arguments; with `folders`, only those of the scene that uses them (other tests may run the
// same program at the same time).
std::map<pid_t, std::string> copiesOf(const std::filesystem::path& program, const PrivateFolders* folders = nullptr);
// The process has ended (reaped when it was handed to the test as its reaper).
bool gone(pid_t pid);
// Ends the copies of `program` that copiesOf finds (SIGTERM by process id) and waits up to
// ten seconds for them to be gone. A copy the daemon started outlives the daemon (it keeps
// trying to connect again), so a test that ends its daemon ends these too.
void endCopiesOf(const std::filesystem::path& program, const PrivateFolders* folders = nullptr);

// The test window's lines: the entry's latest text and preedit, the last line, and all.
struct WindowReports {
  explicit WindowReports(ChildProcess& p) : process(p) {}
  ChildProcess& process;
  std::string text;
  std::string preedit;
  std::string last;
  std::vector<std::string> lines;
  // Reads lines until `done`; false when no line comes within the limit.
  template <class F>
  bool until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    while (!done()) {
      if (!take(limit)) return false;
    }
    return true;
  }
  bool take(std::chrono::milliseconds limit);
};

class DesktopScene {
 public:
  // The scene's environment starts as the folders' own; callers add to `env` before start.
  explicit DesktopScene(const PrivateFolders& folders);
  ~DesktopScene();
  DesktopScene(const DesktopScene&) = delete;
  DesktopScene& operator=(const DesktopScene&) = delete;

  // The display (its number once Xvfb accepts clients) and the environment of GTK over IBus.
  // What went wrong, or empty.
  std::string startDisplay();
  // A window manager and the settings daemon as GNOME on Xorg runs them, on the display: a
  // session bus of the scene's own, GNOME's scaling factor `scale` in the scene's settings,
  // and mutter. Then startSettingsDaemon: gsd-xsettings, which tells every X program the
  // scale mutter draws at (XSETTINGS, Gdk/WindowScalingFactor) as soon as it runs, also a
  // program that runs already. What went wrong, or empty.
  std::string startWindowManager(int scale);
  std::string startSettingsDaemon();
  // With the display: `program --register`, the daemon, and the GTK 3 test window `window`
  // (tests/app/helpers/test_window.c) with the focus.
  std::string start(const std::string& program, const std::string& window);

  // Kavor serves the test window: a probe key shows its letter as the preedit. Each attempt
  // selects the engine again (the daemon starts a copy that is not running) and takes away
  // whatever the probe typed, so the entry holds what it held before. False when no attempt
  // was answered by Kavor, or when the probe's text would not go again.
  bool serving(int attempts = 100);

  // xdotool with these arguments on the scene's display: its exit code.
  int xdotool(std::vector<std::string> arguments);
  // Presses keys by their X key codes, one physical key each (tests/support/press_keys.c):
  // {"37", "108", "33"} holds Ctrl, the right Alt key and P; "," starts another chord.
  int press(std::vector<std::string> keycodes);
  // Types US keys with xdotool, 12 ms apart.
  int type(const std::string& keys);
  // A PNG of the test window as it stands now; false when it was not written.
  bool shot(const std::filesystem::path& file);

  std::map<std::string, std::string> env;
  // The display's size in device pixels; set before startDisplay.
  std::string screen = "1024x768";
  ChildProcess& window() { return *window_; }
  WindowReports& reports() { return *reports_; }
  ChildProcess& daemon();

 private:
  const PrivateFolders& folders_;
  // The environment of GNOME's own programs: the session bus, settings in dconf.
  std::map<std::string, std::string> gnomeEnvironment() const;

  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> sessionBus_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::unique_ptr<ChildProcess> settingsDaemon_;
  std::unique_ptr<PrivateDaemon> daemon_;
  std::unique_ptr<ChildProcess> window_;
  std::unique_ptr<WindowReports> reports_;
};

}  // namespace kavor::testing
