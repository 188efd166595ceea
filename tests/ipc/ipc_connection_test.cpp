#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/ipc/ipc_connection.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;

struct Pair {
  std::shared_ptr<IpcConnection> a, b;
};

Pair connectedPair(IpcConnection::Handlers forA, IpcConnection::Handlers forB) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Pair p{IpcConnection::adopt(fds[0]), IpcConnection::adopt(fds[1])};
  p.a->setHandlers(std::move(forA));
  p.b->setHandlers(std::move(forB));
  p.a->start();
  p.b->start();
  return p;
}

// Counts how often a completion ran and keeps its last answer.
struct Answers {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  std::optional<IpcValues> last;
  IpcConnection::Completion completion() {
    return [this](std::optional<IpcValues> v) {
      std::lock_guard g(lock);
      ++count;
      last = std::move(v);
      changed.notify_all();
    };
  }
  void waitFor(int n) {
    std::unique_lock g(lock);
    changed.wait(g, [&] { return count >= n; });
  }
};

TEST(IpcConnection, CallsGoBothWaysOnOneConnection) {
  IpcConnection::Handlers server;
  std::weak_ptr<IpcConnection> serverSide;
  server["ask"] = [&serverSide](IpcValues args, IpcConnection::Responder r) {
    // The server calls back into the client before it answers.
    auto c = serverSide.lock();
    c->call("question", std::move(args), 5s, [r](std::optional<IpcValues> v) {
      if (v) r.reply({std::string("client said ") + *ipcText((*v)[0])});
    });
  };
  IpcConnection::Handlers client;
  client["question"] = [](IpcValues args, IpcConnection::Responder r) { r.reply({*ipcText(args[0]) + "!"}); };
  auto p = connectedPair(client, server);
  serverSide = p.b;
  auto answer = p.a->callAndWait("ask", {std::string("hi")}, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*ipcText((*answer)[0]), "client said hi!");
  p.a->close();
  p.b->close();
}

TEST(IpcConnection, EveryFailureAnswersExactlyOnce) {
  IpcConnection::Handlers server;
  std::vector<IpcConnection::Responder> held;
  std::mutex heldLock;
  server["never"] = [&](IpcValues, IpcConnection::Responder r) {
    std::lock_guard g(heldLock);
    held.push_back(std::move(r));
  };
  server["drop"] = [](IpcValues, IpcConnection::Responder) {};  // answers nothing, keeps nothing
  server["throw"] = [](IpcValues, IpcConnection::Responder) { throw std::runtime_error("bad"); };
  auto p = connectedPair({}, server);

  struct Case {
    const char* method;
    std::chrono::milliseconds timeout;
  };
  // A handler that lets its responder go, one that throws, an unknown method, and a call
  // whose time-out passes: each fails once.
  for (Case c : {Case{"drop", 30s}, Case{"throw", 30s}, Case{"unknown", 30s}, Case{"never", 50ms}}) {
    Answers answers;
    p.a->call(c.method, {}, c.timeout, answers.completion());
    answers.waitFor(1);
    EXPECT_FALSE(answers.last) << c.method;
    // A late answer to the timed-out call is dropped, not delivered a second time.
    {
      std::lock_guard g(heldLock);
      for (auto& r : held) r.reply({true});
      held.clear();
    }
    std::this_thread::sleep_for(20ms);
    std::lock_guard g(answers.lock);
    EXPECT_EQ(answers.count, 1) << c.method;
  }

  // Calls in flight when the peer goes fail once each; calls after that fail at once.
  Answers inFlight;
  for (int i = 0; i < 3; ++i) p.a->call("never", {}, 30s, inFlight.completion());
  while (true) {
    std::lock_guard g(heldLock);
    if (held.size() == 3) break;
  }
  p.b->close();
  inFlight.waitFor(3);
  Answers after;
  p.a->call("never", {}, 30s, after.completion());
  after.waitFor(1);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(inFlight.count, 3);
  EXPECT_FALSE(inFlight.last);
  EXPECT_EQ(after.count, 1);
  EXPECT_FALSE(p.a->isOpen());
  std::lock_guard g(heldLock);
  held.clear();
}

// Raw bytes from a peer that is not an IpcConnection.
std::optional<IpcValues> callAfterRawBytes(const std::vector<uint8_t>& raw, bool& closed) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto c = IpcConnection::adopt(fds[0]);
  std::promise<void> ended;
  c->setOnClose([&ended] { ended.set_value(); });
  c->start();
  EXPECT_EQ(::write(fds[1], raw.data(), raw.size()), ssize_t(raw.size()));
  ended.get_future().wait();
  closed = !c->isOpen();
  // The raw side sees the connection end.
  char byte;
  EXPECT_LE(::read(fds[1], &byte, 1), 0);
  ::close(fds[1]);
  return c->callAndWait("echo", {}, 1s);
}

TEST(IpcConnection, OversizeOrMalformedFramesEndTheConnection) {
  struct Case {
    const char* what;
    std::vector<uint8_t> raw;
  };
  uint32_t over = IpcFrame::ceiling + 1;
  std::vector<Case> cases = {
      {"over the ceiling", {uint8_t(over >> 24), uint8_t(over >> 16), uint8_t(over >> 8), uint8_t(over)}},
      {"empty body", {0, 0, 0, 0}},
      {"unknown kind", {0, 0, 0, 14, 7, 0, 0, 0, 0, 0, 0, 0, 1, 1, 'm', 0, 0, 0}},
  };
  for (const auto& c : cases) {
    bool closed = false;
    EXPECT_FALSE(callAfterRawBytes(c.raw, closed)) << c.what;
    EXPECT_TRUE(closed) << c.what;
  }
}

TEST(IpcConnection, ConcurrentCallsFindTheirReplies) {
  IpcConnection::Handlers server;
  server["echo"] = [](IpcValues args, IpcConnection::Responder r) {
    // Answer from another thread, in whatever order the threads run.
    std::thread([args = std::move(args), r]() mutable { r.reply(std::move(args)); }).detach();
  };
  auto p = connectedPair({}, server);
  std::vector<std::future<std::optional<IpcValues>>> answers;
  for (int64_t i = 0; i < 50; ++i) {
    answers.push_back(std::async(std::launch::async, [&p, i] { return p.a->callAndWait("echo", {i}, 10s); }));
  }
  for (int64_t i = 0; i < 50; ++i) {
    auto v = answers[i].get();
    ASSERT_TRUE(v);
    EXPECT_EQ(ipcInteger((*v)[0]), i);
  }
  // A 10 MB buffer crosses whole.
  std::vector<uint8_t> big(10'000'000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  auto v = p.a->callAndWait("echo", {IpcBytes{big}}, 10s);
  ASSERT_TRUE(v);
  EXPECT_EQ(*ipcBytes((*v)[0]), big);
  p.a->close();
  p.b->close();
}

}  // namespace
}  // namespace kavor
