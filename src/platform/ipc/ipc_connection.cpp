#include "platform/ipc/ipc_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <future>
#include <stdexcept>

namespace kavor {

namespace {

// How long a send may wait for the peer to take bytes before the connection is given up.
constexpr int sendStallMilliseconds = 30'000;

// With nothing pending the reader still looks at the clock this often, so that a call whose
// time-out ends later than that need not wake it.
constexpr int idleWaitMilliseconds = 10'000;

// A waiting caller, an idle handler thread and a reader that expects a frame first watch for
// their answer, job or frame this long before they sleep, so that a round trip on a warm
// connection seldom waits for a thread to be woken. Only on machines with processors to spare.
constexpr auto spinBeforeSleeping = std::chrono::microseconds(100);

bool spinning() {
  static const bool worth = std::thread::hardware_concurrency() >= 4;
  return worth;
}

// Gives the processor to another thread that is ready to run, so that spinning on a busy
// machine does not keep the very thread it waits for from running.
void relax() { std::this_thread::yield(); }

// Spins until `ready` holds or the spin time is over; true when it holds.
template <typename Ready>
bool spinUntil(Ready ready) {
  if (!spinning()) return ready();
  auto until = std::chrono::steady_clock::now() + spinBeforeSleeping;
  for (int i = 0;; ++i) {
    if (ready()) return true;
    if ((i & 3) == 3 && std::chrono::steady_clock::now() >= until) return ready();
    relax();
  }
}

}  // namespace

struct IpcConnection::Responder::State {
  std::weak_ptr<IpcConnection> connection;
  uint64_t id = 0;
  std::string method;
  std::atomic<bool> answered{false};
  ~State() {
    if (!answered.load()) {
      if (auto c = connection.lock()) c->send(IpcFrame{IpcFrame::Kind::error, id, method, {std::string("no answer")}});
    }
  }
};

void IpcConnection::Responder::reply(IpcValues values) const {
  if (!state_ || state_->answered.exchange(true)) return;
  auto c = state_->connection.lock();
  if (!c) return;
  IpcFrame frame{IpcFrame::Kind::reply, state_->id, state_->method, std::move(values)};
  try {
    c->send(frame);
  } catch (const std::length_error&) {
    c->send(IpcFrame{IpcFrame::Kind::error, state_->id, state_->method, {std::string("reply too large")}});
  }
}

void IpcConnection::Responder::fail(const std::string& why) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (auto c = state_->connection.lock()) c->send(IpcFrame{IpcFrame::Kind::error, state_->id, state_->method, {why}});
}

std::shared_ptr<IpcConnection> IpcConnection::adopt(int fd) {
  return std::shared_ptr<IpcConnection>(new IpcConnection(fd));
}

IpcConnection::IpcConnection(int fd) : fd_(fd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // Room for large frames (kept pictures, archives) to cross in few wake-ups.
  int buffer = 1 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
    peerPid_ = cred.pid;
    peerUid_ = cred.uid;
  }
}

IpcConnection::~IpcConnection() {
  close();
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) {
      reader_.detach();
    } else {
      reader_.join();
    }
  }
  if (!started_.load()) {
    std::map<uint64_t, Pending> left;
    {
      std::lock_guard guard(lock_);
      left.swap(pending_);
    }
    failPending(left);
  }
  ::close(fd_);
  ::close(wakeFd_);
}

void IpcConnection::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
void IpcConnection::setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

void IpcConnection::start() {
  if (started_.exchange(true)) return;
  if (budget_) {
    // Another process's connection that needs room may end this one.
    budgetHolder_ = budget_->holder(peerPid_, [weak = weak_from_this()] {
      if (auto c = weak.lock()) c->close();
    });
  }
  dispatcher_ = std::thread([this] { dispatchLoop(); });
  reader_ = std::thread([self = shared_from_this()]() mutable {
    self->readLoop();
    // The last reference may go here; the destructor then detaches this thread.
    self.reset();
  });
}

