/*
 * Forks a child that ignores the file-size signal, lowers its own limit and attempts a write that
 * is too large, then reports the result through its exit status.
 */
#include "platform/system/process_signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/files/atomic_file.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// A child that writes past its file-size limit lives on and sees the write fail.
TEST(ProcessSignals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  TempHome home;
  const auto file = home.path() / "big.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    // Has to come before the write: by default SIGXFSZ ends the process.
    ignoreFileSizeSignal();
    struct rlimit limit {64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // 1000 bytes cannot fit in 64. Exit status 0 means the write failed as wanted, and _exit keeps
    // the child out of the test runner's own shutdown.
    const bool written = writeFileAtomically(file, std::string(1000, 'x'));
    ::_exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace kavor
