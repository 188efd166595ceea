#pragma once
// The two service interfaces over our inter-process layer: handlers that serve an
// implementation on a connection, and proxies that implement an interface by calling the
// peer. Each operation is one method named by its selector; arguments and replies are plain
// values. A proxy answers every operation exactly once: with the peer's reply, or, when the
// connection fails, the peer answers with an error or the call's time-out passes, with the
// failure action (installing) or "no answer" (fetching).
#include <chrono>
#include <functional>
#include <memory>

#include "platform/ipc/ipc_connection.h"
#include "update/link/service_interfaces.h"

namespace kavor {

namespace ServiceWire {
inline constexpr const char* get = "get:counted:limit:reply:";
inline constexpr const char* check = "checkWithForce:reply:";
inline constexpr const char* install = "installWithBuild:relaunch:reply:";
inline constexpr const char* removeOldFont = "removeOldFontWithReply:";
inline constexpr const char* restorePrevious = "restorePreviousWithReply:";
inline constexpr const char* reconcileOldFolder = "reconcileOldFolderWithReply:";
inline constexpr const char* keepPicture = "keepPicture:named:reply:";
inline constexpr const char* revealPictures = "revealPictures:reply:";

// Per-call time-outs: generous, so that only a hung peer reaches them. A check downloads
// and unpacks a build, so it has the install's time.
inline constexpr std::chrono::minutes installTimeout{10};
inline constexpr std::chrono::minutes fetchTimeout{2};
inline constexpr std::chrono::seconds otherTimeout{30};

IpcConnection::Handlers serve(std::shared_ptr<KavorFetching> fetching);
IpcConnection::Handlers serve(std::shared_ptr<KavorInstalling> installing);
}  // namespace ServiceWire

class FetchingProxy : public KavorFetching {
 public:
  explicit FetchingProxy(std::shared_ptr<IpcConnection> connection) : connection_(std::move(connection)) {}
  void get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) override;

 private:
  std::shared_ptr<IpcConnection> connection_;
};

class InstallingProxy : public KavorInstalling {
 public:
  // `failed` runs in place of the reply of every call that fails; it may run more than once.
  InstallingProxy(std::shared_ptr<IpcConnection> connection, std::function<void()> failed)
      : connection_(std::move(connection)), failed_(std::move(failed)) {}

  void checkWithForce(bool force, std::function<void(std::string)> reply) override;
  void installWithBuild(int64_t build, bool relaunch, std::function<void(bool)> reply) override;
  void removeOldFont(std::function<void(bool)> reply) override;
  void restorePrevious(std::function<void(int64_t)> reply) override;
  void reconcileOldFolder(std::function<void(bool)> reply) override;
  void keepPicture(std::string data, const std::string& name,
                   std::function<void(std::optional<std::string>)> reply) override;
  void revealPictures(const std::vector<std::string>& names, std::function<void(bool)> reply) override;

 private:
  void send(const char* method, IpcValues arguments, std::chrono::milliseconds timeout,
            std::function<bool(const IpcValues&)> answer);
  std::shared_ptr<IpcConnection> connection_;
  std::function<void()> failed_;
};

}  // namespace kavor
