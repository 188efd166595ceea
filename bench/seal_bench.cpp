// The code seal over a bundle of 200 files and 30 MB: sealing, checking (one read of every
// file; the target is at most 120 ms), and the swap of two bundles (at most 1 ms); the
// targets are the counter "target_us".
#include <benchmark/benchmark.h>

#include "platform/system/info_plist.h"
#include "update/updaters/app_swap.h"
#include "update/seal/code_seal.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 200;
// 30 MiB, which is 31,457,280 bytes.
constexpr size_t totalBytes = 30u << 20;
const char* team = "KAVORBENCH";

// A bundle of 200 files of mixed sizes adding up to 30 MB, made once per process.
struct BenchBundle {
  fs::path root;
  fs::path app;
  kavor::SealKey release = kavor::SealKey::generate();
  kavor::SealKey notarization = kavor::SealKey::generate();
  // Reads the public keys of the two members above, so it must stay declared after them. The keys
  // are made anew in each process, and a seal from another run would not match them.
  kavor::Signature::Trust trust{{{"r", release.publicKey()}}, {{"n", notarization.publicKey()}}};

  BenchBundle() {
    root = fs::temp_directory_path() / ("kavor-seal-bench-" + std::to_string(getpid()));
    app = root / "Kavor.app";
    make(app);
    // Sealing comes last because the files must be complete before they are sealed.
    kavor::CodeSeal::seal(app, team, release, notarization);
  }
  ~BenchBundle() {
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal; an exception leaving a
    // destructor would end the process.
    fs::remove_all(root, ignored);
  }
  static void make(const fs::path& app) {
    fs::create_directories(app / "Contents/MacOS");
    kavor::InfoPlist plist;
    plist.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
    plist.set("CFBundleVersion", "57");
    plist.write(app / "Contents/Info.plist");
    // A fixed seed gives the same sizes and bytes in every run, which keeps runs comparable.
    std::mt19937 random(57);
    // One fewer than `fileCount`, because Info.plist is the remaining file.
    std::vector<size_t> sizes(fileCount - 1);
    size_t sum = 0;
    // The 1 keeps every weight, and so the sum divided by below, above zero.
    for (auto& size : sizes) sum += size = 1 + random() % 1000;
    std::string block(1 << 20, '\0');
    for (auto& c : block) c = static_cast<char>(random());
    for (int i = 0; i < fileCount - 1; ++i) {
      // Turns a weight into its share of the total: 500 out of a sum of 100,000 gives 157,286
      // bytes. Multiplying first keeps the precision, and rounding down loses less than a byte per
      // file.
      size_t bytes = sizes[i] * totalBytes / sum;
      fs::path file = app / "Contents/Resources" / ("part-" + std::to_string(i / 20)) / ("file-" + std::to_string(i));
      fs::create_directories(file.parent_path());
      std::ofstream out(file, std::ios::binary);
      for (size_t left = bytes; left > 0;) {
        // Files longer than the 1 MiB block repeat it.
        size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
  }
};

BenchBundle& bundle() {
  static BenchBundle instance;
  return instance;
}

void SealBundle(benchmark::State& state) {
  auto& b = bundle();
  // The bundle was sealed when it was made, so every pass seals it over again.
  for (auto _ : state) kavor::CodeSeal::seal(b.app, team, b.release, b.notarization);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalBytes));
}
BENCHMARK(SealBundle)->Unit(benchmark::kMillisecond);

void CheckBundle(benchmark::State& state) {
  auto& b = bundle();
  // The identifier must be the one `make` writes into Info.plist, and the team the one used for
  // sealing.
  std::string requirement = kavor::Signature::requirementFor("zz.tesk.inputmethod.kavor", team);
  for (auto _ : state) {
    auto failure = kavor::Signature::check(b.app, requirement, b.trust);
    if (failure) state.SkipWithError("the bundle does not pass");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(totalBytes));
  state.counters["target_us"] = 120'000;
}
BENCHMARK(CheckBundle)->Unit(benchmark::kMillisecond);

void SwapBundles(benchmark::State& state) {
  auto& b = bundle();
  fs::path other = b.root / "ready-58/Kavor.app";
  // The library may call this function several times while it settles the number of iterations, so
  // the copy is made only once.
  if (!fs::exists(other)) {
    fs::create_directories(other.parent_path());
    fs::copy(b.app, other, fs::copy_options::recursive);
  }
  // Both bundles have the same contents, so `b.app` stays usable for the other benchmarks after an
  // odd number of swaps too.
  for (auto _ : state) kavor::AppSwap::swap(b.app, other);
  state.counters["target_us"] = 1'000;
}
BENCHMARK(SwapBundles)->Unit(benchmark::kMicrosecond);

}  // namespace
