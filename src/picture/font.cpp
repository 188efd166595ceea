/*
 * Resolves font names to faces and finds substitute faces for characters a font lacks, asking
 * fontconfig for both. A name is looked up exactly first, then replaced by the standard face or a
 * generic match; a character cluster goes to the font's own face first, then through a sorted
 * fallback list. Answers are kept in static maps for the life of the process. The helpers that
 * call fontconfig take no lock themselves: their callers must hold fontconfigLock.
 */
#include "picture/font.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "picture/upright_marks.h"

namespace kavor {

namespace {

// fontconfig and our caches of its answers are used under one lock.
std::mutex& fontconfigLock() {
  // A local static is created on first use, and the language makes that creation thread-safe.
  static std::mutex lock;
  return lock;
}

FcConfig* config() {
  // The static initialiser runs FcInit once. The configuration returned below belongs to
  // fontconfig and must not be destroyed here.
  static bool ready = FcInit();
  (void)ready;
  return FcConfigGetCurrent();
}

std::shared_ptr<const FontFace> openPattern(FcPattern* p) {
  FcChar8* file = nullptr;
  int index = 0;
  // The file string belongs to the pattern, so the face must be opened before the caller destroys
  // it.
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return nullptr;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  return FontFace::open(reinterpret_cast<const char*>(file), static_cast<unsigned>(std::max(0, index)));
}

// The first installed face whose `object` is `value` (an exact, case-insensitive match).
std::shared_ptr<const FontFace> listed(const char* object, std::string_view value) {
  FcPattern* p = FcPatternCreate();
  std::string v(value);
  FcPatternAddString(p, object, reinterpret_cast<const FcChar8*>(v.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* fs = FcFontList(config(), p, os);
  std::shared_ptr<const FontFace> found;
  // Entries that cannot be opened are passed over.
  if (fs) {
    // Prefer the regular style when a family has several.
    for (int i = 0; i < fs->nfont && !found; ++i) found = openPattern(fs->fonts[i]);
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return found;
}

// Unlike listed, this accepts the nearest font when the family is not installed. The name is
// parsed as a fontconfig pattern, and both substitutions must come before the match.
std::shared_ptr<const FontFace> matched(std::string_view family) {
  std::string f(family);
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(f.c_str()));
  if (!p) return nullptr;
  FcConfigSubstitute(config(), p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(config(), p, &result);
  std::shared_ptr<const FontFace> face;
  if (m) {
    face = openPattern(m);
    FcPatternDestroy(m);
  }
  FcPatternDestroy(p);
  return face;
}

enum class Kind { plain, eastAsian, emoji };

struct Candidate {
  std::string file;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned
};

// Fallback faces for a primary family and a kind of character, in fontconfig's order.
const std::vector<Candidate>& candidates(const std::string& family, Kind kind) {
  // Entries are not erased and map nodes do not move, so the returned references stay valid after
  // later insertions.
  static std::map<std::pair<std::string, Kind>, std::vector<Candidate>> made;
  auto key = std::make_pair(family, kind);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  std::vector<Candidate> list;
  FcPattern* p = FcPatternCreate();
  // Order expresses preference: the primary family is added ahead of the generic one.
  if (!family.empty()) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  if (kind == Kind::eastAsian) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  if (kind == Kind::emoji) FcPatternAddBool(p, FC_COLOR, FcTrue);
  FcConfigSubstitute(config(), p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off, so faces that add no new characters stay in the list; one of them
  // may be the face that holds a whole cluster.
  FcFontSet* fs = FcFontSort(config(), p, FcFalse, nullptr, &result);
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      FcChar8* file = nullptr;
      FcCharSet* cs = nullptr;
      if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      if (FcPatternGetCharSet(fs->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch || !cs) continue;
      Candidate c;
      c.file = reinterpret_cast<const char*>(file);
      FcPatternGetInteger(fs->fonts[i], FC_INDEX, 0, &c.index);
      // The copy takes a reference of its own, so the set outlives the destruction of the font set
      // below.
      c.charset = FcCharSetCopy(cs);
      list.push_back(std::move(c));
    }
    FcFontSetDestroy(fs);
  }
  FcPatternDestroy(p);
  return made.emplace(key, std::move(list)).first->second;
}

Kind kindOf(const std::u32string& scalars, std::u16string_view cluster) {
  if (UprightMarks::isWide(cluster)) return Kind::emoji;
  for (char32_t c : scalars) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
    if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
        script == USCRIPT_HANGUL || script == USCRIPT_BOPOMOFO || UprightMarks::isUprightCJK(c))
      return Kind::eastAsian;
    // Characters shared between scripts do not decide. A digit followed by a Han character is
    // eastAsian, while a Latin letter followed by one is plain.
    if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) return Kind::plain;
  }
  return Kind::plain;
}

// The characters of a cluster that need a glyph of the face that draws it: not default-ignorable
// (joiners, variation selectors), not an emoji modifier (a colour font draws skin tones itself),
// not a control. Lone surrogates count as U+FFFD.
std::u32string needed(std::u16string_view cluster) {
  std::u32string out;
  for (size_t i = 0; i < cluster.size(); ++i) {
    char32_t c = cluster[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < cluster.size() && cluster[i + 1] >= 0xDC00 && cluster[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The index then skips the
      // second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (cluster[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER)) continue;
    if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) continue;
    // The line and paragraph separators are not in the control category, so they need their own
    // test.
    if (c == 0x2028 || c == 0x2029) continue;
    out.push_back(c);
  }
  return out;
}

bool faceHasAll(const FontFace& face, const std::u32string& scalars) {
  for (char32_t c : scalars)
    if (!face.hasCharacter(c)) return false;
  return true;
}

}  // namespace

Font::Font(std::shared_ptr<const FontFace> face, double size) : face_(std::move(face)), size_(size) {}

Font Font::named(std::string_view name, double size) {
  std::lock_guard guard(fontconfigLock());
  // The transparent comparison lets a string_view be looked up without building a string.
  static std::map<std::string, std::shared_ptr<const FontFace>, std::less<>> known;
  auto it = known.find(name);
  if (it != known.end()) return Font(it->second, size);
  std::shared_ptr<const FontFace> face = listed(FC_POSTSCRIPT_NAME, name);
  if (!face) face = listed(FC_FAMILY, name);
  // Skipped for the standard name itself, whose lookup has just failed.
  if (!face && name != standardName) {
    auto standard = known.find(standardName);
    face = standard != known.end() ? standard->second : listed(FC_POSTSCRIPT_NAME, standardName);
  }
  if (!face) face = matched("sans-serif");
  // Substitutes, and even a null face, are stored under the requested name, so a font installed
  // later is not noticed for a name already asked for.
  known.emplace(std::string(name), face);
  return Font(face, size);
}

FontMetrics Font::metrics() const {
  // Without a face the line still gets a height equal to the size: 80 above and 20 below the
  // baseline at 100.
  if (!face_) return FontMetrics{0.8 * size_, 0.2 * size_, 0};
  return face_->metrics(size_);
}

std::shared_ptr<const FontFace> Font::faceFor(std::u16string_view cluster) const {
  const std::u32string scalars = needed(cluster);
  // A cluster of only joiners, selectors or controls needs no glyph and stays with the font's own
  // face.
  if (scalars.empty()) return face_;
  if (face_ && faceHasAll(*face_, scalars)) return face_;
  const Kind kind = kindOf(scalars, cluster);
  const std::string family = face_ ? face_->familyName() : std::string();
  std::lock_guard guard(fontconfigLock());
  // Single characters are by far the most common: remember their answer.
  static std::map<std::tuple<std::string, Kind, char32_t>, std::shared_ptr<const FontFace>> single;
  // Counted after filtering, so a letter with a variation selector is still one. The kind is part
  // of the key because the same character may want an emoji face or a plain one.
  const bool one = scalars.size() == 1;
  const std::string identity = face_ ? face_->identity() : std::string();
  if (one) {
    auto it = single.find({identity, kind, scalars[0]});
    if (it != single.end()) return it->second;
  }
  std::shared_ptr<const FontFace> found;
  for (const Candidate& c : candidates(family, kind)) {
    bool all = true;
    // The character set is tested first because it avoids opening the file of a face that cannot
    // serve.
    for (char32_t s : scalars)
      if (!FcCharSetHasChar(c.charset, s)) {
        all = false;
        break;
      }
    if (!all) continue;
    found = FontFace::open(c.file, static_cast<unsigned>(std::max(0, c.index)));
    // The opened face has the final word, as its own coverage may differ from the listed set.
    if (found && faceHasAll(*found, scalars)) break;
    // Clearing the rejected face keeps it from being returned when it was the last candidate.
    found = nullptr;
  }
  // A null result is remembered too, so a character no candidate covers is not searched for again.
  if (one) single[{identity, kind, scalars[0]}] = found;
  return found;
}

}  // namespace kavor
