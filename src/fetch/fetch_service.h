#pragma once
// The fetch service's operation. Requests of all connections run on a few threads of the
// process (`FetchCalls`) through the one fetcher, so they may overlap; how many may wait or
// run is bounded per connection and in all, and a request past either bound is answered at
// once with `Helpers::busy`, so that no peer can make the service start threads or open
// sockets without end.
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
    size_t threads = 4;         // requests that run at once, in all
    size_t perConnection = 16;  // requests of one connection waiting or running
    size_t inAll = 64;          // requests of all connections waiting or running
  };
  // The count of one connection's requests waiting or running.
  using Account = std::shared_ptr<size_t>;

  explicit FetchCalls(std::shared_ptr<Fetcher> fetcher);
  FetchCalls(std::shared_ptr<Fetcher> fetcher, Limits limits);
  // Requests still waiting are answered `Helpers::noAnswer`; running ones finish on their
  // threads, which end after them.
  ~FetchCalls();
  FetchCalls(const FetchCalls&) = delete;
  FetchCalls& operator=(const FetchCalls&) = delete;

  Account account() const { return std::make_shared<size_t>(0); }
  // Runs the request on one of the threads, or answers `Helpers::busy` at once when the
  // connection or the process has as many requests as it may.
  void get(const Account& account, const std::string& path, bool counted, int64_t limit,
           std::function<void(FetchAnswer)> reply);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Serves one connection: its requests go to the process's calls under the connection's account.
class FetchService : public KavorFetching {
 public:
  explicit FetchService(std::shared_ptr<FetchCalls> calls) : calls_(std::move(calls)), account_(calls_->account()) {}
  void get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) override {
    calls_->get(account_, path, counted, limit, std::move(reply));
  }

 private:
  std::shared_ptr<FetchCalls> calls_;
  FetchCalls::Account account_;
};

}  // namespace kavor
