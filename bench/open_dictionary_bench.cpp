// Opening the packed dictionary: the cost must not grow with the word count (only the
// header, section table, alphabet and suffix texts are read) and must stay under 1 ms.
#include "bench_support.h"
#include "platform/ipc/byte_buffer.h"

namespace kavor::bench {
namespace {

// Mapping the file and reading it, as a language-data set does when it is opened.
void OpenDictionaryFile(benchmark::State& state) {
  const auto path = dictionaryPath(state.range(0));
  if (!sharedDictionary(state, state.range(0))) return;
  Latencies latencies(state, "open");
  for (auto _ : state) {
    std::shared_ptr<const PackedDictionary> d;
    latencies.measure([&] { d = PackedDictionary::contentsOf(path); });
    benchmark::DoNotOptimize(d->wordCount());
  }
}

// Reading an already mapped file: the reader's own share of opening.
void OpenMappedDictionary(benchmark::State& state) {
  const auto shared = sharedDictionary(state, state.range(0));
  if (!shared) return;
  const auto bytes = shared->data();
  Latencies latencies(state, "open");
  for (auto _ : state) {
    std::shared_ptr<const PackedDictionary> d;
    latencies.measure([&] { d = PackedDictionary::open(bytes); });
    benchmark::DoNotOptimize(d->wordCount());
  }
}

BENCHMARK(OpenDictionaryFile)->ArgName("words")->Arg(10000)->Arg(300000)->UseManualTime();
BENCHMARK(OpenMappedDictionary)->ArgName("words")->Arg(10000)->Arg(300000)->UseManualTime();

}  // namespace
}  // namespace kavor::bench
