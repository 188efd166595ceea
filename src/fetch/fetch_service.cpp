#include "fetch/fetch_service.h"

#include <thread>
#include <vector>

namespace kavor {

struct FetchCalls::State {
  std::shared_ptr<Fetcher> fetcher;
  Limits limits;
  std::mutex lock;  // guards everything below and every account's count
  std::condition_variable changed;
  struct Job {
    Account account;
    std::string path;
    bool counted;
    int64_t limit;
    std::function<void(FetchAnswer)> reply;
  };
  std::deque<Job> waiting;
  size_t inAll = 0;  // waiting or running
  bool stopping = false;

  void work() {
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return stopping || !waiting.empty(); });
      if (waiting.empty()) return;
      Job job = std::move(waiting.front());
      waiting.pop_front();
      guard.unlock();
      FetchAnswer answer = fetcher->get(job.path, job.counted, job.limit);
      guard.lock();
      --*job.account;
      --inAll;
      guard.unlock();
      job.reply(std::move(answer));
      job = Job{};
      guard.lock();
    }
  }
};

FetchCalls::FetchCalls(std::shared_ptr<Fetcher> fetcher) : FetchCalls(std::move(fetcher), Limits{}) {}

FetchCalls::FetchCalls(std::shared_ptr<Fetcher> fetcher, Limits limits) : state_(std::make_shared<State>()) {
  state_->fetcher = std::move(fetcher);
  state_->limits = limits;
  for (size_t i = 0; i < std::max<size_t>(limits.threads, 1); ++i) {
    // Each thread holds the state: it may outlive this object while a fetch ends.
    std::thread([state = state_] { state->work(); }).detach();
  }
}

FetchCalls::~FetchCalls() {
  std::deque<State::Job> left;
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    left.swap(state_->waiting);
    state_->inAll -= left.size();
  }
  state_->changed.notify_all();
  for (auto& job : left) job.reply(FetchAnswer{std::nullopt, Helpers::noAnswer});
}

void FetchCalls::get(const Account& account, const std::string& path, bool counted, int64_t limit,
                     std::function<void(FetchAnswer)> reply) {
  bool room = false;
  {
    std::lock_guard guard(state_->lock);
    room = !state_->stopping && *account < state_->limits.perConnection && state_->inAll < state_->limits.inAll;
    if (room) {
      ++*account;
      ++state_->inAll;
      state_->waiting.push_back({account, path, counted, limit, std::move(reply)});
    }
  }
  if (!room) {
    reply(FetchAnswer{std::nullopt, Helpers::busy});
    return;
  }
  state_->changed.notify_one();
}

}  // namespace kavor
