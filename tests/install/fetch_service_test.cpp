// The fetch service as a real process against the loopback update server, reached through
// the stand-in for the application, and the install service's check relayed through it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/system/info_plist.h"
#include "support/loopback_server.h"
#include "support/manifest_signer.h"
#include "support/service_home.h"
#include "support/service_sandbox.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

const std::string hash(64, 'd');

class FetchService : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testing::useServiceHome(sandbox.folder());
    app = home / ".local/share/Input Methods/Kavor.app";
    auto copy = [](const fs::path& from, const fs::path& to) {
      fs::create_directories(to.parent_path());
      fs::copy_file(from, to);
    };
    copy(KAVOR_TEST_APP, app / "Contents/MacOS/Kavor");
    copy(KAVOR_INSTALL_PROGRAM, app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall");
    copy(KAVOR_TEST_FETCH_SERVICE, app / "Contents/XPCServices/KavorFetch.xpc/Contents/MacOS/KavorFetch");
    InfoPlist info;
    info.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
    info.set("CFBundleVersion", "57");
    ASSERT_TRUE(info.write(app / "Contents/Info.plist"));

    // The data manifest lists its file in the signed payload only.
    fs::create_directories(root / "data/files");
    nlohmann::json release = {{"version", 3}, {"files", {{{"name", "dictionary.bin"}, {"path", "/data/files/" + hash}}}}};
    std::ofstream(root / "data/manifest") << signer.envelope(ManifestSigner::payload("kavor.data", 1, release));
    std::ofstream(root / "data/files" / hash) << "dictionary";
    fs::create_directories(root / "ime/mac");
    std::ofstream(root / "ime/mac/manifest") << signer.envelope(ManifestSigner::payload("kavor.mac.app", 1));
    server.emplace(root);
    ::setenv("KAVOR_TEST_UPDATE_SERVER", server->origin().c_str(), 1);
  }

  // Starts the stand-in for the application; its output is read by `finish`.
  using Running = std::unique_ptr<testing::Printing>;
  Running start(const std::vector<std::string>& args) {
    std::vector<std::string> all{(app / "Contents/MacOS/Kavor").native()};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<testing::Printing>(all);
  }
  std::string finish(const Running& r) {
    std::string text = r->rest();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string call(const std::vector<std::string>& args) { return finish(start(args)); }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.path);
    return out;
  }
  pid_t fetchService() {
    fs::path exe = fs::canonical(app / "Contents/XPCServices/KavorFetch.xpc/Contents/MacOS/KavorFetch");
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      long parent = close == std::string::npos ? 0 : std::atol(line.c_str() + close + 4);
      std::error_code error;
      if (parent == ::getpid() && fs::read_symlink(entry.path() / "exe", error) == exe && line[close + 2] != 'Z') {
        return std::stoi(name);
      }
    }
    return 0;
  }

  ServiceSandbox sandbox;
  fs::path home, app, root = sandbox.folder() / "server";
  ManifestSigner signer;
  std::optional<LoopbackServer> server;
};

TEST_F(FetchService, ServesListedDownloadsAndRefusesTheRest) {
  EXPECT_EQ(call({"fetch", "/etc/passwd", "0", "100"}), "-1 0");
  EXPECT_EQ(call({"fetch", "/data/files/" + hash + "/../x", "0", "100"}), "-1 0");
  EXPECT_TRUE(paths().empty());

  fs::path got = sandbox.folder() / "got";
  EXPECT_EQ(call({"fetch", "/data/files/" + hash, "0", "100", got}), "200 10");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/data/manifest", "/ime/mac/fonts", "/ime/mac/manifest", "/data/files/" + hash}));
  // Learned: fetched directly by the same service process.
  EXPECT_EQ(call({"fetch", "/data/files/" + hash, "0", "100"}), "200 10");
  EXPECT_EQ(paths().size(), 5u);
  // A counted application manifest carries the build and the system's version.
  EXPECT_EQ(call({"fetch", "/ime/mac/manifest", "1", "100000"}).substr(0, 4), "200 ");
  EXPECT_EQ(paths().back().rfind("/ime/mac/manifest?build=57&os=", 0), 0u) << paths().back();
  EXPECT_EQ(call({"fetch", "/ime/mac/fonts", "1", "100"}), "404 0");

  // A new service process learns again before it downloads.
  pid_t first = fetchService();
  ASSERT_GT(first, 0);
  ServiceSandbox::kill(first);
  size_t before = paths().size();
  EXPECT_EQ(call({"fetch", "/data/files/" + hash, "0", "100"}), "200 10");
  EXPECT_EQ(paths().size(), before + 4);
  pid_t second = fetchService();
  EXPECT_NE(second, first);
  ServiceSandbox::kill(second);
}