void IpcConnection::wake() {
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void IpcConnection::close() {
  if (closed_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
  wake();
}

bool IpcConnection::send(const IpcFrame& frame) {
  // The frame's own fields in one buffer, its large byte runs sent from where they lie: a
  // large value is copied once, by the kernel.
  IpcFrame::Pieces pieces = frame.pieces();  // may throw std::length_error
  std::vector<iovec> parts;
  parts.reserve(2 * pieces.runs.size() + 1);
  size_t from = 0;
  for (const auto& r : pieces.runs) {
    if (r.at > from) parts.push_back({pieces.head.data() + from, r.at - from});
    parts.push_back({const_cast<uint8_t*>(r.run.data()), r.run.size()});
    from = r.at;
  }
  if (pieces.head.size() > from) parts.push_back({pieces.head.data() + from, pieces.head.size() - from});

  std::lock_guard guard(sendLock_);
  size_t next = 0;  // the first part not wholly sent
  while (next < parts.size()) {
    if (closed_.load()) return false;
    msghdr message{};
    message.msg_iov = parts.data() + next;
    message.msg_iovlen = std::min<size_t>(parts.size() - next, IOV_MAX);
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (n > 0) {
      size_t left = static_cast<size_t>(n);
      while (left > 0 && left >= parts[next].iov_len) left -= parts[next++].iov_len;
      if (left > 0) {
        parts[next].iov_base = static_cast<uint8_t*>(parts[next].iov_base) + left;
        parts[next].iov_len -= left;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, sendStallMilliseconds);
      if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      if (r < 0 && errno == EINTR) continue;
    }
    close();
    return false;
  }
  return true;
}

void IpcConnection::call(const std::string& method, IpcValues arguments, std::chrono::milliseconds timeout,
                         Completion done) {
  uint64_t id = 0;
  bool wakeReader = false;
  {
    std::lock_guard guard(lock_);
    if (closed_.load()) {
      // Answered below, outside the lock.
    } else {
      id = nextId_++;
      auto deadline = std::chrono::steady_clock::now() + timeout;
      pending_.emplace(id, Pending{std::move(done), deadline});
      // The reader must look at the clock again only if it would wake too late for this call.
      wakeReader = deadline < readerWakesAt_;
    }
  }
  if (id == 0) {
    done(std::nullopt);
    return;
  }
  // A reader woken now looks for the answer without sleeping (see readLoop).
  if (wakeReader || spinning()) wake();
  IpcFrame frame{IpcFrame::Kind::call, id, method, std::move(arguments)};
  bool sent = false;
  try {
    sent = send(frame);
  } catch (const std::length_error&) {
    // Too large to send: this call alone fails.
    Completion failed;
    {
      std::lock_guard guard(lock_);
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        failed = std::move(it->second.done);
        pending_.erase(it);
      }
    }
    if (failed) failed(std::nullopt);
    return;
  }
  // A failed send closed the connection: the reader fails every pending call.
  (void)sent;
}

std::optional<IpcValues> IpcConnection::callAndWait(const std::string& method, IpcValues arguments,
                                                    std::chrono::milliseconds timeout) {
  struct Answer {
    std::optional<IpcValues> values;
    std::atomic<bool> arrived{false};
    std::mutex lock;
    std::condition_variable came;
  };
  auto answer = std::make_shared<Answer>();
  call(method, std::move(arguments), timeout, [answer](std::optional<IpcValues> values) {
    answer->values = std::move(values);
    {
      std::lock_guard guard(answer->lock);
      answer->arrived.store(true, std::memory_order_release);
    }
    answer->came.notify_one();
  });
  if (!spinUntil([&] { return answer->arrived.load(std::memory_order_acquire); })) {
    std::unique_lock guard(answer->lock);
    answer->came.wait(guard, [&] { return answer->arrived.load(std::memory_order_acquire); });
  }
  return std::move(answer->values);
}

void IpcConnection::failPending(std::map<uint64_t, Pending>& pending) {
  for (auto& [id, p] : pending) {
    if (p.done) p.done(std::nullopt);
  }
  pending.clear();
}

namespace {

// A call's share of its connection's frame budget, given back when the call's job is gone
// (run, or dropped with the connection).
class Charge {
 public:
  Charge(std::shared_ptr<IpcFrameBudget> budget, std::shared_ptr<IpcFrameBudget::Holder> holder, size_t bytes)
      : budget_(std::move(budget)), holder_(std::move(holder)), bytes_(bytes) {}
  ~Charge() { budget_->give(bytes_, holder_.get()); }
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;

 private:
  std::shared_ptr<IpcFrameBudget> budget_;
  std::shared_ptr<IpcFrameBudget::Holder> holder_;
  size_t bytes_;
};

}  // namespace

bool IpcConnection::isIdle() {
  if (midFrame_.load() || working_.load() || queued_.load() != 0) return false;
  std::lock_guard guard(lock_);
  return pending_.empty() && queue_.empty();
}

void IpcConnection::received(IpcFrame frame, size_t length) {
  if (frame.kind == IpcFrame::Kind::call) {
    Responder responder;
    responder.state_ = std::make_shared<Responder::State>();
    responder.state_->connection = weak_from_this();
    responder.state_->id = frame.id;
    responder.state_->method = frame.method;
    auto handler = handlers_.find(frame.method);
    if (handler == handlers_.end()) {
      responder.fail("unknown method");
      return;
    }
    std::shared_ptr<Charge> charge;
    if (budget_) {
      if (!budget_->take(length, budgetHolder_.get())) {
        responder.fail("busy");
        return;
      }
      charge = std::make_shared<Charge>(budget_, budgetHolder_, length);
    }
    {
      std::lock_guard guard(lock_);
      queue_.push_back([h = handler->second, values = std::move(frame.values), responder, charge]() mutable {
        h(std::move(values), std::move(responder));
      });
      queued_.fetch_add(1, std::memory_order_release);
    }
    queueChanged_.notify_one();
    return;
  }
  Completion done;
  {
    std::lock_guard guard(lock_);
    auto it = pending_.find(frame.id);
    if (it == pending_.end()) return;  // late: the call already timed out
    done = std::move(it->second.done);
    pending_.erase(it);
  }
  if (frame.kind == IpcFrame::Kind::reply) {
    done(std::move(frame.values));
  } else {
    done(std::nullopt);
  }
}

void IpcConnection::readLoop() {
  readFrames();
  closed_.store(true);
  ::shutdown(fd_, SHUT_RDWR);
  std::map<uint64_t, Pending> left;
  {
    std::lock_guard guard(lock_);
    left.swap(pending_);
    dispatchStop_ = true;
    queueChanged_.notify_all();
  }
  failPending(left);
  if (dispatcher_.joinable()) dispatcher_.join();
  if (onClose_) onClose_();
}

void IpcConnection::readFrames() {
  // The room of a frame being read goes back as soon as the connection ends, before its
  // handler's last call is over.
  IpcFrameReader frames(budget_.get(), budgetHolder_.get());
  auto lastFrame = std::chrono::steady_clock::time_point{};
  auto frameBegan = std::chrono::steady_clock::time_point{};
  const auto started = std::chrono::steady_clock::now();
  lastHeard_.store(started.time_since_epoch().count());
  // A peer that must begin a frame by a time and has not.
  auto firstFrameLate = [&](std::chrono::steady_clock::time_point now) {
    return firstFrame_.count() > 0 && !begunAFrame_.load() && now - started >= firstFrame_;
  };

  while (!closed_.load()) {
    // Fail the calls whose time has passed, and wait no longer than the next deadline.
    int waitMs = -1;
    bool expecting = false;
    {
      std::map<uint64_t, Pending> expired;
      {
        std::lock_guard guard(lock_);
        auto now = std::chrono::steady_clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
          if (it->second.deadline <= now) {
            expired.insert(pending_.extract(it++));
          } else {
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(it->second.deadline - now).count();
            if (waitMs < 0 || ms < waitMs) waitMs = static_cast<int>(std::min<long long>(ms, 1 << 30));
            ++it;
          }
        }
        expecting = !pending_.empty();
        if (waitMs < 0 || waitMs > idleWaitMilliseconds) waitMs = idleWaitMilliseconds;
        if (frames.midFrame()) {
          auto ms = std::chrono::ceil<std::chrono::milliseconds>(frameBegan + frameStall_ - now).count();
          waitMs = static_cast<int>(std::clamp<long long>(ms, 0, waitMs));
        }
        if (firstFrame_.count() > 0 && !begunAFrame_.load()) {
          auto ms = std::chrono::ceil<std::chrono::milliseconds>(started + firstFrame_ - now).count();
          waitMs = static_cast<int>(std::clamp<long long>(ms, 0, waitMs));
        }
        readerWakesAt_ = now + std::chrono::milliseconds(waitMs);
      }
      failPending(expired);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // While an answer is awaited, or just after a frame came, the next frame is likely close
    // behind: look for it briefly before sleeping.
    int r = 0;
    if (expecting || std::chrono::steady_clock::now() - lastFrame < spinBeforeSleeping) {
      spinUntil([&] {
        r = ::poll(fds, 2, 0);
        return r != 0;
      });
    }
    if (r == 0) r = ::poll(fds, 2, waitMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const auto now = std::chrono::steady_clock::now();
      if (frames.midFrame() && now - frameBegan >= frameStall_) break;
      if (firstFrameLate(now)) break;
      continue;
    }

    bool ended = false;
    for (;;) {
      std::span<uint8_t> room;
      try {
        room = frames.room();
      } catch (const std::bad_alloc&) {
      }
      if (room.empty()) {
        // No room for what comes next: the connection's frames stop here.
        ended = true;
        break;
      }
      ssize_t n = ::recv(fd_, room.data(), room.size(), 0);
      if (n == 0) {
        ended = true;
        break;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) ended = true;
        break;
      }
      bool began = !frames.midFrame();
      auto step = frames.took(static_cast<size_t>(n));
      if (step == IpcFrameReader::Step::malformed) {
        ended = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      begunAFrame_.store(true);
      midFrame_.store(frames.midFrame());
      lastHeard_.store(now.time_since_epoch().count());
      if (step == IpcFrameReader::Step::frame) {
        received(frames.take(), frames.lengthOfTaken());
        lastFrame = now;
      } else if (began) {
        frameBegan = now;
      }
    }
    // A peer that stops in the middle of a frame holds its room: it has the stall limit to
    // send the rest.
    if (!ended && frames.midFrame() && std::chrono::steady_clock::now() - frameBegan >= frameStall_) ended = true;
    if (!ended && firstFrameLate(std::chrono::steady_clock::now())) ended = true;
    if (ended) break;
  }
}

void IpcConnection::dispatchLoop() {
  for (;;) {
    std::function<void()> job;
    // Calls on a warm connection follow each other closely: watch for the next one briefly
    // before sleeping.
    spinUntil([this] { return queued_.load(std::memory_order_acquire) != 0 || closed_.load(); });
    {
      std::unique_lock guard(lock_);
      queueChanged_.wait(guard, [this] { return dispatchStop_ || !queue_.empty(); });
      if (dispatchStop_) {
        queue_.clear();
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
      working_.store(true);
      queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    try {
      job();
    } catch (...) {
      // The responder, gone without an answer, sends the caller an error.
    }
    // Its arguments (and their share of the frame budget) go now, not when the next job comes.
    job = nullptr;
    working_.store(false);
  }
}

}  // namespace kavor
