// Fuzzes the glosses reader: construction from the bytes, then a fixed set of lookups
// (fixed keys, the keys the file's own entries hold, keys made of its alphabet).
//
// The input is a glosses file with everything behind the header in the clear: the target
// scrambles it with the header's seed before reading, so that mutations change the
// decoded values the reader checks rather than the keystream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clear_input.h"
#include "core/dictionary/glosses.h"
#include "pack/glosses_writer.h"
#include "platform/ipc/byte_buffer.h"

namespace {

using kavor::Glosses;

size_t sink = 0;

void lookUp(const Glosses& g, std::u32string_view key) {
  for (const std::string& gloss : g.cyrillic(key)) sink += gloss.size() + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = kavor::scrambledAsStored(data, size);
  std::shared_ptr<const Glosses> glosses;
  try {
    glosses = Glosses::open(kavor::ByteBuffer::take(std::move(bytes)));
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
