/*
 * Runs a headless GNOME Shell with its own system bus, session bus and Xwayland inside private
 * mount and network namespaces, and lets a test drive it. A sleeping holder process keeps the
 * namespaces alive; start() must succeed first, since inside() enters them through that process
 * for every later program. Commands go as lines to a Python driver and its answers come back
 * through ask(), on which eval, keys, click and shot rest, while xdotool talks to Xwayland itself.
 * The network namespace also marks which processes belong to the session, and the destructor uses
 * that mark to end those left behind.
 */
#include "gnome/gnome_session.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kavor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The folder of the Python helpers: gnome_driver.py, which start() runs once, and entry_window.py,
// which client() runs for each entry.
const std::string helpers = KAVOR_APP_HELPERS;

// The system bus's stand-in: it lets everyone do everything, for the shell's own use only.
const char* const systemBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

// In the namespaces: a folder of X sockets that is free and writable by all (mutter starts
// Xwayland only there), a private place for the system bus's socket, and systemd's run-time
// folder hidden (the shell then starts IBus itself instead of asking logind and systemd).
const char* const namespaceSetUp =
    "set -e\n"
    "mkdir -p -m 1777 /tmp/.X11-unix\n"
    "mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix\n"
    "mkdir -p /run/dbus\n"
    "mount -t tmpfs tmpfs /run/dbus\n"
    "if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; fi\n"
    "echo READY >&3\n"
    "exec sleep infinity\n";

// Gives an empty string when the link cannot be read, as when the process has just gone. An empty
// namespaceId_ would therefore match such processes, which is why the destructor looks for members
// only when it has one.
std::string readLink(const fs::path& link) {
  std::error_code ec;
  auto target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.string();
}

// The kernel separates the arguments in cmdline with NUL bytes, so an argument with spaces stays
// whole. Zombies and kernel threads have an empty cmdline and give an empty list.
std::vector<std::string> argumentsOf(pid_t pid) {
  std::vector<std::string> out;
  std::istringstream in(slurp(fs::path("/proc") / std::to_string(pid) / "cmdline"));
  for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
  return out;
}

