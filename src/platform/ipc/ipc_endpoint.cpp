/*
 * Turns a service name into a socket path and a lock path in the runtime folder, and opens the
 * sockets that clients and services meet on. A client tries ipcConnectTo first; if that fails it
 * takes IpcStartLock, tries again, and only then calls ipcListenOn. Failures come back as an empty
 * descriptor or optional, not as exceptions.
 */
#include "platform/ipc/ipc_endpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/paths.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// The terminating zero must fit too: with Linux's 108-byte sun_path the longest path is 107 bytes,
// and a longer one is refused rather than cut.
bool fill(sockaddr_un& address, const fs::path& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

IpcSpareDescriptor::IpcSpareDescriptor() : fd_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}

bool IpcSpareDescriptor::refuseOne(int listener) {
  if (!fd_) return false;
  // At the descriptor limit accept fails and the waiting connection stays queued; giving up the
  // spare frees one slot to take it and drop it.
  fd_ = IpcFd();
  const int refused = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (refused >= 0) ::close(refused);
  fd_ = IpcFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return refused >= 0;
}

IpcFd::~IpcFd() {
  if (fd_ >= 0) ::close(fd_);
}

IpcFd& IpcFd::operator=(IpcFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

std::optional<fs::path> IpcEndpoint::runtimeFolder() { return Paths::runtimeFolder(); }

std::optional<IpcEndpoint> IpcEndpoint::of(const std::string& serviceName) {
  if (serviceName.empty() || serviceName.find('/') != std::string::npos || serviceName[0] == '.') return std::nullopt;
  auto folder = runtimeFolder();
  if (!folder) return std::nullopt;
  IpcEndpoint e{*folder / (serviceName + ".sock"), *folder / (serviceName + ".lock")};
  sockaddr_un address;
  // Checked here so that a name too long for an address fails before any lock or socket is made.
  if (!fill(address, e.socket)) return std::nullopt;
  return e;
}

IpcStartLock::IpcStartLock(const fs::path& lockFile) {
  IpcFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return;
  // Blocks until the holder's descriptor closes; on any error but EINTR, fd_ stays empty.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  fd_ = std::move(fd);
}

IpcFd ipcConnectTo(const fs::path& path) {
  sockaddr_un address;
  if (!fill(address, path)) return {};
  IpcFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return {};
  }
  return fd;
}

// Replaces whatever file is at the path, so call it only under the start lock after a connect has
// failed; otherwise a running service would become unreachable.
IpcFd ipcListenOn(const fs::path& path) {
  sockaddr_un address;
  if (!fill(address, path)) return {};
  IpcFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), 64) != 0) return {};
  return fd;
}

}  // namespace kavor
