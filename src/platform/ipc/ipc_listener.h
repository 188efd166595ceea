#pragma once
// The serving side of a service program: take the listening socket handed over by the client
// that started it (or make one), check every peer, serve each accepted connection, and end
// after a time with no connection.
//
// What peers can make a service hold is bounded: connections at once, the time a connection may
// take to begin its first frame, the time a frame may take once begun, and the room of all
// frames together (shared among the peer processes, see IpcFrameBudget). The connections are
// shared among the peer processes too: a new one past the bound ends a connection of the
// process that holds the most (at least two more than the new one's process), else one of its
// own process, its quietest; where every process holds one, a process that holds none is
// served beyond the bound. Whatever other processes do with their connections, the
// application, which holds at most one connection to a service and makes a new one only when
// it holds none, always gets in and keeps its connection.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/ipc_connection.h"

namespace kavor {

class IpcListener {
 public:
  struct Options {
    std::string serviceName;
    // The only program allowed to connect (compared with the peer's /proc/PID/exe); absent
    // admits any program of the same user.
    std::optional<std::filesystem::path> peerExecutable;
    // The check of the program the peer really runs, given open (its /proc/PID/exe, opened at
    // accept while the peer is known to be alive): true admits it. The services check its seal.
    std::function<bool(int executable)> peerProgram;
    // How long the service lives with no connection. The environment variable
    // KAVOR_SERVICE_IDLE_SECONDS shortens it for tests.
    std::chrono::milliseconds idle = std::chrono::seconds(60);
    // How long a peer may take to send a frame once it has begun it. The environment variable
    // KAVOR_SERVICE_STALL_SECONDS shortens it for tests.
    std::chrono::milliseconds frameStall = IpcConnection::defaultFrameStall;
    // Connections served at once; fewer when the process may not open the descriptors they
    // need (three each, counting the peer check). Past it a new connection takes the place of
    // another, as said above.
    size_t mostConnections = 32;
    // Where every peer process holds one connection and another process connects, the new one
    // is served beyond `mostConnections`, up to this many connections in all (fewer where the
    // descriptors run short); past that it is refused.
    size_t mostConnectionsOneEach = 128;
    // How long a connection may take to begin its first frame (the application's first call
    // follows its connect at once). KAVOR_SERVICE_FIRST_FRAME_SECONDS shortens it for tests.
    std::chrono::milliseconds firstFrame = std::chrono::seconds(10);
    // The room of the frames of all connections together: bodies being read and calls waiting
    // for or running in their handlers. Four frames of the largest size.
    size_t frameRoom = 4 * (size_t{IpcFrame::ceiling} + IpcFrame::headerSize);
  };
  // Makes the handlers of one accepted connection (the connection lets them call back).
  using Accept = std::function<IpcConnection::Handlers(const std::shared_ptr<IpcConnection>&)>;

  // Serves until the service has been idle for `options.idle`; answers the exit status
  // (0 after an idle end, 1 when there was nothing to listen on).
  static int serve(const Options& options, const Accept& accept);

  // The peer check: the same user; when `executable` is given, that program; when `program` is
  // given, what it answers of the program the peer runs.
  static bool admits(int fd, const std::optional<std::filesystem::path>& executable,
                     const std::function<bool(int)>& program, std::string& who);
};

}  // namespace kavor
