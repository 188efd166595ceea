#pragma once
// One face of a font file (or of font data in memory), opened once per process and shared.
// HarfBuzz reads its tables for shaping and measuring; Cairo draws it through a FreeType face
// of its own. Every cache of measures or fonts is keyed by `identity()` (the file and the face
// index), never by the PostScript name alone: two files may carry the same name.
//
// Measures are in points at the size asked for; y runs upwards from the baseline.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/geometry.h"

typedef struct hb_font_t hb_font_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kavor {

struct FontMetrics {
  double ascent = 0;   // above the baseline, positive
  double descent = 0;  // below the baseline, positive
  double leading = 0;  // line gap
};

class FontFace {
 public:
  // The face at `index` of a font file, shared by every caller; nothing when the file cannot be
  // read as a font.
  static std::shared_ptr<const FontFace> open(const std::string& path, unsigned index = 0);
  // A face of font data held in memory (a downloaded or built-in font). Each call makes a new
  // face with an identity of its own.
  static std::shared_ptr<const FontFace> fromData(std::vector<uint8_t> data, unsigned index = 0);

  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The key of every cache: "path#index" for files, "memory:N#index" for data.
  const std::string& identity() const { return identity_; }
  const std::string& path() const { return path_; }
  unsigned index() const { return index_; }
  const std::string& postScriptName() const { return postScriptName_; }
  const std::string& familyName() const { return familyName_; }
  unsigned unitsPerEm() const { return upem_; }
  bool hasColour() const { return colour_; }

  // The face's own glyph for a character (its character map); nothing when it has none.
  std::optional<uint32_t> glyph(char32_t c) const;
  bool hasCharacter(char32_t c) const { return glyph(c).has_value(); }
  // Horizontal advance of a glyph.
  double advance(uint32_t glyph, double size) const;
  // Ink box of a glyph (x along the line, y up); nothing for a glyph without ink.
  std::optional<Rect> glyphBounds(uint32_t glyph, double size) const;
  FontMetrics metrics(double size) const;
  // Appends the glyph's outline to the current path of `cr`, with the glyph's origin at (x, y)
  // of Cairo's user space (y down, so the outline is turned upside-up as Cairo draws text).
  // False when the glyph has no outline (bitmap glyphs, spaces).
  bool appendOutline(cairo_t* cr, uint32_t glyph, double size, double x, double y) const;

  // A glyph of a colour font as painted from the face's largest bitmap strike: premultiplied
  // ARGB32 pixels, the bitmap's left and top bearing in strike pixels, and the strike's pixels
  // per em. Nothing for a glyph without a colour bitmap. PDFs paint colour emoji this way, as
  // Cairo would embed them as tiny blurred images.
  struct ColourBitmap {
    std::shared_ptr<cairo_surface_t> surface;
    double left = 0;
    double top = 0;
    double pixelsPerEm = 1;
  };
  std::optional<ColourBitmap> colourBitmap(uint32_t glyph) const;

  // The HarfBuzz font at units-per-em scale (thread-safe for shaping and measuring).
  hb_font_t* harfBuzz() const { return hbFont_; }
  // The Cairo face for drawing (Cairo locks its FreeType face itself).
  cairo_font_face_t* cairoFace() const;

 private:
  struct Source;
  FontFace() = default;
  static std::shared_ptr<const FontFace> make(std::shared_ptr<const Source> source, unsigned index, std::string identity,
                                              std::string path);

  std::shared_ptr<const Source> source_;
  std::string identity_;
  std::string path_;
  unsigned index_ = 0;
  std::string postScriptName_;
  std::string familyName_;
  unsigned upem_ = 1000;
  bool colour_ = false;
  hb_font_t* hbFont_ = nullptr;
  mutable cairo_font_face_t* cairo_ = nullptr;
  mutable std::once_flag cairoOnce_;
  struct Strike;
  mutable std::mutex strikeLock_;  // our own FreeType face is not safe on two threads
  mutable std::shared_ptr<Strike> strike_;
};

}  // namespace kavor
