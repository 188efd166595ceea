#include "app/startup/copy_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ipc/ipc_endpoint.h"
#include "platform/system/log.h"

namespace kavor {

namespace {

// The lock file this copy holds; -1 while it holds none.
int gHeld = -1;

constexpr const char* kNames[] = {"starting", "serving", "ending"};

std::optional<CopyGuard::Holder> parse(int fd) {
  char text[64] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  int pid = 0;
  char state[16] = {};
  if (std::sscanf(text, "%d %15s", &pid, state) != 2 || pid <= 0) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(state, kNames[i]) == 0) return CopyGuard::Holder{pid, static_cast<CopyGuard::State>(i)};
  }
  return std::nullopt;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

int openFile() {
  const auto path = CopyGuard::file();
  return path ? ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
}

}  // namespace

std::string CopyGuard::name(State state) { return kNames[static_cast<int>(state)]; }

std::optional<std::string> CopyGuard::file() {
  const auto folder = IpcEndpoint::runtimeFolder();
  if (!folder) return std::nullopt;
  return (*folder / "engine.lock").string();
}

CopyGuard::Outcome CopyGuard::take(std::optional<pid_t> replacing) {
  const int fd = openFile();
  if (fd < 0) {
    logLine("no lock file for the running copy: this copy runs unguarded");
    return Outcome::unavailable;
  }
  std::optional<pid_t> toldOf;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      gHeld = fd;
      mark(State::starting);
      if (toldOf) logLine("the copy waited for has ended; this copy serves now");
      return Outcome::taken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      logLine(std::string("the running copy's lock: ") + std::strerror(errno) + "; this copy runs unguarded");
      return Outcome::unavailable;
    }
    // The file names the holder once it has written; until then (or when the process it names
    // is gone: the holder has only just taken the lock) the holder counts as starting.
    auto holder = parse(fd);
    if (holder && !alive(holder->pid)) holder.reset();
    const bool replaced = holder && replacing && holder->pid == *replacing;
    if (holder && holder->state == State::serving && !replaced) {
      ::close(fd);
      logLine("another copy serves (process " + std::to_string(holder->pid) + "): this one ends");
      return Outcome::anotherServes;
    }
    const pid_t who = holder ? holder->pid : 0;
    if (!toldOf || *toldOf != who) {
      const std::string line = "Kavor: waiting for the copy of Kavor that is " +
                               (holder ? name(holder->state) + " (process " + std::to_string(who) + ")" : "starting") +
                               "\n";
      std::fputs(line.c_str(), stderr);
      logLine(line.substr(7, line.size() - 8));
      toldOf = who;
    }
    ::usleep(100 * 1000);
  }
}

void CopyGuard::mark(State state) {
  if (gHeld < 0) return;
  // One write of a fixed width at the start: a reader never sees a shorter, mixed line.
  char line[32];
  std::snprintf(line, sizeof line, "%10d %-8s\n", static_cast<int>(::getpid()), kNames[static_cast<int>(state)]);
  [[maybe_unused]] ssize_t n = ::pwrite(gHeld, line, 20, 0);
}

}  // namespace kavor
