#pragma once
// A private X display for one test program: Xvfb started as a child process, the display
// number read from its -displayfd pipe (no fixed number, no sleeps), ended by its process id.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kavor {

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of the given size and sets DISPLAY for this process and its
  // children. Throws std::runtime_error when Xvfb does not come up.
  XvfbDisplay(int width = 1280, int height = 800);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs a program to its end with the given arguments; its exit status (-1 when it could not run).
int runProgram(const std::vector<std::string>& arguments);

}  // namespace kavor
