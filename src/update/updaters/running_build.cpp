/*
 * Derives the facts from the bundle's path and its Info.plist, and holds one result for the whole
 * process. `current` fills a function-local static through `read`, so the first call does the
 * reading and later calls, from any thread, get the same object.
 */
#include "update/updaters/running_build.h"

#include "platform/system/bundle.h"
#include "platform/system/info_plist.h"
#include "platform/files/paths.h"
#include "update/manifests/app_release.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

fs::path standardised(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // "a/b/" normalises to "a/b/" with an empty last element; drop it.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    // For "/a/b/K.app/" this gives "/a/b/K.app", whose parent is "/a/b"; with the slash kept, the
    // parent would be "/a/b/K.app" and the folder comparison would fail.
    normal = normal.parent_path();
  }
  return normal;
}

}  // namespace

RunningBuild RunningBuild::read(const fs::path& bundle, const fs::path& userInputMethods) {
  RunningBuild facts;
  facts.isInUserInputMethods = standardised(bundle).parent_path() == standardised(userInputMethods);
  auto plist = InfoPlist::ofBundle(bundle);
  std::optional<std::string> shortVersion;
  if (plist) {
    facts.build = BuildNumber::parse(plist->string("CFBundleVersion"));
    shortVersion = plist->string("CFBundleShortVersionString");
  }
  facts.version = shortVersion.value_or("?") + " (" + (facts.build ? std::to_string(*facts.build) : "?") + ")";
  return facts;
}

const RunningBuild& RunningBuild::current() {
  static const RunningBuild facts = read(Bundle::main().folder(), Paths::inputMethods());
  return facts;
}

}  // namespace kavor
