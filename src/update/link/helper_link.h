#pragma once
// The application's end of the link to its two services: one connection to each, made on
// first use and made again on the next use after it ended; the install service's operations;
// fetching through the fetch service; and the trusted transport of the application's own
// updaters. On the connection to the install service the application serves KavorFetching
// itself (the relay): the install service has no network access and asks the application for
// every download, which the relay forwards to the fetch service, checking the application
// manifest on the way back.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ipc/ipc_connection.h"
#include "update/link/service_interfaces.h"
#include "update/manifests/trusted_transport.h"

namespace kavor {

class HelperLink {
 public:
  // The one link of the process, for the application bundle the program runs from and its
  // "Trust" folder.
  static HelperLink& shared();
  // Makes the shared link over the bundle and the trust folder the application's store names;
  // the composition root does so first thing. Later calls change nothing.
  static void makeShared(std::filesystem::path app, std::filesystem::path trustFolder);
  HelperLink(std::filesystem::path app, std::filesystem::path trustFolder);
  ~HelperLink();

  // The install service, or null when it can be neither reached nor started. `failed` runs in
  // place of the reply of each operation that fails (it may run more than once).
  std::shared_ptr<KavorInstalling> installer(std::function<void()> failed);
  // Fetches through the fetch service; never fails: no answer is status 0. Blocks.
  FetchAnswer fetch(const std::string& path, bool counted, int64_t limit);
  // The transport of the language-data and font updaters.
  const std::shared_ptr<TrustedTransport>& transport() const { return transport_; }

 private:
  class Relay;
  std::shared_ptr<IpcConnection> fetching();
  std::shared_ptr<IpcConnection> installing();

  std::filesystem::path app_;
  std::filesystem::path trustFolder_;
  std::mutex lock_;  // guards the two connections; held while one is made
  std::shared_ptr<IpcConnection> fetchConnection_;
  std::shared_ptr<IpcConnection> installConnection_;
  std::shared_ptr<TrustedTransport> transport_;
};

// A box a thread waits on with a time-out for one answer; later answers are dropped.
template <typename T>
class TimedReply {
 public:
  // Whether the box took the value (false after an answer or after the waiter gave up).
  bool give(T value) {
    std::lock_guard guard(lock_);
    if (gaveUp_ || value_) return false;
    value_ = std::move(value);
    done_.notify_all();
    return true;
  }
  // The answer, or nothing when none came within `seconds`.
  std::optional<T> wait(double seconds) {
    std::unique_lock guard(lock_);
    done_.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return value_.has_value(); });
    if (!value_) gaveUp_ = true;
    return value_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  std::optional<T> value_;
  bool gaveUp_ = false;
};

}  // namespace kavor
