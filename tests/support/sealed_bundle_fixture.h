#pragma once
// Test bundles for the application updater: a small Kavor.app written on disk, sealed with keys
// the test makes itself, and zip archives of such bundles or of hostile entries.
#include "update/seal/code_seal.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavor::testing {

inline constexpr const char* testTeam = "KAVORTEST1";

struct BundleLayout {
  std::string identifier = "zz.tesk.inputmethod.kavor";
  int64_t build = 57;
  std::string version = "2.1";
  std::optional<std::string> minimumSystem = "11.0";
  int resources = 3;           // resource files beside the executable
  size_t resourceBytes = 256;  // bytes of each resource file
};

// Writes the bundle folder `app` (Contents/Info.plist, MacOS/Kavor, Resources/…, a framework
// with an inner link), replacing what was there.
void writeBundle(const std::filesystem::path& app, const BundleLayout& layout);

// A release key and a notarization key made for one test, and the trust in them.
struct TestKeys {
  SealKey release = SealKey::generate();
  SealKey notarization = SealKey::generate();
  Signature::Trust trust() const;
};

// Seals the bundle with the test keys (notarized unless told otherwise).
void sealBundle(const std::filesystem::path& app, const TestKeys& keys, const std::string& team = testTeam,
                bool notarized = true);
// The requirement of this system with the test team.
std::string testRequirement();

// One entry of a hand-made zip archive.
struct ZipItem {
  enum class Type { file, folder, link };
  std::string name;
  Type type = Type::file;
  std::string data;    // a file's bytes, or a link's target
  unsigned mode = 0644;
};
// Writes a zip archive of the items, in order; `declaredSize` left unset lets the writer stream.
void writeZip(const std::filesystem::path& zip, const std::vector<ZipItem>& items);
// The items of a folder tree (folders, files, links) under the name `prefix`.
std::vector<ZipItem> itemsOf(const std::filesystem::path& folder, const std::string& prefix);
// Sets the unix mode (type and permissions) of the named entry in a zip's central directory.
void patchZipMode(const std::filesystem::path& zip, const std::string& name, unsigned mode);
// Sets the uncompressed size of the named entry in its local header and the central directory.
void patchZipSize(const std::filesystem::path& zip, const std::string& name, uint32_t size);

std::string readAll(const std::filesystem::path& file);
void writeAll(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kavor::testing

namespace kavor::testing {
// A zip of one entry holding `bytes` zero bytes, written in blocks (a zip bomb when large).
void writeZeroZip(const std::filesystem::path& zip, const std::string& name, int64_t bytes);
}  // namespace kavor::testing
