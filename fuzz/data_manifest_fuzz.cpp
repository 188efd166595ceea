// Fuzzes the language-data updater's reading of a data manifest: the bytes are served as
// the manifest to an updater over an in-memory transport that answers every file request
// with a refusal, so each rule of the manifest (version, release date, files, formats,
// sizes, paths) is checked and nothing is ever installed.
// links: kavor_update
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/data/data_release.h"
#include "scratch_folder.h"
#include "update/updaters/data_updater.h"

namespace {

class ManifestOnly : public kavor::DataTransport {
 public:
  std::string manifest;
  std::string get(const std::string& url, int64_t limit) override {
    if (url != "https://update.example/data/manifest") throw Refused(404);
    return manifest.substr(0, static_cast<size_t>(std::min<int64_t>(cap(limit), manifest.size())));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = kavor::fuzz::scratchFolder("data");
  static const auto transport = std::make_shared<ManifestOnly>();
  transport->manifest.assign(reinterpret_cast<const char*>(data), size);

  try {
    const kavor::DataRelease release = kavor::DataRelease::decode(transport->manifest);
    if (const auto readable = release.readable(); readable && readable->files.size() != 3) std::abort();
  } catch (const kavor::json::DecodeError&) {
  }

  kavor::DataUpdater updater(folder, "https://update.example", transport, std::nullopt,
                             [](const std::string&) { return std::nullopt; },
                             [] { return *kavor::Dates::parseInternetDateTime("2025-03-01T12:00:00Z"); });
  const kavor::DataUpdater::Outcome outcome = updater.check(true);
  if (outcome.kind == kavor::DataUpdater::Outcome::Kind::updated) std::abort();
  return 0;
}
