#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "platform/ipc/ipc_client.h"
#include "platform/ipc/ipc_endpoint.h"
#include "support/service_sandbox.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* serviceName = "zz.tesk.test.echo";

class IpcService : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KAVOR_TEST_SERVICE_NAME", serviceName, 1);
    ::setenv("KAVOR_TEST_PEER", fs::read_symlink("/proc/self/exe").c_str(), 1);
    ::setenv("KAVOR_SERVICE_IDLE_SECONDS", "30", 1);
  }
  void TearDown() override { ::unsetenv("KAVOR_SERVICE_IDLE_SECONDS"); }

  std::shared_ptr<IpcConnection> connect(IpcConnection::Handlers handlers = {}) {
    return IpcClient::connect(serviceName, KAVOR_IPC_TEST_SERVICE, std::move(handlers));
  }
  static pid_t pidOf(const std::shared_ptr<IpcConnection>& c) {
    auto v = c->callAndWait("pid", {}, 30s);
    if (!v) return 0;
    return static_cast<pid_t>(ipcInteger((*v)[0]).value_or(0));
  }

  ServiceSandbox sandbox;
};

TEST_F(IpcService, StartsOnFirstCallEndsWhenIdleAndStartsAgain) {
  ::setenv("KAVOR_SERVICE_IDLE_SECONDS", "0.2", 1);
  auto first = connect();
  ASSERT_TRUE(first);
  pid_t pid = pidOf(first);
  ASSERT_GT(pid, 0);
  // The runtime folder is ours alone.
  struct stat st {};
  ASSERT_EQ(::stat((sandbox.folder() / "kavor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // While a connection is open the service stays, however long the call takes.
  auto held = first->callAndWait("hold", {int64_t(400)}, 30s);
  ASSERT_TRUE(held);
  EXPECT_TRUE(ServiceSandbox::running(pid));
  first->close();
  ASSERT_TRUE(ServiceSandbox::waitGone(pid));
  EXPECT_FALSE(fs::exists(IpcEndpoint::of(serviceName)->socket));

  auto second = connect();
  ASSERT_TRUE(second);
  pid_t again = pidOf(second);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, pid);
  second->close();
  ServiceSandbox::waitGone(again);
}

TEST_F(IpcService, ClientsConnectingAtOnceStartOneService) {
  std::vector<std::future<pid_t>> pids;
  std::promise<void> go;
  auto start = go.get_future().share();
  for (int i = 0; i < 6; ++i) {
    pids.push_back(std::async(std::launch::async, [this, start] {
      start.wait();
      auto c = connect();
      pid_t pid = c ? pidOf(c) : 0;
      if (c) c->close();
      return pid;
    }));
  }
  go.set_value();
  std::set<pid_t> seen;
  for (auto& p : pids) seen.insert(p.get());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_GT(*seen.begin(), 0);
  ServiceSandbox::kill(*seen.begin());
}

TEST_F(IpcService, AKilledServiceFailsTheCallOnceAndTheNextCallStartsIt) {
  auto c = connect();
  ASSERT_TRUE(c);
  pid_t pid = pidOf(c);
  ASSERT_GT(pid, 0);
  std::mutex lock;
  std::condition_variable changed;
  int answers = 0;
  std::optional<IpcValues> answer{IpcValues{}};
  c->call("never", {}, 10min, [&](std::optional<IpcValues> v) {
    std::lock_guard g(lock);
    ++answers;
    answer = std::move(v);
    changed.notify_all();
  });
  // The call is in flight once the service has it; "pid" after it on the same queue shows that.
  ASSERT_EQ(pidOf(c), pid);
  ::kill(pid, SIGKILL);
  {
    std::unique_lock g(lock);
    changed.wait(g, [&] { return answers > 0; });
  }
  ASSERT_TRUE(ServiceSandbox::waitGone(pid));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(answer);

  auto again = connect();
  ASSERT_TRUE(again);
  pid_t next = pidOf(again);
  EXPECT_GT(next, 0);
  EXPECT_NE(next, pid);
  again->close();
  ServiceSandbox::kill(next);
}

TEST_F(IpcService, TheServiceCallsBackIntoItsClient) {
  IpcConnection::Handlers mine;
  mine["question"] = [](IpcValues args, IpcConnection::Responder r) { r.reply({*ipcText(args[0]) + " back"}); };
  auto c = connect(mine);
  ASSERT_TRUE(c);
  auto v = c->callAndWait("ask", {std::string("called")}, 30s);
  ASSERT_TRUE(v);
  EXPECT_EQ(*ipcText((*v)[0]), "called back");
  pid_t pid = pidOf(c);
  c->close();
  ServiceSandbox::kill(pid);
}

// Runs python3 as "another program of the same user": it connects, sends a call frame and
// reports what it got back ("closed" when the service ended the connection unanswered).
std::string otherProgramCalls(const fs::path& folder, const fs::path& socket) {
  std::string script =
      "import socket,struct,sys\n"
      "s=socket.socket(socket.AF_UNIX)\n"
      "s.connect(sys.argv[1])\n"
      "body=bytes([1])+struct.pack('>Q',1)+bytes([3])+b'pid'+struct.pack('>I',0)\n"
      "try:\n"
      "  s.sendall(struct.pack('>I',len(body))+body)\n"
      "  d=s.recv(100)\n"
      "except OSError:\n"
      "  d=b''\n"
      "print('closed' if not d else 'answered')\n";
  fs::path file = folder / "other.py";
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string command = "/usr/bin/python3 " + file.native() + " " + socket.native();
  FILE* out = ::popen(command.c_str(), "r");
  char buffer[64] = {};
  std::string result = std::fgets(buffer, sizeof buffer, out) ? buffer : "";
  ::pclose(out);
  return result;
}

TEST_F(IpcService, AnotherProgramIsRefusedAndBadFramesHarmNothing) {
  auto c = connect();
  ASSERT_TRUE(c);
  pid_t pid = pidOf(c);
  auto socket = IpcEndpoint::of(serviceName)->socket;
  EXPECT_EQ(otherProgramCalls(sandbox.folder(), socket), "closed\n");

  // This program is admitted; its oversize and malformed frames end only their own connection.
  uint32_t over = IpcFrame::ceiling + 1;
  std::vector<std::vector<uint8_t>> raws = {
      {uint8_t(over >> 24), uint8_t(over >> 16), uint8_t(over >> 8), uint8_t(over), 1, 2, 3},
      {0, 0, 0, 3, 1, 0, 0},
  };
  for (const auto& raw : raws) {
    IpcFd fd = ipcConnectTo(socket);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), raw.data(), raw.size()), ssize_t(raw.size()));
    char byte;
    // The end shows as end of file, or as a reset when bytes were left unread.
    EXPECT_LE(::read(fd.get(), &byte, 1), 0);
  }
  EXPECT_EQ(pidOf(c), pid);
  auto other = connect();
  EXPECT_EQ(pidOf(other), pid);
  other->close();
  c->close();
  ServiceSandbox::kill(pid);
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Starts the peak of the process's resident memory afresh at what it holds now.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Waits until the peer has read every byte sent on `fd` (a Unix socket counts the bytes its
// peer has not read yet as its own output queue).
bool waitRead(int fd) {
  for (int i = 0; i < 60'000; ++i) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
    if (queued == 0) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// True when the peer ends the connection (end of file or a reset) before `limit` has passed.
bool endedByPeer(int fd, std::chrono::seconds limit = 60s) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0) return false;
  char byte;
  return ::read(fd, &byte, 1) <= 0;
}

