// A service program for the tests of our inter-process layer, started on demand by the
// layer like the real services. It admits only the program named by KAVOR_TEST_PEER, holds
// frames of KAVOR_TEST_FRAME_ROOM bytes together when that is set, and serves a few methods:
//   "echo"   replies with its arguments
//   "pid"    replies with its process id
//   "hold"   replies after the given number of milliseconds (keeps the call in flight)
//   "never"  never replies (its responder is kept), so only the caller's time-out ends it
//   "ask"    calls the client's "question" with its arguments and replies with the answer
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc/ipc_listener.h"
#include "platform/system/log.h"

using namespace kavor;

int main() {
  setLogPrefix("KavorTestService: ");
  IpcListener::Options options;
  const char* name = std::getenv("KAVOR_TEST_SERVICE_NAME");
  options.serviceName = name ? name : "zz.tesk.test.echo";
  if (const char* peer = std::getenv("KAVOR_TEST_PEER")) options.peerExecutable = peer;
  if (const char* room = std::getenv("KAVOR_TEST_FRAME_ROOM")) options.frameRoom = std::strtoull(room, nullptr, 10);

  static std::mutex keptLock;
  static std::vector<IpcConnection::Responder> kept;
  return IpcListener::serve(options, [](const std::shared_ptr<IpcConnection>& connection) {
    std::weak_ptr<IpcConnection> weak = connection;
    IpcConnection::Handlers h;
    h["echo"] = [](IpcValues args, IpcConnection::Responder r) { r.reply(std::move(args)); };
    h["pid"] = [](IpcValues, IpcConnection::Responder r) { r.reply({int64_t(::getpid())}); };
    h["hold"] = [](IpcValues args, IpcConnection::Responder r) {
      int64_t ms = args.empty() ? 0 : ipcInteger(args[0]).value_or(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      r.reply({true});
    };
    h["never"] = [](IpcValues, IpcConnection::Responder r) {
      std::lock_guard guard(keptLock);
      kept.push_back(std::move(r));
    };
    h["ask"] = [weak](IpcValues args, IpcConnection::Responder r) {
      auto c = weak.lock();
      if (!c) return;
      c->call("question", std::move(args), std::chrono::seconds(30), [r](std::optional<IpcValues> answer) {
        if (answer) {
          r.reply(std::move(*answer));
        } else {
          r.fail("the client gave no answer");
        }
      });
    };
    return h;
  });
}
