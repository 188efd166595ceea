#include "fetch/fetch_service.h"

#include <map>
#include <utility>
#include <thread>
#include <vector>

namespace kavor {

struct FetchCalls::Process {
  size_t held = 0;     // waiting or running, guarded by the state's lock
  size_t running = 0;  // likewise
};

struct FetchCalls::State {
  std::shared_ptr<Fetcher> fetcher;
  Limits limits;
  std::mutex lock;  // guards everything below and every account's counts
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
  // The accounts of the peer processes with a connection open.
  std::map<pid_t, std::weak_ptr<Process>> processes;

  // The waiting job of the process that runs the fewest, of those the one that holds the
  // fewest; the earliest among them.
  std::deque<Job>::iterator next() {
    auto order = [](const Account& a) { return std::pair(a->running, a->held); };
    auto chosen = waiting.begin();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (order(it->account) < order(chosen->account)) chosen = it;
    }
    return chosen;
  }

  void work() {
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return stopping || !waiting.empty(); });
      if (waiting.empty()) return;
      auto it = next();
      Job job = std::move(*it);
      waiting.erase(it);
      ++job.account->running;
      guard.unlock();
      FetchAnswer answer = fetcher->get(job.path, job.counted, job.limit);
      guard.lock();
      --job.account->running;
      --job.account->held;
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
    for (auto& job : left) --job.account->held;
  }
  state_->changed.notify_all();
  for (auto& job : left) job.reply(FetchAnswer{std::nullopt, Helpers::noAnswer});
}

FetchCalls::Account FetchCalls::account(pid_t pid) {
  std::lock_guard guard(state_->lock);
  std::erase_if(state_->processes, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<Process>& known = state_->processes[pid];
  Account account = known.lock();
  if (!account) {
    account = std::make_shared<Process>();
    known = account;
  }
  return account;
}

void FetchCalls::get(const Account& account, const std::string& path, bool counted, int64_t limit,
                     std::function<void(FetchAnswer)> reply) {
  bool room = false;
  {
    std::lock_guard guard(state_->lock);
    const Limits& limits = state_->limits;
    room = !state_->stopping && account->held < limits.perProcess &&
           (state_->inAll < limits.inAll || account->held < limits.fewest);
    if (room) {
      ++account->held;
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