std::vector<uint8_t> lengthField(uint32_t n) { return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; }

TEST_F(IpcService, AnnouncedFramesCostOnlyTheBytesThatArrived) {
  auto c = connect();
  ASSERT_TRUE(c);
  pid_t pid = pidOf(c);
  auto socket = IpcEndpoint::of(serviceName)->socket;
  long before = statusKb(pid, "VmRSS");

  // Sixteen peers each announce the largest frame and send one byte of it.
  std::vector<IpcFd> peers;
  for (int i = 0; i < 16; ++i) {
    IpcFd fd = ipcConnectTo(socket);
    ASSERT_TRUE(fd);
    auto raw = lengthField(IpcFrame::ceiling);
    raw.push_back(1);
    ASSERT_EQ(::write(fd.get(), raw.data(), raw.size()), ssize_t(raw.size()));
    peers.push_back(std::move(fd));
  }
  for (const auto& fd : peers) ASSERT_TRUE(waitRead(fd.get()));
  long grown = statusKb(pid, "VmRSS") - before;
  EXPECT_LT(grown, 64 * 1024) << "kB held for 16 announced frames";

  // The service still serves.
  EXPECT_EQ(pidOf(c), pid);
  c->close();
  ServiceSandbox::kill(pid);
}

// A peer that stalls in a frame, or begins none within its time, loses its connection.
TEST_F(IpcService, APeerThatStallsInAFrameOrBeginsNoneLosesItsConnection) {
  ::setenv("KAVOR_SERVICE_STALL_SECONDS", "0.5", 1);
  ::setenv("KAVOR_SERVICE_FIRST_FRAME_SECONDS", "0.5", 1);
  auto c = connect();
  ::unsetenv("KAVOR_SERVICE_STALL_SECONDS");
  ::unsetenv("KAVOR_SERVICE_FIRST_FRAME_SECONDS");
  ASSERT_TRUE(c);
  pid_t pid = pidOf(c);
  auto socket = IpcEndpoint::of(serviceName)->socket;

  IpcFd stalled = ipcConnectTo(socket);
  ASSERT_TRUE(stalled);
  auto raw = lengthField(1000);
  raw.push_back(1);
  ASSERT_EQ(::write(stalled.get(), raw.data(), raw.size()), ssize_t(raw.size()));
  IpcFd silent = ipcConnectTo(socket);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(endedByPeer(stalled.get()));
  EXPECT_TRUE(endedByPeer(silent.get()));

  // A connection that has begun frames before is not closed for being quiet (the service's own
  // client, quiet as long as the others were), and keeps being served.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(c->isOpen());
  EXPECT_EQ(pidOf(c), pid);
  c->close();
  ServiceSandbox::kill(pid);
}

