#pragma once
// A picture's pixels: a Cairo image surface (RGB24: 32-bit native-endian words, the top byte
// unused) owned by the value, and its encoding as PNG (libpng at a fast level, no filter) or
// TIFF (LZW).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace kavor {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Bitmap {
 public:
  // A blank (black) bitmap; nothing when a side is 0 or less or the surface cannot be made.
  static std::optional<Bitmap> make(int width, int height);

  int width() const;
  int height() const;
  cairo_surface_t* surface() const { return surface_.get(); }
  Rgb pixel(int x, int y) const;

  // PNG data (8-bit RGB); nothing when encoding fails.
  std::optional<std::vector<uint8_t>> png() const;
  // TIFF data (8-bit RGB, LZW); nothing when encoding fails.
  std::optional<std::vector<uint8_t>> tiff() const;

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace kavor
