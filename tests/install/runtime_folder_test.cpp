// The user's runtime folder without XDG_RUNTIME_DIR, where another user took its name in /tmp
// first: the programs of the user, run as a user of their own (the test runs as root), still
// find one folder of theirs. The install service is reached through the stand-in for the
// application, and the running application serves the shortcuts' commands that its command
// line sends, even after the other user's folder is gone again.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/info_plist.h"

extern char** environ;

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program run as `user` with `env` only; its standard output on a pipe when `output` is given.
pid_t startAs(uid_t user, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              int* output = nullptr) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& p : pairs) envp.push_back(p.data());
  envp.push_back(nullptr);
  int out[2] = {-1, -1};
  if (output != nullptr && ::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (output != nullptr) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (output != nullptr) {
    ::close(out[1]);
    *output = out[0];
  }
  return pid;
}

// Runs it to its end: its exit status (-1 when it did not exit) and what it printed.
std::pair<int, std::string> runAs(uid_t user, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env) {
  int out = -1;
  const pid_t pid = startAs(user, args, env, &out);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) printed.append(buffer, size_t(n));
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!printed.empty() && printed.back() == '\n') printed.pop_back();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

// The processes whose program lies under `folder`.
std::vector<pid_t> runningFrom(const fs::path& folder) {
  std::vector<pid_t> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code readError;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", readError);
    if (!readError && exe.native().rfind(folder.native() + "/", 0) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

void chownAll(const fs::path& root, uid_t user) {
  ::lchown(root.c_str(), user, user);
  for (const auto& entry : fs::recursive_directory_iterator(root)) ::lchown(entry.path().c_str(), user, user);
}

// A home of the user's own with the stand-in for the application and the install service in
// its Input Methods folder, and another user's name at /tmp/kavor-<uid>. Everything the scene
// started, and everything it made, goes with it.
struct Scene {
  Scene(uid_t user, bool link) : user(user), expected("/tmp/kavor-" + std::to_string(user)) {
    std::string made = (fs::temp_directory_path() / "kavor-other-user-XXXXXX").native();
    if (::mkdtemp(made.data()) == nullptr) return;
    root = made;
    home = root / "home";
    const fs::path app = home / ".local/share/Input Methods/Kavor.app";
    const fs::path service = app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall";
    fs::create_directories(app / "Contents/MacOS");
    fs::create_directories(service.parent_path());
    fs::copy_file(KAVOR_TEST_APP, app / "Contents/MacOS/Kavor");
    fs::copy_file(KAVOR_INSTALL_PROGRAM, service);
    InfoPlist info;
    info.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
    info.set("CFBundleVersion", "57");
    info.write(app / "Contents/Info.plist");
    chownAll(home, user);
    ::chmod(root.c_str(), 0755);
    ::chmod(home.c_str(), 0700);
    standIn = (app / "Contents/MacOS/Kavor").native();
    env = {
        {"HOME", home.native()},
        {"PATH", "/usr/bin:/bin"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"IBUS_ADDRESS", "unix:path=" + (root / "no-daemon").native()},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
    };

    // The other user's: a folder, or a link to a folder of the user's (where nothing may go).
    std::error_code error;
    fs::remove_all(expected, error);
    if (link) {
      fs::create_directories(elsewhere());
      ::chown(elsewhere().c_str(), user, user);
      ::chmod(elsewhere().c_str(), 0700);
      fs::create_directory_symlink(elsewhere(), expected);
      ::lchown(expected.c_str(), other, other);
    } else {
      fs::create_directory(expected);
      ::chown(expected.c_str(), other, other);
      ::chmod(expected.c_str(), 0755);
    }
  }
  ~Scene() {
    if (kavor > 0) {
      ::kill(kavor, SIGTERM);
      ::waitpid(kavor, nullptr, 0);
    }
    for (pid_t pid : runningFrom(home)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    fs::remove_all(expected, error);
    if (!root.empty()) fs::remove_all(root, error);
  }
  fs::path elsewhere() const { return root / "elsewhere"; }
  // The user's folders named "kavor-runtime-…" in its cache folder.
  std::vector<fs::path> cacheFolders() const {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home / ".cache", error)) {
      if (entry.path().filename().native().rfind("kavor-runtime-", 0) == 0) out.push_back(entry.path());
    }
    return out;
  }

  static constexpr uid_t other = 65534;
  const uid_t user;
  const fs::path expected;
  fs::path root, home;
  std::string standIn;
  std::map<std::string, std::string> env;
  pid_t kavor = -1;
};

TEST(RuntimeFolder, ANameAnotherUserTookInTmpLeavesTheServicesAndTheCommandsWorking) {
  if (::getuid() != 0) GTEST_SKIP() << "only a test run as root can be another user";
  // A user with no account, of this run alone. The programs it runs that outlive the ones the
  // test starts (the install service) become the test's children.
  const uid_t user = 61000 + uid_t(::getpid() % 4000);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "another user's link to a folder" : "another user's folder");
    Scene scene(user, link);
    ASSERT_FALSE(scene.root.empty());
    EXPECT_EQ(runAs(user, {scene.standIn, "removeOldFont"}, scene.env), (std::pair<int, std::string>{0, "true"}));

#ifdef KAVOR_APPLICATION_PROGRAM
    // The application serves the shortcuts' commands once it runs: its command line, started
    // apart from it as a keybinding starts it, reaches it.
    scene.kavor = startAs(user, {KAVOR_APPLICATION_PROGRAM}, scene.env);
    ASSERT_GT(scene.kavor, 0);
    auto command = [&] { return runAs(user, {KAVOR_APPLICATION_PROGRAM, "--command", "pad"}, scene.env).first; };
    bool served = false;
    // A bound for a broken build; the program serves within moments of its start.
    for (auto until = std::chrono::steady_clock::now() + 30s; !served && std::chrono::steady_clock::now() < until;) {
      served = command() == 0;
      if (!served) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served) << "the command line did not reach the running program";

    // The folder in use is one of the user's own, in the user's cache folder.
    const auto own = scene.cacheFolders();
    ASSERT_EQ(own.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(own[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & 0777) == 0700) << own[0];
    EXPECT_TRUE(fs::exists(own[0] / "commands.sock"));

    // The other user's name goes away: every program still finds the folder in use.
    if (!link) {
      EXPECT_TRUE(fs::is_empty(scene.expected));
    }
    std::error_code error;
    fs::remove_all(scene.expected, error);
    EXPECT_EQ(command(), 0);
    EXPECT_EQ(runAs(user, {scene.standIn, "reconcile"}, scene.env), (std::pair<int, std::string>{0, "true"}));
#endif
    // Nothing of the user's went where the link led.
    if (link) {
      EXPECT_TRUE(fs::is_empty(scene.elsewhere()));
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace kavor
