// The programs the running application starts begin as a program started by hand does, with no
// signal blocked or ignored, though the application blocks its quit signals: the install
// service it starts on demand ends at once on SIGTERM, as the session's end sends it, and the
// desktop's link handler it starts has no signal blocked either. The program runs from the
// user's Input Methods folder, where it starts the install service as it starts, beside a
// private ibus-daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "child_process.h"
#include "desktop_scene.h"
#include "input_context_field.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::PrivateFolders;
using testing::slurp;
using testing::waitUntil;

// The blocked and the ignored signals of a process, from the "SigBlk" and "SigIgn" lines of
// /proc/<pid>/status (or of that text itself): the quit signals among them.
std::string quitSignalsHeld(const std::string& status) {
  std::string held;
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    for (const char* field : {"SigBlk:", "SigIgn:"}) {
      if (line.rfind(field, 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(std::string(field).size()), nullptr, 16);
      for (const auto& [signal, name] : {std::pair{SIGTERM, "TERM"}, std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}}) {
        if (mask & (1ull << (signal - 1))) held += std::string(field) + name + " ";
      }
    }
  }
  return held;
}

// The processes that run `program` (the path they were started by).
std::vector<pid_t> running(const fs::path& program) {
  std::vector<pid_t> out;
  for (const auto& [pid, arguments] : testing::copiesOf(program)) out.push_back(pid);
  return out;
}

TEST(ChildSignals, TheInstallServiceAndTheLinkHandlerBeginWithNoQuitSignalHeld) {
  // Programs left by the ones the test starts become its own children: it reaps them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  PrivateFolders folders;
  // The program as installed for the user: the built bundle's files linked into the folder.
  const fs::path built = fs::path(KAVOR_PROGRAM).parent_path().parent_path().parent_path();
  const fs::path app = folders.dataHome() / "Input Methods/Kavor.app";
  fs::create_directories(app.parent_path());
  fs::copy(built, app, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  const fs::path service = app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall";

  // The desktop's handler of mail links: a recorder of its own signal state.
  const fs::path recorded = folders.root / "handler-status.txt";
  const fs::path recorder = folders.root / "record-status";
  testing::setMailHandler(folders, recorder,
                          "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/$$/status > '" + recorded.string() +
                              ".part'\nmv '" + recorded.string() + ".part' '" + recorded.string() + "'\n");

  PrivateDaemon daemon(folders);
  ASSERT_TRUE(daemon.ready());
  auto env = folders.environment();
  env["KAVOR_READY_FD"] = "3";
  ChildProcess kavor({(app / "Contents/MacOS/Kavor").string()}, env, true);
  ASSERT_EQ(kavor.readLine(60s), std::optional<std::string>("READY"));

  // The install service, started as the program started.
  ASSERT_TRUE(waitUntil([&] { return running(service).size() == 1; }, 20s));
  const pid_t installer = running(service)[0];
  EXPECT_EQ(quitSignalsHeld(slurp("/proc/" + std::to_string(installer) + "/status")), "");
  ::kill(installer, SIGTERM);
  int status = 0;
  // A bound for a broken build, well within the service's idle time of a minute.
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(installer, &status, WNOHANG) == installer; }, 20s))
      << "the install service did not end on SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

  // The link handler, started from the input menu's "Contact support".
  testing::InputContextField field(folders);
  ASSERT_TRUE(field.usable());
  ASSERT_TRUE(field.select("kavor"));
  field.activate("contactSupport");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(recorded); }, 20s));
  const std::string handler = slurp(recorded);
  EXPECT_NE(handler.find("SigBlk:"), std::string::npos) << handler;
  EXPECT_EQ(quitSignalsHeld(handler), "") << handler;

  kavor.signal(SIGTERM);
  kavor.wait();
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  // The service may have been started again meanwhile; nothing is left running.
  for (pid_t pid : running(service)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace kavor
