// The install service's update road as real processes: a test bundle in the user's Input
// Methods folder (the stand-in for the application and test builds of both services, sealed
// with keys the test made), a loopback update server offering a newer sealed build of it, and
// the stand-in asking the install service to check, install with relaunch and restore. Then
// the bad offers and accidents: the running bundle stays whole and keeps working.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system/info_plist.h"
#include "support/loopback_server.h"
#include "support/sealed_build.h"
#include "support/service_home.h"
#include "support/service_sandbox.h"
#include "update/updaters/app_updater.h"
#include "update/seal/code_seal.h"

extern char** environ;

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::fileText;

std::optional<std::string> buildOf(const fs::path& app) {
  auto plist = InfoPlist::ofBundle(app);
  return plist ? plist->string("CFBundleVersion") : std::nullopt;
}

class InstallRoad : public ::testing::Test {
 protected:
  static constexpr const char* stand = "Contents/MacOS/Kavor";
  static constexpr const char* installer = "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall";
  static constexpr const char* fetcher = "Contents/XPCServices/KavorFetch.xpc/Contents/MacOS/KavorFetch";

  InstallRoad() : server(sandbox.folder() / "site") {}

  void SetUp() override {
    home = testing::useServiceHome(sandbox.folder());
    ::setenv("KAVOR_TEST_APP_LOG", (sandbox.folder() / "app.log").c_str(), 1);
    ::setenv("KAVOR_TEST_UPDATE_SERVER", server.origin().c_str(), 1);
    for (const auto& [name, value] : builds.environment()) ::setenv(name.c_str(), value.c_str(), 1);

    // The bundle every build is laid out from: its Info.plist only.
    source = sandbox.folder() / "source/Kavor.app";
    InfoPlist info;
    info.set("CFBundleName", "Kavor");
    info.set("CFBundleExecutable", "Kavor");
    info.set("InputMethodConnectionName", "zz.tesk.inputmethod.kavor_Connection");
    info.set("LSMinimumSystemVersion", "5.10");
    fs::create_directories(source / "Contents");
    ASSERT_TRUE(info.write(source / "Contents/Info.plist"));

    app = home / ".local/share/Input Methods/Kavor.app";
    lay(app, 57, "2.0");
  }
  void TearDown() override {
    for (const char* name : {"KAVOR_TEST_MANIFESTS_KEY", "KAVOR_TEST_RELEASE_KEY", "KAVOR_TEST_NOTARIZATION_KEY",
                             "KAVOR_TEST_TEAM", "KAVOR_TEST_UPDATE_SERVER"}) {
      ::unsetenv(name);
    }
  }

  fs::path lay(const fs::path& to, int64_t build, const std::string& version,
               const std::function<void(const fs::path&)>& change = {}) {
    return builds.lay(source, to, build, version,
                      {{stand, KAVOR_TEST_APP}, {installer, KAVOR_TEST_INSTALL_SERVICE}, {fetcher, KAVOR_TEST_FETCH_SERVICE}},
                      change);
  }
  // A newer build offered on the loopback server.
  testing::SealedBuilds::Offered offer(int64_t build, const std::string& version, nlohmann::json extra = nlohmann::json::object(),
                                       const std::string& minimumSystem = "5.10",
                                       const std::function<void(const fs::path&)>& change = {}) {
    auto offered = builds.pack(lay(sandbox.folder() / ("builds/" + std::to_string(build)) / "Kavor.app", build, version, change),
                               minimumSystem);
    builds.publish(server.root(), offered, std::move(extra));
    return offered;
  }

  std::string call(const std::vector<std::string>& args, pid_t* pid = nullptr) {
    std::vector<std::string> all{(app / stand).native()};
    all.insert(all.end(), args.begin(), args.end());
    std::string out = testing::printedBy(all, pid);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The lines the relaunched stand-in wrote, once there are `count` of them.
  std::vector<std::string> relaunches(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      lines.clear();
      std::istringstream in(fileText(sandbox.folder() / "app.log"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }
  // The running services of this test's bundles (by their programs' names).
  std::vector<pid_t> services(const std::vector<std::string>& names = {"KavorInstall", "KavorFetch"}) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code readError;
      fs::path exe = fs::read_symlink(entry.path() / "exe", readError);
      if (readError || exe.string().rfind(sandbox.folder().string(), 0) != 0) continue;
      if (std::find(names.begin(), names.end(), exe.filename().string()) != names.end()) pids.push_back(std::stoi(name));
    }
    return pids;
  }
  // The running services, ended.
  void endServices() {
    for (pid_t pid : services()) ServiceSandbox::kill(pid);
  }
  // The installed bundle is one whole sealed build.
  void expectWhole(const std::string& build, const std::string& what) {
    EXPECT_EQ(buildOf(app), build) << what;
    EXPECT_EQ(Signature::check(app, Signature::requirementFor("zz.tesk.inputmethod.kavor", testing::SealedBuilds::team),
                               builds.keys.trust()),
              std::nullopt)
        << what;
  }

  ServiceSandbox sandbox;
  testing::SealedBuilds builds;
  LoopbackServer server;
  fs::path home;
  fs::path source;
  fs::path app;
};

TEST_F(InstallRoad, CheckInstallWithRelaunchAndRestoreThroughTheServices) {
  auto offered = offer(58, "2.1");
  // The check fetches through the stand-in's relay and the fetch service, and stages 58.
  const std::string reply = call({"check", "1"});
  auto json = nlohmann::json::parse(reply, nullptr, false);
  ASSERT_EQ(json.value("kind", ""), "ready") << reply;
  EXPECT_EQ(json["release"]["build"], 58) << reply;
  EXPECT_EQ(server.requestsFor(offered.release.path).size(), 1u);
  expectWhole("57", "after the check");

  // The install swaps the bundles and starts the new copy with "--after" and our stand-in's id.
  pid_t asking = 0;
  EXPECT_EQ(call({"install", "58", "1"}, &asking), "true");
  expectWhole("58", "after the install");
  // (Registered first: the bundle lies in the user's Input Methods folder.)
  auto lines = relaunches(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "--register");
  EXPECT_EQ(lines[1], "--after " + std::to_string(asking));

  // A second check finds nothing newer.
  EXPECT_EQ(nlohmann::json::parse(call({"check", "1"}), nullptr, false).value("kind", ""), "upToDate");

  // The restore puts 57 back, answers it and starts it the same way.
  EXPECT_EQ(call({"restore"}, &asking), "57");
  expectWhole("57", "after the restore");
  lines = relaunches(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "--register");
  EXPECT_EQ(lines[3], "--after " + std::to_string(asking));
  endServices();
}

}  // namespace
}  // namespace kavor

