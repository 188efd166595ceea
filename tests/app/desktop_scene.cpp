#include "desktop_scene.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kavor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int runToEnd(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env);
  auto status = p.wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

Ran runWithOutput(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& folder,
                  std::chrono::milliseconds limit) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" >\"$0.out\" 2>\"$0.err\"", (folder / "standard").string()});
  Ran ran;
  {
    ChildProcess p(std::move(argv), env);
    auto status = p.wait(limit);
    ran.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  ran.out = slurp(folder / "standard.out");
  ran.err = slurp(folder / "standard.err");
  std::error_code error;
  fs::remove(folder / "standard.out", error);
  fs::remove(folder / "standard.err", error);
  return ran;
}

std::vector<std::string> linesOf(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env, true);
  std::vector<std::string> out;
  while (auto line = p.readLine(5s)) out.push_back(*line);
  p.wait();
  return out;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void setMailHandler(const PrivateFolders& folders, const fs::path& program, const std::string& script) {
  writeFile(program, script);
  fs::permissions(program, fs::perms::owner_all);
  writeFile(folders.dataHome() / "applications/kavor-test-mail.desktop",
            "[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=" + program.string() +
                " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
  writeFile(folders.root / "config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/mailto=kavor-test-mail.desktop\n");
}

fs::path buildFolder() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return d ? fs::path(d) : fs::current_path();
}

std::map<pid_t, std::string> copiesOf(const fs::path& program, const PrivateFolders* folders) {
  std::map<pid_t, std::string> copies;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code readError;
    if (fs::read_symlink(entry.path() / "exe", readError) != program || readError) continue;
    if (folders != nullptr) {
      const std::string environment = slurp(entry.path() / "environ");
      const std::string address = "IBUS_ADDRESS=" + folders->ibusAddress();
      if (environment.find(std::string(1, '\0') + address + '\0') == std::string::npos &&
          environment.rfind(address + '\0', 0) != 0) {
        continue;
      }
    }
    std::string arguments = slurp(entry.path() / "cmdline");
    for (char& c : arguments) c = c == '\0' ? ' ' : c;
    copies[std::stoi(name)] = arguments;
  }
  return copies;
}

bool gone(pid_t pid) {
  ::waitpid(pid, nullptr, WNOHANG);
  return ::kill(pid, 0) != 0;
}

void endCopiesOf(const fs::path& program, const PrivateFolders* folders) {
  const auto copies = copiesOf(program, folders);
  for (const auto& [pid, arguments] : copies) ::kill(pid, SIGTERM);
  waitUntil(
      [&] {
        for (const auto& [pid, arguments] : copies)
          if (!gone(pid)) return false;
        return true;
      },
      10s);
}

bool WindowReports::take(std::chrono::milliseconds limit) {
  auto line = process.readLine(limit);
  if (!line) return false;
  if (line->rfind("TEXT", 0) == 0) text = line->size() > 5 ? line->substr(5) : "";
  if (line->rfind("PREEDIT", 0) == 0) preedit = line->size() > 8 ? line->substr(8) : "";
  last = *line;
  lines.push_back(*line);
  return true;
}

DesktopScene::DesktopScene(const PrivateFolders& folders) : env(folders.environment()), folders_(folders) {}

DesktopScene::~DesktopScene() {
  if (window_) {
    window_->send("quit\n");
    if (!window_->wait(10s)) window_->signal(SIGKILL);
    window_->wait();
  }
  if (daemon_) {
    daemon_->process().signal(SIGTERM);
    daemon_->process().wait();
  }
  for (auto* p : {&settingsDaemon_, &windowManager_, &sessionBus_}) {
    if (!*p) continue;
    (*p)->signal(SIGTERM);
    if (!(*p)->wait(10s)) (*p)->signal(SIGKILL);
    (*p)->wait();
  }
  if (xvfb_) {
    xvfb_->signal(SIGTERM);
    xvfb_->wait();
  }
}

std::string DesktopScene::startDisplay() {
  xvfb_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen + "x24", "-nolisten", "tcp"},
      env, true);
  auto display = xvfb_->readLine();
  if (!display) return "Xvfb did not start";
  env["DISPLAY"] = ":" + *display;

  env["GTK_IM_MODULE"] = "ibus";
  env["IBUS_ENABLE_SYNC_MODE"] = "1";
  env["GDK_BACKEND"] = "x11";
  return "";
}

