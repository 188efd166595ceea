#pragma once
// The calling side of a service: connect to the service's socket, and when nobody listens
// there, start the service program under the endpoint's lock and hand it the listening
// socket (descriptor 3 with LISTEN_FDS=1 and LISTEN_PID, as systemd's socket passing does).
// Two clients that connect at once therefore start one service.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ipc/ipc_connection.h"

namespace kavor {

class IpcClient {
 public:
  // A started connection to `serviceName` serving `handlers` to the service; null when the
  // service can be neither reached nor started.
  static std::shared_ptr<IpcConnection> connect(const std::string& serviceName,
                                                const std::filesystem::path& program,
                                                IpcConnection::Handlers handlers = {});
};

}  // namespace kavor
