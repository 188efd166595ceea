/*
 * Answers what the build was configured with. The server origin and key texts come from macros,
 * but a process-wide table of replacements, filled from environment variables, is consulted first
 * for keys. The table has no lock, so it has to be filled before other threads read it.
 */
#include "update/transport/update_settings.h"

#ifndef KAVOR_UPDATE_SERVER
#error "KAVOR_UPDATE_SERVER is set by src/update/CMakeLists.txt"
#endif

#include <cstdlib>
#include <map>

namespace kavor {

namespace {

// Settings a test build replaced: set once before any thread starts, then only read.
std::map<std::string, std::string>& replacements() {
  static std::map<std::string, std::string> table;
  return table;
}

}  // namespace

void UpdateSettings::useTestEnvironment() {
  const std::pair<const char*, const char*> names[] = {
      {"manifests-1", "KAVOR_TEST_MANIFESTS_KEY"}, {"fonts-1", "KAVOR_TEST_FONTS_KEY"},
      {"release", "KAVOR_TEST_RELEASE_KEY"},       {"notarization", "KAVOR_TEST_NOTARIZATION_KEY"},
      {"team", "KAVOR_TEST_TEAM"},                 {"firstCheck", "KAVOR_TEST_FIRST_CHECK"}};
  for (const auto& [name, variable] : names) {
    // An unset variable and an empty one are treated alike, so neither replaces a built-in value
    // with an empty text.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') replacements()[name] = value;
  }
}

std::optional<std::string> UpdateSettings::replaced(const std::string& name) {
  auto found = replacements().find(name);
  if (found == replacements().end()) return std::nullopt;
  return found->second;
}

std::string UpdateSettings::api() {
  std::string origin = KAVOR_UPDATE_SERVER;
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string UpdateSettings::publicKey(const std::string& keyId) {
  if (auto key = replaced(keyId)) return *key;
  if (keyId == "manifests-1") return KAVOR_MANIFESTS_KEY;
  if (keyId == "fonts-1") return KAVOR_FONTS_KEY;
  return {};
}

}  // namespace kavor