// The process has ended (a zombie counts: the session reaps what it can).
bool ended(pid_t pid) {
  ::waitpid(pid, nullptr, WNOHANG);
  // The state letter follows the program's name, which stands in parentheses and may itself hold
  // spaces and parentheses, so the last ')' is looked for. In "42 (a) b) Z 1" the letter two
  // places after it is Z, a zombie.
  const std::string stat = slurp(fs::path("/proc") / std::to_string(pid) / "stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Does nothing for a null pointer, so the destructor can call it for programs that a failed
// start() never reached. The second wait reaps the process after either signal.
void endProcess(std::unique_ptr<ChildProcess>& p, int sig = SIGTERM) {
  if (!p) return;
  p->signal(sig);
  if (!p->wait(10s)) p->signal(SIGKILL);
  p->wait();
  p.reset();
}

}  // namespace

// Gives the first reason the scene cannot run, for the test to skip with, or an empty string when
// it can.
std::string GnomeSession::unavailable() {
  if (::geteuid() != 0) return "the GNOME scene needs root for its mount and network namespaces";
  for (const char* program : {"/usr/bin/gnome-shell", "/usr/libexec/gsd-media-keys", "/usr/bin/Xwayland",
                              "/usr/bin/unshare", "/usr/bin/nsenter", "/usr/bin/dbus-daemon", "/usr/bin/gsettings",
                              "/usr/bin/python3", "/usr/bin/xdotool"}) {
    if (!fs::exists(program)) return std::string(program) + " is not installed (scripts/setup installs it)";
  }
  const fs::path typelibs = "/usr/lib/x86_64-linux-gnu/girepository-1.0";
  for (const char* typelib : {"Gtk-3.0.typelib", "Gtk-4.0.typelib"}) {
    if (!fs::exists(typelibs / typelib)) return std::string(typelib) + " is not installed (scripts/setup installs it)";
  }
  // Being root is not enough, since a container may still forbid namespaces, so making them is
  // tried with a program that does nothing.
  if (runToEnd({"/usr/bin/unshare", "-m", "-n", "--", "/bin/true"}, {}) != 0) {
    return "mount and network namespaces cannot be made here";
  }
  return "";
}

GnomeSession::GnomeSession(const PrivateFolders& folders) : env(folders.environment()), folders_(folders) {
  // Programs whose parent ends (Xwayland and IBus when the shell goes) become the test's own
  // children, which it reaps.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  report = folders.root / "kavor-report.txt";
  env["XDG_SESSION_TYPE"] = "wayland";
  env["XDG_CURRENT_DESKTOP"] = "GNOME";
  // The address is settled here, before any bus exists: start() tells the session bus to listen at
  // it, and every program given env finds the bus there.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folders.root / "run" / "bus").string();
  env["LANG"] = "C.UTF-8";
  env["KAVOR_TEST_REPORT"] = report.string();
  // Kavor's component beside IBus's own (its configuration program among them).
  env["IBUS_COMPONENT_PATH"] = folders.components().string() + ":/usr/share/ibus/component";
  // GTK 4 draws without OpenGL, which a headless machine lacks.
  env["GSK_RENDERER"] = "cairo";
  // As Debian sets GNOME up: settings through dconf, IBus as GNOME Shell starts it, no
  // input-method module forced on the programs.
  for (const char* unset : {"GSETTINGS_BACKEND", "IBUS_ADDRESS", "GTK_IM_MODULE", "QT_IM_MODULE", "XMODIFIERS",
                            "GDK_BACKEND", "IBUS_ENABLE_SYNC_MODE", "XAUTHORITY"}) {
    // client() puts some of these back in its own copy of env, for the kinds that need them.
    env[unset] = "";
  }
}

GnomeSession::~GnomeSession() {
  if (driver_) {
    driver_->send("quit\n");
    if (!driver_->wait(5s)) driver_->signal(SIGKILL);
    driver_->wait();
    driver_.reset();
  }
  endProcess(xsettings_);
  endProcess(mediaKeys_);
  endProcess(shell_);
  // What the shell started and left (IBus, Kavor, services the session bus started), by id.
  if (!namespaceId_.empty()) {
    // The shell has ended, so its orphans are now the test's children and ended() can reap them
    // while the waits below go through the list. They get 10 s after SIGTERM, then 5 s after
    // SIGKILL.
    std::vector<pid_t> left = members();
    for (pid_t pid : left) ::kill(pid, SIGTERM);
    if (!waitUntil([&] {
          for (pid_t pid : left)
            if (!ended(pid)) return false;
          return true;
        }, 10s)) {
      for (pid_t pid : left)
        if (!ended(pid)) ::kill(pid, SIGKILL);
      waitUntil([&] {
        for (pid_t pid : left)
          if (!ended(pid)) return false;
        return true;
      }, 5s);
    }
  }
  // The buses outlast the programs that talk over them, and the holder goes last.
  endProcess(sessionBus_);
  endProcess(systemBus_);
  endProcess(holder_);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Needs holder_ running. nsenter replaces itself with the program, as no PID namespace is entered,
// so the ChildProcess's pid is the program's own and signals reach it directly.
std::vector<std::string> GnomeSession::inside(std::vector<std::string> argv) const {
  std::vector<std::string> all{"/usr/bin/nsenter", "-t", std::to_string(holder_->pid()), "-m", "-n", "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

// The session has no PID namespace of its own, so its processes show in the test's /proc, and
// those whose network namespace link equals namespaceId_ are picked out.
std::vector<pid_t> GnomeSession::members() const {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only names made of digits are processes; this also keeps std::stoi from throwing on names
    // such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // The session's own programs are ended (and reaped) through their ChildProcess.
    bool own = false;
    for (const auto* p : {&holder_, &systemBus_, &sessionBus_, &shell_, &driver_, &mediaKeys_, &xsettings_})
      own = own || (*p && (*p)->pid() == pid);
    if (own) continue;
    if (readLink(entry.path() / "ns" / "net") == namespaceId_ && !ended(pid)) pids.push_back(pid);
  }
  return pids;
}

// Returns an empty string on success, otherwise what went wrong. Each step needs the ones before
// it, and after a failure the destructor ends whatever had been started.
std::string GnomeSession::start(const std::string& program, const Screen& screen) {
  if (runToEnd({program, "--register"}, env) != 0) return "Kavor --register failed";

  // Private propagation keeps the tmpfs mounts of the set-up script out of the machine's own /tmp
  // and /run. unshare, the shell and sleep replace one another by exec, so this pid stays the one
  // to enter.
  holder_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/unshare", "-m", "-n", "--propagation", "private", "--", "/bin/sh", "-c",
                               namespaceSetUp},
      env, true);
  // The script stops at its first failing command, so READY means that all its mounts are in
  // place.
  if (holder_->readLine() != "READY") return "the namespaces could not be made";
  // Read only after READY: before unshare has done its work the link would still name the test's
  // own network namespace, and the destructor would then end processes all over the machine.
  namespaceId_ = readLink(fs::path("/proc") / std::to_string(holder_->pid()) / "ns" / "net");

  const fs::path config = folders_.root / "system-bus.conf";
  std::ofstream(config) << systemBusConfig;
  // The daemon prints its address on descriptor 3 once it listens, so the line read below means
  // clients can connect. With --nofork it stays the process that is watched here.
  systemBus_ = std::make_unique<ChildProcess>(
      inside({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=3"}), env, true);
  if (!systemBus_->readLine()) return "the system bus did not start";
  sessionBus_ = std::make_unique<ChildProcess>(
      inside({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + env["DBUS_SESSION_BUS_ADDRESS"],
              "--print-address=3"}),
      env, true);
  if (!sessionBus_->readLine()) return "the session bus did not start";

  // Kavor the only input source, chosen before the shell starts; no animations to wait for;
  // the screen's scale.
  std::vector<std::vector<std::string>> settings{{"org.gnome.desktop.input-sources", "sources", "[('ibus', 'kavor')]"},
                                                 {"org.gnome.desktop.interface", "enable-animations", "false"}};
  // The value is in GVariant's text form, "uint32 2" for a scale of 2; at 1 the setting keeps its
  // default.
  if (screen.scale != 1)
    settings.push_back({"org.gnome.desktop.interface", "scaling-factor", "uint32 " + std::to_string(screen.scale)});
  // dconf writes through the session bus, so this has to come after that bus is up.
  for (const auto& setting : settings) {
    std::vector<std::string> argv{"/usr/bin/gsettings", "set"};
    argv.insert(argv.end(), setting.begin(), setting.end());
    if (runToEnd(inside(argv), env) != 0) return "gsettings could not set " + setting[1];
  }

  // The shell's messages go to a file of the session, read when something fails.
  shellLog = folders_.root / "gnome-shell.log";
  // sh takes the word after its script as $0 and the rest as $@, so the monitors appended below
  // become the shell's own arguments. exec keeps the pid, letting signals reach GNOME Shell.
  // Without --unsafe-mode the shell refuses Eval, on which eval() depends.
  std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$0\" \"$@\" >'" + shellLog.string() + "' 2>&1",
                                 "/usr/bin/gnome-shell", "--headless", "--wayland", "--unsafe-mode"};
  for (const std::string& monitor : screen.monitors) {
    shell.push_back("--virtual-monitor");
    shell.push_back(monitor);
  }
  shell_ = std::make_unique<ChildProcess>(inside(shell), env);
  driver_ = std::make_unique<ChildProcess>(inside({"/usr/bin/python3", helpers + "/gnome_driver.py"}), env, true, true);
  auto ready = driver_->readLine(180s);
  if (!ready || ready->rfind("READY", 0) != 0) return "GNOME Shell did not get ready: " + ready.value_or("no answer");

  // Xwayland, started by the shell: its display and the key to it.
  waitUntil([&] {
    for (pid_t pid : members()) {
      const auto args = argumentsOf(pid);
      if (args.empty() || fs::path(args[0]).filename() != "Xwayland") continue;
      // A command line such as "Xwayland :0 -auth /some/file" gives ":0" as the display and
      // "/some/file" as the key.
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].size() > 1 && args[i][0] == ':') xDisplay_ = args[i];
        if (args[i] == "-auth" && i + 1 < args.size()) xAuthority_ = args[i + 1];
      }
    }
    return !xDisplay_.empty() && !xAuthority_.empty();
  }, 30s);
  if (xDisplay_.empty()) return "Xwayland did not start";

  // GNOME's custom keybindings (Kavor's shortcuts there) are run by the media-keys daemon, on
  // both displays as GNOME starts it.
  std::map<std::string, std::string> daemon = env;
  daemon["WAYLAND_DISPLAY"] = "wayland-0";
  daemon["DISPLAY"] = xDisplay_;
  daemon["XAUTHORITY"] = xAuthority_;
  mediaKeys_ = std::make_unique<ChildProcess>(inside({"/usr/libexec/gsd-media-keys"}), daemon);
  if (screen.xsettings) {
    xsettings_ = std::make_unique<ChildProcess>(inside({"/usr/libexec/gsd-xsettings"}), daemon);
    // Owning its bus name is the sign that a daemon is ready, here and for the media keys below.
    if (!waitUntil([&] { return owned("org.gnome.SettingsDaemon.XSettings"); }, 30s))
      return "gsd-xsettings did not start";
  }
  if (!waitUntil([&] { return owned("org.gnome.SettingsDaemon.MediaKeys"); }, 30s))
    return "gsd-media-keys did not start";
  return "";
}

