// Font data from anywhere: scrambled pixel-font bytes registered for the process, and the same
// bytes opened as a face, tested for the script, measured and drawn (outlines through
// HarfBuzz, glyphs through Cairo's FreeType face). A clear refusal or a face, never a crash.
// links: kavor_picture kavor_pictures
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture/font_face.h"
#include "picture/pixel_face.h"
#include "platform/files/paths.h"
#include "scratch_folder.h"
#include "pictures/virora_faces.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcairo.so\nleak:libfontconfig.so\nleak:libharfbuzz.so\nleak:libfreetype.so\n";
}

namespace {

// Measures and draws a few characters of the script, a Latin letter and a digit with the face.
void draw(const kavor::FontFace& face) {
  static constexpr char32_t characters[] = {U'\u1820', U'\u182D', U'\u1828', U'\u1803', U'A', U'7'};
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64), cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  face.metrics(20);
  std::vector<cairo_glyph_t> glyphs;
  for (char32_t c : characters) {
    const auto glyph = face.glyph(c);
    if (!glyph) continue;
    face.advance(*glyph, 20);
    face.glyphBounds(*glyph, 20);
    face.appendOutline(cr, *glyph, 20, 8, 40);
    face.colourBitmap(*glyph);
    glyphs.push_back(cairo_glyph_t{*glyph, 8.0 + 10.0 * static_cast<double>(glyphs.size()), 40});
  }
  cairo_fill(cr);
  if (cairo_font_face_t* cairoFace = face.cairoFace(); cairoFace && !glyphs.empty()) {
    cairo_set_font_face(cr, cairoFace);
    cairo_set_font_size(cr, 20);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  cairo_destroy(cr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavor;
  // The copies of registered font data go into a home of the run's own, removed at its exit.
  static const bool home = [] {
    Paths::setHomeForTesting(fuzz::scratchFolder("fonts"));
    return true;
  }();
  (void)home;
  const std::span<const uint8_t> bytes(data, size);
  // The input as stored (scrambled) and as plain font data.
  PixelFace::registerScrambled(PixelFace::unscramble(bytes));
  if (auto face = FontFace::fromData(std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
    ViroraFaces::writesVirora(*face);
    draw(*face);
  }
  return 0;
}
