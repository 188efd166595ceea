// Fuzzes the code seal's files: seal.json and the signature files. A seal that decodes holds
// only clean relative paths, and reads back from its own encoding unchanged.
// links: kavor_update
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/seal/bundle_paths.h"
#include "update/seal/code_seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto seal = kavor::Seal::decode(bytes)) {
    for (const auto& entry : seal->files) {
      if (!kavor::BundlePaths::isCleanRelative(entry.path)) std::abort();
    }
    if (kavor::Seal::decode(seal->encode()) != seal) std::abort();
  }
  if (auto signature = kavor::SealSignature::decode(bytes)) {
    auto again = kavor::SealSignature::decode(signature->encode());
    if (!again || again->key != signature->key || again->signature != signature->signature) std::abort();
  }
  // The link rule never lets an absolute target through.
  size_t cut = bytes.find('\n');
  if (cut != std::string_view::npos) {
    std::string_view relative = bytes.substr(0, cut), target = bytes.substr(cut + 1);
    if (!target.empty() && target[0] == '/' && !kavor::BundlePaths::climbsOut(relative, target)) std::abort();
  }
  return 0;
}
