#include "platform/desktop/ibus_session.h"

#include <gio/gio.h>
#include <ibus.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/system/clean_signals.h"

namespace kavor::IbusSession {

namespace {

using namespace std::chrono_literals;

// The units that run the daemon in a systemd user session (IBus's own, for GNOME and others).
constexpr const char* units[] = {"org.freedesktop.IBus.session.GNOME.service",
                                 "org.freedesktop.IBus.session.generic.service"};

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::vector<std::string> folders(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream in(path);
  for (std::string folder; std::getline(in, folder, ':');) {
    if (!folder.empty()) out.push_back(folder);
  }
  return out;
}

// Runs a program (searched on PATH) to its end with our environment and `extra` added: its
// exit status, or -1. `out`, when given, receives its standard output. A program that leaves a
// daemon behind (ibus-daemon --daemonize) is run without output: the daemon keeps no pipe of
// ours open. It starts with the signal state of a program started by hand, not with the quit
// signals this program blocks.
int run(const std::vector<std::string>& argv, std::string* out = nullptr,
        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::vector<gchar*> args;
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const auto& [name, value] : extra) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                 (out == nullptr ? G_SPAWN_STDOUT_TO_DEV_NULL : 0));
  gchar* output = nullptr;
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, args.data(), env, flags, CleanSignals::inChild, nullptr,
                                    out != nullptr ? &output : nullptr, nullptr, &status, nullptr);
  g_strfreev(env);
  if (out != nullptr && output != nullptr) *out = output;
  g_free(output);
  if (!ran || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A connection to the running daemon's bus, or null. Closed and released by its owner.
struct Daemon {
  Daemon() {
    const gchar* address = ibus_get_address();
    if (address == nullptr || *address == '\0') return;
    bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~Daemon() {
    if (bus == nullptr) return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // The daemon's process, from the socket's peer; -1 when unknown.
  pid_t pid() const {
    GSocket* socket = G_IS_SOCKET_CONNECTION(g_dbus_connection_get_stream(bus))
                          ? g_socket_connection_get_socket(G_SOCKET_CONNECTION(g_dbus_connection_get_stream(bus)))
                          : nullptr;
    if (socket == nullptr) return -1;
    GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
    if (credentials == nullptr) return -1;
    const pid_t p = g_credentials_get_unix_pid(credentials, nullptr);
    g_object_unref(credentials);
    return p;
  }

  GVariant* call(const char* method, GVariant* parameters, const char* reply) const {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.IBus",
                                       method, parameters, reply ? G_VARIANT_TYPE(reply) : nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }

  // Asks the daemon to restart itself, with its own options and environment; false when it
  // did not answer.
  bool restart() const {
    GVariant* answer = call("Exit", g_variant_new("(b)", TRUE), nullptr);
    if (answer != nullptr) g_variant_unref(answer);
    return answer != nullptr;
  }

  std::optional<bool> offers(const std::string& engine) const {
    const gchar* names[] = {engine.c_str(), nullptr};
    GVariant* answer = call("GetEnginesByNames", g_variant_new("(^as)", names), "(av)");
    if (answer == nullptr) return std::nullopt;
    GVariant* list = g_variant_get_child_value(answer, 0);
    const bool found = g_variant_n_children(list) > 0;
    g_variant_unref(list);
    g_variant_unref(answer);
    return found;
  }

  // Sets the daemon's write-only PreloadEngines property; false when it refused.
  bool preload(const std::string& engine) const {
    const gchar* names[] = {engine.c_str(), nullptr};
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.freedesktop.IBus", "PreloadEngines", g_variant_new_strv(names, -1)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (answer != nullptr) g_variant_unref(answer);
    return answer != nullptr;
  }

  GDBusConnection* bus = nullptr;
};

// Waits until a daemon other than `old` (-1: any) answers and offers the engine.
bool comesBackWith(const std::string& engine, pid_t old) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    {
      Daemon daemon;
      if (daemon.bus != nullptr && (old < 0 || daemon.pid() != old) && daemon.offers(engine) == true) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::vector<std::string> commandLine(pid_t pid) {
  std::vector<std::string> words;
  if (pid <= 0) return words;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
  return words;
}

// The running daemon's own options (its panel, address, XIM server), with `--replace
// --daemonize --cache=refresh` in place of any it had of those kinds.
std::vector<std::string> replacement(const std::vector<std::string>& running) {
  std::vector<std::string> args{"ibus-daemon"};
  if (running.empty()) {
    args.emplace_back("--xim");
  } else if (std::filesystem::path(running[0]).filename() == "ibus-daemon") {
    args[0] = running[0];
  }
  for (size_t i = 1; i < running.size(); ++i) {
    const std::string& a = running[i];
    if (a == "-r" || a == "--replace" || a == "-d" || a == "--daemonize") continue;
    if (a == "-t" || a == "--cache") {
      ++i;  // and its value
      continue;
    }
    if (a.rfind("--cache=", 0) == 0 || (a.rfind("-t", 0) == 0 && a.size() > 2)) continue;
    args.push_back(a);
  }
  for (const char* a : {"--replace", "--daemonize", "--cache=refresh"}) args.emplace_back(a);
  return args;
}

std::optional<std::string> activeUnit() {
  for (const char* unit : units) {
    if (run({"systemctl", "--user", "is-active", "--quiet", unit}) == 0) return std::string(unit);
  }
  return std::nullopt;
}

}  // namespace

std::string componentPath(const std::string& folder, const std::optional<std::string>& current) {
  std::vector<std::string> all{folder};
  for (const std::string& f : current ? folders(*current) : std::vector<std::string>{systemFolder}) {
    if (f != folder && std::find(all.begin(), all.end(), f) == all.end()) all.push_back(f);
  }
  if (all.size() == 1) all.emplace_back(systemFolder);
  std::string path;
  for (const std::string& f : all) path += (path.empty() ? "" : ":") + f;
  return path;
}

bool writeCache(const std::string& componentPath) {
  IBusRegistry* registry = ibus_registry_new();
  g_object_ref_sink(registry);
  for (const std::string& folder : folders(componentPath)) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) ibus_registry_load_in_dir(registry, folder.c_str());
  }
  const bool written = ibus_registry_save_cache(registry, TRUE);
  g_object_unref(registry);
  return written;
}

std::string cacheFile() {
  return (std::filesystem::path(g_get_user_cache_dir()) / "ibus" / "bus" / "registry").string();
}

std::optional<bool> offers(const std::string& engine) {
  Daemon daemon;
  if (daemon.bus == nullptr) return std::nullopt;
  return daemon.offers(engine);
}

bool waylandSession() {
  return environment("WAYLAND_DISPLAY") || environment("XDG_SESSION_TYPE") == std::optional<std::string>("wayland");
}

bool putOnManagerPath(const std::string& folder) {
  std::string out;
  if (run({"systemctl", "--user", "show-environment"}, &out) != 0) return false;
  const std::string key = "IBUS_COMPONENT_PATH=";
  std::optional<std::string> current;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    // A value systemctl had to quote is left out.
    const std::string value = line.substr(key.size());
    if (!value.empty() && value[0] != '$' && value[0] != '"' && value[0] != '\'') current = value;
  }
  return run({"systemctl", "--user", "set-environment", key + componentPath(folder, current)}) == 0;
}

