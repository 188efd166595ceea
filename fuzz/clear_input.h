#pragma once
// The packed files' fuzz inputs are kept with everything behind the header in the clear, so
// that mutations change the decoded values the readers check rather than the keystream: the
// target scrambles an input with the seed in its header (bytes 16 to 19) before reading it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/resources/keystream.h"
#include "core/dictionary/packed_dictionary.h"
#include "platform/ipc/byte_buffer.h"

namespace kavor {

inline std::vector<uint8_t> scrambledAsStored(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 32) {
    const uint32_t seed = bytes[16] | (bytes[17] << 8) | (bytes[18] << 16) | (static_cast<uint32_t>(bytes[19]) << 24);
    scrambleBytes(bytes.data(), bytes.size(), keystreamMask(seed));
  }
  return bytes;
}

// The input opened as a stored dictionary; null when opening refuses it.
inline std::shared_ptr<const PackedDictionary> dictionaryAsStored(const uint8_t* data, size_t size) {
  try {
    return PackedDictionary::open(ByteBuffer::take(scrambledAsStored(data, size)));
  } catch (const PackedDictionary::Failure&) {
    return nullptr;
  }
}

}  // namespace kavor
