#pragma once
// Settings of the build that a deployment sets (CMake cache options, checked when the
// build is configured): the update server's base URL and the built-in Ed25519 public keys
// that manifests are verified with. No private key belongs to the build; a build configured
// without keys trusts no manifest at all.
#include <optional>
#include <string>

namespace kavor {

class UpdateSettings {
 public:
  UpdateSettings() = delete;

  // The update server's origin, "https://host[:port]" without a path (KAVOR_UPDATE_SERVER).
  static std::string api();
  // The public key text set for a key id ("manifests-1": KAVOR_MANIFESTS_KEY, "fonts-1":
  // KAVOR_FONTS_KEY); empty when the build has none or the id is not one of them.
  static std::string publicKey(const std::string& keyId);
  // The seal's trusted public keys and team identifier ("release": KAVOR_RELEASE_PUBLIC_KEY,
  // "notarization": KAVOR_NOTARIZATION_PUBLIC_KEY, "team": KAVOR_TEAM_IDENTIFIER) when a test
  // build replaced them; no value keeps the build's own.
  static std::optional<std::string> replaced(const std::string& name);

  // Test builds of the programs only (their mains are compiled with
  // KAVOR_SETTINGS_FROM_ENVIRONMENT): the keys and team a test made, read from the environment
  // (KAVOR_TEST_MANIFESTS_KEY, KAVOR_TEST_FONTS_KEY, KAVOR_TEST_RELEASE_KEY,
  // KAVOR_TEST_NOTARIZATION_KEY, KAVOR_TEST_TEAM; KAVOR_TEST_FIRST_CHECK, the seconds from the
  // application's start to its first update check, as "firstCheck") and used for the rest of the process in place
  // of the build's settings. Called once, first thing in main, before any thread starts.
  // Shipped programs never call it.
  static void useTestEnvironment();
};

}  // namespace kavor
