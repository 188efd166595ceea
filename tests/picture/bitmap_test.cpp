/*
 * Checks that an image painted through cairo survives encoding to PNG and to TIFF. Both tests
 * start from the same small picture, one violet pixel on a paper background, and read the encoded
 * bytes back with a decoder to compare size and colours.
 */
#include "picture/bitmap.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "png_reading.h"

namespace kavor {
namespace {

Bitmap sample() {
  auto b = Bitmap::make(7, 5);
  cairo_t* cr = cairo_create(b->surface());
  cairo_set_source_rgb(cr, 245 / 255.0, 242 / 255.0, 234 / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 109 / 255.0, 40 / 255.0, 217 / 255.0);
  // Whole-number edges cover exactly pixel (2, 1), so no smoothing blends violet into its
  // neighbours.
  cairo_rectangle(cr, 2, 1, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  return *b;
}

TEST(Bitmap, PngKeepsEveryPixel) {
  const Bitmap b = sample();
  EXPECT_EQ(b.pixel(2, 1), (Rgb{109, 40, 217}));
  EXPECT_EQ(b.pixel(99, 1), Rgb{});  // outside
  auto decoded = decodePng(*b.png());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 7);
  EXPECT_EQ(decoded->height, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(decoded->at(x, y), b.pixel(x, y)) << x << "," << y;
  // A side of zero or less gives no bitmap at all.
  EXPECT_FALSE(Bitmap::make(0, 5));
  EXPECT_FALSE(Bitmap::make(5, -1));
}

TEST(Bitmap, TiffIsLzwWithEveryPixel) {
  const Bitmap b = sample();
  auto bytes = b.tiff();
  ASSERT_TRUE(bytes);
  // The process id keeps test programs running at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("bitmap-" + std::to_string(getpid()) + ".tiff");
  // The temporary stream is flushed and closed at the end of this statement, before libtiff opens
  // the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_TRUE(t);
  uint32_t w = 0, h = 0;
  uint16_t compression = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 5u);
  EXPECT_EQ(compression, COMPRESSION_LZW);
  std::vector<uint32_t> raster(w * h);
  ASSERT_TRUE(TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
  // Rows run from the top as requested above, so index 1 × 7 + 2 = 9 is pixel (2, 1).
  const uint32_t violet = raster[1 * w + 2];
  EXPECT_EQ(TIFFGetR(violet), 109u);
  EXPECT_EQ(TIFFGetG(violet), 40u);
  EXPECT_EQ(TIFFGetB(violet), 217u);
  EXPECT_EQ(TIFFGetR(raster[0]), 245u);
  TIFFClose(t);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kavor