// The frames of all connections together have a bound: a frame that would take the service past
// it ends its own connection at once, and the others are served.
TEST_F(IpcService, FramesOfAllConnectionsTogetherStayWithinTheirRoom) {
  constexpr uint32_t body = 2u << 20;
  ::setenv("KAVOR_TEST_FRAME_ROOM", std::to_string(3u << 20).c_str(), 1);
  auto c = connect();
  ::unsetenv("KAVOR_TEST_FRAME_ROOM");
  ASSERT_TRUE(c);
  pid_t pid = pidOf(c);
  auto socket = IpcEndpoint::of(serviceName)->socket;
  // A call of "echo" with one text that fills the body.
  std::vector<uint8_t> frame = lengthField(body);
  const std::vector<uint8_t> head = {1, 0, 0, 0, 0, 0, 0, 0, 7, 4, 'e', 'c', 'h', 'o', 0, 0, 0, 1, 4};
  frame.insert(frame.end(), head.begin(), head.end());
  const auto text = lengthField(body - 19 - 4);
  frame.insert(frame.end(), text.begin(), text.end());
  frame.resize(4 + body, 'x');

  // The first peer sends all of its frame but the last byte: it holds room for all of it.
  IpcFd first = ipcConnectTo(socket);
  ASSERT_TRUE(first);
  auto sendAll = [](int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= size_t(n);
    }
    return true;
  };
  ASSERT_TRUE(sendAll(first.get(), frame.data(), frame.size() - 1));
  ASSERT_TRUE(waitRead(first.get()));
  // A second frame as large does not fit beside it: its connection ends.
  IpcFd second = ipcConnectTo(socket);
  ASSERT_TRUE(second);
  sendAll(second.get(), frame.data(), frame.size() - 1);
  EXPECT_TRUE(endedByPeer(second.get(), 20s));
  // The first one's call is answered, and the client is served.
  ASSERT_TRUE(sendAll(first.get(), frame.data() + frame.size() - 1, 1));
  uint8_t reply[5] = {};
  size_t got = 0;
  while (got < sizeof reply) {
    const ssize_t n = ::read(first.get(), reply + got, sizeof reply - got);
    ASSERT_GT(n, 0);
    got += size_t(n);
  }
  EXPECT_EQ(reply[4], 2);  // a reply
  EXPECT_EQ(pidOf(c), pid);
  c->close();
  ServiceSandbox::kill(pid);
}

