#pragma once
// Real builds of the application as the update server offers them, for the tests that run the
// update road through the real programs: a built Kavor.app copied with the programs a test
// names in place of its own (test builds that take the test's keys from their environment),
// a build number and version set in its Info.plist, sealed with keys this fixture makes, zipped,
// and published with an application manifest signed with a manifest key it makes too.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/manifest_signer.h"
#include "support/sealed_bundle_fixture.h"
#include "update/manifests/app_release.h"

namespace kavor::testing {

class SealedBuilds {
 public:
  // A build on offer: its release (as the manifest names it) and the archive's bytes.
  struct Offered {
    AppRelease release;
    std::string archive;
  };

  // Copies the bundle `from` to `to` (replacing it): every file, with the programs of
  // `programs` (bundle-relative path → built program, copied without debug sections) in place
  // of the bundle's own; sets CFBundleVersion to `build` and CFBundleShortVersionString to
  // `version`; lets `change` alter the copy; seals it with the test keys, for the team the
  // test build of the programs is told (`team`).
  std::filesystem::path lay(const std::filesystem::path& from, const std::filesystem::path& to, int64_t build,
                            const std::string& version, const std::map<std::string, std::filesystem::path>& programs,
                            const std::function<void(const std::filesystem::path&)>& change = {}) const;
  // The sealed bundle zipped as "Kavor.app/…", with the release that names it.
  Offered pack(const std::filesystem::path& app, const std::string& minimumSystem = "5.10") const;
  // Puts the archive under `root` at the release's path and the signed manifest offering it
  // (with `extra` members such as "blockedBuilds" or "minimumBuild") at "ime/mac/manifest".
  void publish(const std::filesystem::path& root, const Offered& offered,
               nlohmann::json extra = nlohmann::json::object());
  // The signed manifest offering a release, as the server would send it.
  std::string manifest(const AppRelease& release, nlohmann::json extra = nlohmann::json::object());

  // The environment that makes the test builds of the programs trust these keys and team.
  std::map<std::string, std::string> environment() const;

  SealedBuilds();
  ~SealedBuilds();
  SealedBuilds(const SealedBuilds&) = delete;
  SealedBuilds& operator=(const SealedBuilds&) = delete;

  static constexpr const char* team = "KAVORTEST1";
  TestKeys keys;
  ManifestSigner signer;
  int64_t sequence = 0;

 private:
  // The programs without their debug sections, made once per program.
  std::filesystem::path stripped(const std::filesystem::path& program) const;
  std::filesystem::path cache_;
  mutable std::map<std::filesystem::path, std::filesystem::path> strippedPrograms_;
};

}  // namespace kavor::testing
