#pragma once
// The maker's three pixel fonts by their PostScript names: the pixel grid each is drawn on,
// the sizes that fit that grid, and their registration for this process from font data
// stored scrambled.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

class PixelFace {
 public:
  enum Case { regular, qorin, mini };
  static constexpr std::array<Case, 3> allCases{regular, qorin, mini};

  constexpr PixelFace(Case c) : case_(c) {}
  // The face with this PostScript name; nothing for any other text.
  static std::optional<PixelFace> fromRawValue(std::string_view rawValue);

  Case value() const { return case_; }
  std::string rawValue() const { return std::string(postScriptName()); }
  std::string_view postScriptName() const;
  // The pixel grid in device pixels.
  double grid() const { return case_ == mini ? 12 : 16; }
  double sampleSize() const { return grid(); }
  double editorSize() const { return 2 * grid(); }
  // max(n, 1) grids.
  double size(int64_t n) const;
  // The largest whole multiple of the grid not above `pixels`, at least one grid.
  double onGrid(double pixels) const;
  // Whether pointSize × scale is at least one grid and a whole multiple of it.
  bool isOnGrid(double pointSize, double scale) const;

  // Unscrambles the bytes and registers the font for this process; false when the bytes do
  // not make a font or fontconfig does not take it.
  static bool registerScrambled(std::span<const uint8_t> scrambled);
  // XOR with the faces' keystream (xorshift32 from a fixed seed); its own inverse.
  static std::vector<uint8_t> unscramble(std::span<const uint8_t> bytes);

  friend bool operator==(PixelFace, PixelFace) = default;

 private:
  Case case_;
};

}  // namespace kavor
