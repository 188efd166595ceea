/*
 * Decides which characters of a vertical line stand upright, lengthens the line for them, and
 * draws their glyphs turned back against the column's quarter turn. The work falls in two passes:
 * makeRoom measures glyphs on a typesetter and stores room and wide ranges in it, then draw walks
 * the finished runs, knowing wide ones by their wideSpine and testing marks again with isMark and
 * isTurned. Both passes must judge a mark alike, or a glyph would be turned without room or leave
 * a gap. Turned answers and spine ratios are kept in two process-wide caches, each behind its own
 * mutex.
 */
#include "picture/upright_marks.h"

#include <cairo.h>
#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "picture/glyph_drawing.h"

namespace kavor::UprightMarks {

namespace {

// Marks whose upright glyph is taller than wide.
bool isTall(char32_t c) {
  switch (c) {
    case 0x3F: case 0x21: case 0x3A: case 0x3B: case 0xFF1F: case 0xFF01: case 0xFF1A: case 0xFF1B:
    case 0x203C: case 0x2C: case 0xFF0C:
      return true;
    default:
      return false;
  }
}

// The reference marks for a face's exclamation ratio, in the order they are tried.
constexpr char32_t kBangs[] = {0x203C, 0xFF01, 0x21};

// Joins surrogate pairs into code points: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A surrogate without its partner becomes U+FFFD, so malformed text still yields one
// scalar for each stray unit.
std::u32string scalarsOf(std::u16string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

struct TurnedCache {
  std::mutex lock;
  // The mark is part of the key because the rule depends on the character as well as on the
  // glyph's shape, and one glyph may serve several characters.
  std::map<std::tuple<std::string, uint32_t, char32_t>, bool> known;
};

TurnedCache& turned() {
  static TurnedCache cache;
  return cache;
}

struct SpineCache {
  std::mutex lock;
  std::unordered_map<std::string, double> ratios;  // by face identity: spine ÷ size
};

SpineCache& spines() {
  static SpineCache cache;
  return cache;
}

// The size of 100 cancels out in the division. A glyph without a box or without height gives
// nothing, which also keeps the division away from zero.
std::optional<double> ratioOf(const FontFace& face, uint32_t glyph) {
  auto box = face.glyphBounds(glyph, 100);
  if (!box || box->height() <= 0) return std::nullopt;
  return box->width() / box->height();
}

}  // namespace

// All of these lie in the basic plane, so callers can test a single UTF-16 unit and pass over
// surrogates.
bool isMark(char32_t c) {
  switch (c) {
    case 0x3F: case 0x21: case 0x2E: case 0x2C: case 0x3A: case 0x3B: case 0x27: case 0x22:
    case 0x203C: case 0x2048: case 0x2049:
    case 0xFF1F: case 0xFF01: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B:
    case 0x3001: case 0x3002:
      return true;
    default:
      return false;
  }
}

bool isTurned(char32_t mark, double ratio, std::optional<double> bang) {
  // A tall mark that measures wider than tall must be lying down already: 60 wide by 30 high gives
  // 2.0, which is over 1.2. Ratios near 1 count as not turned.
  if (isTall(mark)) return ratio > 1.2;
  if (mark == 0x22 || mark == 0x27) return ratio > 1.8;
  // The double marks are judged by the face's exclamation mark, not by their own ratio. Without a
  // reference they count as not turned.
  if (mark == 0x2048 || mark == 0x2049) return bang.has_value() && *bang > 1.2;
  return false;
}

bool isTurned(char32_t mark, uint32_t glyph, const FontFace& face) {
  auto key = std::make_tuple(face.identity(), glyph, mark);
  {
    std::lock_guard guard(turned().lock);
    auto it = turned().known.find(key);
    if (it != turned().known.end()) return it->second;
  }
  // The lock is released while measuring, so two threads may both work out the same key; they
  // store the same answer. The search goes on past a reference that has no glyph or no measurable
  // box.
  std::optional<double> bang;
  for (char32_t ref : kBangs) {
    auto g = face.glyph(ref);
    if (!g) continue;
    if (auto r = ratioOf(face, *g)) {
      bang = r;
      break;
    }
  }
  // A glyph that can't be measured passes as ratio 0, which is below the thresholds for tall marks
  // and quotes, so those count as not turned.
  const bool answer = isTurned(mark, ratioOf(face, glyph).value_or(0), bang);
  std::lock_guard guard(turned().lock);
  turned().known[key] = answer;
  return answer;
}

bool isUprightCJK(char32_t c) {
  auto in = [c](char32_t a, char32_t b) { return c >= a && c <= b; };
  if (in(0x1100, 0x11FF) || in(0x2E80, 0x2FFF)) return true;
  // Brackets and the wavy dash keep the line's direction. U+3001 and U+3002 do pass here, which is
  // why makeRoom asks isMark first.
  if (in(0x3000, 0x303F)) return !(in(0x3008, 0x3011) || in(0x3014, 0x301F) || c == 0x3030);
  if (in(0x3040, 0x30FF)) return c != 0x30A0 && c != 0x30FC;
  if (in(0x3100, 0xA4CF) || in(0xA960, 0xA97F) || in(0xAC00, 0xD7FF) || in(0xF900, 0xFAFF) || in(0xFE10, 0xFE1F) ||
      in(0xFE30, 0xFE6F))
    return true;
  if (in(0xFF01, 0xFF60))
    return !(c == 0xFF08 || c == 0xFF09 || c == 0xFF0D || in(0xFF1A, 0xFF1E) || c == 0xFF3B || c == 0xFF3D ||
             c == 0xFF3F || in(0xFF5B, 0xFF60));
  if (in(0xFFE0, 0xFFE6)) return c != 0xFFE3;
  return in(0x1B000, 0x1B16F) || in(0x1F200, 0x1F2FF) || in(0x20000, 0x2FFFD) || in(0x30000, 0x3FFFD);
}

bool isWide(std::u16string_view text) {
  for (char32_t c : scalarsOf(text)) {
    if (c == 0x20E3 || c == 0xFE0F || (c >= 0x1F1E6 && c <= 0x1F1FF)) return true;
    // The presentation property is used because plain digits have the broader Emoji property too;
    // a digit counts as wide when U+20E3 or U+FE0F comes with it.
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER)) return true;
  }
  return false;
}

