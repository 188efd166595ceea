#include "platform/ipc/ipc_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/ipc/ipc_endpoint.h"
#include "platform/system/log.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// The socket handed over by the client that started this program, when there is one.
IpcFd handedOverSocket() {
  const char* fds = std::getenv("LISTEN_FDS");
  const char* pid = std::getenv("LISTEN_PID");
  if (!fds || !pid || std::atoi(fds) < 1 || std::atol(pid) != static_cast<long>(::getpid())) return {};
  struct stat st {};
  if (::fstat(3, &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_PID");
  return IpcFd(3);
}

std::optional<std::string> executableOf(pid_t pid) {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return std::nullopt;
  return exe.native();
}

// A time the environment variable `name` may shorten (tests do).
std::chrono::milliseconds shortened(const char* name, std::chrono::milliseconds configured) {
  if (const char* s = std::getenv(name)) {
    char* end = nullptr;
    double seconds = std::strtod(s, &end);
    if (end != s && seconds > 0 && seconds < 86400) {
      return std::min(configured, std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    }
  }
  return configured;
}

// Connections this process can serve at once: the configured bound, fewer when its limit of
// open descriptors leaves no room for them (a connection holds its socket and a descriptor to
// wake its reader, and the peer check opens one more for a moment; 32 stay for the rest).
size_t connectionRoom(size_t configured) {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return configured;
  const rlim_t spare = files.rlim_cur > 32 ? (files.rlim_cur - 32) / 3 : 0;
  return std::max<size_t>(1, std::min<size_t>(configured, static_cast<size_t>(spare)));
}

// The connections still open, those that ended dropped from the list.
void prune(std::vector<std::weak_ptr<IpcConnection>>& live) {
  std::erase_if(live, [](const std::weak_ptr<IpcConnection>& weak) {
    auto c = weak.lock();
    return !c || !c->isOpen();
  });
}

// The process at the other end of a connected socket, as it was when it connected.
pid_t peerProcess(int fd) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 ? cred.pid : 0;
}

// Which of a process's connections goes first to make room: one that has begun no frame, then
// one with nothing under way (no frame arriving, no call waiting or running either way), then
// any; among equals the one heard from longest ago.
bool quieter(const std::shared_ptr<IpcConnection>& a, const std::shared_ptr<IpcConnection>& b) {
  if (!b) return true;
  auto rank = [](const std::shared_ptr<IpcConnection>& c) { return !c->hasBegunAFrame() ? 0 : c->isIdle() ? 1 : 2; };
  const int ra = rank(a), rb = rank(b);
  return ra != rb ? ra < rb : a->lastHeard() < b->lastHeard();
}

enum class Room { made, beyond, none };

// Room for a new connection of process `pid` where the connections at once have reached their
// bound. The room is shared among the peer processes, not among connections: a new connection
// ends one of the process that holds the most, when that holds at least two more than the new
// one's process; else one of its own process; else (each process holds one, the new one's
// none) it is served beyond the bound, up to `most` in all. So however many connections other
// processes hold and whatever they do with them, a process that holds none gets one, and a
// process that holds one keeps it, which is all the application ever holds.
Room makeRoom(std::vector<std::weak_ptr<IpcConnection>>& live, pid_t pid, size_t most) {
  std::map<pid_t, std::vector<std::shared_ptr<IpcConnection>>> byProcess;
  for (const auto& weak : live) {
    if (auto c = weak.lock(); c && c->isOpen()) byProcess[c->peerPid()].push_back(c);
  }
  auto quietest = [](const std::vector<std::shared_ptr<IpcConnection>>& connections) {
    std::shared_ptr<IpcConnection> chosen;
    for (const auto& c : connections) {
      if (quieter(c, chosen)) chosen = c;
    }
    return chosen;
  };
  const auto ownIt = byProcess.find(pid);
  const size_t own = ownIt == byProcess.end() ? 0 : ownIt->second.size();
  std::shared_ptr<IpcConnection> victim;
  size_t largest = 0;
  for (const auto& [process, connections] : byProcess) {
    if (process == pid) continue;
    auto candidate = quietest(connections);
    if (connections.size() > largest || (connections.size() == largest && quieter(candidate, victim))) {
      largest = connections.size();
      victim = candidate;
    }
  }
  if (!victim || largest < own + 2) victim = own > 0 ? quietest(ownIt->second) : nullptr;
  if (victim) {
    victim->close();
    prune(live);
    return Room::made;
  }
  return live.size() < most ? Room::beyond : Room::none;
}

}  // namespace

bool IpcListener::admits(int fd, const std::optional<fs::path>& executable, const std::function<bool(int)>& program,
                         std::string& who) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
    who = "an unknown peer";
    return false;
  }
  auto exe = executableOf(cred.pid);
  who = "process " + std::to_string(cred.pid) + " (" + exe.value_or("?") + ", user " + std::to_string(cred.uid) + ")";
  if (cred.uid != ::getuid()) return false;
  if (!executable) return true;
  if (!exe) return false;
  std::error_code error;
  fs::path expected = fs::weakly_canonical(*executable, error);
  if (error || *exe != expected.native()) return false;
  if (!program) return true;
  // The program is judged by the file the process runs, opened through a pidfd's process: a
  // program put at the path later, or a process that ends and leaves its number to another
  // between the two looks, is not what gets judged.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, cred.pid, 0));
  if (process < 0) return false;
  IpcFd processFd(process);
  IpcFd running(::open(("/proc/" + std::to_string(cred.pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!running) return false;
  struct pollfd ended {processFd.get(), POLLIN, 0};
  if (::poll(&ended, 1, 0) != 0) return false;  // the process ended: the number may be another's
  return program(running.get());
}

int IpcListener::serve(const Options& options, const Accept& accept) {
  auto endpoint = IpcEndpoint::of(options.serviceName);
  IpcFd listener = handedOverSocket();
  if (!listener) {
    // Started by hand: listen ourselves, unless a running service already does.
    if (!endpoint) return 1;
    IpcStartLock lock(endpoint->lock);
    if (IpcFd probe = ipcConnectTo(endpoint->socket)) return 1;
    listener = ipcListenOn(endpoint->socket);
    if (!listener) return 1;
  }
  ::fcntl(listener.get(), F_SETFL, ::fcntl(listener.get(), F_GETFL) | O_NONBLOCK);

  IpcFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  auto active = std::make_shared<std::atomic<int>>(0);
  const auto idle = shortened("KAVOR_SERVICE_IDLE_SECONDS", options.idle);
  const auto frameStall = shortened("KAVOR_SERVICE_STALL_SECONDS", options.frameStall);
  const auto firstFrame = shortened("KAVOR_SERVICE_FIRST_FRAME_SECONDS", options.firstFrame);
  auto budget = std::make_shared<IpcFrameBudget>(options.frameRoom);
  std::vector<std::weak_ptr<IpcConnection>> live;
  IpcSpareDescriptor spare;
  bool crowdLogged = false;
  auto quietSince = std::chrono::steady_clock::now();
  bool draining = false;  // the socket is gone; serve who got in, then end

  auto acceptPending = [&]() -> int {
    int taken = 0;
    for (;;) {
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare.refuseOne(listener.get())) {
          if (!crowdLogged) logLine("refused a connection: no descriptor left");
          crowdLogged = true;
          continue;
        }
        return taken;
      }
      std::string who;
      if (!admits(fd, options.peerExecutable, options.peerProgram, who)) {
        logLine("refused a connection from " + who);
        ::close(fd);
        continue;
      }
      prune(live);
      const size_t most = connectionRoom(std::max(options.mostConnections, options.mostConnectionsOneEach));
      if (const size_t room = std::min(connectionRoom(options.mostConnections), most); live.size() >= room) {
        const Room made = makeRoom(live, peerProcess(fd), most);
        if (!crowdLogged) {
          const std::string what = made == Room::made ? "one of the process holding the most was closed for a new one"
                                   : made == Room::beyond
                                       ? "each process holding one, a new process's was served beyond them"
                                       : "a new one was refused, " + std::to_string(most) + " being open";
          logLine(std::to_string(room) + " connections at once: " + what);
        }
        crowdLogged = true;
        if (made == Room::none) {
          ::close(fd);
          continue;
        }
      }
      auto connection = IpcConnection::adopt(fd);
      connection->setHandlers(accept(connection));
      connection->setFrameStall(frameStall);
      connection->setFirstFrameLimit(firstFrame);
      connection->setFrameBudget(budget);
      live.push_back(connection);
      int wakeFd = wake.get();
      connection->setOnClose([active, wakeFd] {
        active->fetch_sub(1);
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
      });
      active->fetch_add(1);
      connection->start();
      ++taken;
    }
  };

  for (;;) {
    int waitMs = -1;
    if (active->load() == 0) {
      if (draining) return 0;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(quietSince + idle - std::chrono::steady_clock::now());
      waitMs = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{draining ? -1 : listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    int r = ::poll(fds, 2, waitMs);
    if (r < 0 && errno != EINTR) return 1;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
      if (active->load() == 0) quietSince = std::chrono::steady_clock::now();
    }
    if (fds[0].revents & POLLIN) acceptPending();
    if (active->load() > 0 || draining) continue;
    if (std::chrono::steady_clock::now() < quietSince + idle) continue;

    // Idle: end, under the endpoint's lock so that no client starts a second service in
    // between. The socket goes first; whoever connected before that is still served.
    std::optional<IpcStartLock> lock;
    if (endpoint) lock.emplace(endpoint->lock);
    if (endpoint) ::unlink(endpoint->socket.c_str());
    if (acceptPending() == 0) return 0;
    listener = IpcFd();
    draining = true;
  }
}

}  // namespace kavor
