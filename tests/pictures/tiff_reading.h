#pragma once
// Decoding the TIFF data a copied picture offers, to compare it with the picture's PNG.
#include <cstdint>
#include <optional>
#include <vector>

#include "picture/png_reading.h"

namespace kavor {

struct DecodedTiff {
  DecodedPng pixels;  // the same layout as a decoded PNG: 3 bytes a pixel, rows top to bottom
  uint16_t compression = 0;
};

// Nothing when the bytes are no TIFF libtiff can read.
std::optional<DecodedTiff> decodeTiff(const std::vector<uint8_t>& bytes);

}  // namespace kavor