TEST_F(IpcService, FramesOfManySmallValuesCostLittleMoreThanTheirBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  // A call of "echo" whose values fill the largest body: the head is kind, id, name, count.
  auto head = [](uint32_t count) {
    std::vector<uint8_t> h{1, 0, 0, 0, 0, 0, 0, 0, 1, 4, 'e', 'c', 'h', 'o'};
    auto n = lengthField(count);
    h.insert(h.end(), n.begin(), n.end());
    return h;
  };
  std::vector<Case> cases;
  {
    auto body = head(IpcFrame::ceiling - 18);
    body.resize(IpcFrame::ceiling, 0);  // every value absent: one byte each
    cases.push_back({"empty values", body});
  }
  {
    auto body = head(1);
    body.push_back(5);  // a list of texts
    uint32_t texts = (IpcFrame::ceiling - 23) / 4;
    auto n = lengthField(texts);
    body.insert(body.end(), n.begin(), n.end());
    body.resize(23 + size_t(texts) * 4, 0);  // every text empty: four bytes each
    cases.push_back({"a list of empty texts", body});
  }
  for (auto& c : cases) {
    auto length = lengthField(uint32_t(c.frame.size()));
    c.frame.insert(c.frame.begin(), length.begin(), length.end());
  }

  // A sanitizer's quarantine would keep freed room as if it were held.
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  ::setenv("ASAN_OPTIONS", (sanitizer + ":quarantine_size_mb=8").c_str(), 1);
  auto client = connect();
  ::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
  ASSERT_TRUE(client);
  pid_t pid = pidOf(client);
  auto socket = IpcEndpoint::of(serviceName)->socket;
  for (const auto& c : cases) {
    long before = statusKb(pid, "VmRSS");
    resetPeak(pid);
    IpcFd fd = ipcConnectTo(socket);
    ASSERT_TRUE(fd);
    std::thread sender([&] { [[maybe_unused]] auto n = ::send(fd.get(), c.frame.data(), c.frame.size(), MSG_NOSIGNAL); });
    EXPECT_TRUE(endedByPeer(fd.get())) << c.what;
    sender.join();
    // Room for the body that came, and a little more; never tens of times the body.
    long peak = statusKb(pid, "VmHWM") - before;
    EXPECT_LT(peak, 3 * 64 * 1024) << c.what << ": peak kB over " << before << " kB";
  }
  // A frame with as many items as a frame may hold still crosses.
  auto v = client->callAndWait("echo", {IpcTexts(IpcFrame::itemCeiling - 1, "")}, 60s);
  ASSERT_TRUE(v);
  EXPECT_EQ(ipcTexts((*v)[0])->size(), IpcFrame::itemCeiling - 1);
  EXPECT_EQ(pidOf(client), pid);
  client->close();
  ServiceSandbox::kill(pid);
}

