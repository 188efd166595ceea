// Fuzzes the packed dictionary reader: construction from the bytes, then a fixed set of
// reads over everything the load leaves to be read later (alphabet, suffix texts, word
// spellings and counts, trie nodes, keyed lookups in the bigram, stem and letter tables).
//
// The input is a dictionary file with everything behind the header in the clear: the
// target scrambles it with the header's seed before reading, so that mutations change the
// decoded values the reader checks rather than the keystream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clear_input.h"
#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_probe.h"
#include "platform/ipc/byte_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = kavor::scrambledAsStored(data, size);
  try {
    kavor::PackedDictionary dictionary(kavor::ByteBuffer::take(std::move(bytes)));
    volatile uint64_t digest = kavor::PackedDictionaryProbe::readEverything(dictionary);
    (void)digest;
  } catch (const kavor::PackedDictionary::Failure&) {
  }
  return 0;
}
