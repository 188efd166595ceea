/*
 * Decodes a TIFF held in memory into RGB bytes and its compression tag. libtiff pulls the data
 * through the callbacks, which share one Source with the read position. The Source only borrows
 * the caller's bytes, so both must outlive the handle, which decodeTiff closes before it returns.
 */
#include "pictures/tiff_reading.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace kavor {

namespace {

// The bytes read through libtiff's client callbacks, without a file.
struct Source {
  const std::vector<uint8_t>* bytes;
  toff_t at = 0;
};

tsize_t readSource(thandle_t h, tdata_t data, tsize_t size) {
  auto* s = static_cast<Source*>(h);
  // Checked before the subtraction below, which would wrap for a position past the end.
  if (s->at >= s->bytes->size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(size), s->bytes->size() - s->at);
  std::memcpy(data, s->bytes->data() + s->at, n);
  s->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t writeSource(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekSource(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<Source*>(h);
  // toff_t is unsigned, so a negative offset works by wrapping: 10 with -4 gives 6.
  const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes->size() : 0;
  s->at = base + offset;
  return s->at;
}
int closeSource(thandle_t) { return 0; }
toff_t sizeOfSource(thandle_t h) { return static_cast<Source*>(h)->bytes->size(); }
// Zero declines memory mapping, so libtiff uses readSource.
int mapSource(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapSource(thandle_t, tdata_t, toff_t) {}

}  // namespace

std::optional<DecodedTiff> decodeTiff(const std::vector<uint8_t>& bytes) {
  Source source{&bytes};
  TIFF* t = TIFFClientOpen("pasted", "r", &source, readSource, writeSource, seekSource, closeSource, sizeOfSource,
                           mapSource, unmapSource);
  if (!t) return std::nullopt;
  // A missing size tag leaves 0, which the check below rejects.
  uint32_t w = 0, h = 0;
  DecodedTiff decoded;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &decoded.compression);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  const bool read = w > 0 && h > 0 && TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
  // Closed before the result is checked, so a failed read frees the handle too.
  TIFFClose(t);
  if (!read) return std::nullopt;
  decoded.pixels.width = static_cast<int>(w);
  decoded.pixels.height = static_cast<int>(h);
  decoded.pixels.rgb.reserve(raster.size() * 3);
  for (uint32_t p : raster) {
    decoded.pixels.rgb.push_back(static_cast<uint8_t>(TIFFGetR(p)));
    decoded.pixels.rgb.push_back(static_cast<uint8_t>(TIFFGetG(p)));
    decoded.pixels.rgb.push_back(static_cast<uint8_t>(TIFFGetB(p)));
  }
  return decoded;
}

}  // namespace kavor
