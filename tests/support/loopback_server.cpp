/*
 * Starts a Python server script as a child process and talks to it through a private temporary
 * folder: rules go in as rules.json, and requests come back as one JSON object per line in
 * requests.log. The constructor prepares the folder, both files and, for TLS, a certificate before
 * it spawns the child, then reads the child's standard output until the port line arrives. Each
 * rule change rewrites the whole rules file, and each look at the requests reads the log again
 * from its start. The destructor ends the child before it deletes the folder.
 */
#include "support/loopback_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/files/atomic_file.h"

extern char** environ;

namespace kavor {

namespace {

// The script's place comes from the build (a compiler cache may rewrite __FILE__ relative).
std::filesystem::path scriptPath() { return KAVOR_LOOPBACK_SERVER_SCRIPT; }

// Runs a program to its end; true when it exits with status 0.
bool run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers borrow from `arguments`, which must stay unchanged until the spawn; posix_spawn
  // takes char* but does not write to the strings.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a path to the program. It
  // returns the error number instead of setting errno.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

LoopbackServer::LoopbackServer(std::filesystem::path root, bool tls) : root_(std::move(root)), tls_(tls) {
  // mkdtemp writes the chosen name over the X's, so it needs a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavor-server-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no folder for the test server");
  work_ = tmpl;
  std::filesystem::create_directories(root_);
  writeRules();
  std::ofstream(work_ / "requests.log").close();

  std::vector<std::string> arguments = {"/usr/bin/python3", scriptPath().string(), "--root", root_.string(),
                                        "--log", (work_ / "requests.log").string(), "--rules",
                                        (work_ / "rules.json").string()};
  if (tls_) {
    certificate_ = work_ / "certificate.pem";
    const std::filesystem::path key = work_ / "key.pem";
    // Clients match an IP address against the subjectAltName, not just the CN. -nodes leaves the
    // key unencrypted, so nothing asks for a passphrase.
    if (!run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
              "-nodes", "-keyout", key.string(), "-out", certificate_.string(), "-days", "1", "-subj",
              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}))
      throw std::runtime_error("openssl could not make a certificate");
    arguments.insert(arguments.end(), {"--cert", certificate_.string(), "--key", key.string()});
  }

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("no pipe for the test server");
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe. The parent must close its own write end after
  // the spawn, or a child that exits early would never show as end of file below.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("the test server did not start");
  }
  pid_ = pid;

  // Ready when it prints its port; a server that never does fails the test after a while.
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    // The 30 seconds apply to each wait, not to the whole start.
    if (::poll(&p, 1, 30000) <= 0) break;
    char buffer[64];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // No destructor runs when a constructor throws, so the child is killed and reaped here.
  if (line.rfind("PORT ", 0) != 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the test server did not report its port");
  }
  // Skips the five characters of "PORT "; atoi stops at the newline, so "PORT 8123\n" gives 8123.
  port_ = std::atoi(line.c_str() + 5);
}

LoopbackServer::~LoopbackServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // With an error code, remove_all reports a failed removal without throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(work_, ec);
}

std::string LoopbackServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::setRule(const std::string& path, nlohmann::json rule) {
  rules_[path] = std::move(rule);
  writeRules();
}

void LoopbackServer::clearRules() {
  rules_ = nlohmann::json::object();
  writeRules();
}

void LoopbackServer::writeRules() const { writeFileAtomically(work_ / "rules.json", rules_.dump()); }

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
  std::vector<Request> list;
  std::ifstream in(work_ / "requests.log");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // With exceptions off, a malformed line, such as one still being written, yields a discarded
    // value and is skipped.
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded()) continue;
    Request request{entry.value("method", ""), entry.value("path", ""), {}};
    const nlohmann::json headers = entry.value("headers", nlohmann::json::object());
    for (const auto& [name, value] : headers.items()) request.headers[name] = value.get<std::string>();
    list.push_back(std::move(request));
  }
  return list;
}

std::vector<LoopbackServer::Request> LoopbackServer::requestsFor(const std::string& path) const {
  std::vector<Request> list;
  // `requests()` returns a fresh list, so its matching entries can be moved out.
  for (Request& request : requests())
    if (request.path == path) list.push_back(std::move(request));
  return list;
}

}  // namespace kavor
