// The IBus edge: from a key event arriving in the engine to the preedit or commit leaving
// it, through a D-Bus connection driven as the daemon drives the engine (the engine in this
// process on one end of a socketpair), with the built-in language data. Each operation is
// one key press and its reply with the signals before it; the client's report of its text
// after the key is not timed.
#include <benchmark/benchmark.h>
#include <ibus.h>

#include <cstdlib>
#include <string>

#include <signal.h>

#include "app/startup/app_services.h"
#include "app/store/store.h"
#include "child_process.h"
#include "input_context_field.h"
#include "app_test_support.h"
#include "bench_support.h"
#include "engine_driver.h"
#include "platform/input/evdev_keys.h"
#include "platform/files/paths.h"

namespace kavor {
namespace {

void BM_EngineKeyToPreeditOrCommit(benchmark::State& state) {
  bench::TemporaryFolder home;
  Paths::setHomeForTesting(home.path());
  Store::resetForTesting();
  // The menu and the engine's notices reach the program's services; the benchmark's engine
  // has none of the desktop's, so the stand-ins answer.
  testing::standInServices();
  {
    testing::EngineDriver driver;
    const std::string keys =
        testing::kavorKeys("minu ger tU sara bide edUr bUri OglUge qamtu cai uudag minu ecige bagsi ");
    bench::Latencies latencies(state, "key");
    size_t at = 0;
    for (auto _ : state) {
      const char c = keys[at];
      at = (at + 1) % keys.size();
      const uint32_t evdev = *EvdevKeys::evdevKeyCode(testing::usKey(c));
      bool used = false;
      latencies.measure([&] { used = driver.press(evdev); });
      state.PauseTiming();
      driver.press(evdev, IBUS_RELEASE_MASK);
      if (!used && c == ' ') driver.field.commit(" ");
      // A long document is started afresh now and then; the key road reads only its end.
      if (driver.field.text.size() > 4000) driver.field = {};
      driver.report();
      state.ResumeTiming();
    }
  }
  AppServices::shared() = AppServices();
  Store::resetForTesting();
  Paths::setHomeForTesting(std::nullopt);
}
BENCHMARK(BM_EngineKeyToPreeditOrCommit)->UseManualTime()->Iterations(3000);

// From starting the program to its first key handled: the process starts, connects to a
// private ibus-daemon and registers its engines, an input context selects the engine and one
// key comes back as the preedit. Each operation is one whole start; the daemon runs throughout.
void BM_ProcessStartToFirstKey(benchmark::State& state) {
  testing::PrivateFolders folders;
  testing::PrivateDaemon daemon(folders);
  if (!daemon.ready()) {
    state.SkipWithError("ibus-daemon did not start");
    return;
  }
  auto env = folders.environment();
  env["KAVOR_READY_FD"] = "3";
  env["ASAN_OPTIONS"] = "";
  bench::Latencies latencies(state, "start");
  for (auto _ : state) {
    bool ok = false;
    std::unique_ptr<testing::ChildProcess> kavor;
    latencies.measure([&] {
      kavor = std::make_unique<testing::ChildProcess>(std::vector<std::string>{KAVOR_PROGRAM}, env, true);
      if (kavor->readLine() != "READY") return;
      testing::InputContextField field(folders);
      if (!field.usable() || !field.select("kavor")) return;
      field.type("a");
      ok = field.model.preedit == "\u1820";
    });
    if (!ok) {
      state.SkipWithError("the first key did not come back");
      break;
    }
    kavor->signal(SIGTERM);
    kavor->wait();
  }
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
}
BENCHMARK(BM_ProcessStartToFirstKey)->UseManualTime()->Iterations(10);

}  // namespace
}  // namespace kavor
