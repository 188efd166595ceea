/*
 * Starts programs for tests and collects their standard output over a pipe. useServiceHome changes
 * this process's own environment, and a Printing hands that environment on at spawn, so the home
 * must be set before a program is started. After that, line and rest read from the same pipe, and
 * rest or the destructor reaps the program.
 */
#include "support/service_home.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace kavor::testing {

std::filesystem::path useServiceHome(const std::filesystem::path& folder) {
  const std::filesystem::path home = folder / "home";
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  // With the XDG folders unset, programs that follow that standard fall back to places under HOME,
  // which is now the test's.
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(v);
  ::setenv("KAVOR_SERVICE_IDLE_SECONDS", "30", 1);
  return home;
}

Printing::Printing(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so the first argument must be a path to the program.
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
}

Printing::~Printing() {
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Reads one byte at a time so that nothing after the line end is taken from the pipe; a later line
// or rest goes on exactly there. A blank line also comes back empty.
std::string Printing::line() {
  std::string text;
  char c;
  while (pid_ > 0 && ::read(out_, &c, 1) == 1 && c != '\n') text += c;
  return text;
}

std::string Printing::rest() {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (pid_ > 0 && (n = ::read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  if (pid_ > 0 && !waited_) ::waitpid(pid_, nullptr, 0);
  // Tells the destructor that the process id is already reaped and must not be signalled again.
  waited_ = true;
  return text;
}

std::string printedBy(const std::vector<std::string>& args, pid_t* spawnedPid) {
  Printing program(args);
  if (spawnedPid) *spawnedPid = program.pid();
  return program.rest();
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kavor::testing