std::optional<double> stem(const FontFace& face) {
  // Three joined letters A of the face itself: the middle one shows the stem.
  if (!face.glyph(0x1820)) return std::nullopt;
  hb_buffer_t* buf = hb_buffer_create();
  const uint16_t aaa[] = {0x1820, 0x1820, 0x1820};
  hb_buffer_add_utf16(buf, aaa, 3, 0, 3);
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, HB_SCRIPT_MONGOLIAN);
  hb_shape(face.harfBuzz(), buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  std::optional<uint32_t> middle;
  // After shaping, codepoint holds a glyph id, and 0 is the missing glyph. A count other than 3
  // means the letters were merged or split, so no glyph is surely the middle one.
  if (count == 3 && info[1].codepoint != 0) middle = info[1].codepoint;
  hb_buffer_destroy(buf);
  if (!middle) return std::nullopt;

  // The outline at 100 points (Cairo's y down), its box, then a raster sampled every half
  // point: a pixel of the raster at twice the scale is a sample at its centre.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* pc = cairo_create(probe);
  const bool outlined = face.appendOutline(pc, *middle, 100, 0, 0);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_path_extents(pc, &x0, &y0, &x1, &y1);
  // The copy outlives the probe context and is drawn again below; it is freed at the end whether
  // or not a raster was made.
  cairo_path_t* path = cairo_copy_path(pc);
  cairo_destroy(pc);
  cairo_surface_destroy(probe);
  std::optional<double> result;
  if (outlined && x1 - x0 > 1 && y1 - y0 > 1) {
    const int columns = static_cast<int>(std::floor((x1 - x0) / 0.5)) + 1;
    const int rows = static_cast<int>(std::floor((y1 - y0) / 0.5)) + 1;
    cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_A8, columns, rows);
    cairo_t* cr = cairo_create(raster);
    // Without antialiasing a pixel is either fully set or clear, so the test against 127 reads one
    // sample point.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Cairo applies the last transform first: the outline moves to the origin, doubles, then
    // shifts half a pixel. The centre of row k therefore samples y0 + k / 2.
    cairo_translate(cr, 0.5, 0.5);
    cairo_scale(cr, 2, 2);
    cairo_translate(cr, -x0, -y0);
    cairo_append_path(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_surface_flush(raster);
    const unsigned char* px = cairo_image_surface_get_data(raster);
    const int stride = cairo_image_surface_get_stride(raster);
    std::optional<int> low, high;
    for (int k = 0; k < rows; ++k) {
      int inside = 0;
      for (int j = 0; j < columns; ++j) inside += px[k * stride + j] > 127 ? 1 : 0;
      // A row belongs to the stem when ink covers nine tenths of the glyph's length: of 41
      // columns, at least 37. Teeth and bowls cover less of a row and drop out.
      if (inside >= 0.9 * columns) {
        if (!low) low = k;
        high = k;
      }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(raster);
    // Rows run downwards; the stem is measured upwards from the baseline.
    if (low) result = -((y0 + 0.5 * *low) + (y0 + 0.5 * *high)) / 2;
  }
  cairo_path_destroy(path);
  return result;
}

double spine(const Font& font) {
  const auto& face = font.face();
  if (!face) return (font.ascent() - font.descent()) / 2;
  {
    std::lock_guard guard(spines().lock);
    auto it = spines().ratios.find(face->identity());
    if (it != spines().ratios.end()) return it->second * font.size();
  }
  double s = 0;
  if (auto st = stem(*face)) {
    s = *st;
  } else {
    const FontMetrics m = face->metrics(100);
    s = (m.ascent - m.descent) / 2;
  }
  // Stored per unit of size, so one measurement serves every size of the face: a stem at 15 gives
  // 0.15, or 3.3 at size 22.
  const double ratio = s / 100;
  std::lock_guard guard(spines().lock);
  spines().ratios[face->identity()] = ratio;
  return ratio * font.size();
}

void makeRoom(Typesetter& typesetter) {
  const std::u16string& text = typesetter.text();
  const int64_t n = typesetter.length();
  if (n == 0) return;
  const double size = typesetter.font().size();
  std::vector<double> room(static_cast<size_t>(n), 0.0);
  bool any = false;

  // Marks that are not turned already get room for their upright glyph.
  for (int64_t i = 0; i < n; ++i) {
    const char16_t c = text[static_cast<size_t>(i)];
    if ((c >= 0xD800 && c <= 0xDFFF) || !isMark(c)) continue;
    auto face = typesetter.faceAt(i);
    if (!face) continue;
    auto g = face->glyph(c);
    if (!g) continue;
    if (isTurned(c, *g, *face)) continue;
    auto box = face->glyphBounds(*g, size);
    // Upright, the glyph's height runs along the line, so it needs that height plus a gap of 0.14
    // of the size, less the advance it has. At size 100, height 70 and advance 25 this adds 59. A
    // negative result is dropped, so marks don't lose room.
    const double kern = (box ? box->height() : 0) + 0.14 * size - face->advance(*g, size);
    if (kern > 0) {
      room[static_cast<size_t>(i)] = kern;
      any = true;
    }
  }

  // Wide characters: each stands upright in room as long as the larger of the font size and
  // its height, centred on the script's stem.
  struct Measure {
    double advance = 0;
    double height = 0;
    int glyphs = 1;
  };
  std::map<std::u16string, Measure> measured;
  std::optional<double> spineValue;
  std::vector<Typesetter::WideRange> wide;
  const auto& bounds = typesetter.characterBoundaries();
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    const int64_t a = bounds[k], b = bounds[k + 1];
    const std::u16string t = text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    const std::u32string scalars = scalarsOf(t);
    // Marks were handled above; taking them here too would overwrite their room and put them in a
    // wide run.
    if (scalars.empty() || isMark(scalars[0])) continue;
    if (!isUprightCJK(scalars[0]) && !isWide(t)) continue;
    auto found = measured.find(t);
    if (found == measured.end()) {
      Measure m;
      // Measured before setRoom is called, so this is the advance from shaping alone. Equal
      // character texts share one measurement within this call.
      m.advance = typesetter.offset(b) - typesetter.offset(a);
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      int count = 0;
      for (const PlacedGlyph& g : typesetter.glyphs({a, b - a})) {
        if (g.advance > 0) ++count;
        auto face = typesetter.faceAt(g.index);
        if (!face) continue;
        if (auto box = face->glyphBounds(g.glyph, size)) {
          lo = std::min(lo, g.y + box->minY());
          hi = std::max(hi, g.y + box->maxY());
        }
      }
      m.height = hi > lo ? hi - lo : 0;
      m.glyphs = std::max(1, count);
      found = measured.emplace(t, m).first;
    }
    if (!spineValue) spineValue = spine(typesetter.font());
    wide.push_back(Typesetter::WideRange{{a, b - a}, *spineValue});
    const Measure& m = found->second;
    // Room is added after each glyph with an advance, so the character's advance is split among
    // them. At size 22 and height 20, one glyph advancing 30 gets -8: wide characters may shrink
    // as well as grow.
    const double kern = std::max(size, m.height) - m.advance / m.glyphs;
    if (std::fabs(kern) > 0.01) {
      for (int64_t i = a; i < b; ++i) room[static_cast<size_t>(i)] = kern;
      any = true;
    }
  }
  // A text without upright characters leaves the typesetter untouched. When wide characters
  // already fit, their ranges are still passed on, with an empty room list, because drawing
  // depends on them.
  if (!any && wide.empty()) return;
  typesetter.setRoom(any ? std::move(room) : std::vector<double>{}, std::move(wide));
}

