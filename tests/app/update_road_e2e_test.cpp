// The whole application update road on one machine: a loopback update server offers a newer
// sealed build of the real Kavor program; the running copy (started by a private ibus-daemon
// under Xvfb, typing into a GTK 3 window) checks, downloads through the fetch service, stages
// through the install service, installs at a quiet moment and quits; the new copy starts with
// "--after", announces the update and types. Then a build that fails at every start is
// offered: after the launch guard's limit the self-repair puts the previous build back, which
// starts and types again. Every process is ended by its id; the road's time is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app_test_support.h"
#include "child_process.h"
#include "platform/info_plist.h"
#include "support/loopback_server.h"
#include "support/sealed_build.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

int runToEnd(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env);
  auto status = p.wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::optional<std::string> buildOf(const fs::path& app) {
  auto plist = InfoPlist::ofBundle(app);
  return plist ? plist->string("CFBundleVersion") : std::nullopt;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The processes running `program` (by path; a swapped-out copy no longer counts), with
// their arguments.
std::map<pid_t, std::string> copiesOf(const fs::path& program) {
  std::map<pid_t, std::string> copies;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code readError;
    if (fs::read_symlink(entry.path() / "exe", readError) != program || readError) continue;
    std::string arguments = slurp(entry.path() / "cmdline");
    for (char& c : arguments) c = c == '\0' ? ' ' : c;
    copies[std::stoi(name)] = arguments;
  }
  return copies;
}

// The process has ended (reaped when it was handed to us as their reaper).
bool gone(pid_t pid) {
  ::waitpid(pid, nullptr, WNOHANG);
  return ::kill(pid, 0) != 0;
}

// The test window's reports: the latest text and preedit.
struct Window {
  explicit Window(ChildProcess& p) : process(p) {}
  ChildProcess& process;
  std::string text;
  std::string preedit;
  std::string last;
  template <class F>
  bool until(F done, std::chrono::milliseconds limit = 20s) {
    while (!done()) {
      auto line = process.readLine(limit);
      if (!line) return false;
      if (line->rfind("TEXT", 0) == 0) text = line->size() > 5 ? line->substr(5) : "";
      if (line->rfind("PREEDIT", 0) == 0) preedit = line->size() > 8 ? line->substr(8) : "";
      last = *line;
    }
    return true;
  }
};

