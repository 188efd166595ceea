/*
 * Owns a child X server for as long as the display object lives, and runs other programs to
 * completion. Both go through one spawn helper that searches PATH. The constructor blocks until
 * the server reports its number, then sets DISPLAY, so it must run before anything opens a
 * display.
 */
#include "panels/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace kavor {

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("no pipe for Xvfb");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the read end is closed in the child: the write end must survive exec, because its number
  // is passed to -displayfd.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Quiet: Xvfb's start-up chatter goes nowhere.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a server that dies early gives end of file, not an endless
  // read.
  close(fds[1]);
  std::string number;
  char c;
  // Xvfb writes the display number and a line end once it accepts clients.
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid_ < 0 || number.empty()) {
    // A throwing constructor never reaches the destructor, so the child is ended and reaped here.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int runProgram(const std::vector<std::string>& arguments) {
  const pid_t pid = spawn(arguments, nullptr);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kavor
