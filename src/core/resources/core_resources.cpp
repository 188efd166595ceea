/*
 * Searches a few folders of the main bundle for the core resource bundle. The optional-returning
 * search runs afresh on each call; the reference-returning one runs it once for all threads, keeps
 * the result for the life of the process and aborts on a miss.
 */
#include "core/resources/core_resources.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kavor {

std::optional<Bundle> findCoreResources() {
  Bundle main = Bundle::main();
  // The code's own bundle is the main bundle for a statically linked program.
  const std::vector<std::filesystem::path> candidates = {main.resourcesFolder(), main.resourcesFolder(), main.folder()};
  for (const auto& c : candidates) {
    if (auto b = Bundle::open(c / (std::string(kCoreResourcesName) + ".bundle"))) return b;
  }
  return std::nullopt;
}

const Bundle& kavorCoreResources() {
  static std::once_flag once;
  static std::optional<Bundle> bundle;
  std::call_once(once, [] { bundle = findCoreResources(); });
  if (!bundle) {
    std::fprintf(stderr, "Fatal error: unable to find bundle named %s\n", kCoreResourcesName);
    std::fflush(stderr);
    std::abort();
  }
  return *bundle;
}

}  // namespace kavor
