// The spell checker: checking a text of 10,000 words with a new checker (every word read
// afresh), with one that has checked it before (the known-word cache answers) and as the
// first check after opening the dictionary, and the
// suggestions for unknown words of 8, 16 and 32 letters.
#include <unordered_set>

#include "bench_support.h"
#include "spelling_material.h"

namespace kavor::bench {
namespace {

constexpr int64_t kTextWords = 10000;

// `check` over the text. `warm` 0: a new checker for every check; 1: the same checker,
// which has checked the text before.
void SpellCheckText(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const bool warm = state.range(1) != 0;
  const std::string text = spellingText(*d, kTextWords);
  const std::unordered_set<std::string> none;
  auto checker = makeSpellCheck(d);
  if (!checker) {
    state.SkipWithError("the verb endings cannot be read");
    return;
  }
  if (warm) checker->check(text, none, none);
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(kTextWords), "words");
  int64_t findings = 0;
  for (auto _ : state) {
    if (!warm) checker = makeSpellCheck(d);
    latencies.measure([&] { findings = static_cast<int64_t>(checker->check(text, none, none).size()); });
  }
  state.counters["findings"] = static_cast<double>(findings);
}

// `check` over the text as the first check after the dictionary is opened: the file
// (already mapped) is opened anew and the checker made for every check, so that each one
// also makes the dictionary's table of word keys.
void SpellCheckFirst(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const std::string text = spellingText(*d, kTextWords);
  const std::unordered_set<std::string> none;
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(kTextWords), "words");
  for (auto _ : state) {
    auto checker = makeSpellCheck(PackedDictionary::open(d->data()));
    if (!checker) {
      state.SkipWithError("the verb endings cannot be read");
      return;
    }
    latencies.measure([&] { benchmark::DoNotOptimize(checker->check(text, none, none)); });
  }
}

// `suggestions` for unknown words of `letters` letters, each asked for the first time
// (a new checker when the words run out, so that no answer comes from the cache).
void SpellSuggestions(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const auto words = unknownWords(d, state.range(1), 256);
  if (words.empty()) {
    state.SkipWithError("no unknown words of that length");
    return;
  }
  auto checker = makeSpellCheck(d);
  if (!checker) {
    state.SkipWithError("the verb endings cannot be read");
    return;
  }
  Latencies latencies(state, "word");
  int64_t offered = 0;
  size_t i = 0;
  for (auto _ : state) {
    if (i > 0 && i % words.size() == 0) checker = makeSpellCheck(d);
    const std::string& word = words[i++ % words.size()];
    latencies.measure([&] { offered += static_cast<int64_t>(checker->suggestions(word).size()); });
  }
  state.counters["offered"] = benchmark::Counter(static_cast<double>(offered), benchmark::Counter::kAvgIterations);
  state.counters["distinct"] = static_cast<double>(words.size());
}

BENCHMARK(SpellCheckText)->ArgNames({"words", "warm"})->ArgsProduct({{300000}, {0, 1}})->UseManualTime();
BENCHMARK(SpellCheckFirst)->ArgNames({"words"})->Arg(300000)->UseManualTime();
BENCHMARK(SpellSuggestions)->ArgNames({"words", "letters"})->ArgsProduct({{300000}, {8, 16, 32}})->UseManualTime();

}  // namespace
}  // namespace kavor::bench