std::string DesktopScene::start(const std::string& program, const std::string& window) {
  if (!xvfb_) {
    if (auto error = startDisplay(); !error.empty()) return error;
  }
  if (runToEnd({program, "--register"}, env) != 0) return "Kavor --register failed";
  daemon_ = std::make_unique<PrivateDaemon>(folders_, env);
  if (!daemon_->ready()) return "ibus-daemon did not start";
  window_ = std::make_unique<ChildProcess>(std::vector<std::string>{window}, env, true, true);
  reports_ = std::make_unique<WindowReports>(*window_);
  if (!reports_->until([&] { return reports_->last.rfind("READY", 0) == 0; })) return "the window did not get the focus";
  return "";
}

ChildProcess& DesktopScene::daemon() { return daemon_->process(); }

std::map<std::string, std::string> DesktopScene::gnomeEnvironment() const {
  std::map<std::string, std::string> e = env;
  e["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folders_.root / "run" / "bus").string();
  e["GSETTINGS_BACKEND"] = "";  // dconf, in the scene's own folders
  return e;
}

namespace {

// Whether a program owns the name on the session bus.
bool ownedOnBus(const std::string& name, const std::map<std::string, std::string>& env) {
  const auto lines = linesOf({"/bin/sh", "-c",
                              "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                              "--method org.freedesktop.DBus.NameHasOwner " + name + " >&3"},
                             env);
  return !lines.empty() && lines.front() == "(true,)";
}

}  // namespace

std::string DesktopScene::startWindowManager(int scale) {
  if (!xvfb_) {
    if (auto error = startDisplay(); !error.empty()) return error;
  }
  const auto e = gnomeEnvironment();
  sessionBus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                               "--address=" + e.at("DBUS_SESSION_BUS_ADDRESS"), "--print-address=3"},
      e, true);
  if (!sessionBus_->readLine()) return "the session bus did not start";
  if (runToEnd({"/usr/bin/gsettings", "set", "org.gnome.desktop.interface", "scaling-factor",
                "uint32 " + std::to_string(scale)},
               e) != 0) {
    return "gsettings could not set the scaling factor";
  }
  windowManager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/mutter", "--x11"}, e);
  if (!waitUntil([&] { return ownedOnBus("org.gnome.Mutter.DisplayConfig", e); }, 30s)) return "mutter did not start";
  return "";
}

std::string DesktopScene::startSettingsDaemon() {
  const auto e = gnomeEnvironment();
  settingsDaemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/libexec/gsd-xsettings"}, e);
  if (!waitUntil([&] { return ownedOnBus("org.gnome.SettingsDaemon.XSettings", e); }, 30s))
    return "gsd-xsettings did not start";
  return "";
}

bool DesktopScene::serving(int attempts) {
  WindowReports& w = *reports_;
  const std::string before = w.text;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // (The command's status tells whether it could also set the keyboard layout, which the
    // engine leaves alone; the probe tells whether the engine serves.)
    runToEnd({"/usr/bin/ibus", "engine", "kavor"}, env);
    if (xdotool({"key", "a"}) != 0) return false;
    // Kavor answers with the letter as the preedit; without a copy serving the window, the
    // letter itself lands in the entry.
    w.until([&] { return !w.preedit.empty() || w.text != before; }, 1s);
    const bool answered = w.preedit == "\u1820";
    xdotool({"key", "BackSpace"});
    if (!w.until([&] { return w.preedit.empty() && w.text == before; })) return false;
    if (answered) return true;
  }
  return false;
}

int DesktopScene::xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/xdotool");
  return runToEnd(std::move(arguments), env);
}

int DesktopScene::press(std::vector<std::string> keycodes) {
  keycodes.insert(keycodes.begin(), KAVOR_PRESS_KEYS);
  return runToEnd(std::move(keycodes), env);
}

int DesktopScene::type(const std::string& keys) { return xdotool({"type", "--delay", "12", "--", keys}); }

bool DesktopScene::shot(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  window_->send("shot " + file.string() + "\n");
  reports_->until([&] { return reports_->last.rfind("SHOT", 0) == 0; });
  return reports_->last == "SHOT " + file.string() && fs::exists(file);
}

}  // namespace kavor::testing
