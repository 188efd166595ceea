#include "app/startup/engine_watch.h"

#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/system/log.h"

extern char** environ;

namespace kavor {

namespace {

constexpr const char* kRestarts = "KAVOR_RESTARTS";

// The watcher: $1 the restarts so far, then the program and its arguments. It keeps the last
// line it reads; at the end of the input it runs the program again unless the copy ended
// cleanly (or never served), or restarted too often without a steady minute.
constexpr const char* kScript = R"(n=$1; shift
state=
while IFS= read -r line; do state=$line; done
case $state in
  steady) n=0 ;;
  serving) ;;
  *) exit 0 ;;
esac
n=$((n + 1))
[ "$n" -le 3 ] || exit 0
export KAVOR_RESTARTS=$n
exec "$@" </dev/null
)";

std::atomic<int> gSocket{-1};

int readRestarts() {
  const char* value = std::getenv(kRestarts);
  const int n = value != nullptr ? std::atoi(value) : 0;
  ::unsetenv(kRestarts);
  return n < 0 ? 0 : n;
}

}  // namespace

int EngineWatch::restarts() {
  static const int n = readRestarts();
  return n;
}

void EngineWatch::start(const std::string& program, int argc, char** argv) {
  if (gSocket.load() >= 0) return;
  std::vector<std::string> arguments = {program};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--after" && i + 1 < argc) {
      ++i;
    } else {
      arguments.emplace_back(argv[i]);
    }
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    logLine(std::string("no watcher for this copy: ") + std::strerror(errno));
    return;
  }
  // The watcher's standard input is its end; it holds no other descriptor of ours (not the
  // running-copy lock, nor a descriptor a test handed us), and starts with the signals as
  // they are by default, so that the session's end ends it.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, ends[0], 0);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words = {"/bin/sh", "-c", kScript, "kavor-watch", std::to_string(restarts())};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> spawned;
  for (std::string& word : words) spawned.push_back(word.data());
  spawned.push_back(nullptr);
  // The copy started again has no descriptor of a test's to write to.
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KAVOR_READY_FD=", 15) != 0) envp.push_back(*e);
  envp.push_back(nullptr);

  pid_t watcher = 0;
  const int error = ::posix_spawn(&watcher, "/bin/sh", &files, &attributes, spawned.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (error != 0) {
    ::close(ends[1]);
    logLine(std::string("no watcher for this copy: ") + std::strerror(error));
    return;
  }
  gSocket = ends[1];
  // A watcher that ends while this copy runs (someone ended it) is reaped.
  g_child_watch_add(watcher, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
}

void EngineWatch::tell(const char* state) {
  const int fd = gSocket.load();
  if (fd < 0) return;
  const std::string line = std::string(state) + "\n";
  [[maybe_unused]] ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace kavor
