#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace kavor::bench {

std::filesystem::path dictionaryPath(int64_t words) {
  const char* folder = std::getenv("KAVOR_BENCH_DATA");
  const std::filesystem::path base = folder && *folder ? folder : KAVOR_BENCH_DATA;
  return base / ("synthetic-" + std::to_string(words) + ".bin");
}

std::shared_ptr<const PackedDictionary> sharedDictionary(benchmark::State& state, int64_t words) {
  static std::mutex lock;
  static std::map<int64_t, std::shared_ptr<const PackedDictionary>> opened;
  std::lock_guard<std::mutex> hold(lock);
  auto& d = opened[words];
  if (!d) {
    const auto path = dictionaryPath(words);
    try {
      d = PackedDictionary::contentsOf(path);
    } catch (const std::exception& e) {
      state.SkipWithError(("cannot open " + path.string() + " (" + e.what() + "); bench/run writes it").c_str());
    }
  }
  return d;
}

Latencies::Latencies(benchmark::State& state, std::string per) : state_(state), per_(std::move(per)) {
  samples_.reserve(static_cast<size_t>(std::min<benchmark::IterationCount>(state.max_iterations, 10'000'000)));
}

Latencies::~Latencies() {
  if (samples_.empty()) return;
  std::sort(samples_.begin(), samples_.end());
  // Nearest-rank percentiles.
  auto percentile = [this](double p) {
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(samples_.size())));
    return samples_[std::clamp<size_t>(rank, 1, samples_.size()) - 1] * 1e6;
  };
  state_.counters["p50_us"] = percentile(0.50);
  state_.counters["p99_us"] = percentile(0.99);
  state_.counters["max_us"] = samples_.back() * 1e6;
  state_.SetLabel("per " + per_);
}

}  // namespace kavor::bench
