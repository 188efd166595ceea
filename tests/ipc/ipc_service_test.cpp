#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include "platform/ipc_client.h"
#include "platform/ipc_endpoint.h"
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

}  // namespace
}  // namespace kavor
