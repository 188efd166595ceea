/*
 * Turns a stored font choice into a typeface that pages, documents and thumbnails can be drawn
 * with, and lists the installed families able to join Mongolian letters. A choice read by
 * `fromStored` goes to `resolve`, which looks among the given faces, then among the installed
 * fonts, and falls back to the standard font. `page` and `document` then build drawing settings
 * from the result. The family list comes from fontconfig, is narrowed by reading each font's GSUB
 * table, and is sorted last.
 */
#include "pictures/picture_font.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace kavor {

namespace {

constexpr int64_t pictureMaximumPixels = 16'000'000;

FcConfig* fontconfig() {
  // A function-local static is initialised once even when several threads arrive together. The
  // configuration returned below stays fontconfig's own and is not to be destroyed by callers.
  static bool ready = FcInit();
  (void)ready;
  return FcConfigGetCurrent();
}

std::string text(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  // Reads only the first value of the property. The characters belong to the pattern, so they are
  // copied before the font set is destroyed.
  if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<TeskPixel> TeskPixel::fromRawValue(std::string_view family) {
  for (Case c : allCases) {
    if (TeskPixel(c).rawValue() == family) return TeskPixel(c);
  }
  return std::nullopt;
}

std::string_view TeskPixel::rawValue() const {
  switch (case_) {
    case regular: return "Tesk Pixel";
    case qorin: return "Tesk Pixel Qorin";
    case mini: return "Tesk Pixel Mini";
  }
  return {};
}

// Rounds down to a whole multiple of the grid, but never below one step: on a grid of 8, 20 gives
// 16 and 5 gives 8.
double TeskPixel::onGrid(double pixels) const { return std::max(std::floor(pixels / grid()), 1.0) * grid(); }

PictureFont PictureFont::fromStored(const std::optional<std::string>& stored) {
  constexpr std::string_view prefix = "family:";
  // Text without the prefix, including the "noto" that `stored` writes, and a bare "family:" with
  // no name after it both give the standard font.
  if (!stored || !startsWith(*stored, prefix) || stored->size() <= prefix.size()) return noto();
  std::string family = stored->substr(prefix.size());
  if (family == ViroraFaces::notoFamily || family == ViroraFaces::oldFamily) return noto();
  return installed(std::move(family));
}

std::string PictureFont::stored() const { return family_ ? "family:" + *family_ : "noto"; }

std::string PictureFont::name() const { return family_ ? *family_ : std::string(ViroraFaces::notoFamily); }

// Families whose names begin with "QVX" are kept out of documents; `document` draws with the
// standard font instead.
bool PictureFont::mayEmbed() const { return !(family_ && startsWith(*family_, "QVX")); }

std::optional<TeskPixel> PictureFont::grid() const {
  return family_ ? TeskPixel::fromRawValue(*family_) : std::nullopt;
}

PictureTypeface PictureTypeface::resolve(const PictureFont& font, const ViroraFaces& faces) {
  if (font.family()) {
    if (auto face = faces.face(*font.family())) {
      return PictureTypeface{font, face->postScriptName, face->descriptor, true, face->descriptor->identity()};
    }
    // An installed font has no descriptor here, so its PostScript name serves as its identity too.
    if (auto name = InstalledFonts::postScriptName(*font.family())) {
      return PictureTypeface{font, *name, nullptr, true, *name};
    }
    PictureTypeface standard = resolve(PictureFont::noto(), faces);
    // Tells the caller that the family asked for was not found; `font` in this result is the
    // standard one, not the request.
    standard.isChosen = false;
    return standard;
  }
  if (faces.noto) {
    return PictureTypeface{font, faces.noto->postScriptName, faces.noto->descriptor, true,
                           faces.noto->descriptor->identity()};
  }
  // Without a loaded standard face the font is still asked for by its PostScript name.
  const std::string name(ViroraFaces::notoName);
  return PictureTypeface{font, name, nullptr, true, name};
}

ColumnPicture::Page PictureTypeface::page() const {
  ColumnPicture::Page page = ColumnPicture::Page::copied(postScriptName);
  page.fontFace = descriptor;
  if (auto pixel = font.grid()) {
    // The lambda holds its own copy, so the page may outlive this typeface.
    const TeskPixel grid = *pixel;
    page.grid = [grid](double pixels) { return grid.onGrid(pixels); };
  }
  page.maximumPixels = pictureMaximumPixels;
  return page;
}

PictureTypeface::Document PictureTypeface::document(const PictureFont& font, const ViroraFaces& faces) {
  // `replaced` reports only the embedding rule. A family that is merely missing falls back inside
  // `resolve` and leaves it false.
  const bool replaced = font.family() && !font.mayEmbed();
  const PictureTypeface typeface = resolve(replaced ? PictureFont::noto() : font, faces);
  // Unlike `page`, this sets neither a grid nor a pixel budget, and it fixes the background to
  // white.
  ColumnPicture::Page page = ColumnPicture::Page::copied(typeface.postScriptName);
  page.fontFace = typeface.descriptor;
  page.background = Colour{1, 1, 1};
  page.markColour = ColumnPicture::violet;
  return Document{std::move(page), replaced};
}

std::optional<Bitmap> PictureTypeface::thumbnail(std::string_view sample, double width, double scale) const {
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(width > 0) || !(scale > 0)) return std::nullopt;
  // The third argument is the scale that makes the whole column fit: 200 wide at scale 2 on a
  // column of 800 would give 0.5.
  ColumnPicture picture(sample, page(), width * scale / ColumnPicture::width);
  return picture.image();
}

std::vector<std::string> InstalledFonts::ordered(std::vector<std::string> families) {
  auto isMakers = [](const std::string& name) {
    std::istringstream words(name);
    std::string first;
    words >> first;  // splits at white space, dropping empty pieces
    // The whole first word must match, so "Tesk Pixel" is moved to the front but "Teskar" is not.
    return first == "Tesk";
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  // Numeric collation compares runs of digits by value, putting "Font 2" before "Font 10".
  if (U_SUCCESS(status)) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  auto less = [&](const std::string& a, const std::string& b) {
    const bool ma = isMakers(a), mb = isMakers(b);
    if (ma != mb) return ma;
    // Without a collator the names are compared byte by byte, which is still a consistent order
    // for the sort.
    if (!collator) return a < b;
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, s) == UCOL_LESS;
  };
  std::stable_sort(families.begin(), families.end(), less);
  return families;
}

std::optional<std::string> InstalledFonts::postScriptName(std::string_view family) {
  if (family.empty()) return std::nullopt;
  // The view need not end in NUL, which fontconfig's strings require.
  const std::string name(family);
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_STYLE, nullptr);
  FcFontSet* fs = FcFontList(fontconfig(), p, os);
  std::optional<std::string> first, regular;
  if (fs) {
    // The first face styled "Regular" wins and ends the loop; failing that, the first face with a
    // PostScript name is used.
    for (int i = 0; i < fs->nfont && !regular; ++i) {
      const std::string ps = text(fs->fonts[i], FC_POSTSCRIPT_NAME);
      if (ps.empty()) continue;
      if (!first) first = ps;
      if (text(fs->fonts[i], FC_STYLE) == "Regular") regular = ps;
    }
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return regular ? regular : first;
}

// Looks for the script tag "mong" in the GSUB script list. Numbers are big-endian, and each size
// is checked before the bytes are read, so a cut-off table gives false.
bool InstalledFonts::joinsMongolian(std::span<const uint8_t> gsub) {
  auto u16 = [&](size_t at) { return static_cast<size_t>(gsub[at] << 8 | gsub[at + 1]); };
  if (gsub.size() < 2 || u16(0) != 1) return false;
  if (gsub.size() < 6) return false;
  const size_t list = u16(4);
  if (list == 0 || list + 1 >= gsub.size()) return false;
  const size_t count = u16(list);
  for (size_t i = 0; i < count; ++i) {
    // The list starts with a 2-byte count, followed by 6-byte records of a 4-byte tag and an
    // offset. With the list at 10, record 2 starts at 24 and needs 30 bytes in all.
    const size_t record = list + 2 + 6 * i;
    if (record + 6 > gsub.size()) return false;
    if (gsub[record] == 'm' && gsub[record + 1] == 'o' && gsub[record + 2] == 'n' && gsub[record + 3] == 'g') return true;
  }
  return false;
}

std::vector<std::string> InstalledFonts::viroraFamilies(const std::vector<std::string>& besides) {
  FcCharSet* letters = FcCharSetCreate();
  // Fontconfig lists only fonts that cover all 25 of these letters. Coverage alone does not show
  // that a font joins them, hence the GSUB test below.
  for (FcChar32 c = 0x1820; c <= 0x1838; ++c) FcCharSetAddChar(letters, c);
  FcPattern* p = FcPatternCreate();
  FcPatternAddCharSet(p, FC_CHARSET, letters);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr);
  FcFontSet* fs = FcFontList(fontconfig(), p, os);
  // Families in the order of their first face, each with its faces in order.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> families;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      const std::string family = text(fs->fonts[i], FC_FAMILY);
      const std::string file = text(fs->fonts[i], FC_FILE);
      if (family.empty() || file.empty() || family.front() == '.') continue;
      if (family == ViroraFaces::notoFamily || family == ViroraFaces::oldFamily) continue;
      if (std::find(besides.begin(), besides.end(), family) != besides.end()) continue;
      // Stays 0, the first face of the file, if the pattern gives no index.
      int index = 0;
      FcPatternGetInteger(fs->fonts[i], FC_INDEX, 0, &index);
      auto it = std::find_if(families.begin(), families.end(), [&](const auto& f) { return f.first == family; });
      if (it == families.end()) {
        families.push_back({family, {}});
        it = std::prev(families.end());
      }
      it->second.push_back({file, index});
    }
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  FcCharSetDestroy(letters);
  std::vector<std::string> kept;
  for (const auto& [family, files] : families) {
    for (const auto& [file, index] : files) {
      auto face = FontFace::open(file, static_cast<unsigned>(std::max(0, index)));
      if (!face) continue;
      // A font without the table yields an empty blob, so `length` stays 0 and the face does not
      // count as joining.
      hb_blob_t* gsub = hb_face_reference_table(hb_font_get_face(face->harfBuzz()), HB_TAG('G', 'S', 'U', 'B'));
      unsigned length = 0;
      const char* data = hb_blob_get_data(gsub, &length);
      const bool joins = length > 0 && joinsMongolian(std::span<const uint8_t>(
                                           reinterpret_cast<const uint8_t*>(data), length));
      // Released only after the test, because the span reads the blob's own memory.
      hb_blob_destroy(gsub);
      if (joins) {
        kept.push_back(family);
        // One joining face is enough; stopping here also keeps the family from being listed twice.
        break;
      }
    }
  }
  return ordered(std::move(kept));
}

}  // namespace kavor
