/*
 * Reads a font face through HarfBuzz for names, measures and outlines, and opens it a second time
 * through FreeType when cairoFace() is first called. open() and fromData() each wrap the bytes in
 * a Source and hand it to make(), which fills in the fields and freezes the HarfBuzz font. After
 * that only the Cairo face is still to be set, once, under its once flag. The HarfBuzz font is
 * scaled to units per em, so a measure becomes points when multiplied by size / upem_. FreeType
 * faces are made and freed here under one shared lock.
 */
#include "picture/font_face.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <atomic>
#include <map>

namespace kavor {

namespace {

// FreeType's library object is not safe for faces made or freed on two threads at once.
std::mutex& libraryLock() {
  static std::mutex lock;
  return lock;
}

// Made on first use and kept for the life of the process. A failed start is kept as null too, and
// cairoFace() then gives null.
FT_Library library() {
  static FT_Library made = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return static_cast<FT_Library>(nullptr);
    return lib;
  }();
  return made;
}

// Asks twice: first for the length, which leaves out the closing NUL, then for the text. A name of
// 6 bytes gets a buffer of 7; HarfBuzz sets size back to 6, and the resize drops the NUL. A
// missing name gives an empty string.
std::string nameOf(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned length = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (length == 0) return {};
  std::string out(length + 1, '\0');
  unsigned size = length + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, out.data());
  out.resize(size);
  return out;
}

// What one appendOutline() call passes to the shared callbacks: the glyph's origin in user space
// and the factor from font units to it. Font y runs up and Cairo's runs down, so y is subtracted:
// at scale 0.02 and origin (100, 200), the font point (500, 700) lands on (110, 186).
struct OutlineSink {
  cairo_t* cr;
  double scale;
  double x;
  double y;
  bool drew = false;
};

