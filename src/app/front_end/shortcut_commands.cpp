#include "app/front_end/shortcut_commands.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/ipc/ipc_endpoint.h"
#include "platform/ipc/ipc_listener.h"
#include "platform/system/log.h"

namespace kavor::ShortcutCommands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "commands";
// The longest line heard: a word and its line feed fit with room to spare.
constexpr size_t kLongest = 64;
// Connections heard at once: a command line connects and sends its word at once, so a few
// are plenty; one past the bound ends the oldest (the one that has had longest to speak).
constexpr size_t kMostConnections = 8;
// Descriptors left to the rest of the program: with fewer free, a new connection ends every
// one held before it (the program's own work needs them more than quiet peers do).
constexpr long kReserve = 32;
// The time a connection has to send its line.
constexpr guint kLineSeconds = 2;

struct Connection {
  int fd = -1;
  unsigned watch = 0;
  unsigned timeout = 0;
  std::string heard;
};

struct Server {
  IpcFd listener;
  fs::path path;
  unsigned watch = 0;
  unsigned pause = 0;
  IpcSpareDescriptor spare;
  bool crowdLogged = false;
  std::function<void(HotKeys::Role)> run;
  std::vector<Connection*> open;  // oldest first
};

Server*& server() {
  static Server* s = nullptr;
  return s;
}

void end(Connection* c) {
  if (Server* s = server()) std::erase(s->open, c);
  if (c->watch != 0) g_source_remove(c->watch);
  if (c->timeout != 0) g_source_remove(c->timeout);
  ::close(c->fd);
  delete c;
}

void logOnce(Server* s, const std::string& line) {
  if (s->crowdLogged) return;
  s->crowdLogged = true;
  logLine(line);
}

// Reads the word as it arrives; at its line feed (or the connection's end, or the longest line)
// answers and acts.
gboolean readable(int fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char buffer[kLongest];
  const ssize_t n = ::recv(fd, buffer, kLongest - c->heard.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) c->heard.append(buffer, static_cast<size_t>(n));
  const size_t newline = c->heard.find('\n');
  if (n > 0 && newline == std::string::npos && c->heard.size() < kLongest) return G_SOURCE_CONTINUE;
  const auto role = newline == std::string::npos ? std::nullopt : HotKeys::roleOfCommand(c->heard.substr(0, newline));
  const char* answer = role ? "ok\n" : "unknown\n";
  [[maybe_unused]] ssize_t sent = ::send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
  c->watch = 0;  // this source ends with its callback
  end(c);
  if (role && server() != nullptr && server()->run) {
    auto run = server()->run;  // the action may stop the server
    run(*role);
  }
  return G_SOURCE_REMOVE;
}

gboolean acceptable(int fd, GIOCondition, gpointer);

// How many more descriptors the process may open.
long descriptorsLeft() {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kReserve;
  long open = 0;
  std::error_code error;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) ++open;
  return static_cast<long>(files.rlim_cur) - open;
}

void endAll(Server* s) {
  while (!s->open.empty()) end(s->open.front());
}

// Nothing can be taken now (no descriptor, not even the spare one, or no memory): the socket is
// looked at again in a moment rather than at once, which would spin.
void pauseListening(Server* s) {
  s->watch = 0;  // the watch ends with its callback
  s->pause = g_timeout_add(100, [](gpointer) -> gboolean {
    Server* paused = server();
    paused->pause = 0;
    paused->watch = g_unix_fd_add(paused->listener.get(), G_IO_IN, acceptable, nullptr);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

gboolean acceptable(int fd, GIOCondition, gpointer) {
  Server* s = server();
  for (;;) {
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
      if (errno == EMFILE || errno == ENFILE) {
        // No descriptor left: the held connections make room for the new one; else the spare
        // descriptor lets the waiting connection be taken and ended.
        if (!s->open.empty()) {
          logOnce(s, "no descriptor left: the shortcut commands' connections were closed for a new one");
          endAll(s);
          continue;
        }
        if (s->spare.refuseOne(fd)) {
          logOnce(s, "refused a shortcut command: no descriptor left");
          continue;
        }
      }
      // Nothing can be taken now: the socket is looked at again in a moment.
      logOnce(s, std::string("shortcut commands wait: ") + std::strerror(errno));
      pauseListening(s);
      return G_SOURCE_REMOVE;
    }
    std::string who;
    if (!IpcListener::admits(accepted, std::nullopt, nullptr, who)) {
      logLine("refused a shortcut command from " + who);
      ::close(accepted);
      continue;
    }
    if (descriptorsLeft() < kReserve) {
      logOnce(s, "few descriptors left: shortcut commands are heard one at a time");
      endAll(s);
    } else if (s->open.size() >= kMostConnections) {
      logOnce(s, std::to_string(kMostConnections) + " shortcut commands at once: the oldest was closed for a new one");
      end(s->open.front());
    }
    auto* c = new Connection{accepted, 0, 0, {}};
    s->open.push_back(c);
    c->watch = g_unix_fd_add(accepted, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readable, c);
    // A peer that does not say its word at once is not waited for.
    c->timeout = g_timeout_add_seconds(kLineSeconds, [](gpointer data) -> gboolean {
      auto* quiet = static_cast<Connection*>(data);
      quiet->timeout = 0;
      end(quiet);
      return G_SOURCE_REMOVE;
    }, c);
  }
}

std::optional<fs::path> socketPath(const std::optional<fs::path>& socket) {
  if (socket) return socket;
  auto endpoint = IpcEndpoint::of(kService);
  if (!endpoint) return std::nullopt;
  return endpoint->socket;
}

}  // namespace

bool listen(std::function<void(HotKeys::Role)> run, const std::optional<fs::path>& socket) {
  stop();
  const auto path = socketPath(socket);
  IpcFd listener = path ? ipcListenOn(*path) : IpcFd();
  if (!listener) {
    logLine("cannot listen for shortcut commands");
    return false;
  }
  ::fcntl(listener.get(), F_SETFL, ::fcntl(listener.get(), F_GETFL) | O_NONBLOCK);
  auto* s = new Server();
  s->listener = std::move(listener);
  s->path = *path;
  s->run = std::move(run);
  s->watch = g_unix_fd_add(s->listener.get(), G_IO_IN, acceptable, nullptr);
  server() = s;
  return true;
}

void stop() {
  Server* s = server();
  if (s == nullptr) return;
  endAll(s);
  if (s->watch != 0) g_source_remove(s->watch);
  if (s->pause != 0) g_source_remove(s->pause);
  ::unlink(s->path.c_str());
  server() = nullptr;
  delete s;
}

int send(const std::string& word, std::string& error, const std::optional<fs::path>& socket) {
  const auto path = socketPath(socket);
  IpcFd fd = path ? ipcConnectTo(*path) : IpcFd();
  if (!fd) {
    error = "Kavor is not running.";
    return 1;
  }
  const std::string line = word + "\n";
  if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    error = "Kavor did not take the command.";
    return 1;
  }
  ::shutdown(fd.get(), SHUT_WR);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answer.find('\n') == std::string::npos && answer.size() < kLongest) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[kLongest];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  if (answer == "ok\n") return 0;
  if (answer == "unknown\n") {
    error = "Kavor knows no command \"" + word + "\"; its commands are pad, picture and second-picture.";
    return 2;
  }
  error = "Kavor did not answer.";
  return 1;
}

}  // namespace kavor::ShortcutCommands
