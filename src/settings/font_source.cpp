/*
 * Turns a stored font setting into a face and draws samples of it, with fontconfig for lookup and
 * Pango on Cairo for drawing. The stored string becomes a choice, resolving checks that the chosen
 * family is installed, and the thumbnail finds the face again by its family name. The process-wide
 * source sits in a slot behind a mutex that guards the slot alone: callers hold their own shared
 * pointer, so a source replaced meanwhile lives until they let go.
 */
#include "settings/font_source.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kavor {

namespace {
std::mutex sourceLock;
std::shared_ptr<FontSource>& sourceSlot() {
  static std::shared_ptr<FontSource> source = std::make_shared<SystemFontSource>();
  return source;
}
constexpr const char* notoFamily = "Noto Sans Mongolian";

// Lists the installed fonts of that family; a fontconfig match request would instead offer the
// nearest substitute for a missing one.
bool hasFamily(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}
}  // namespace

FontChoice FontChoice::fromStored(const std::optional<std::string>& stored) {
  if (!stored || stored->empty() || *stored == "noto") return noto();
  return installed(*stored);
}

std::vector<std::string> FontSource::ordered(std::vector<std::string> families) {
  // Compares the whole first word, so "Tesk Sans" and a bare "Tesk" count but "Teskin" does not.
  auto isMaker = [](const std::string& f) { return f.substr(0, f.find(' ')) == "Tesk"; };
  std::stable_sort(families.begin(), families.end(), [&](const std::string& a, const std::string& b) {
    if (isMaker(a) != isMaker(b)) return isMaker(a);
    return g_utf8_collate(a.c_str(), b.c_str()) < 0;
  });
  return families;
}

std::shared_ptr<FontSource> FontSource::current() {
  std::lock_guard lock(sourceLock);
  return sourceSlot();
}

void FontSource::setCurrent(std::shared_ptr<FontSource> source) {
  std::lock_guard lock(sourceLock);
  // A null source puts the standard one back, so the slot is never empty.
  sourceSlot() = source ? std::move(source) : std::make_shared<SystemFontSource>();
}

ResolvedFace SystemFontSource::resolve(const FontChoice& font) {
  // A family that is not installed falls through to the Noto face with `isChosen` false; choosing
  // Noto itself gives the same face with `isChosen` true.
  if (font.family() && hasFamily(*font.family())) return {"family:" + *font.family(), true, *font.family()};
  return {"NotoSansMongolian-Regular", font.isNoto(), notoFamily};
}

std::optional<Bitmap> SystemFontSource::thumbnail(const ResolvedFace& face, const std::string& text, double width,
                                                  double scale) {
  // The negated comparisons refuse NaN as well as zero and negative values.
  if (!(scale > 0) || !(width > 0) || !std::isfinite(scale)) return std::nullopt;
  const int side = static_cast<int>(std::lround(width * scale));
  // Widened before multiplying so that the product cannot overflow an int. A side of 4000 just
  // passes; a width of 88 at scale 2 gives 176.
  if (static_cast<int64_t>(side) * side > 16'000'000) return std::nullopt;
  auto bitmap = Bitmap::make(side, side);
  if (!bitmap) return std::nullopt;
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(face.family.c_str());
  pango_font_description_set_absolute_size(description, side / 5.0 * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // The script runs top to bottom with its lines from left to right: a quarter turn clockwise.
  cairo_translate(cr, (side + h) / 2.0, (side - w) / 2.0);
  cairo_rotate(cr, M_PI / 2);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(description);
  g_object_unref(layout);
  // A Cairo context keeps its first error, so one check covers all the drawing above, but it has
  // to come before the context is destroyed.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface());
  if (!ok) return std::nullopt;
  return bitmap;
}

std::vector<std::string> SystemFontSource::scriptFamilies(const std::set<std::string>& besides) {
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* chars = FcCharSetCreate();
  for (FcChar32 c = 0x1820; c <= 0x1838; ++c) FcCharSetAddChar(chars, c);
  // A font is listed only when it covers all 25 letters from U+1820 to U+1838.
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  std::set<std::string> found;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    // Copied because fontconfig owns the string and frees it with the font set.
    std::string name(reinterpret_cast<const char*>(family));
    if (name.empty() || name[0] == '.' || name.starts_with("Noto") || besides.contains(name)) continue;
    found.insert(name);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcCharSetDestroy(chars);
  FcPatternDestroy(pattern);
  return {found.begin(), found.end()};
}

}  // namespace kavor
