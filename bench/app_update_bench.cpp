// The hourly application update check as the main thread pays for it: the scheduler's
// request to the install service and the handling of its answer, with an install service
// that answers at once (its own work — the download, the checks, the staging — runs in its
// process, off the application's main thread). Target: ≤ 2 ms a check.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <unistd.h>

#include <filesystem>

#include "app/updates/app_update_scheduler.h"
#include "bench_support.h"
#include "platform/files/user_defaults.h"

namespace {

using namespace kavor;
namespace fs = std::filesystem;

// Answers every check at once with the reply it holds.
class AnsweringInstaller : public KavorInstalling {
 public:
  std::string reply;
  void checkWithForce(bool, std::function<void(std::string)> answer) override { answer(reply); }
  void installWithBuild(int64_t, bool, std::function<void(bool)>) override {}
  void removeOldFont(std::function<void(bool)>) override {}
  void restorePrevious(std::function<void(int64_t)>) override {}
  void reconcileOldFolder(std::function<void(bool)>) override {}
  void keepPicture(std::string, const std::string&, std::function<void(std::optional<std::string>)>) override {}
  void revealPictures(const std::vector<std::string>&, std::function<void(bool)>) override {}
};

std::string replyOf(CheckReply::Kind kind, int64_t build = 0) {
  CheckReply reply;
  reply.kind = kind;
  if (build > 0) {
    AppRelease release;
    release.version = "2.1";
    release.build = build;
    release.minimumSystemVersion = "11.0";
    release.size = 1000;
    release.sha256 = std::string(64, 'a');
    release.path = "/ime/mac/files/" + release.sha256;
    reply.release = release;
  }
  return reply.encoded();
}

struct World {
  fs::path folder = fs::temp_directory_path() / ("kavor-app-update-bench-" + std::to_string(::getpid()));
  UserDefaults defaults{(fs::create_directories(folder), folder / "defaults.json")};
  std::shared_ptr<AnsweringInstaller> installer = std::make_shared<AnsweringInstaller>();

  AppUpdateScheduler::Env env() {
    AppUpdateScheduler::Env e;
    e.running.isInUserInputMethods = true;
    e.running.build = 57;
    e.running.version = "2.0 (57)";
    e.defaults = &defaults;
    e.uptime = [] { return 1000.0; };
    e.after = [](double, std::function<void()>) {};
    e.every = [](double, double, std::function<void()>) { return [] {}; };
    // The answer hops to the main thread: here, the thread that runs the benchmark.
    e.onMain = [](std::function<void()> work) { work(); };
    e.installer = [this](std::function<void()>) -> std::shared_ptr<KavorInstalling> { return installer; };
    e.text = [](Interface::Text, std::optional<std::string> argument) { return argument.value_or(""); };
    e.exit = [](int) {};
    // The desktop's side: nothing shown, nothing typed, the user agrees, no build installed.
    e.installsUpdates = [] { return true; };
    e.composing = [](const Composer*) { return false; };
    e.padComposing = [] { return false; };
    e.padShown = [] { return false; };
    e.settingsShown = [] { return false; };
    e.confirm = [](const std::string&, const std::string&, const std::string&) { return true; };
    e.saveState = [] {};
    e.markStable = [] {};
    e.installedBuild = [] { return std::optional<int64_t>(); };
    e.watchInstalled = [](std::function<void()>) {};
    if (!e.unconnected().empty()) throw std::logic_error("the benchmark leaves a seam of the scheduler empty");
    return e;
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Nothing new on the server.
void HourlyCheckUpToDate(benchmark::State& state) {
  World world;
  world.installer->reply = replyOf(CheckReply::Kind::upToDate);
  AppUpdateScheduler scheduler(world.env());
  scheduler.start();
  kavor::bench::Latencies latencies(state, "check");
  for (auto _ : state) {
    latencies.measure([&] { scheduler.check(); });
    if (scheduler.checking()) state.SkipWithError("the answer did not arrive");
  }
}
BENCHMARK(HourlyCheckUpToDate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A staged build on every check, alternating between two so each answer is news: the ready
// notice is made and its build written to the user defaults.
void HourlyCheckReady(benchmark::State& state) {
  World world;
  const std::string replies[] = {replyOf(CheckReply::Kind::ready, 58), replyOf(CheckReply::Kind::ready, 59)};
  AppUpdateScheduler scheduler(world.env());
  scheduler.start();
  size_t i = 0;
  kavor::bench::Latencies latencies(state, "check");
  for (auto _ : state) {
    world.installer->reply = replies[i++ % 2];
    latencies.measure([&] { scheduler.check(); });
    if (!scheduler.ready()) state.SkipWithError("no release ready");
  }
}
BENCHMARK(HourlyCheckReady)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
