// The font updates' costs: a check that finds every file in place (20 MB of fonts hashed,
// the manifest served from memory), and the active-font listing of the same folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "update/font_updater.h"

namespace {

using namespace kavor;
namespace fs = std::filesystem;

class Served : public DataTransport {
 public:
  std::string manifest;
  std::string get(const std::string&, int64_t) override { return manifest; }
};

struct Folder {
  fs::path path = fs::temp_directory_path() / ("kavor-font-bench-" + std::to_string(::getpid()));
  std::shared_ptr<Served> server = std::make_shared<Served>();

  Folder() {
    fs::create_directories(path / "files");
    std::mt19937_64 random(7);
    nlohmann::json fonts = nlohmann::json::array();
    // Twenty fonts of 1 MB each.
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
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_FontCheckAllInPlace(benchmark::State& state) {
  Folder folder;
  FontUpdater updater(folder.path, "https://update.example", folder.server);
  for (auto _ : state) {
    const FontUpdater::Outcome outcome = updater.check(true);
    if (outcome.kind != FontUpdater::Outcome::Kind::upToDate) state.SkipWithError(outcome.description().c_str());
  }
}
BENCHMARK(BM_FontCheckAllInPlace)->Unit(benchmark::kMillisecond);

void BM_ActiveFontListing(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) benchmark::DoNotOptimize(FontUpdater::active(folder.path));
}
BENCHMARK(BM_ActiveFontListing)->Unit(benchmark::kMicrosecond);

}  // namespace
