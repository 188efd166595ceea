#include "app/front_end/shortcut_commands.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "platform/ipc/ipc_endpoint.h"
#include "platform/ipc/ipc_listener.h"
#include "platform/system/log.h"

namespace kavor::ShortcutCommands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "commands";
// The longest line heard: a word and its line feed fit with room to spare.
constexpr size_t kLongest = 64;

struct Connection {
  int fd = -1;
  unsigned watch = 0;
  unsigned timeout = 0;
  std::string heard;
};

struct Server {
  IpcFd listener;
  unsigned watch = 0;
  std::function<void(HotKeys::Role)> run;
  std::set<Connection*> open;
};

Server*& server() {
  static Server* s = nullptr;
  return s;
}

void end(Connection* c) {
  if (server() != nullptr) server()->open.erase(c);
  if (c->watch != 0) g_source_remove(c->watch);
  if (c->timeout != 0) g_source_remove(c->timeout);
  ::close(c->fd);
  delete c;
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

gboolean acceptable(int fd, GIOCondition, gpointer) {
  for (;;) {
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) break;
    std::string who;
    if (!IpcListener::admits(accepted, std::nullopt, nullptr, who)) {
      logLine("refused a shortcut command from " + who);
      ::close(accepted);
      continue;
    }
    auto* c = new Connection{accepted, 0, 0, {}};
    server()->open.insert(c);
    c->watch = g_unix_fd_add(accepted, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readable, c);
    // A peer that says nothing is not waited for long.
    c->timeout = g_timeout_add_seconds(5, [](gpointer data) -> gboolean {
      auto* quiet = static_cast<Connection*>(data);
      quiet->timeout = 0;
      end(quiet);
      return G_SOURCE_REMOVE;
    }, c);
  }
  return G_SOURCE_CONTINUE;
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
  auto* s = new Server{std::move(listener), 0, std::move(run), {}};
  s->watch = g_unix_fd_add(s->listener.get(), G_IO_IN, acceptable, nullptr);
  server() = s;
  return true;
}

void stop() {
  Server* s = server();
  if (s == nullptr) return;
  while (!s->open.empty()) end(*s->open.begin());
  g_source_remove(s->watch);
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
