#pragma once
// Settings of the build that a deployment sets (CMake cache options, checked when the
// build is configured): the update server's base URL and the built-in Ed25519 public keys
// that manifests are verified with. No private key belongs to the build; a build configured
// without keys trusts no manifest at all.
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
};

}  // namespace kavor
