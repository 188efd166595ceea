#pragma once
// Shared pieces of the benchmark programs: the synthetic dictionaries that kavor-synth
// writes for them, and per-operation latencies reported as percentiles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix.h"
#include "core/suffixes/verb_endings.h"

namespace kavor::bench {

// The synthetic dictionary of `words` words: synthetic-<words>.bin in $KAVOR_BENCH_DATA
// when that is set, else in the build folder's "dictionaries" (where bench/run puts them).
std::filesystem::path dictionaryPath(int64_t words);

// The dictionary of `words` words, opened on first use and kept for the program's life.
// Null when it is missing or does not open; the benchmark is then skipped with an error
// that names the file.
std::shared_ptr<const PackedDictionary> sharedDictionary(benchmark::State& state, int64_t words);

// Word ids as a typist meets them: drawn by frequency (the synthetic word ids are in rank
// order, so with weight 1 / (id + 1)), from a stream seeded with `seed`.
std::vector<int64_t> typedWords(const PackedDictionary& dictionary, size_t count, uint32_t seed = 1);

// The word with one letter replaced by another letter of the script (U+1820 to U+1842), so
// that the result is no dictionary word; absent when no single replacement does that.
std::optional<std::u32string> misspelt(const PackedDictionary& dictionary, std::u32string_view word,
                                        std::mt19937_64& random);

// Teaches the store `learns` words drawn by frequency, each after a word drawn the same way
// and one in five with a joined suffix of the dictionary: the counts of a long-time user.
void learnTypedWords(PersonalCounts& personal, const PackedDictionary& dictionary, int64_t learns, uint32_t seed = 7);

// The sentences of the project's corpus (data/sources/corpus.txt) in the script, one a
// line; empty when the file cannot be read.
const std::vector<std::string>& corpusSentences();

// The suffix list, the spelling table and the verb endings of the core resource bundle;
// where the bundle lacks one, the one built from its source in data/sources. Read once.
const std::vector<Suffix>& languageSuffixes();
const SpellingFix& languageSpellings();
const std::optional<VerbEndings>& languageVerbEndings();

// A fresh private folder under the system's temporary folder, removed with its contents
// when the value goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Times every operation of a benchmark run on its own. The benchmark's reported time is
// their mean (register the benchmark with UseManualTime()); when the run ends, its median,
// 99th percentile and maximum are added as counters in microseconds ("p50_us", "p99_us",
// "max_us") and `per` (what one operation is: "key", "open", "call") as the label.
class Latencies {
 public:
  Latencies(benchmark::State& state, std::string per);
  ~Latencies();
  Latencies(const Latencies&) = delete;
  Latencies& operator=(const Latencies&) = delete;

  // Each operation handles `items` things (words checked, say): when the run ends, the
  // counter "<name>_per_s" gives how many the median operation handles per second.
  void countItems(double items, std::string name) {
    items_ = items;
    itemName_ = std::move(name);
  }

  template <typename Operation>
  void measure(Operation&& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    samples_.push_back(seconds);
    state_.SetIterationTime(seconds);
  }

 private:
  benchmark::State& state_;
  std::string per_;
  std::vector<double> samples_;
  double items_ = 0;
  std::string itemName_;
};

}  // namespace kavor::bench
