/*
 * Runs the pad's checks on one worker thread fed by a locked queue. The constructor queues the
 * opening of the script session before it starts the thread, `check` adds requests, and the worker
 * takes items from the front and runs them without holding the lock. The queue, its lock and the
 * checkers live in a state that the checker and the thread own together, so the thread can finish
 * its work while the checker is being destroyed.
 */
#include "pad/pad_checker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/data/kavor_data.h"
#include "lint/virora_lint.h"
#include "pad/checks.h"
#include "platform/system/log.h"
#include "platform/text/text.h"

namespace kavor {

struct PadChecker::State {
  struct Item {
    std::function<void()> work;
    // Marks an item that a newer check may replace; the item that opens the session is not one and
    // stays queued.
    bool check = false;
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Item> queue;
  bool closing = false;
  std::thread worker;

  // Read and written only on the worker, after the constructor.
  std::unique_ptr<LintSession> lint;
  std::shared_ptr<const SpellCheck> spelling;

  static void run(const std::shared_ptr<State>& self) {
    pthread_setname_np(pthread_self(), threadName);
    // Below the user's typing and the rendering of pictures.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    for (;;) {
      Item item;
      {
        std::unique_lock lock(self->mutex);
        self->wake.wait(lock, [&] { return self->closing || !self->queue.empty(); });
        // Closing alone does not end the loop: the worker leaves once the queue is empty too, so
        // items queued earlier still run.
        if (self->queue.empty()) return;
        item = std::move(self->queue.front());
        self->queue.pop_front();
      }
      // The lock is released by now, so `check` can queue a new request while this one runs.
      item.work();
    }
  }

  void push(Item item) {
    {
      std::lock_guard lock(mutex);
      if (item.check) std::erase_if(queue, [](const Item& i) { return i.check; });
      queue.push_back(std::move(item));
    }
    wake.notify_one();
  }

  std::vector<PadMark> marks(const Request& request) {
    std::vector<PadMark> out;
    // Without a session the script check adds no marks, and the spelling check still runs.
    if (request.code && lint) {
      out = Checks::marks(lint->findings(std::u16string_view(request.text), Interface::rawValue(request.language)));
    }
    if (request.spelling && spelling) {
      auto more = Checks::marks(spelling->check(fromUtf16(request.text), request.learnt, request.ignored));
      out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return Checks::sorted(std::move(out));
  }
};

PadChecker::PadChecker() : PadChecker(SpellCheck::make(*KavorData::current()), ViroraLint::bundled()) {}

PadChecker::PadChecker(std::shared_ptr<const SpellCheck> spelling, std::optional<std::filesystem::path> script,
                       LintSession::Limits limits)
    : state_(std::make_shared<State>()) {
  // Set before the thread starts, so neither this nor the first queue entry needs the lock.
  state_->spelling = std::move(spelling);
  State* state = state_.get();
  // The item holds a plain pointer because a shared one, stored in the state's own queue, would
  // keep the state alive through itself. The pointer stays valid because the worker owns the state
  // while it runs items.
  state_->queue.push_back(State::Item{[state, script = std::move(script), limits] {
                                        state->lint = LintSession::open(script, limits);
                                      },
                                      false});
  state_->worker = std::thread([self = state_] { State::run(self); });
}

PadChecker::~PadChecker() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_one();
  // A `done` that drops the checker runs on the worker itself, which then ends on its own.
  if (state_->worker.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself, and destroying a `std::thread` that is still joinable would end
    // the process.
    state_->worker.detach();
  } else {
    state_->worker.join();
  }
}

void PadChecker::check(Request request, Done done) {
  State* state = state_.get();
  state_->push(State::Item{[state, request = std::move(request), done = std::move(done)] {
                             std::vector<PadMark> marks;
                             try {
                               marks = state->marks(request);
                             } catch (const std::exception& e) {
                               // The pad shows no marks for this text rather than losing its checker.
                               logLine(std::string("pad check failed: ") + e.what());
                             }
                             // Called after a failed check as well, then with an empty list.
                             if (done) done(std::move(marks));
                           },
                           true});
}

}  // namespace kavor