// Sends one command and reads until a line starts with the answer's word, skipping other lines;
// ERROR or UNKNOWN ends it with none. The 60 s count anew for each line. Needs the driver that
// start() makes.
std::optional<std::string> GnomeSession::ask(const std::string& command, const std::string& answer) {
  driver_->send(command + "\n");
  while (auto line = driver_->readLine(60s)) {
    if (line->rfind(answer + " ", 0) == 0 || *line == answer) return line;
    if (line->rfind("ERROR", 0) == 0 || line->rfind("UNKNOWN", 0) == 0) return std::nullopt;
  }
  return std::nullopt;
}

// The result is JSON text: "EVAL true false" gives "false", which differs from none, a script that
// failed. A script that itself returns JSON.stringify(...) gives a JSON string, which callers
// parse twice.
std::optional<std::string> GnomeSession::eval(const std::string& script) {
  auto line = ask("eval " + script, "EVAL");
  if (!line || line->rfind("EVAL true ", 0) != 0) return std::nullopt;
  // "EVAL true " is 10 characters long.
  return line->substr(10);
}

// Each element is one space-separated word of the command. True means that the driver answered,
// not that a client has dealt with the keys.
bool GnomeSession::keys(const std::vector<std::string>& chords) {
  std::string command = "keys";
  for (const std::string& chord : chords) command += " " + chord;
  return ask(command, "KEYS").has_value();
}

