#pragma once
// The fetch service's operation. Requests of all connections run on a few threads of the
// process (`FetchCalls`) through the one fetcher, so they may overlap; how many may wait or
// run is bounded per peer process and in all, and a request past the bound is answered at
// once with `Helpers::busy`, so that no peer can make the service start threads or open
// sockets without end. The bounds are shared among the peer processes: a process with only a
// few requests (the application's own) always finds room and goes first when a thread frees,
// whatever other processes ask.
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "update/link/fetcher.h"
#include "update/link/service_interfaces.h"

namespace kavor {

class FetchCalls {
 public:
  struct Limits {
    size_t threads = 4;      // requests that run at once, in all
    size_t perProcess = 16;  // requests of one peer process waiting or running
    size_t inAll = 64;       // requests of all processes waiting or running...
    size_t fewest = 4;       // ...except that a process with fewer than this many finds room
  };
  // The requests of one peer process, shared by its connections.
  struct Process;
  using Account = std::shared_ptr<Process>;

  explicit FetchCalls(std::shared_ptr<Fetcher> fetcher);
  FetchCalls(std::shared_ptr<Fetcher> fetcher, Limits limits);
  // Requests still waiting are answered `Helpers::noAnswer`; running ones finish on their
  // threads, which end after them.
  ~FetchCalls();
  FetchCalls(const FetchCalls&) = delete;
  FetchCalls& operator=(const FetchCalls&) = delete;

  // The account of the peer process `pid`: the same for all its connections at once.
  Account account(pid_t pid);
  // Queues the request for one of the threads, or answers `Helpers::busy` at once when its
  // process has as many requests as it may. A thread takes the waiting request of the process
  // that runs the fewest, of those the one that holds the fewest, the earliest among them.
  void get(const Account& account, const std::string& path, bool counted, int64_t limit,
           std::function<void(FetchAnswer)> reply);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Serves one connection: its requests go to the process's calls under its peer process's account.
class FetchService : public KavorFetching {
 public:
  FetchService(std::shared_ptr<FetchCalls> calls, pid_t peer)
      : calls_(std::move(calls)), account_(calls_->account(peer)) {}
  void get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) override {
    calls_->get(account_, path, counted, limit, std::move(reply));
  }

 private:
  std::shared_ptr<FetchCalls> calls_;
  FetchCalls::Account account_;
};

}  // namespace kavor