// Another process of this program (so admitted) that holds connections in the service: the
// child of a fork runs `hold` (system calls only, on what was made before the fork) and tells
// the test when it holds what it was to hold. Ended with the test.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<void()>& hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      hold();
      [[maybe_unused]] ssize_t told = ::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~OtherProcess() {
    if (pid_ > 0) ServiceSandbox::kill(pid_);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The connections are shared among processes, not handed to whichever connection comes: a
// process that holds more than the bound, each of its connections at work, takes no room from a
// process that holds one idle connection (the application between two calls), and that process
// gets a new connection when it asks for one.
TEST_F(IpcService, AnotherProcessesConnectionsAtWorkTakeNoRoomFromAProcessWithOne) {
  auto mine = connect();
  ASSERT_TRUE(mine);
  const pid_t pid = pidOf(mine);
  ASSERT_GT(pid, 0);
  // Each of its connections has a first call answered, then a call held in the handler.
  const auto first = IpcFrame{IpcFrame::Kind::call, 1, "pid", {}}.encoded();
  const auto held = IpcFrame{IpcFrame::Kind::call, 2, "hold", {int64_t(600'000)}}.encoded();
  const auto socket = IpcEndpoint::of(serviceName)->socket;
  OtherProcess busy([&] {
    for (int i = 0; i < 40; ++i) {
      IpcFd fd = ipcConnectTo(socket);
      if (!fd || ::send(fd.get(), first.data(), first.size(), MSG_NOSIGNAL) != ssize_t(first.size())) continue;
      // The answer is a small frame: its arrival is enough.
      uint8_t answer[256];
      if (::read(fd.get(), answer, sizeof answer) <= 0) continue;
      if (::send(fd.get(), held.data(), held.size(), MSG_NOSIGNAL) == ssize_t(held.size())) fd.release();
    }
  });
  ASSERT_TRUE(busy.ready());
  EXPECT_EQ(pidOf(mine), pid);
  auto another = connect();
  ASSERT_TRUE(another);
  EXPECT_EQ(pidOf(another), pid);
  ServiceSandbox::kill(pid);
}

// The room of the frames is shared among processes too: another process whose frames, each
// held back by its last byte, fill the room takes none from a process that holds less; that
// one's large call is served, a connection of the other's ended to make room for it.
TEST_F(IpcService, AnotherProcessesFramesTakeNoRoomFromAProcessThatHoldsLess) {
  constexpr uint32_t body = 2u << 20;
  // Room for three such frames beside the first room of this process's own connection.
  ::setenv("KAVOR_TEST_FRAME_ROOM", std::to_string(3 * body + (64u << 10)).c_str(), 1);
  auto mine = connect();
  ::unsetenv("KAVOR_TEST_FRAME_ROOM");
  ASSERT_TRUE(mine);
  const pid_t pid = pidOf(mine);
  ASSERT_GT(pid, 0);
  // Three frames of a call of "echo" with one text that fills the body, all but their last byte.
  std::vector<uint8_t> frame = lengthField(body);
  const std::vector<uint8_t> head = {1, 0, 0, 0, 0, 0, 0, 0, 7, 4, 'e', 'c', 'h', 'o', 0, 0, 0, 1, 4};
  frame.insert(frame.end(), head.begin(), head.end());
  const auto text = lengthField(body - 19 - 4);
  frame.insert(frame.end(), text.begin(), text.end());
  frame.resize(4 + body - 1, 'x');
  const auto socket = IpcEndpoint::of(serviceName)->socket;
  OtherProcess filling([&] {
    for (int i = 0; i < 3; ++i) {
      IpcFd fd = ipcConnectTo(socket);
      size_t sent = 0;
      while (fd && sent < frame.size()) {
        const ssize_t n = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      if (fd && waitRead(fd.get())) fd.release();
    }
  });
  ASSERT_TRUE(filling.ready());
  const IpcBytes large{std::vector<uint8_t>(body * 3 / 4, 'y')};
  const auto echoed = mine->callAndWait("echo", {large}, 30s);
  ASSERT_TRUE(echoed) << "the call of the process that holds less was refused";
  EXPECT_EQ(*echoed, (IpcValues{large}));
  ServiceSandbox::kill(pid);
}

}  // namespace
}  // namespace kavor
