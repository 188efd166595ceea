#pragma once
// A private runtime folder for services started on demand in a test, with this test program
// as their reaper: services the layer starts become our children (PR_SET_CHILD_SUBREAPER),
// so the test waits for them and ends them by process id.
#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace kavor {

class ServiceSandbox {
 public:
  ServiceSandbox();
  // Ends every child still running (SIGKILL by pid) and removes the folder.
  ~ServiceSandbox();
  ServiceSandbox(const ServiceSandbox&) = delete;
  ServiceSandbox& operator=(const ServiceSandbox&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Waits until the process `pid` (a child) has ended and reaps it; false when it is still
  // running after `limit` (a bound for a broken build, not a timing assertion).
  static bool waitGone(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));
  static bool running(pid_t pid);
  static void kill(pid_t pid);

 private:
  std::filesystem::path folder_;
};

}  // namespace kavor