hb_draw_funcs_t* outlineFuncs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float tx, float ty, void*) {
          auto* s = static_cast<OutlineSink*>(data);
          s->drew = true;
          cairo_move_to(s->cr, s->x + tx * s->scale, s->y - ty * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float tx, float ty, void*) {
          auto* s = static_cast<OutlineSink*>(data);
          cairo_line_to(s->cr, s->x + tx * s->scale, s->y - ty * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t* st, float cx, float cy, float tx, float ty, void*) {
          auto* s = static_cast<OutlineSink*>(data);
          // A quadratic curve as the cubic with the same shape.
          const double x0 = st->current_x, y0 = st->current_y;
          // Each cubic control point lies two thirds of the way from its end point to the
          // quadratic's single one: ends 0 and 60 with control 90 give 60 and 80.
          const double c1x = x0 + 2.0 / 3.0 * (cx - x0), c1y = y0 + 2.0 / 3.0 * (cy - y0);
          const double c2x = tx + 2.0 / 3.0 * (cx - tx), c2y = ty + 2.0 / 3.0 * (cy - ty);
          cairo_curve_to(s->cr, s->x + c1x * s->scale, s->y - c1y * s->scale, s->x + c2x * s->scale,
                         s->y - c2y * s->scale, s->x + tx * s->scale, s->y - ty * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float tx,
           float ty, void*) {
          auto* s = static_cast<OutlineSink*>(data);
          cairo_curve_to(s->cr, s->x + c1x * s->scale, s->y - c1y * s->scale, s->x + c2x * s->scale,
                         s->y - c2y * s->scale, s->x + tx * s->scale, s->y - ty * s->scale);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { cairo_close_path(static_cast<OutlineSink*>(data)->cr); },
        nullptr, nullptr);
    // One set of callbacks serves every face and thread, so it is frozen; whatever differs between
    // calls travels in the OutlineSink.
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// What Cairo's FreeType face needs kept alive: the face itself and the bytes it reads.
struct CairoFaceHold {
  FT_Face face = nullptr;
  std::shared_ptr<const void> bytes;
};

// Only the address of this object counts as the key, so it needs static storage and no contents.
cairo_user_data_key_t holdKey;

}  // namespace

// The bytes of a face: a mapped file (HarfBuzz's blob) or data in memory.
struct FontFace::Source {
  hb_blob_t* blob = nullptr;
  std::shared_ptr<const std::vector<uint8_t>> data;
  ~Source() {
    if (blob) hb_blob_destroy(blob);
  }
};

// The map holds weak pointers: a face closes when its last user lets go, and the next call opens
// it anew under the same identity. The lock is held while loading, so two threads asking for one
// file get one face. The path is compared as written, and failures are not remembered.
std::shared_ptr<const FontFace> FontFace::open(const std::string& path, unsigned index) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<const FontFace>> opened;
  const std::string identity = path + "#" + std::to_string(index);
  std::lock_guard guard(lock);
  auto it = opened.find(identity);
  if (it != opened.end()) {
    if (auto alive = it->second.lock()) return alive;
  }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return nullptr;
  auto source = std::make_shared<Source>();
  // Source owns the blob from here on, so a refusal by make() releases it as well.
  source->blob = blob;
  auto face = make(source, index, identity, path);
  if (!face) return nullptr;
  opened[identity] = face;
  return face;
}

std::shared_ptr<const FontFace> FontFace::fromData(std::vector<uint8_t> data, unsigned index) {
  static std::atomic<uint64_t> counter{0};
  auto source = std::make_shared<Source>();
  source->data = std::make_shared<const std::vector<uint8_t>>(std::move(data));
  // The blob points into the vector without copying it, so Source keeps the two together. The
  // HarfBuzz font must not be used after its FontFace is gone.
  source->blob = hb_blob_create(reinterpret_cast<const char*>(source->data->data()),
                                static_cast<unsigned>(source->data->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  const std::string identity = "memory:" + std::to_string(++counter) + "#" + std::to_string(index);
  return make(source, index, identity, {});
}

std::shared_ptr<const FontFace> FontFace::make(std::shared_ptr<const Source> source, unsigned index, std::string identity,
                                               std::string path) {
  if (index >= hb_face_count(source->blob)) return nullptr;
  hb_face_t* hbFace = hb_face_create(source->blob, index);
  // HarfBuzz answers unreadable data with an empty face rather than null, so the glyph count is
  // what tells a real font.
  if (!hbFace || hb_face_get_glyph_count(hbFace) == 0) {
    if (hbFace) hb_face_destroy(hbFace);
    return nullptr;
  }
  std::shared_ptr<FontFace> face(new FontFace());
  face->source_ = std::move(source);
  face->identity_ = std::move(identity);
  face->path_ = std::move(path);
  face->index_ = index;
  // At least 1, because every measure divides by it.
  face->upem_ = std::max(1u, hb_face_get_upem(hbFace));
  face->postScriptName_ = nameOf(hbFace, HB_OT_NAME_ID_POSTSCRIPT_NAME);
  face->familyName_ = nameOf(hbFace, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
  if (face->familyName_.empty()) face->familyName_ = nameOf(hbFace, HB_OT_NAME_ID_FONT_FAMILY);
  face->colour_ = hb_ot_color_has_png(hbFace) || hb_ot_color_has_layers(hbFace);
  face->hbFont_ = hb_font_create(hbFace);
  // At this scale HarfBuzz's whole-number positions are plain font units, and the size is applied
  // afterwards in double: an advance of 600 in a 1000-unit face at size 20 is 12.
  hb_font_set_scale(face->hbFont_, static_cast<int>(face->upem_), static_cast<int>(face->upem_));
  hb_font_make_immutable(face->hbFont_);
  // The font holds its own reference to the face.
  hb_face_destroy(hbFace);
  return face;
}

FontFace::~FontFace() {
  if (cairo_) cairo_font_face_destroy(cairo_);
  if (hbFont_) hb_font_destroy(hbFont_);
}

std::optional<uint32_t> FontFace::glyph(char32_t c) const {
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(hbFont_, c, &g)) return std::nullopt;
  return g;
}

double FontFace::advance(uint32_t glyph, double size) const {
  return hb_font_get_glyph_h_advance(hbFont_, glyph) * size / upem_;
}

// With 1000 units per em at size 10, a top of 700 and a height of -710 give a box from y = -0.1 to
// 7.
std::optional<Rect> FontFace::glyphBounds(uint32_t glyph, double size) const {
  hb_glyph_extents_t e{};
  if (!hb_font_get_glyph_extents(hbFont_, glyph, &e)) return std::nullopt;
  if (e.width == 0 || e.height == 0) return std::nullopt;
  const double k = size / upem_;
  // HarfBuzz gives the top-left corner with a negative height (y up).
  Rect r(e.x_bearing * k, (e.y_bearing + e.height) * k, e.width * k, -e.height * k);
  return r.standardized();
}

// The font's descender is normally negative and is turned positive here; a negative line gap
// counts as 0. In a 1000-unit face at size 20, 800, -200 and 90 become 16, 4 and 1.8.
FontMetrics FontFace::metrics(double size) const {
  hb_position_t ascender = 0, descender = 0, gap = 0;
  hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
  hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
  hb_ot_metrics_get_position_with_fallback(hbFont_, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap);
  const double k = size / upem_;
  return FontMetrics{ascender * k, -descender * k, std::max(0, gap) * k};
}

bool FontFace::appendOutline(cairo_t* cr, uint32_t glyph, double size, double x, double y) const {
  // Drops the current point, so the glyph is not joined to whatever the path held before.
  cairo_new_sub_path(cr);
  OutlineSink sink{cr, size / upem_, x, y};
  hb_font_get_glyph_shape(hbFont_, glyph, outlineFuncs(), &sink);
  return sink.drew;
}

// Tried once only: after a failure every later call returns null. For a file the path is opened
// again here, so the file must still be there at the first drawing.
cairo_font_face_t* FontFace::cairoFace() const {
  std::call_once(cairoOnce_, [this] {
    std::lock_guard guard(libraryLock());
    FT_Library lib = library();
    if (!lib) return;
    FT_Face ft = nullptr;
    auto hold = new CairoFaceHold();
    if (source_->data) {
      // FreeType reads the vector in place, so the hold shares it in case Cairo outlives this
      // object.
      hold->bytes = source_->data;
      if (FT_New_Memory_Face(lib, source_->data->data(), static_cast<FT_Long>(source_->data->size()),
                             static_cast<FT_Long>(index_), &ft) != 0)
        ft = nullptr;
    } else {
      if (FT_New_Face(lib, path_.c_str(), static_cast<FT_Long>(index_), &ft) != 0) ft = nullptr;
    }
    if (!ft) {
      delete hold;
      return;
    }
    hold->face = ft;
    cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(ft, colour_ ? FT_LOAD_COLOR : 0);
    if (cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(made);
      FT_Done_Face(ft);
      delete hold;
      return;
    }
    // Cairo may keep the face in its caches past our own reference; the FreeType face goes
    // when Cairo lets go of it.
    cairo_font_face_set_user_data(made, &holdKey, hold, [](void* p) {
      auto* h = static_cast<CairoFaceHold*>(p);
      std::lock_guard inner(libraryLock());
      // The face goes before the hold, whose bytes it may still be reading.
      FT_Done_Face(h->face);
      delete h;
    });
    cairo_ = made;
  });
  return cairo_;
}

}  // namespace kavor
