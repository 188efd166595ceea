#include "platform/ipc/ipc_client.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ipc/ipc_endpoint.h"
#include "platform/system/clean_signals.h"

extern char** environ;

namespace kavor {

namespace fs = std::filesystem;

namespace {

// Starts `program` detached (it is not our child, so nothing has to reap it) with `listener`
// as descriptor 3 and the signal state of a program started by hand (the application blocks
// its quit signals, which would otherwise keep the service from ending with the session).
// Everything the child does between fork and exec is async-signal-safe: the environment is
// prepared here, and only the digits of LISTEN_PID are written in the child.
bool spawnService(const fs::path& program, int listener) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "LISTEN_", 7) == 0) continue;
    env.emplace_back(*e);
  }
  env.emplace_back("LISTEN_FDS=1");
  env.emplace_back("LISTEN_PID=" + std::string(20, '\0'));
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* pidField = env.back().data() + std::strlen("LISTEN_PID=");
  std::string path = program.native();
  char* argv[] = {path.data(), nullptr};

  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    CleanSignals::inChild();
    ::setsid();
    pid_t service = ::fork();
    // The raw system call: a sanitizer's exit hook would judge the threads this copy of a
    // threaded process only seems to have.
    if (service != 0) ::syscall(SYS_exit_group, service < 0 ? 1 : 0);
    // The service: its own pid into LISTEN_PID, the socket on 3, nothing else inherited.
    char digits[20];
    int n = 0;
    for (pid_t p = ::getpid(); p > 0 && n < 20; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
    for (int i = 0; i < n; ++i) pidField[i] = digits[n - 1 - i];
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (listener != 3) {
      if (::dup2(listener, 3) < 0) ::_exit(127);
    }
    ::fcntl(3, F_SETFD, 0);
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::shared_ptr<IpcConnection> started(IpcFd fd, IpcConnection::Handlers handlers) {
  auto connection = IpcConnection::adopt(fd.release());
  connection->setHandlers(std::move(handlers));
  connection->start();
  return connection;
}

}  // namespace

std::shared_ptr<IpcConnection> IpcClient::connect(const std::string& serviceName, const fs::path& program,
                                                  IpcConnection::Handlers handlers) {
  auto endpoint = IpcEndpoint::of(serviceName);
  if (!endpoint) return nullptr;
  if (IpcFd fd = ipcConnectTo(endpoint->socket)) return started(std::move(fd), std::move(handlers));

  IpcStartLock lock(endpoint->lock);
  if (!lock.held()) return nullptr;
  // Another client may have started the service while this one waited for the lock.
  if (IpcFd fd = ipcConnectTo(endpoint->socket)) return started(std::move(fd), std::move(handlers));
  if (::access(program.c_str(), X_OK) != 0) return nullptr;
  IpcFd listener = ipcListenOn(endpoint->socket);
  if (!listener) return nullptr;
  if (!spawnService(program, listener.get())) {
    ::unlink(endpoint->socket.c_str());
    return nullptr;
  }
  listener = IpcFd();
  // The socket listens already: this connection waits in its backlog until the service accepts.
  IpcFd fd = ipcConnectTo(endpoint->socket);
  if (!fd) return nullptr;
  return started(std::move(fd), std::move(handlers));
}

}  // namespace kavor
