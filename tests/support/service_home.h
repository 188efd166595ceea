#pragma once
// What the tests of the two services share: a home of their own for the programs they start,
// and running a program to its end for what it printed.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavor::testing {

// Makes "home" under `folder` this process's home (and so that of every program it starts):
// HOME set there, the XDG folders and the session bus unset, the services' idle time 30 s.
// Returns the home.
std::filesystem::path useServiceHome(const std::filesystem::path& folder);

// A program started with this process's environment, its standard output on a pipe that is
// read line by line or to its end. Ended by process id (and waited for) if still running when
// this goes.
class Printing {
 public:
  explicit Printing(const std::vector<std::string>& args);
  ~Printing();
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;
  // Zero when it could not be started.
  pid_t pid() const { return pid_; }
  // The next line it prints, without its line end; empty once it has ended.
  std::string line();
  // What it prints until it ends; then it is waited for.
  std::string rest();

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  bool waited_ = false;
};

// Runs a program to its end with this process's environment and answers what it printed on
// its standard output (its process id through `spawned`).
std::string printedBy(const std::vector<std::string>& args, pid_t* spawned = nullptr);

// A file's bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path& file);

}  // namespace kavor::testing
