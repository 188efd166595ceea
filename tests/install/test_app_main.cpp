// Stands in for the application in the services' tests: the tests copy it into a test bundle
// as Kavor.app/Contents/MacOS/Kavor, where the services admit it as their peer. It makes one
// helper-link call per run and prints the answer on one line:
//   fetch <path> <counted 0|1> <limit> [file]  → "<status> <size>" (the data into the file)
//   flood <count> <path>                       → sends <count> fetches on one connection at
//                                                once, prints "last <status>" when the last
//                                                one is answered (the service handles a
//                                                connection's calls in order), then, once all
//                                                are answered, "<status>:<how many>" per status
//   fetchAgain <path> <limit> <gate>           → the same twice on one link, the second once
//                                                the file <gate> exists
//   check <force 0|1>                          → the reply's JSON
//   install <build> <relaunch 0|1>             → true | false
//   restore                                    → the restored build
//   reconcile | removeOldFont                  → true | false
//   hold <count>                               → opens up to <count> connections to the
//                                                running install service that send nothing,
//                                                prints "held <n>" (those it could open), then
//                                                "closed <n>" once the service has ended them
//   crowd <count> <frame|frames> <processes>   → from <processes> processes (this one's
//                                                children), opens <count> connections in all
//                                                to the running install service; each makes
//                                                a call and then keeps a frame arriving, a
//                                                byte every two seconds ("frame"), or keeps
//                                                sending frames, the next begun as soon as
//                                                one ends ("frames"); prints "held <n>" (the
//                                                connections answered and still open), then
//                                                goes on until it is ended
//   keep <file> <name>                         → the kept name | none
//   reveal <name>…                             → true | false
// An operation whose call fails prints "failed". "--register" and "--after <pid>" (how the
// install service starts the application) append a line to $KAVOR_TEST_APP_LOG and exit.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <filesystem>
#include <vector>

#include "platform/ipc/ipc_client.h"
#include "platform/ipc/ipc_endpoint.h"
#include "platform/ipc/ipc_frame.h"
#include "platform/files/paths.h"
#include "update/link/helper_link.h"
#include "update/files/kept.h"
#include "update/link/service_wire.h"
#include "update/transport/update_settings.h"

using namespace kavor;

