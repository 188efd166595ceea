#pragma once
// The keystream that scrambles everything behind the 32-byte clear header of the packed
// dictionary and the glosses file. Readers and the offline writer share these values.
//
// mask = seed XOR kKeystreamSeedMix; word i of the stream is
// lowbias32((mask + i * kKeystreamStep) mod 2^32). A 32-bit field at offset o is stored
// XORed with word floor(o / 4); a single byte at offset o with byte (o mod 4) of that
// word (byte 0 the least significant).
#include <cstddef>
#include <cstdint>

namespace kavor {

// Mixed into the header's seed to give the mask (the constant K1 of the format).
inline constexpr uint32_t kKeystreamSeedMix = 0x5b1d3c97u;
// The step between consecutive keystream words (the constant K2 of the format); odd, so
// that successive words never repeat within 2^32 steps.
inline constexpr uint32_t kKeystreamStep = 0x9e3779b9u;

// The 32-bit integer hash "lowbias32" with its published multipliers.
constexpr uint32_t lowbias32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

constexpr uint32_t keystreamMask(uint32_t seed) { return seed ^ kKeystreamSeedMix; }

// Keystream word number `index`; the index is taken mod 2^32 as the format defines it.
constexpr uint32_t keystreamWord(uint32_t mask, uint64_t index) {
  return lowbias32(mask + static_cast<uint32_t>(index) * kKeystreamStep);
}

// The keystream byte that covers the byte at file offset `offset`.
constexpr uint8_t keystreamByte(uint32_t mask, uint64_t offset) {
  return static_cast<uint8_t>(keystreamWord(mask, offset / 4) >> (8 * (offset % 4)));
}

// Scrambles (or unscrambles: the operation is its own inverse) bytes in place, from file
// offset `from` on. Byte-wise scrambling agrees with the 32-bit rule for every field that
// starts at a multiple of 4.
inline void scrambleBytes(uint8_t* bytes, size_t size, uint32_t mask, size_t from = 32) {
  size_t o = from;
  while (o < size) {
    const uint32_t k = keystreamWord(mask, o / 4);
    for (size_t b = o % 4; b < 4 && o < size; ++b, ++o) bytes[o] ^= static_cast<uint8_t>(k >> (8 * b));
  }
}

}  // namespace kavor
