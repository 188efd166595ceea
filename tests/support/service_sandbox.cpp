/*
 * Gives a test its own XDG_RUNTIME_DIR and ends the processes that became its children. The
 * constructor must run before a service starts, since it makes this process the reaper of orphans
 * and sets the folder they inherit. At the end the children are found through /proc, killed and
 * reaped, and then the folder is removed.
 */
#include "support/service_sandbox.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <cstdio>

namespace kavor {

namespace fs = std::filesystem;

namespace {

std::vector<pid_t> children() {
  std::vector<pid_t> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are read after the last one: "12 (a) b) S 7" gives state S and parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == ::getpid()) {
      out.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return out;
}

}  // namespace

ServiceSandbox::ServiceSandbox() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string pattern = (fs::temp_directory_path() / "kavor-run-XXXXXX").native();
  if (!::mkdtemp(pattern.data())) std::abort();
  folder_ = pattern;
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
}

ServiceSandbox::~ServiceSandbox() {
  for (pid_t pid : children()) kill(pid);
  std::error_code error;
  fs::remove_all(folder_, error);
}

bool ServiceSandbox::running(pid_t pid) {
  int status = 0;
  // An ended child is reaped by this very call. A later call for it gets ECHILD, as for a process
  // that is not our child, and signal 0 then merely asks whether the process id exists.
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) return false;
  if (r < 0 && errno == ECHILD) return ::kill(pid, 0) == 0;
  return true;
}

bool ServiceSandbox::waitGone(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ServiceSandbox::kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  waitGone(pid, std::chrono::seconds(10));
}

}  // namespace kavor