Restart restart(const std::string& folder, const std::string& engine, bool start) {
  if (auto unit = activeUnit()) {
    if (run({"systemctl", "--user", "restart", *unit}) != 0) return Restart::failed;
    return comesBackWith(engine, -1) ? Restart::unit : Restart::failed;
  }
  const std::string path = componentPath(folder, environment("IBUS_COMPONENT_PATH"));
  pid_t old = -1;
  std::vector<std::string> options;
  {
    Daemon daemon;
    if (daemon.bus == nullptr) {
      if (!start) return Restart::none;
      run({"ibus-daemon", "--daemonize", "--xim", "--cache=refresh"}, nullptr, {{"IBUS_COMPONENT_PATH", path}});
      return comesBackWith(engine, -1) ? Restart::started : Restart::failed;
    }
    if (waylandSession()) {
      // The compositor keeps the daemon it started: that one restarts itself, with its own
      // options, and finds the engine in the cache written for it.
      daemon.restart();
      return comesBackWith(engine, -1) ? Restart::itself : Restart::failed;
    }
    old = daemon.pid();
    options = replacement(commandLine(old));
  }
  run(options, nullptr, {{"IBUS_COMPONENT_PATH", path}});
  return comesBackWith(engine, old) ? Restart::replaced : Restart::failed;
}

bool restartItself() {
  Daemon daemon;
  return daemon.bus != nullptr && daemon.restart();
}

bool preload(const std::string& engine) {
  Daemon daemon;
  return daemon.bus != nullptr && daemon.preload(engine);
}

bool waitForDaemon(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (Daemon().bus != nullptr) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(100ms);
  }
}

const char* name(Restart restart) {
  switch (restart) {
    case Restart::unit: return "restarted through its systemd user unit";
    case Restart::replaced: return "replaced";
    case Restart::itself: return "restarted itself";
    case Restart::started: return "started";
    case Restart::none: return "not running";
    case Restart::failed: return "did not come back with Kavor's engines";
  }
  return "";
}

}  // namespace kavor::IbusSession
