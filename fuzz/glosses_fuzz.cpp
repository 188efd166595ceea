// Loads arbitrary bytes as a glosses file; when they load, looks up a fixed set of keys,
// the keys the file's own entries hold and keys made of its alphabet.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/glosses.h"
#include "pack/glosses_writer.h"

namespace {

using kavor::Glosses;

size_t sink = 0;

void lookUp(const Glosses& g, std::u32string_view key) {
  for (const std::string& gloss : g.cyrillic(key)) sink += gloss.size() + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<const Glosses> glosses;
  try {
    glosses = Glosses::open(kavor::ByteBuffer::copy(std::span<const uint8_t>(data, size)));
  } catch (const kavor::PackedDictionary::Failure&) {
    return 0;
  }
  const Glosses& g = *glosses;

  static const std::u32string fixed[] = {
      U"", U"\u182A\u1820\u182F\u1820", U"\u182E\u1823\u1837\u1822", U"\u1820", U",", U"\u182A\u1820\u182F",
  };
  for (const auto& key : fixed) lookUp(g, key);
  sink += g.cyrillicOf("\u182A\u1824\u182F").size();

  // Every alphabet letter alone and the alphabet's first letters together.
  const std::u32string& alphabet = g.alphabet();
  for (size_t i = 0; i < alphabet.size() && i < 32; ++i) lookUp(g, alphabet.substr(i, 1));
  lookUp(g, alphabet.substr(0, 4));

  // The keys of the first entries as stored, which a sound file finds again.
  for (int64_t i = 0; i < g.count() && i < 64; ++i) {
    const auto entry = kavor::GlossesProbe::entry(g, i);
    if (!entry) continue;
    lookUp(g, entry->key);
    sink += entry->glosses.size();
  }
  return 0;
}