std::optional<Band> wideBand(const TextLine& line) {
  std::optional<Band> band;
  for (const GlyphRun& run : line.runs()) {
    if (!run.wideSpine) continue;
    const double d = *run.wideSpine;
    for (const PlacedGlyph& g : run.glyphs) {
      auto box = run.face->glyphBounds(g.glyph, run.size);
      if (!box) continue;
      // Once upright, a glyph's width lies across the line, half on either side of the spine:
      // width 20 on spine 4 reaches from -6 to 14.
      const double lo = d - box->width() / 2, hi = d + box->width() / 2;
      if (!band) band = Band{lo, hi};
      band->lower = std::min(band->lower, lo);
      band->upper = std::max(band->upper, hi);
    }
  }
  return band;
}

namespace {

// Draws one glyph turned back a quarter turn, the centre of its ink box at (along, across)
// of line space.
void drawUpright(cairo_t* cr, const GlyphRun& run, const PlacedGlyph& g, double across, std::u16string_view text,
                 int64_t offset) {
  auto box = run.face->glyphBounds(g.glyph, run.size);
  const double midX = box ? box->midX() : 0;
  const double midY = box ? box->midY() : 0;
  cairo_save(cr);
  // The advance includes the added room, so half of it is the middle of the whole slot. Height is
  // negated because Cairo's y runs down.
  cairo_translate(cr, g.x + g.advance / 2, -(g.y + across));
  cairo_rotate(cr, -M_PI / 2);
  // Offsetting by the box's centre puts the ink, not the pen origin, on the pivot; midY stays
  // positive because y is flipped.
  showGlyphs(cr, *run.face, run.size, {GlyphDraw{g.glyph, -midX, midY, g.index + offset, g.length}}, text);
  cairo_restore(cr);
}

}  // namespace

