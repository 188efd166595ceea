#pragma once
// Where the services of our inter-process layer listen: one Unix socket per service name in
// the user's runtime folder (`Paths::runtimeFolder`: $XDG_RUNTIME_DIR/kavor, else /tmp/kavor-<uid>,
// else a folder in the user's cache folder where another user holds that name), a folder of
// this user that no one else may enter. Beside each socket, a lock file serialises starting and
// ending the service.
#include <filesystem>
#include <optional>
#include <string>

namespace kavor {

struct IpcEndpoint {
  std::filesystem::path socket;
  std::filesystem::path lock;

  // Absent when the runtime folder cannot be had safely or the socket path is too long.
  static std::optional<IpcEndpoint> of(const std::string& serviceName);
  static std::optional<std::filesystem::path> runtimeFolder();
};

// A file descriptor closed with its owner.
class IpcFd {
 public:
  IpcFd() = default;
  explicit IpcFd(int fd) : fd_(fd) {}
  ~IpcFd();
  IpcFd(IpcFd&& o) noexcept : fd_(o.release()) {}
  IpcFd& operator=(IpcFd&& o) noexcept;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A descriptor kept for the moment the process has none left: given up for a moment, it lets
// one connection waiting at a listening socket be taken and ended, rather than wait in the
// queue for ever (and the socket stay readable, which would spin a loop that watches it).
class IpcSpareDescriptor {
 public:
  IpcSpareDescriptor();
  // Takes the connection waiting at `listener` with the spare descriptor and ends it; false
  // when none was taken (no spare, or nothing waiting).
  bool refuseOne(int listener);

 private:
  IpcFd fd_;
};

// Holds an exclusive flock on an endpoint's lock file for its lifetime.
class IpcStartLock {
 public:
  explicit IpcStartLock(const std::filesystem::path& lockFile);
  bool held() const { return static_cast<bool>(fd_); }

 private:
  IpcFd fd_;
};

// Connects a stream socket to `path`; an invalid descriptor when nobody listens there.
IpcFd ipcConnectTo(const std::filesystem::path& path);
// Binds and listens on `path`, replacing what is there; an invalid descriptor on failure.
IpcFd ipcListenOn(const std::filesystem::path& path);

}  // namespace kavor