// Leaves the keys held until up() is called with them; the driver answers KEYS to both, as it does
// to keys().
bool GnomeSession::down(const std::vector<std::string>& codes) {
  std::string command = "down";
  for (const std::string& code : codes) command += " " + code;
  return ask(command, "KEYS").has_value();
}

bool GnomeSession::up(const std::vector<std::string>& codes) {
  std::string command = "up";
  for (const std::string& code : codes) command += " " + code;
  return ask(command, "KEYS").has_value();
}

// False both when the driver reports failure and when it gives no answer. Coordinates travel with
// six decimals, 10.5 as "10.500000".
bool GnomeSession::click(double x, double y) {
  auto line = ask("click " + std::to_string(x) + " " + std::to_string(y), "CLICKED");
  return line && *line == "CLICKED true";
}

bool GnomeSession::move(double x, double y) {
  auto line = ask("move " + std::to_string(x) + " " + std::to_string(y), "MOVED");
  return line && *line == "MOVED true";
}

// The arguments are pasted into a shell command, so the caller does any quoting. Output goes to
// descriptor 3, where linesOf reads it, and only the first line is returned.
std::string GnomeSession::xdotool(const std::string& arguments) {
  std::map<std::string, std::string> e = env;
  e["DISPLAY"] = xDisplay_;
  e["XAUTHORITY"] = xAuthority_;
  auto lines = linesOf(inside({"/bin/sh", "-c", "xdotool " + arguments + " >&3"}), e);
  return lines.empty() ? "" : lines.front();
}

