/*
 * Puts positioned glyphs of one face on a Cairo context, in one of two ways. Surfaces other than
 * PDF get a plain glyph call. On a PDF, glyphs with a colour bitmap are painted as images first,
 * and the others are shown together with the text they stand for.
 */
#include "picture/glyph_drawing.h"

#include <cairo.h>

#include <string>

#include "platform/text/text.h"

namespace kavor {

namespace {

const cairo_font_options_t* fontOptions() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
  }();
  return options;
}

// cairo_get_target() names the surface the context was made for, so this holds inside a pushed
// group too.
bool onPdf(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_target(cr);
  return target && cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_PDF;
}

}  // namespace

// Leaves the face, size and font options set on the context. Without glyphs or a Cairo face it
// draws nothing.
void showGlyphs(cairo_t* cr, const FontFace& face, double size, const std::vector<GlyphDraw>& glyphs,
                std::u16string_view text) {
  if (glyphs.empty()) return;
  cairo_font_face_t* cf = face.cairoFace();
  if (!cf) return;
  cairo_set_font_face(cr, cf);
  cairo_set_font_size(cr, size);
  // Font options take effect only when they differ from the context's: set them once.
  cairo_font_options_t* current = cairo_font_options_create();
  cairo_get_font_options(cr, current);
  if (!cairo_font_options_equal(current, fontOptions())) cairo_set_font_options(cr, fontOptions());
  cairo_font_options_destroy(current);

  std::vector<cairo_glyph_t> cg;
  cg.reserve(glyphs.size());
  for (const GlyphDraw& g : glyphs) cg.push_back(cairo_glyph_t{g.glyph, g.x, g.y});

  if (!onPdf(cr)) {
    cairo_show_glyphs(cr, cg.data(), static_cast<int>(cg.size()));
    return;
  }
  // Colour glyphs are painted from the font's own strike, sharp at any zoom.
  if (face.hasColour()) {
    std::vector<GlyphDraw> rest;
    for (const GlyphDraw& g : glyphs) {
      auto bitmap = face.colourBitmap(g.glyph);
      if (!bitmap) {
        rest.push_back(g);
        continue;
      }
      // From strike pixels to user space: a strike of 128 pixels per em at size 16 is scaled by
      // 0.125.
      const double k = size / bitmap->pixelsPerEm;
      cairo_save(cr);
      cairo_translate(cr, g.x, g.y);
      cairo_scale(cr, k, k);
      // y runs down here, so the bitmap's top bearing is negated to lift it above the baseline.
      cairo_set_source_surface(cr, bitmap->surface.get(), bitmap->left, -bitmap->top);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    if (rest.empty()) return;
    if (rest.size() != glyphs.size()) {
      // Glyphs and clusters must match one to one, so the remainder starts over with a list of its
      // own. None of these has a bitmap, so the second pass goes on to the text below.
      showGlyphs(cr, face, size, rest, text);
      return;
    }
  }
  // Each glyph is one cluster: its character's text, or none for a further glyph.
  std::string utf8;
  std::vector<cairo_text_cluster_t> clusters;
  clusters.reserve(glyphs.size());
  for (const GlyphDraw& g : glyphs) {
    int bytes = 0;
    // A range that is empty or runs past the text yields a cluster without bytes, and the glyph is
    // still drawn.
    if (g.length > 0 && g.index >= 0 && static_cast<size_t>(g.index + g.length) <= text.size()) {
      const std::string part = fromUtf16(text.substr(static_cast<size_t>(g.index), static_cast<size_t>(g.length)));
      utf8 += part;
      bytes = static_cast<int>(part.size());
    }
    // Cairo requires the clusters to add up to all the bytes and all the glyphs. A character of 3
    // bytes drawn with two glyphs gives (3, 1) and (0, 1).
    clusters.push_back(cairo_text_cluster_t{bytes, 1});
  }
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), cg.data(), static_cast<int>(cg.size()),
                         clusters.data(), static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
}

}  // namespace kavor