void draw(const TextLine& line, cairo_t* cr, std::u16string_view text, int64_t offset) {
  for (const GlyphRun& run : line.runs()) {
    if (run.wideSpine) {
      for (const PlacedGlyph& g : run.glyphs) {
        if (!run.face->glyphBounds(g.glyph, run.size)) continue;
        drawUpright(cr, run, g, *run.wideSpine, text, offset);
      }
      continue;
    }
    std::vector<bool> upright(run.glyphs.size(), false);
    bool anyUpright = false;
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
      const PlacedGlyph& g = run.glyphs[k];
      const int64_t at = g.index + offset;
      // The index with its offset may fall outside the given text; such a glyph is drawn plainly,
      // since its character can't be looked up.
      if (at < 0 || at >= static_cast<int64_t>(text.size())) continue;
      const char16_t c = text[static_cast<size_t>(at)];
      if ((c >= 0xD800 && c <= 0xDFFF) || !isMark(c)) continue;
      if (isTurned(c, g.glyph, *run.face)) continue;
      upright[k] = true;
      anyUpright = true;
    }
    auto plain = [&](size_t from, size_t to) {
      std::vector<GlyphDraw> draws;
      for (size_t k = from; k < to; ++k) {
        const PlacedGlyph& g = run.glyphs[k];
        draws.push_back(GlyphDraw{g.glyph, g.x, -g.y, g.index + offset, g.length});
      }
      showGlyphs(cr, *run.face, run.size, draws, text);
    };
    if (!anyUpright) {
      plain(0, run.glyphs.size());
      continue;
    }
    const FontMetrics m = run.face->metrics(run.size);
    // Marks are centred on the middle of their own face's ascent and descent, unlike wide glyphs,
    // which use the spine.
    const double middle = (m.ascent - m.descent) / 2;
    size_t from = 0;
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
      if (!upright[k]) continue;
      // Plain glyphs before the mark go out first, which keeps the glyphs in run order. The
      // stretch is empty when two upright marks are neighbours.
      plain(from, k);
      drawUpright(cr, run, run.glyphs[k], middle, text, offset);
      from = k + 1;
    }
    plain(from, run.glyphs.size());
  }
}

void drawColumn(cairo_t* cr, const TextLine& line, double x, double top, double scale) {
  cairo_save(cr);
  // A point of the line is turned first, then scaled, then moved: (10, 0) at scale 2 lands at (x,
  // top + 20).
  cairo_translate(cr, x, top);
  cairo_scale(cr, scale, scale);
  cairo_rotate(cr, M_PI / 2);
  draw(line, cr, line.text(), 0);
  cairo_restore(cr);
}

}  // namespace kavor::UprightMarks
