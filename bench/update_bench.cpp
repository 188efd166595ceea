// The update system's costs: verifying a 5 MB language-data release (the signed manifest
// and the SHA-256 of every file), and a check that finds nothing new against the loopback
// server (target at most 5 ms, the counter "target_us"), beside a bare request for the same
// manifest (the network round trip).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/data/data_release.h"
#include "fetch/https_transport.h"
#include "platform/files/atomic_file.h"
#include "support/loopback_server.h"
#include "update/manifests/crypto.h"
#include "update/updaters/data_updater.h"
#include "update/manifests/signed_manifest.h"
#include "update/manifests/trusted_transport.h"

namespace {

using namespace kavor;
namespace fs = std::filesystem;

// A key pair made afresh for each instance: an envelope verifies only against the table() of the
// Signer that signed it.
struct Signer {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  Signer() {
    // Must come before the first libsodium call, which is the key generation below.
    Crypto::ready();
    crypto_sign_keypair(publicKey, secretKey);
  }
  KeyTable table() const {
    // The length is given explicitly because raw key bytes may contain zeros. The key's name must
    // match the one envelope() writes.
    return {{"manifests-1", Crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(publicKey), 32))}};
  }
  std::string envelope(const std::string& payload) const {
    unsigned char signature[crypto_sign_BYTES];
    // The signature covers the raw payload bytes, not their base64 form. Its length is fixed, so
    // the length output is not asked for.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         secretKey);
    return json::Value{{"signed", Crypto::base64Encode(payload)},
                       {"signature", Crypto::base64Encode(std::string_view(reinterpret_cast<char*>(signature), 64))},
                       {"key", "manifests-1"}}
        .dump();
  }
};

// Adds the manifest's own fields to the release's JSON. The returned string is what gets signed,
// so it must reach envelope() unchanged.
std::string payloadOf(const DataRelease& release, int64_t sequence) {
  json::Value body = release.toJSON();
  body["kind"] = "kavor.data";
  body["sequence"] = sequence;
  body["issuedAt"] = "2025-03-01T08:30:00Z";
  return body.dump();
}

void BM_VerifyRelease5MB(benchmark::State& state) {
  std::mt19937 random(7);
  std::vector<std::string> files;
  DataRelease release{2025030100, {}};
  // The three sizes add up to 5,000,000 bytes, the figure the throughput below is computed from;
  // change them together.
  for (const auto& [name, size] : {std::pair{"dictionary.bin", 4600000}, {"spellings.json", 300000},
                                    {"suffixes.json", 100000}}) {
    std::string bytes(static_cast<size_t>(size), '\0');
    // Filled from a fixed seed, so each run hashes the same bytes.
    for (char& c : bytes) c = static_cast<char>(random());
    release.files.push_back({name, 1, size, Crypto::sha256Hex(bytes), "/data/files/" + Crypto::sha256Hex(bytes)});
    files.push_back(std::move(bytes));
  }
  const Signer signer;
  const KeyTable keys = signer.table();
  const std::string envelope = signer.envelope(payloadOf(release, 1));
  for (auto _ : state) {
    // Only the work from here on is timed: opening the envelope, decoding the release and hashing
    // the files. Making the files, keys and signature is done before the loop.
    const auto opened = SignedManifest::open(envelope, SignedManifest::Kind::data, keys);
    const DataRelease listed = DataRelease::decode(opened.payload);
    bool ok = true;
    // Files and listed entries are matched by index, so both must keep the order in which they
    // were added. The size is compared first, and after one mismatch the remaining files are not
    // hashed, which is why a failed run is reported as an error rather than timed.
    for (size_t i = 0; i < files.size(); ++i)
      ok = ok && static_cast<int64_t>(files[i].size()) == listed.files[i].size &&
           Crypto::sha256Hex(files[i]) == listed.files[i].sha256;
    if (!ok) state.SkipWithError("verification failed");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * 5000000);
}
BENCHMARK(BM_VerifyRelease5MB)->Unit(benchmark::kMillisecond);

// The loopback server with a data manifest that offers nothing newer than the build's.
struct NothingNew {
  fs::path home;
  std::unique_ptr<LoopbackServer> server;
  Signer signer;
  NothingNew() {
    // mkdtemp replaces the X characters in place, so it needs a writable string and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "kavor-bench-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    server = std::make_unique<LoopbackServer>(home / "server");
    // Release 2025010100 is older than the 2025020100 the updater is given below, so a check has
    // nothing to offer.
    writeFileAtomically(home / "server" / "data" / "manifest", signer.envelope(payloadOf(DataRelease{2025010100, {}}, 1)));
  }
  ~NothingNew() {
    // The server goes first, while its directory still exists; left to the member destructors, it
    // would outlive the removal. The error code form keeps a failed removal from throwing out of
    // the destructor.
    server.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

void BM_CheckFindsNothingNew(benchmark::State& state) {
  NothingNew setup;
  // The transport is given the key table of this setup's signer, under the data kind only, so the
  // manifest on the loopback server is checked against the key that signed it.
  auto trusted = std::make_shared<TrustedTransport>(
      std::make_shared<HttpsTransport>(), setup.home / "Trust",
      std::map<SignedManifest::Kind, KeyTable>{{SignedManifest::Kind::data, setup.signer.table()}});
  DataUpdater updater(setup.home / "Data", setup.server->origin(), trusted, DataRelease{2025020100, {}});
  for (auto _ : state) {
    // Any other outcome would time different work, so it ends the benchmark with an error.
    if (updater.check(true).kind != DataUpdater::Outcome::Kind::upToDate) state.SkipWithError("not up to date");
  }
  // In microseconds, although the benchmark reports milliseconds. No median counter is set here,
  // so the summary program compares the mean, converted to microseconds, with this target.
  state.counters["target_us"] = 5'000;
}
BENCHMARK(BM_CheckFindsNothingNew)->Unit(benchmark::kMillisecond);

// The baseline for the check above: it fetches the same manifest from the same kind of server
// without an updater or a trusted transport, so the difference between the two times is roughly
// what those add.
void BM_LoopbackRoundTrip(benchmark::State& state) {
  NothingNew setup;
  HttpsTransport transport;
  const std::string url = setup.server->url("/data/manifest");
  for (auto _ : state) benchmark::DoNotOptimize(transport.get(url, 1 << 20));
}
BENCHMARK(BM_LoopbackRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
