#pragma once
// One connection of our inter-process layer: a Unix stream socket carrying frames both
// ways. Either side may call methods the other side serves. Every call's completion runs
// exactly once: with the reply's values, or with nothing when the peer answers with an
// error, the connection drops, or the call's time-out passes.
//
// Threads: one reader thread per connection receives frames, runs completions and watches
// the time-outs; one serial thread runs the handlers of incoming calls in arrival order.
// Completions must not block (they run on the reader thread); a handler that has to wait
// for something (another call, the network) answers later through its responder. On machines
// with four processors or more these threads, and a caller waiting for its answer, spin for a
// tenth of a millisecond before they sleep.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ipc/ipc_frame.h"

namespace kavor {

class IpcConnection : public std::enable_shared_from_this<IpcConnection> {
 public:
  // The answer to a call: the reply's values, or nothing when the call failed.
  using Completion = std::function<void(std::optional<IpcValues>)>;

  // Answers one incoming call exactly once. Copies share the one answer; when the last copy
  // goes without an answer, the caller gets an error frame, so no call is left hanging.
  class Responder {
   public:
    void reply(IpcValues values) const;
    void fail(const std::string& why) const;

   private:
    friend class IpcConnection;
    struct State;
    std::shared_ptr<State> state_;
  };
  using Handler = std::function<void(IpcValues arguments, Responder responder)>;
  using Handlers = std::map<std::string, Handler>;

  // Takes over a connected stream socket. Nothing is read until `start`.
  static std::shared_ptr<IpcConnection> adopt(int fd);
  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

  // Both must be set before `start`.
  void setHandlers(Handlers handlers);
  // Runs once on the reader thread when the connection has ended, after every pending
  // call has failed.
  void setOnClose(std::function<void()> onClose);
  // How long a frame may take to arrive once its first byte has come; a peer that stalls in
  // a frame longer than that loses the connection. Set before `start`.
  void setFrameStall(std::chrono::milliseconds limit) { frameStall_ = limit; }
  static constexpr std::chrono::milliseconds defaultFrameStall{30'000};
  // How long the peer may take to begin its first frame once reading starts; a peer that
  // begins none by then loses the connection. Zero (the standard): no limit. Set before `start`.
  void setFirstFrameLimit(std::chrono::milliseconds limit) { firstFrame_ = limit; }
  // The room of the frames that arrive (bodies being read, calls waiting for or running in
  // their handler) is taken from `budget`, shared with other connections: a frame that would
  // pass it ends the connection, a call that would is answered with an error at once, unless
  // ending connections of a process that holds more makes room (see IpcFrameBudget).
  // Set before `start`.
  void setFrameBudget(std::shared_ptr<IpcFrameBudget> budget) { budget_ = std::move(budget); }
  void start();

  // Sends a call; `done` runs exactly once (see above), never on the calling thread before
  // this returns unless the connection is already closed.
  void call(const std::string& method, IpcValues arguments, std::chrono::milliseconds timeout, Completion done);
  // Sends a call and waits for its answer. Never call it from a completion.
  std::optional<IpcValues> callAndWait(const std::string& method, IpcValues arguments,
                                       std::chrono::milliseconds timeout);

  // Ends the connection; pending calls fail. Safe from any thread, more than once.
  void close();
  bool isOpen() const { return !closed_.load(); }
  // The peer process as the kernel saw it when the socket was connected. On the calling
  // side of a service started on demand this is the process that made the listening
  // socket, so only the serving side may rely on it.
  pid_t peerPid() const { return peerPid_; }
  uid_t peerUid() const { return peerUid_; }

  // For a service choosing which connection to end when it has too many: whether the peer has
  // begun a frame yet, whether nothing is under way (no frame arriving, no call waiting or
  // running either way), and when the peer was last heard from (the start, else its last frame).
  bool hasBegunAFrame() const { return begunAFrame_.load(); }
  bool isIdle();
  std::chrono::steady_clock::time_point lastHeard() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastHeard_.load()));
  }

 private:
  explicit IpcConnection(int fd);
  struct Pending {
    Completion done;
    std::chrono::steady_clock::time_point deadline;
  };
  void readLoop();
  // Reads frames until the connection ends.
  void readFrames();
  void dispatchLoop();
  bool send(const IpcFrame& frame);
  // `length`: the frame's body length, what a call waiting for its handler is charged.
  void received(IpcFrame frame, size_t length);
  void failPending(std::map<uint64_t, Pending>& pending);
  void wake();

  int fd_;
  int wakeFd_;
  pid_t peerPid_ = 0;
  uid_t peerUid_ = static_cast<uid_t>(-1);
  std::atomic<bool> closed_{false};
  std::atomic<bool> started_{false};
  std::chrono::milliseconds frameStall_ = defaultFrameStall;
  std::chrono::milliseconds firstFrame_{0};
  std::shared_ptr<IpcFrameBudget> budget_;
  std::shared_ptr<IpcFrameBudget::Holder> budgetHolder_;
  std::atomic<bool> begunAFrame_{false};
  std::atomic<bool> midFrame_{false};
  std::atomic<bool> working_{false};  // a handler runs
  std::atomic<std::chrono::steady_clock::rep> lastHeard_{0};

  std::mutex sendLock_;
  std::mutex lock_;  // guards pending_, nextId_, queue_, dispatchStop_
  std::map<uint64_t, Pending> pending_;
  uint64_t nextId_ = 1;
  std::deque<std::function<void()>> queue_;
  bool dispatchStop_ = false;
  std::atomic<size_t> queued_{0};  // queue_'s length, read without the lock
  // When the reader will next look at the clock by itself (guarded by lock_).
  std::chrono::steady_clock::time_point readerWakesAt_{};
  std::condition_variable queueChanged_;

  Handlers handlers_;
  std::function<void()> onClose_;
  std::thread reader_;
  std::thread dispatcher_;
};

}  // namespace kavor
