#pragma once
// Programs the tests start: each a child of the test process with its own environment,
// ended by its process id, and private folders for a daemon, a display and the program.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavor::testing {

class ChildProcess {
 public:
  // Starts `argv` with the test's environment changed by `env` (an empty value unsets);
  // with `readPipe`, the child's descriptor 3 is a pipe the test reads lines from.
  // With `writePipe`, the test writes to the child's standard input.
  ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env, bool readPipe = false,
               bool writePipe = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes to the child's standard input.
  void send(const std::string& text);
  // Waits for a line from the child's pipe; absent when it closed or the time ran out.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends a signal; waits for the end and returns the raw wait status (absent on time-out).
  void signal(int sig);
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool running();

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  int input_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// Private HOME and XDG folders, an IBus address and component folder under one temporary
// folder, removed at the end.
struct PrivateFolders {
  PrivateFolders();
  ~PrivateFolders();
  std::filesystem::path root;
  std::string ibusAddress() const { return "unix:path=" + (root / "ibus.sock").string(); }
  std::filesystem::path socket() const { return root / "ibus.sock"; }
  std::filesystem::path components() const { return root / "components"; }
  std::filesystem::path dataHome() const { return root / "data"; }
  std::filesystem::path personalFile() const {
    return dataHome() / "Application Support" / "zz.tesk.inputmethod.kavor" / "personal.txt";
  }
  // The environment of every child: these folders, no display, no session bus.
  std::map<std::string, std::string> environment() const;
};

// Runs until `ready` is true or the limit passes, checking every few milliseconds.
template <class F>
bool waitUntil(F ready, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A private ibus-daemon on the folders' address; ready once its socket accepts.
class PrivateDaemon {
 public:
  // `env`: the daemon's environment when it is not the folders' own (a display, for example).
  explicit PrivateDaemon(const PrivateFolders& folders,
                         const std::optional<std::map<std::string, std::string>>& env = std::nullopt);
  ChildProcess& process() { return *process_; }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace kavor::testing

#include "child_process_wait.h"
