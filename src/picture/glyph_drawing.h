#pragma once
// Putting glyphs of one face on a Cairo context. On a PDF surface each glyph carries the text
// it stands for (Cairo's text clusters), so the PDF's text can be extracted: positional forms
// of the script have no character-map entry and would otherwise come out as nothing.
#include <cstdint>
#include <string_view>
#include <vector>

#include "picture/font_face.h"

namespace kavor {

struct GlyphDraw {
  uint32_t glyph = 0;
  double x = 0;  // Cairo user space (y down)
  double y = 0;
  int64_t index = 0;   // text the glyph stands for: [index, index + length) of the text
  int64_t length = 0;  // 0 for the further glyphs of a character
};

// Draws with Cairo's current source, hinting off.
void showGlyphs(cairo_t* cr, const FontFace& face, double size, const std::vector<GlyphDraw>& glyphs,
                std::u16string_view text);

}  // namespace kavor