namespace kavor {
namespace {

// The working folder holds no half-staged build.
void expectNothingStaged(const fs::path& home, const std::string& what) {
  fs::path folder = home / ".local/share/zz.tesk.inputmethod.kavor.install";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    EXPECT_FALSE(name.starts_with("ready-") || name.starts_with(".incoming-")) << what << ": " << name;
  }
}

TEST_F(InstallRoad, BadOffersStageNothingAndTheRunningBundleStaysWholeAndServed) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"a lower build", [&] { offer(56, "1.9"); }, "upToDate"},
      {"a blocked build as the only one", [&] { offer(58, "2.1", {{"blockedBuilds", {58}}}); }, "upToDate"},
      {"a build for a newer system", [&] { offer(58, "2.1", nlohmann::json::object(), "99.0"); }, "upToDate"},
      {"an archive that is not a bundle",
       [&] {
         testing::writeZip(sandbox.folder() / "notes.zip", {{"notes/readme.txt", testing::ZipItem::Type::file, "text", 0644}});
         testing::SealedBuilds::Offered offered;
         offered.archive = testing::readAll(sandbox.folder() / "notes.zip");
         offered.release = AppRelease{"2.1", 58, "5.10", static_cast<int64_t>(offered.archive.size()),
                                      AppUpdater::sha256(offered.archive), ""};
         offered.release.path = "/ime/mac/files/" + offered.release.sha256;
         builds.publish(server.root(), offered);
       },
       "failed"},
      {"an unsealed bundle",
       [&] {
         fs::path bundle = lay(sandbox.folder() / "builds/tampered/Kavor.app", 58, "2.1");
         std::ofstream(bundle / "Contents/added.txt") << "after sealing";
         builds.publish(server.root(), builds.pack(bundle));
       },
       "failed"},
  };
  for (const auto& c : cases) {
    c.arrange();
    const std::string reply = call({"check", "1"});
    EXPECT_EQ(nlohmann::json::parse(reply, nullptr, false).value("kind", ""), c.kind) << c.what << ": " << reply;
    expectWhole("57", c.what);
    expectNothingStaged(home, c.what);
    EXPECT_EQ(call({"install", "58", "1"}), "false") << c.what;
    // The running copy is still served.
    EXPECT_EQ(call({"removeOldFont"}), "true") << c.what;
  }
  EXPECT_FALSE(fs::exists(sandbox.folder() / "app.log"));
  endServices();
}

TEST_F(InstallRoad, AFullDiskWhileStagingFailsTheCheckAndLeavesNothing) {
  offer(58, "2.1");
  // Files of the stand-in and of the services it starts may not grow past 64 KiB, and a write
  // past it fails instead of ending the process: the disk is full for them.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  rlimit limit{}, was{};
  ::getrlimit(RLIMIT_FSIZE, &was);
  limit = was;
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string reply = call({"check", "1"});
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::sigaction(SIGXFSZ, &before, nullptr);
  endServices();

  EXPECT_EQ(nlohmann::json::parse(reply, nullptr, false).value("kind", ""), "failed") << reply;
  expectWhole("57", "after the full disk");
  expectNothingStaged(home, "after the full disk");
  // With room again the same offer is staged.
  EXPECT_EQ(nlohmann::json::parse(call({"check", "1"}), nullptr, false).value("kind", ""), "ready");
  endServices();
}

TEST_F(InstallRoad, TheInstallServiceKilledMidInstallLeavesOneWholeBundle) {
  offer(58, "2.1");
  // The service is killed at several points of the install: before, while and after it swaps.
  for (const auto delay : {0ms, 20ms, 100ms}) {
    const std::string what = "killed after " + std::to_string(delay.count()) + " ms";
    if (buildOf(app) != "57") lay(app, 57, "2.0");
    ASSERT_EQ(nlohmann::json::parse(call({"check", "1"}), nullptr, false).value("kind", ""), "ready") << what;
    std::string answer;
    std::thread installing([&] { answer = call({"install", "58", "0"}); });
    // Wait for the request to reach a running service, then kill it after the delay.
    for (int i = 0; i < 2000 && services({"KavorInstall"}).empty(); ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(delay);
    endServices();
    installing.join();
    EXPECT_TRUE(answer == "true" || answer == "false" || answer == "failed") << what << ": " << answer;
    const auto build = buildOf(app);
    ASSERT_TRUE(build == "57" || build == "58") << what;
    expectWhole(*build, what);
    // The bundle that is there serves the next call.
    EXPECT_EQ(call({"removeOldFont"}), "true") << what;
    endServices();
  }
}

}  // namespace
}  // namespace kavor
