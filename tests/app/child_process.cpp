/*
 * Starts test programs by fork and execve, with a merged environment and optional pipes, and reaps
 * them with waitpid. The raw exit status is kept in status_, which running(), wait() and signal()
 * consult, so a reaped pid gets no further signal. PrivateFolders makes the temporary tree and the
 * environment pointing into it; PrivateDaemon starts ibus-daemon on these and polls its socket.
 * Declare the folders before the processes using them: reverse destruction then ends the children
 * before the tree is deleted.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

extern char** environ;

namespace kavor::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                           bool readPipe, bool writePipe) {
  // The environment is made before the fork: the child only execs.
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    if (eq != std::string::npos) all[s.substr(0, eq)] = s.substr(eq + 1);
  }
  // Applied after the inherited variables, so these win: {"DISPLAY", ""} removes an inherited
  // DISPLAY instead of passing it on empty.
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      all.erase(k);
    } else {
      all[k] = v;
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : all) envStrings.push_back(k + "=" + v);
  // These pointers aim into envStrings and argv, so neither may grow or change from here until
  // execve.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  int fds[2] = {-1, -1};
  int ins[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children; a stray write end would hide the end of
  // file from readLine().
  if (readPipe && ::pipe2(fds, O_CLOEXEC) != 0) return;
  if (writePipe && ::pipe2(ins, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // dup2 clears close-on-exec on the copy; a descriptor already in place keeps it, so it
    // is cleared by hand.
    if (readPipe) {
      if (fds[1] == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else {
        ::dup2(fds[1], 3);
      }
    }
    if (writePipe) ::dup2(ins[0], 0);
    // The test's own blocked signals are not the program's.
    sigset_t none;
    // A signal mask survives execve, so it has to be emptied here.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (readPipe) {
    ::close(fds[1]);
    pipe_ = fds[0];
  }
  if (writePipe) {
    ::close(ins[0]);
    input_ = ins[1];
  }
}

void ChildProcess::send(const std::string& text) {
  if (input_ < 0) return;
  [[maybe_unused]] ssize_t n = ::write(input_, text.data(), text.size());
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (pipe_ >= 0) ::close(pipe_);
  if (input_ >= 0) ::close(input_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read may bring several lines: "A\nB\n" returns "A" now and leaves "B\n" for the next
    // call, which then needs no poll.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    // Recomputed each round, so output arriving in pieces cannot extend the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (pipe_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd p{pipe_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[512];
    ssize_t n = ::read(pipe_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void ChildProcess::signal(int sig) {
  // kill() with -1 would signal every process it may, and a reaped pid can belong to another
  // process.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  // A zero result means still running. Success reaps the child, and its status can be collected
  // only once, hence the copy.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  waitUntil([this] { return !running(); }, limit);
  // Raw status: on Linux an exit code of 2 arrives as 512, so decode it with WEXITSTATUS.
  return status_;
}

PrivateFolders::PrivateFolders() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavor-ibus-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a mutable string.
  root = ::mkdtemp(tmpl.data());
  for (const char* d : {"home", "config", "data", "cache", "run", "components"}) {
    std::filesystem::create_directories(root / d);
  }
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
}

PrivateFolders::~PrivateFolders() {
  // The error_code overload reports failure without a filesystem_error, which would end the
  // process if it left a destructor.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

std::map<std::string, std::string> PrivateFolders::environment() const {
  return {
      {"HOME", (root / "home").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_DATA_HOME", dataHome().string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
      {"XDG_RUNTIME_DIR", (root / "run").string()},
      {"IBUS_COMPONENT_PATH", components().string()},
      {"IBUS_ADDRESS", ibusAddress()},
      {"GSETTINGS_BACKEND", "memory"},
      {"NO_AT_BRIDGE", "1"},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"ASAN_OPTIONS", "detect_leaks=0"},
  };
}

namespace {

bool accepts(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  // The socket's file existing is not enough: connect succeeds only once someone listens.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PrivateDaemon::PrivateDaemon(const PrivateFolders& folders,
                             const std::optional<std::map<std::string, std::string>>& env) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                               "--config=disable", "--cache=none", "--address=" + folders.ibusAddress()},
      env.value_or(folders.environment()));
  // An early exit also ends the wait, sparing the full limit; the second running() tells the two
  // outcomes apart.
  ready_ = waitUntil([&] { return accepts(folders.socket()) || !process_->running(); }) && process_->running();
}

}  // namespace kavor::testing