std::string GnomeSession::xPointer() { return xdotool("getmouselocation"); }

// xdotool chains the two commands: the window found by the first is the one whose name the second
// prints.
std::string GnomeSession::xFocus() { return xdotool("getwindowfocus getwindowname"); }

bool GnomeSession::owned(const std::string& name) {
  auto line = ask("owned " + name, "OWNED");
  return line && *line == "OWNED true";
}

bool GnomeSession::shot(const fs::path& file) {
  std::error_code ec;
  // With an old picture removed first, the file existing afterwards shows that this shot wrote it.
  fs::remove(file, ec);
  auto line = ask("shot " + file.string(), "SHOT");
  return line && line->rfind("SHOT true ", 0) == 0 && fs::exists(file);
}

std::string GnomeSession::name(Client kind) {
  switch (kind) {
    case Client::waylandGtk3: return "Wayland GTK 3";
    case Client::waylandGtk4: return "Wayland GTK 4";
    case Client::xwaylandGtk3: return "Xwayland GTK 3 (IBus module)";
    case Client::xwaylandQt: return "Xwayland Qt 5 (IBus module)";
    case Client::xwaylandXim: return "Xwayland GTK 3 (XIM)";
    case Client::waylandRelativeCaret: return "Wayland, IBus with a caret relative to the window";
  }
  return "";
}

// Starts an entry window of that kind, each with its own display and input route. Null means that
// Qt's Python bindings are missing, and callers then leave the kind out.
std::unique_ptr<ChildProcess> GnomeSession::client(Client kind, const std::string& title) {
  std::map<std::string, std::string> e = env;
  std::string toolkit = "gtk3";
  if (kind == Client::waylandGtk3 || kind == Client::waylandGtk4) {
    // GNOME's default route: the toolkit's own Wayland text-input, no module.
    e["WAYLAND_DISPLAY"] = "wayland-0";
    if (kind == Client::waylandGtk4) toolkit = "gtk4";
  } else if (kind == Client::waylandRelativeCaret) {
    e["WAYLAND_DISPLAY"] = "wayland-0";
    toolkit = "ibus";
  } else {
    e["DISPLAY"] = xDisplay_;
    e["XAUTHORITY"] = xAuthority_;
    if (kind == Client::xwaylandQt) {
      const fs::path bindings = "/usr/lib/python3/dist-packages/PyQt5";
      if (!fs::exists(bindings)) return nullptr;
      toolkit = "qt";
      e["QT_QPA_PLATFORM"] = "xcb";
      e["QT_IM_MODULE"] = "ibus";
    } else {
      // Wayland's library tries wayland-0 even when WAYLAND_DISPLAY is not set, so GTK is told
      // outright to use X.
      e["GDK_BACKEND"] = "x11";
      e["GTK_IM_MODULE"] = kind == Client::xwaylandXim ? "xim" : "ibus";
      // XIM clients find their input-method server by the name given here.
      if (kind == Client::xwaylandXim) e["XMODIFIERS"] = "@im=ibus";
    }
  }
  return std::make_unique<ChildProcess>(inside({"/usr/bin/python3", helpers + "/entry_window.py", toolkit, title}), e,
                                        true, true);
}

}  // namespace kavor::testing
