/*
 * Hands out the server origin, less one trailing slash, and the public key text for two known key
 * ids, all from macros fixed when the build is configured.
 */
#include "update/update_settings.h"

#ifndef KAVOR_UPDATE_SERVER
#error "KAVOR_UPDATE_SERVER is set by src/update/CMakeLists.txt"
#endif

namespace kavor {

std::string UpdateSettings::api() {
  std::string origin = KAVOR_UPDATE_SERVER;
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string UpdateSettings::publicKey(const std::string& keyId) {
  if (keyId == "manifests-1") return KAVOR_MANIFESTS_KEY;
  if (keyId == "fonts-1") return KAVOR_FONTS_KEY;
  return {};
}

}  // namespace kavor