TEST(UpdateRoadEndToEnd, UpdateHandOverAndSelfRepairOfTheRunningApplication) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
  const auto began = std::chrono::steady_clock::now();
  // Copies the install service starts are not our children; they become ours to reap.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  testing::PrivateFolders folders;
  auto env = folders.environment();
  testing::SealedBuilds builds;
  LoopbackServer server(folders.root / "site");
  for (const auto& [name, value] : builds.environment()) env[name] = value;
  env["KAVOR_TEST_UPDATE_SERVER"] = server.origin();
  env["KAVOR_TEST_FIRST_CHECK"] = "1";

  // Build 57 installed, 58 offered, and 59 (which fails at every start: its property list
  // names no input-method connection) made ready for later.
  const fs::path built = fs::path(KAVOR_PROGRAM).parent_path().parent_path().parent_path();
  const std::map<std::string, fs::path> programs = {
      {"Contents/MacOS/Kavor", KAVOR_TEST_PROGRAM},
      {"Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall", KAVOR_TEST_INSTALL_SERVICE},
      {"Contents/XPCServices/KavorFetch.xpc/Contents/MacOS/KavorFetch", KAVOR_TEST_FETCH_SERVICE}};
  const fs::path app = folders.dataHome() / "Input Methods/Kavor.app";
  const fs::path program = app / "Contents/MacOS/Kavor";
  builds.lay(built, app, 57, "2.0", programs);
  builds.publish(server.root(), builds.pack(builds.lay(built, folders.root / "builds/58/Kavor.app", 58, "2.1", programs)));
  const auto failing = builds.pack(builds.lay(built, folders.root / "builds/59/Kavor.app", 59, "2.2", programs,
                                              [](const fs::path& bundle) {
                                                InfoPlist plist;
                                                plist.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
                                                plist.set("CFBundleExecutable", "Kavor");
                                                plist.set("CFBundleVersion", "59");
                                                plist.set("CFBundleShortVersionString", "2.2");
                                                plist.set("LSMinimumSystemVersion", "5.10");
                                                ASSERT_TRUE(plist.write(bundle / "Contents/Info.plist"));
                                              }));
  const auto prepared = std::chrono::steady_clock::now();

  ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, env, true);
  auto display = xvfb.readLine();
  ASSERT_TRUE(display) << "Xvfb did not start";
  env["DISPLAY"] = ":" + *display;
  env["GTK_IM_MODULE"] = "ibus";
  env["IBUS_ENABLE_SYNC_MODE"] = "1";
  env["GDK_BACKEND"] = "x11";
  ASSERT_EQ(runToEnd({program.string(), "--register"}, env), 0);
  testing::PrivateDaemon daemon(folders, env);
  ASSERT_TRUE(daemon.ready()) << "ibus-daemon did not start";
  ChildProcess windowProcess({KAVOR_TEST_WINDOW}, env, true, true);
  Window w(windowProcess);
  ASSERT_TRUE(w.until([&] { return w.last.rfind("READY", 0) == 0; })) << "the window did not get the focus";

  // Kavor serves the window: a probe key shows its letter as the preedit, and goes again.
  auto serving = [&] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      runToEnd({"/usr/bin/ibus", "engine", "kavor"}, env);
      if (runToEnd({"/usr/bin/xdotool", "key", "a"}, env) != 0) return false;
      const bool answered = w.until([&] { return w.preedit == "\u1820"; }, 300ms);
      if (answered) {
        runToEnd({"/usr/bin/xdotool", "key", "BackSpace"}, env);
        return w.until([&] { return w.preedit.empty(); });
      }
    }
    return false;
  };
  std::string expected;
  auto types = [&] {
    runToEnd({"/usr/bin/xdotool", "type", "--delay", "12", "--", testing::kavorKeys("minu ")}, env);
    expected += testing::script("minu ");
    return w.until([&] { return w.text == expected; }, 10s);
  };

  ASSERT_TRUE(serving()) << "build 57 never received the keys";
  auto first = copiesOf(program);
  ASSERT_EQ(first.size(), 1u);
  const pid_t old = first.begin()->first;

  // 57 checks a second after its start, stages 58 and installs it once no key came for 5 s.
  ASSERT_TRUE(testing::waitUntil([&] { return buildOf(app) == "58"; }, 90s)) << "58 was never installed";
  // The new copy checks a second after its start: 59 is on offer by then, and the last check
  // is forgotten as if an hour had passed (a timed check within the hour finds nothing due).
  builds.publish(server.root(), failing);
  fs::remove(folders.dataHome() / "zz.tesk.inputmethod.kavor.install/checked.json");
  const auto installed = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::waitUntil([&] { return gone(old); }, 30s)) << "57 did not quit";
  // The install service started the new copy with "--after" and 57's id.
  bool after = false;
  testing::waitUntil([&] {
    for (const auto& [pid, arguments] : copiesOf(program)) {
      after = after || arguments.find("--after " + std::to_string(old)) != std::string::npos;
    }
    return after;
  }, 10s);
  EXPECT_TRUE(after) << "58 was not started with --after " << old;
  ASSERT_TRUE(serving()) << "build 58 never received the keys";
  EXPECT_TRUE(types()) << "build 58 did not type: " << w.text;
  // The new copy took the installed build's announcement: "updatedTo" is gone from the defaults
  // the old copy wrote it to.
  const fs::path defaults = folders.dataHome() / "Preferences/zz.tesk.inputmethod.kavor.json";
  EXPECT_TRUE(fs::exists(defaults));
  EXPECT_EQ(slurp(defaults).find("updatedTo"), std::string::npos) << slurp(defaults);
  const auto typed = std::chrono::steady_clock::now();
  const auto copies58 = copiesOf(program);

  // 58 installs 59 at the next quiet moment; 59 fails at every start. Each start is counted;
  // the fourth within the window puts 58 back. (The daemon starts copies too; every start counts.)
  ASSERT_TRUE(testing::waitUntil([&] { return buildOf(app) == "59"; }, 90s)) << "59 was never installed: " << [&] {
    std::string asked;
    for (const auto& request : server.requests()) asked += request.path + "\n";
    return asked;
  }();
  // 58 quits for it (its program file is no longer at the bundle's path, so it is waited for by id).
  for (const auto& [pid, arguments] : copies58) {
    ASSERT_TRUE(testing::waitUntil([&] { return gone(pid); }, 30s)) << "58 did not quit: " << arguments;
  }
  for (int start = 0; start < 8 && buildOf(app) == "59"; ++start) {
    ASSERT_TRUE(testing::waitUntil([&] {
      auto copies = copiesOf(program);
      for (const auto& [pid, arguments] : copies) gone(pid);
      return copiesOf(program).empty();
    }, 30s));
    if (buildOf(app) != "59") break;
    runToEnd({program.string(), "--ibus"}, env);
  }
  ASSERT_EQ(buildOf(app), "58") << "the self-repair did not put 58 back";
  ASSERT_TRUE(serving()) << "the restored build never received the keys";
  EXPECT_TRUE(types()) << "the restored build did not type: " << w.text;
  // The restored copy took the repair's announcement, and its first key confirmed it.
  EXPECT_EQ(slurp(defaults).find("restoredFrom"), std::string::npos) << slurp(defaults);
  const fs::path launches = folders.dataHome() / "Application Support/zz.tesk.inputmethod.kavor/launches.json";
  EXPECT_TRUE(testing::waitUntil([&] {
    auto record = nlohmann::json::parse(slurp(launches), nullptr, false);
    return record.is_object() && record.value("build", 0) == 58 && record["unstable"].empty();
  }, 10s)) << slurp(launches);
  const auto repaired = std::chrono::steady_clock::now();

  const char* buildDir = std::getenv("KAVOR_BUILD_DIR");
  const fs::path shot = fs::path(buildDir ? buildDir : ".") / "app-update-road-e2e.png";
  windowProcess.send("shot " + shot.string() + "\n");
  w.until([&] { return w.last.rfind("SHOT", 0) == 0; });
  EXPECT_TRUE(fs::exists(shot));

  auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  std::cout << "update road: builds prepared in " << seconds(began, prepared) << " s, 58 installed after "
            << seconds(prepared, installed) << " s, typing in 58 after " << seconds(installed, typed)
            << " s, 58 back after " << seconds(typed, repaired) << " s; " << seconds(began, repaired) << " s in all\n";

  for (const auto& [pid, arguments] : copiesOf(program)) ::kill(pid, SIGTERM);
  windowProcess.send("quit\n");
  windowProcess.wait();
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  xvfb.signal(SIGTERM);
  xvfb.wait();
}

}  // namespace
}  // namespace kavor
