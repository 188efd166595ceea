// Fuzzes the application manifest's decoding: the release and the feed read from payload bytes.
// Whatever they accept must keep their rules, and a release must read back from its own JSON.
// links: kavor_update
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifests/app_release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto release = kavor::AppRelease::parse(bytes)) {
    if (release->build < 1 || release->size < 1 || release->size > kavor::AppRelease::sizeLimit ||
        release->sha256.size() != 64 || release->path.empty() || release->path[0] != '/') {
      std::abort();
    }
    if (kavor::AppRelease::parse(release->toJson().dump()) != release) std::abort();
    (void)release->name();
  }
  if (auto feed = kavor::AppFeed::parse(bytes, 7)) {
    if (feed->blockedBuilds.size() > kavor::AppFeed::blockedLimit || feed->minimumBuild < 0 || feed->sequence != 7) {
      std::abort();
    }
    for (int64_t build : {int64_t{1}, feed->release.build - 1, feed->release.build, feed->minimumBuild}) {
      if (feed->offers(build) && build >= feed->release.build) std::abort();
      (void)feed->isCritical(build);
    }
  }
  if (auto build = kavor::BuildNumber::parse(bytes); build && *build < 1) std::abort();
  if (auto version = kavor::SystemVersion::parse(bytes)) {
    if (version->parts.empty() || version->parts.size() > 3) std::abort();
    (void)version->majorMinor();
  }
  return 0;
}
