// The IBus edge: from a key event arriving in the engine to the preedit or commit leaving
// it, through a D-Bus connection driven as the daemon drives the engine (the engine in this
// process on one end of a socketpair), with the built-in language data. Each operation is
// one key press and its reply with the signals before it; the client's report of its text
// after the key is not timed.
#include <benchmark/benchmark.h>
#include <ibus.h>

#include <cstdlib>
#include <string>

#include "app/store.h"
#include "app_test_support.h"
#include "bench_support.h"
#include "engine_driver.h"
#include "platform/evdev_keys.h"
#include "platform/paths.h"

namespace kavor {
namespace {

void BM_EngineKeyToPreeditOrCommit(benchmark::State& state) {
  bench::TemporaryFolder home;
  Paths::setHomeForTesting(home.path());
  Store::resetForTesting();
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
  Store::resetForTesting();
  Paths::setHomeForTesting(std::nullopt);
}
BENCHMARK(BM_EngineKeyToPreeditOrCommit)->UseManualTime()->Iterations(3000);

}  // namespace
}  // namespace kavor
