#pragma once
// Decoding the PNG files the picture code writes, to check what a person would see.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap.h"

namespace kavor {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
  Rgb at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

std::optional<DecodedPng> decodePng(const std::vector<uint8_t>& bytes);
// The build folder: KAVOR_BUILD_DIR, else the folder above the test program's bin/.
std::filesystem::path buildFolder();
// Writes the bytes into the build folder (KAVOR_BUILD_DIR) to look at; returns the path.
std::filesystem::path keepForLooking(const std::string& name, const std::vector<uint8_t>& bytes);

// Whether a pixel differs clearly from the background.
inline bool isInk(Rgb pixel, Rgb background) {
  return std::abs(pixel.red - background.red) + std::abs(pixel.green - background.green) +
             std::abs(pixel.blue - background.blue) > 60;
}

}  // namespace kavor