TEST_F(FetchService, AServiceKilledMidCallAnswersNoAnswerOnceAndStartsAgain) {
  server->setRule("/ime/mac/fonts", {{"body", "{"}, {"declaredLength", 100}, {"stall", true}});
  auto waiting = start({"fetch", "/ime/mac/fonts", "0", "100"});
  // The request reached the server: the service is in the middle of the call.
  while (server->requestsFor("/ime/mac/fonts").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t service = fetchService();
  ASSERT_GT(service, 0);
  ::kill(service, SIGKILL);
  EXPECT_EQ(finish(waiting), "0 0");
  ASSERT_TRUE(ServiceSandbox::waitGone(service));
  EXPECT_EQ(call({"fetch", "/data/manifest", "0", "100000"}).substr(0, 4), "200 ");
  ServiceSandbox::kill(fetchService());
}

TEST_F(FetchService, TheLinkConnectsAgainAfterItsServiceEnded) {
  fs::path gate = sandbox.folder() / "gate";
  auto running = start({"fetchAgain", "/data/manifest", "100000", gate});
  EXPECT_EQ(running->line().substr(0, 4), "200 ");
  pid_t service = fetchService();
  ASSERT_GT(service, 0);
  ServiceSandbox::kill(service);
  std::ofstream(gate) << "go";
  EXPECT_EQ(finish(running).substr(0, 4), "200 ");
  pid_t again = fetchService();
  EXPECT_GT(again, 0);
  EXPECT_NE(again, service);
  ServiceSandbox::kill(again);
}

// A field of /proc/<pid>/status ("Threads").
long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

long openFiles(pid_t pid) {
  std::error_code error;
  long n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error); !error && it != fs::directory_iterator(); it.increment(error)) ++n;
  return n;
}

TEST_F(FetchService, CallsInFlightAreBoundedAndTheRestAnsweredBusy) {
  // Every fetch of the manifest stalls at the server, so each call the service takes stays in
  // flight until the server is gone.
  server->setRule("/data/manifest", {{"body", "{"}, {"declaredLength", 100}, {"stall", true}});
  auto flood = start({"flood", "2000", "/data/manifest"});
  // The last call is handled after all the others.
  EXPECT_EQ(flood->line(), "last -2");
  pid_t service = fetchService();
  ASSERT_GT(service, 0);
  // The service fetches as many at once as it runs threads for; the rest of the taken calls
  // wait for a thread.
  while (server->requestsFor("/data/manifest").size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server->requestsFor("/data/manifest").size(), 4u);
  EXPECT_LE(statusField(service, "Threads"), 12);
  EXPECT_LE(openFiles(service), 32);

  // With the server gone the stalled calls end; every call was answered, those past the
  // connection's bound at once with the busy status.
  server.reset();
  EXPECT_EQ(finish(flood), "-2:1984 0:16");
  EXPECT_EQ(call({"fetch", "/data/manifest", "0", "100000"}), "0 0");
  EXPECT_EQ(fetchService(), service);
  ServiceSandbox::kill(service);
}

// The requests' room is shared among the peer processes: four other processes of the
// application's program each ask for far more than they may, every fetch of theirs stalling at
// the server until its time runs out; the application's own request is still taken, not
// answered "busy", and runs before theirs as soon as a thread is free.
TEST_F(FetchService, OtherProcessesRequestsLeaveTheApplicationRoom) {
  ::setenv("KAVOR_TEST_REQUEST_SECONDS", "3", 1);
  server->setRule("/data/manifest", {{"body", "{"}, {"declaredLength", 100}, {"stall", true}});
  const fs::path gate = sandbox.folder() / "gate";
  auto mine = start({"fetchAgain", "/ime/mac/manifest", "100000", gate});
  EXPECT_EQ(mine->line().substr(0, 4), "200 ");
  std::vector<Running> floods;
  for (int i = 0; i < 4; ++i) floods.push_back(start({"flood", "2000", "/data/manifest"}));
  // Each one's last call was answered "busy": every call before it was taken or refused.
  for (const Running& flood : floods) ASSERT_EQ(flood->line(), "last -2");
  std::ofstream(gate) << "go";
  EXPECT_EQ(finish(mine).substr(0, 4), "200 ");
  ::unsetenv("KAVOR_TEST_REQUEST_SECONDS");
  const pid_t service = fetchService();
  floods.clear();
  ServiceSandbox::kill(service);
}

TEST_F(FetchService, TheInstallServicesCheckIsRelayedAndTheUntrustedManifestRefused) {
  // This build trusts no manifest key of the test's signer: the application's relay refuses
  // the application manifest, so the check fails after the server was asked.
  EXPECT_EQ(call({"check", "0"}), R"({"kind":"failed"})");
  auto asked = paths();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("/ime/mac/manifest?build=57&os=", 0), 0u) << asked[0];
}

}  // namespace
}  // namespace kavor
