/*
 * Holds pictures as cairo RGB24 surfaces and turns them into PNG or TIFF bytes in memory. Large
 * pictures get aligned memory that is freed with the surface; small ones leave the allocation to
 * cairo. Both encoders flush the surface, unpack it row by row through one helper and hand the
 * rows to the library from the top down, while callbacks collect the output in a byte vector.
 */
#include "picture/bitmap.h"

#include <cairo.h>
#include <png.h>
#include <sys/mman.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>

namespace kavor {

namespace {

const cairo_user_data_key_t ownPixelsKey{};
constexpr size_t hugePage = size_t{1} << 21;

// Pixels of a large picture in memory of our own, aligned to huge pages and offered to the
// kernel as such, so that a fresh sheet of several megabytes costs a few page faults instead
// of thousands; memory freed by an earlier picture is taken again as usual. Cleared to black.
// Null when the memory cannot be had.
cairo_surface_t* ownSurface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride <= 0) return nullptr;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 1920 by 1080
  // pixels take 8294400 bytes, which become four huge pages, 8388608 bytes.
  const size_t rounded = (size + hugePage - 1) / hugePage * hugePage;
  void* data = std::aligned_alloc(hugePage, rounded);
  if (!data) return nullptr;
  ::madvise(data, rounded, MADV_HUGEPAGE);  // a hint; refused where huge pages are off
  std::memset(data, 0, size);
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), CAIRO_FORMAT_RGB24, width, height, stride);
  // Once attached, the pixels are freed by cairo along with the surface. When either step fails
  // nothing is attached, so the memory has to be freed here by hand.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &ownPixelsKey, data, std::free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    std::free(data);
    return nullptr;
  }
  return s;
}

// From this size on a picture's pixels are held in memory of our own.
constexpr int64_t ownFrom = 1 << 21;

}  // namespace

std::optional<Bitmap> Bitmap::make(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  cairo_surface_t* s = nullptr;
  // The product is taken in 64 bits, since an int could overflow. 1024 by 512 pixels make 2097152
  // bytes and just reach the limit; one row fewer stays with cairo.
  if (static_cast<int64_t>(width) * height * 4 >= ownFrom) s = ownSurface(width, height);
  // Also the fallback when memory of our own could not be had. On failure cairo returns an error
  // surface, not null, so the status is checked and the surface still destroyed.
  if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Bitmap b;
  b.surface_ = std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
  return b;
}

int Bitmap::width() const { return cairo_image_surface_get_width(surface_.get()); }
int Bitmap::height() const { return cairo_image_surface_get_height(surface_.get()); }

Rgb Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  uint32_t word = 0;
  std::memcpy(&word, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
  // An RGB24 pixel is a native-endian word with red in bits 16 to 23 and the top byte unused:
  // 0x00B3D7FF gives 179, 215, 255.
  return Rgb{static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

namespace {

// One row of the surface as packed 8-bit RGB.
void rowOf(const unsigned char* data, int stride, int y, int width, std::vector<uint8_t>& row) {
  const unsigned char* src = data + static_cast<size_t>(y) * stride;
  for (int x = 0; x < width; ++x) {
    uint32_t word = 0;
    std::memcpy(&word, src + static_cast<size_t>(x) * 4, 4);
    row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(word >> 16);
    row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(word >> 8);
    row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(word);
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> Bitmap::png() const {
  cairo_surface_flush(surface_.get());
  const int w = width(), h = height();
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  // libpng reports an error by jumping back to this point, so a failure in a later call also ends
  // in this branch, which releases what was created.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep bytes, png_size_t length) {
        auto* sink = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        sink->insert(sink->end(), bytes, bytes + length);
      },
      nullptr);
  // Encoding is the cost that counts per picture: a fast level and no filter.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    rowOf(data, stride, y, w, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// A file in memory for libtiff: the bytes so far and the position of the next write, which seeking
// moves.
struct TiffSink {
  std::vector<uint8_t> bytes;
  toff_t at = 0;
};

tsize_t tiffRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t tiffWrite(thandle_t h, tdata_t data, tsize_t size) {
  auto* s = static_cast<TiffSink*>(h);
  // The vector grows only when a write passes its end, because libtiff goes back to fill in
  // offsets: 4 bytes written at position 4 of 100 leave the size at 100 and the position at 8.
  const size_t end = static_cast<size_t>(s->at) + static_cast<size_t>(size);
  if (s->bytes.size() < end) s->bytes.resize(end);
  std::memcpy(s->bytes.data() + s->at, data, static_cast<size_t>(size));
  s->at = end;
  return size;
}
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TiffSink*>(h);
  toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
  // A seek past the end adds nothing by itself; the next write fills the gap with zeros.
  s->at = base + offset;
  return s->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSink*>(h)->bytes.size(); }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

std::optional<std::vector<uint8_t>> Bitmap::tiff() const {
  cairo_surface_flush(surface_.get());
  const int w = width(), h = height();
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  TiffSink sink;
  TIFF* t = TIFFClientOpen("picture", "w", &sink, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
  if (!t) return std::nullopt;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The predictor tag belongs to the codec, so it can be set only after the compression.
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The default depends on the size of a row, so the width and sample tags come first.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    rowOf(data, stride, y, w, row);
    ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  // Closing writes what is still buffered and the directory into `sink`, so the bytes are taken
  // only afterwards. It also releases the handle when a row failed.
  TIFFClose(t);
  if (!ok) return std::nullopt;
  return std::move(sink.bytes);
}

}  // namespace kavor