namespace {

// One connection of a crowd: a call frame being sent, a byte or a frame at a time.
struct Crowded {
  int fd = -1;
  std::vector<uint8_t> frame;
  size_t sent = 0;
};

std::vector<uint8_t> callFrame(uint64_t id) {
  return IpcFrame{IpcFrame::Kind::call, id, ServiceWire::removeOldFont, {}}.encoded();
}

// Reads one whole frame; false when the connection ended first.
bool readFrame(int fd) {
  uint8_t header[IpcFrame::headerSize];
  size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n <= 0) return false;
    got += size_t(n);
  }
  std::vector<uint8_t> body(IpcFrame::bodyLength(header));
  got = 0;
  while (got < body.size()) {
    const ssize_t n = ::read(fd, body.data() + got, body.size() - got);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// Opens `count` connections to the socket, each answered a call, then keeps a frame of each
// arriving (`frames`: one after the other without a pause). Writes a byte to `ready` for each
// connection still open then, and runs until it is ended.
[[noreturn]] void crowd(const std::filesystem::path& socket, int count, bool frames, int ready) {
  std::vector<Crowded> held;
  for (int i = 0; i < count; ++i) {
    IpcFd fd = ipcConnectTo(socket);
    if (!fd) continue;
    const auto call = callFrame(1);
    if (::send(fd.get(), call.data(), call.size(), MSG_NOSIGNAL) != ssize_t(call.size()) || !readFrame(fd.get())) {
      continue;
    }
    held.push_back({fd.release(), callFrame(2), 0});
  }
  uint64_t id = 3;
  for (Crowded& c : held) {
    // The first byte of the next frame: from now on a frame of this connection is arriving.
    // (A connection the service has ended meanwhile to make room for another is not counted.)
    if (::send(c.fd, c.frame.data(), 1, MSG_NOSIGNAL) != 1) continue;
    c.sent = 1;
    [[maybe_unused]] ssize_t told = ::write(ready, "c", 1);
  }
  ::close(ready);
  for (;;) {
    std::this_thread::sleep_for(frames ? std::chrono::milliseconds(50) : std::chrono::seconds(2));
    for (Crowded& c : held) {
      // What the service answered is read and dropped.
      char drop[4096];
      while (::recv(c.fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
      }
      if (frames) {
        // The rest of this frame, and at once the first byte of the next.
        [[maybe_unused]] ssize_t n = ::send(c.fd, c.frame.data() + c.sent, c.frame.size() - c.sent, MSG_NOSIGNAL);
        c.frame = callFrame(id++);
        c.sent = 0;
      }
      if (c.sent < c.frame.size() && ::send(c.fd, c.frame.data() + c.sent, 1, MSG_NOSIGNAL) == 1) ++c.sent;
    }
  }
}

template <typename T>
std::optional<T> await(TimedReply<std::optional<T>>& box,
                       const std::function<void(std::function<void(T)>)>& send) {
  send([&box](T v) { box.give(std::optional<T>(std::move(v))); });
  auto answer = box.wait(700);
  if (!answer) return std::nullopt;
  return *answer;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--register" || args[0] == "--after")) {
    if (const char* log = std::getenv("KAVOR_TEST_APP_LOG")) {
      std::ofstream out(log, std::ios::app);
      for (size_t i = 0; i < args.size(); ++i) out << (i ? " " : "") << args[i];
      out << "\n";
    }
    return 0;
  }
  if (args.empty()) return 2;

  // The keys a test made, when it set them (the relay trusts manifests signed with them).
  UpdateSettings::useTestEnvironment();
  HelperLink link(Helpers::ownBundle(), Paths::supportFolder() / Kept::trust);
  const std::string& op = args[0];
  if (op == "fetchAgain" && args.size() >= 4) {
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        for (int i = 0; i < 6000 && !std::filesystem::exists(args[3]); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      FetchAnswer a = link.fetch(args[1], false, std::stoll(args[2]));
      std::cout << a.status << " " << (a.data ? a.data->size() : 0) << std::endl;
    }
    return 0;
  }
  if (op == "flood" && args.size() >= 3) {
    auto connection = IpcClient::connect(Helpers::fetchService, Helpers::serviceExecutable(Helpers::ownBundle(), "KavorFetch"));
    if (!connection) return 1;
    FetchingProxy proxy(connection);
    int count = std::stoi(args[1]);
    std::mutex lock;
    std::condition_variable changed;
    std::map<int64_t, int> statuses;
    int answered = 0;
    for (int i = 0; i < count; ++i) {
      proxy.get(args[2], false, 100000, [&, last = i == count - 1](FetchAnswer a) {
        std::lock_guard guard(lock);
        ++statuses[a.status];
        ++answered;
        if (last) std::cout << "last " << a.status << std::endl;
        changed.notify_all();
      });
    }
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return answered == count; });
    std::string line;
    for (const auto& [status, n] : statuses) line += (line.empty() ? "" : " ") + std::to_string(status) + ":" + std::to_string(n);
    std::cout << line << std::endl;
    return 0;
  }
  if (op == "hold" && args.size() >= 2) {
    auto endpoint = IpcEndpoint::of(Helpers::installService);
    if (!endpoint) return 1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint->socket.c_str(), sizeof address.sun_path - 1);
    std::vector<pollfd> held;
    for (int i = 0; i < std::stoi(args[1]); ++i) {
      // Without waiting: a full queue of connections not yet taken refuses the rest.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        continue;
      }
      held.push_back({fd, POLLIN, 0});
    }
    std::cout << "held " << held.size() << std::endl;
    size_t ended = 0;
    while (ended < held.size() && ::poll(held.data(), held.size(), -1) > 0) {
      for (pollfd& p : held) {
        if (p.fd < 0 || p.revents == 0) continue;
        ::close(p.fd);
        p.fd = -1;
        ++ended;
      }
    }
    std::cout << "closed " << ended << std::endl;
    return 0;
  }
  if (op == "crowd" && args.size() >= 4) {
    auto endpoint = IpcEndpoint::of(Helpers::installService);
    if (!endpoint) return 1;
    const int count = std::stoi(args[1]);
    const int processes = std::max(1, std::stoi(args[3]));
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    for (int p = 0; p < processes; ++p) {
      const int share = count / processes + (p < count % processes ? 1 : 0);
      if (::fork() == 0) {
        ::close(ready[0]);
        // The crowd ends with this process, which the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        crowd(endpoint->socket, share, args[2] == "frames", ready[1]);
      }
    }
    ::close(ready[1]);
    // Each process closes its end of the pipe once its connections are all under way.
    int answered = 0;
    char byte;
    while (::read(ready[0], &byte, 1) == 1) ++answered;
    std::cout << "held " << answered << std::endl;
    for (;;) ::pause();
  }
  if (op == "fetch" && args.size() >= 4) {
    FetchAnswer a = link.fetch(args[1], args[2] == "1", std::stoll(args[3]));
    if (a.data && args.size() >= 5) std::ofstream(args[4], std::ios::binary) << *a.data;
    std::cout << a.status << " " << (a.data ? a.data->size() : 0) << std::endl;
    return 0;
  }

  TimedReply<std::optional<std::string>> text;
  TimedReply<std::optional<bool>> flag;
  TimedReply<std::optional<int64_t>> number;
  TimedReply<std::optional<std::optional<std::string>>> name;
  auto installer = link.installer([&] {
    text.give(std::nullopt);
    flag.give(std::nullopt);
    number.give(std::nullopt);
    name.give(std::nullopt);
  });
  if (!installer) {
    std::cout << "failed" << std::endl;
    return 0;
  }
  auto print = [](const auto& answer, auto show) {
    if (answer) {
      show(*answer);
    } else {
      std::cout << "failed";
    }
    std::cout << std::endl;
  };
  auto showBool = [](bool b) { std::cout << (b ? "true" : "false"); };
  if (op == "check" && args.size() >= 2) {
    print(await<std::string>(text, [&](auto r) { installer->checkWithForce(args[1] == "1", r); }),
          [](const std::string& s) { std::cout << s; });
  } else if (op == "install" && args.size() >= 3) {
    print(await<bool>(flag, [&](auto r) { installer->installWithBuild(std::stoll(args[1]), args[2] == "1", r); }),
          showBool);
  } else if (op == "restore") {
    print(await<int64_t>(number, [&](auto r) { installer->restorePrevious(r); }),
          [](int64_t n) { std::cout << n; });
  } else if (op == "reconcile") {
    print(await<bool>(flag, [&](auto r) { installer->reconcileOldFolder(r); }), showBool);
  } else if (op == "removeOldFont") {
    print(await<bool>(flag, [&](auto r) { installer->removeOldFont(r); }), showBool);
  } else if (op == "keep" && args.size() >= 3) {
    std::ifstream in(args[1], std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    print(await<std::optional<std::string>>(name,
                                            [&](auto r) { installer->keepPicture(data.str(), args[2], r); }),
          [](const std::optional<std::string>& n) { std::cout << n.value_or("none"); });
  } else if (op == "reveal") {
    std::vector<std::string> names(args.begin() + 1, args.end());
    print(await<bool>(flag, [&](auto r) { installer->revealPictures(names, r); }), showBool);
  } else {
    return 2;
  }
  return 0;
}
