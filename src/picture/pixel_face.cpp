/*
 * Finds a pixel font by name, fits sizes to its grid and registers font data after undoing its
 * scrambling. All size rules rest on grid(), so they follow the face they are asked on.
 */
#include "picture/pixel_face.h"

#include <cmath>

#include "picture/font_registration.h"

namespace kavor {

namespace {
// The keystream's fixed seed; the tool that scrambles the font files uses the same.
constexpr uint32_t keystreamSeed = 0x4B61766Fu;
}  // namespace

std::optional<PixelFace> PixelFace::fromRawValue(std::string_view rawValue) {
  for (Case c : allCases) {
    if (PixelFace(c).postScriptName() == rawValue) return PixelFace(c);
  }
  return std::nullopt;
}

std::string_view PixelFace::postScriptName() const {
  switch (case_) {
    case regular: return "TeskPixel-Regular";
    case qorin: return "TeskPixelQorin-Regular";
    case mini: return "TeskPixelMini-Regular";
  }
  return {};
}

double PixelFace::size(int64_t n) const { return static_cast<double>(std::max<int64_t>(n, 1)) * grid(); }

// On a grid of 16, 40 pixels become 2 grids or 32, and 10 pixels are raised to 16.
double PixelFace::onGrid(double pixels) const { return std::max(std::floor(pixels / grid()), 1.0) * grid(); }

bool PixelFace::isOnGrid(double pointSize, double scale) const {
  const double p = pointSize * scale;
  const double q = p / grid();
  // Compares exactly, without tolerance: 12 points at scale 2 are 1.5 grids of 16 and fail, but 2
  // grids of 12 and pass.
  return p >= grid() && q - std::trunc(q) == 0;
}

std::vector<uint8_t> PixelFace::unscramble(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  uint32_t state = keystreamSeed;
  for (auto& b : out) {
    // The state carries over from byte to byte, so data must be unscrambled from its first byte.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b ^= static_cast<uint8_t>(state);
  }
  return out;
}

bool PixelFace::registerScrambled(std::span<const uint8_t> scrambled) {
  const std::vector<uint8_t> font = unscramble(scrambled);
  return FontRegistration::addData(font);
}

}  // namespace kavor
