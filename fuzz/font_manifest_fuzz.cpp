// Fuzzes the font manifest's reading: any bytes either fail the rules or give a release
// whose written form reads back equal, and every local name it makes stays one plain file
// name inside the font folder.
// links: kavor_update
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/manifests/font_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<kavor::FontRelease> release = kavor::FontRelease::parse(bytes);
  if (!release) return 0;
  if (release->fonts.size() > kavor::FontRelease::fontLimit) std::abort();
  if (kavor::FontRelease::parse(release->encode()) != release) std::abort();
  for (const kavor::FontRelease::File& file : release->wanted()) {
    const std::string name = kavor::FontRelease::localName(file);
    if (name.size() < 67 || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
