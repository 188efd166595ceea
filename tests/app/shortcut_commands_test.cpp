// The shortcuts' commands: the running program's side listening on the main loop, the command
// line's side sending from another thread, over a socket in a folder of the test.
#include "app/front_end/shortcut_commands.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/system/log.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using HotKeys::Role;

// Drives ShortcutCommands over a real socket. The listener does its work on the main context, so a
// client is served only while the test turns that context; the send helper therefore puts the
// client on a second thread and turns the loop meanwhile. Shortcuts that were run end up in `ran`,
// log lines in `log`. The second test uses a forked child under another user id as the client.
class ShortcutCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSinkForTesting([this](const std::string& line) { log.push_back(line); });
    ASSERT_TRUE(ShortcutCommands::listen([this](Role role) { ran.push_back(role); }, socket));
  }
  void TearDown() override {
    ShortcutCommands::stop();
    setLogSinkForTesting({});
  }
  // Sends a word as `Kavor --command` does, while this thread runs the main loop.
  int send(const std::string& word, std::string& error) {
    // -1 means no result yet, so the loop below relies on the real statuses being others, such as
    // 0, 1 and 2.
    std::atomic<int> status{-1};
    std::thread sender([&] { status = ShortcutCommands::send(word, error, socket); });
    while (status == -1) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    sender.join();
    // Handles what is still queued, so `ran` is complete when the caller looks at it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return status;
  }

  TempHome home;
  const fs::path socket = home.path() / "commands.sock";
  std::vector<Role> ran;
  std::vector<std::string> log;
};

TEST_F(ShortcutCommandsTest, EachWordRunsItsShortcut) {
  std::string error;
  EXPECT_EQ(send("pad", error), 0);
  EXPECT_EQ(send("second-picture", error), 0);
  EXPECT_EQ(send("picture", error), 0);
  EXPECT_EQ(ran, (std::vector<Role>{Role::pad, Role::secondPicture, Role::picture}));
  EXPECT_EQ(send("pads", error), 2);
  EXPECT_NE(error.find("pad, picture and second-picture"), std::string::npos) << error;
  EXPECT_EQ(ran.size(), 3u);
  ShortcutCommands::stop();
  EXPECT_EQ(ShortcutCommands::send("pad", error, socket), 1);
  EXPECT_EQ(error, "Kavor is not running.");
}

// A program of another user that reaches the socket is refused by its credentials: nothing
// runs and it gets no answer.
TEST_F(ShortcutCommandsTest, AnotherUsersProgramIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "only a test run as root can be another user";
  ::chmod(home.path().c_str(), 0711);
  ::chmod(socket.c_str(), 0777);
  // Carries the child's finding back, since an assertion failing in the forked copy would not
  // reach this process.
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    // The group goes first: once the user id is no longer root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    // With MSG_NOSIGNAL a socket already closed by the listener gives an error; SIGPIPE would kill
    // the child and fail the exit check below.
    [[maybe_unused]] ssize_t sent = ::send(fd, "pad\n", 4, MSG_NOSIGNAL);
    char reply[16];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    [[maybe_unused]] ssize_t told = ::write(answer[1], n > 0 ? "answered" : "refused", n > 0 ? 8 : 7);
    ::_exit(0);
  }
  ::close(answer[1]);
  int status = 0;
  // A blocking waitpid would hang: the child waits in recv for a listener that runs on this
  // thread.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  char told[16] = {};
  [[maybe_unused]] ssize_t n = ::read(answer[0], told, sizeof told - 1);
  ::close(answer[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's program could not connect";
  EXPECT_STREQ(told, "refused");
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Kavor: refused a shortcut command from process ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("user 65534"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace kavor
