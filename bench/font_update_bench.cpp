// The font updates' costs: a check that finds every file in place (20 MB of fonts hashed,
// the manifest served from memory; the target is at most 50 ms), and the active-font listing
// of the same folder (at most 1 ms). Each reports its target as "target_us", which the
// summary marks met or missed against the median.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "platform/files/atomic_file.h"
#include "update/updaters/font_updater.h"

namespace {

using namespace kavor;
namespace fs = std::filesystem;

class Served : public DataTransport {
 public:
  std::string manifest;
  std::string get(const std::string&, int64_t) override { return manifest; }
};

// Twenty fonts of 1 MB each, in place and active, and the manifest that lists them.
struct Folder {
  bench::TemporaryFolder folder;
  fs::path path = folder.path() / "Fonts";
  std::shared_ptr<Served> server = std::make_shared<Served>();

  Folder() {
    fs::create_directories(path / "files");
    std::mt19937_64 random(7);
    nlohmann::json fonts = nlohmann::json::array();
    for (int i = 0; i < 20; ++i) {
      std::string bytes(1 << 20, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      const std::string digest = FontUpdater::sha256(bytes);
      writeFileAtomically(path / "files" / (digest + ".ttf"), bytes);
      fonts.push_back({{"family", "Font " + std::to_string(i)}, {"postScriptName", "F"}, {"version", "1"},
                       {"repo", "r"}, {"tag", "t"}, {"file", "F.ttf"}, {"size", bytes.size()},
                       {"sha256", digest}, {"path", "/ime/mac/fonts/files/" + digest}});
    }
    server->manifest = nlohmann::json{{"fonts", fonts}}.dump();
    writeFileAtomically(path / "active.json", FontRelease::parse(server->manifest)->encode());
  }
};

void BM_FontCheckAllInPlace(benchmark::State& state) {
  Folder folder;
  FontUpdater updater(folder.path, "https://update.example", folder.server);
  {
    bench::Latencies latencies(state, "check of 20 MB");
    for (auto _ : state) {
      FontUpdater::Outcome outcome;
      latencies.measure([&] { outcome = updater.check(true); });
      if (outcome.kind != FontUpdater::Outcome::Kind::upToDate) {
        state.SkipWithError(outcome.description().c_str());
        break;
      }
    }
  }
  state.counters["target_us"] = 50'000;
}
BENCHMARK(BM_FontCheckAllInPlace)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ActiveFontListing(benchmark::State& state) {
  Folder folder;
  {
    bench::Latencies latencies(state, "listing of 20 fonts");
    for (auto _ : state) latencies.measure([&] { benchmark::DoNotOptimize(FontUpdater::active(folder.path)); });
  }
  state.counters["target_us"] = 1'000;
}
BENCHMARK(BM_ActiveFontListing)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
