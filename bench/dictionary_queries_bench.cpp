// The dictionary queries the candidate bar runs on every key: completions of the word
// being typed and the next words after the word before the caret.
#include <cmath>
#include <random>

#include "bench_support.h"
#include "platform/text/text.h"

namespace kavor::bench {
namespace {

// Completions the bar asks for inside a word (its cells and one more).
constexpr int64_t kCompletions = 4;
// Next words the bar asks for at the start of a word.
constexpr int64_t kNextWords = 3;

// The first `letters` letters of frequently typed words.
std::vector<std::u32string> prefixes(const PackedDictionary& d, int64_t letters) {
  std::vector<std::u32string> out;
  for (int64_t id : typedWords(d, 1024)) {
    const std::u32string s = d.spelled(id);
    out.push_back(s.substr(0, static_cast<size_t>(letters)));
  }
  return out;
}

// `complete` from a short prefix: the typed letters folded and walked, then the most
// frequent words below.
void Complete(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  std::vector<std::string> typed;
  for (const auto& p : prefixes(*d, state.range(1))) typed.push_back(fromScalars(p));
  Latencies latencies(state, "key");
  size_t i = 0;
  for (auto _ : state) {
    const std::string& prefix = typed[i++ % typed.size()];
    latencies.measure([&] { benchmark::DoNotOptimize(d->complete(prefix, kCompletions)); });
  }
}

// The bar's completion: the trie keys of the typed prefix (with the ANG readings), then
// `completeKeys`.
void CompleteKeys(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const auto typed = prefixes(*d, state.range(1));
  Latencies latencies(state, "key");
  size_t i = 0;
  for (auto _ : state) {
    const std::u32string& prefix = typed[i++ % typed.size()];
    latencies.measure([&] {
      benchmark::DoNotOptimize(d->completeKeys(PackedDictionary::prefixKeys(prefix, true), kCompletions));
    });
  }
}

// `nextWordsAfter` the most frequent words: their whole lists (up to the longest the
// dictionary has) are decoded, as the bar reads them to score its next words.
void NextWordsAfter(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const int64_t top = state.range(1);
  Latencies latencies(state, "call");
  int64_t id = 0;
  int64_t entries = 0;
  for (auto _ : state) {
    latencies.measure([&] { entries += static_cast<int64_t>(d->nextWordsAfter(id).size()); });
    id = (id + 1) % top;
  }
  state.counters["entries"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kAvgIterations);
}

// `nextWordsBefore` a text ending in a frequent word and a space: finding the word before
// the caret, then its first next words.
void NextWordsBefore(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  std::vector<std::string> texts;
  for (int64_t id = 0; id < 100; ++id) texts.push_back("\u182A\u1820\u182F " + d->spelling(id) + " ");
  Latencies latencies(state, "key");
  size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % texts.size()];
    latencies.measure([&] { benchmark::DoNotOptimize(d->nextWordsBefore(text, kNextWords)); });
  }
}

BENCHMARK(Complete)->ArgNames({"words", "letters"})->ArgsProduct({{10000, 300000}, {1, 2, 3}})->UseManualTime();
BENCHMARK(CompleteKeys)->ArgNames({"words", "letters"})->ArgsProduct({{300000}, {1, 2, 3}})->UseManualTime();
BENCHMARK(NextWordsAfter)->ArgNames({"words", "top"})->Args({300000, 10})->Args({300000, 100})->UseManualTime();
BENCHMARK(NextWordsBefore)->ArgName("words")->Arg(300000)->UseManualTime();

}  // namespace
}  // namespace kavor::bench
