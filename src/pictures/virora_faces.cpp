/*
 * Turns font files into faces and picks among them. ViroraFaces::load passes each path through
 * ViroraFace::make, which opens the file and lets writesVirora reject fonts that cannot write the
 * script. The survivors are registered, then split into one Noto face, chosen by the number parsed
 * from its version name, and one face for each other family. Lookups by family read only that
 * finished table. The OldFont functions work on the file system alone and share no state with it.
 */
#include "pictures/virora_faces.h"

#include <hb-ot.h>
#include <hb.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "picture/font_registration.h"
#include "pictures/picture_font.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

std::string versionName(const FontFace& face) {
  hb_face_t* hb = hb_font_get_face(face.harfBuzz());
  unsigned length = hb_ot_name_get_utf8(hb, HB_OT_NAME_ID_VERSION_STRING, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (length == 0) return {};
  // The first call returned the length without the terminating NUL, which HarfBuzz also writes,
  // hence one more byte. The second call sets size to the characters written, so the resize drops
  // the NUL.
  std::string text(length + 1, '\0');
  unsigned size = length + 1;
  hb_ot_name_get_utf8(hb, HB_OT_NAME_ID_VERSION_STRING, HB_LANGUAGE_INVALID, &size, text.data());
  text.resize(size);
  return text;
}

}  // namespace

std::optional<ViroraFace> ViroraFace::make(const std::filesystem::path& url) {
  auto face = FontFace::open(url.string(), 0);
  if (!face || face->familyName().empty() || face->postScriptName().empty()) return std::nullopt;
  if (!ViroraFaces::writesVirora(*face)) return std::nullopt;
  return ViroraFace{face->familyName(), face->postScriptName(), versionName(*face), url, face};
}

double ViroraFace::number() const { return number(version); }

double ViroraFace::number(std::string_view version) {
  const std::u32string text = toScalars(version);
  auto numeric = [](char32_t c) { return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; };
  size_t i = 0;
  while (i < text.size() && !numeric(text[i])) ++i;
  std::string run;
  int dots = 0;
  // The run ends at the first character that is neither numeric nor a dot: "Version 2.005; x"
  // collects "2.005" and stops at the semicolon.
  for (; i < text.size() && (numeric(text[i]) || text[i] == U'.'); ++i) {
    if (text[i] == U'.') {
      ++dots;
    } else if (text[i] < U'0' || text[i] > U'9') {
      return 0;  // digits of other scripts do not read as a decimal number
    }
    run.push_back(static_cast<char>(text[i]));
  }
  // Two dots, as in "1.2.3", make the whole version 0, so such a face ranks below one with a
  // readable positive number.
  if (run.empty() || dots > 1 || run == ".") return 0;
  return std::strtod(run.c_str(), nullptr);
}

const std::filesystem::path& ViroraFaces::systemNoto() {
  static const std::filesystem::path path = "/usr/share/fonts/truetype/noto/NotoSansMongolian-Regular.ttf";
  return path;
}

bool ViroraFaces::writesVirora(const FontFace& face) {
  for (char32_t c = 0x1820; c <= 0x1838; ++c) {
    // Glyph 0 is the font's missing-glyph box, so it counts as no glyph.
    auto g = face.glyph(c);
    if (!g || *g == 0) return false;
  }
  hb_blob_t* gsub = hb_face_reference_table(hb_font_get_face(face.harfBuzz()), HB_TAG('G', 'S', 'U', 'B'));
  unsigned length = 0;
  const char* data = hb_blob_get_data(gsub, &length);
  // The span points into the blob's memory, so the check must finish before the blob is released.
  // A font without a GSUB table gives length 0 and fails.
  const bool joins = length > 0 && InstalledFonts::joinsMongolian(
                                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), length));
  hb_blob_destroy(gsub);
  return joins;
}

ViroraFaces ViroraFaces::load(const std::vector<std::filesystem::path>& downloaded, const std::filesystem::path& system) {
  std::vector<ViroraFace> faces;
  for (const auto& url : downloaded) {
    if (auto face = ViroraFace::make(url)) faces.push_back(std::move(*face));
  }
  if (!faces.empty()) {
    std::vector<std::filesystem::path> files;
    for (const auto& f : faces) files.push_back(f.url);
    FontRegistration::addFiles(files);
  }
  std::vector<ViroraFace> candidates;
  for (const auto& f : faces) {
    if (f.family == notoFamily) candidates.push_back(f);
  }
  if (auto face = ViroraFace::make(system)) candidates.push_back(std::move(*face));
  ViroraFaces table;
  for (auto& c : candidates) {
    // The comparison is strict and the system's face comes last, so on equal numbers the
    // downloaded face stays: 2.005 against 2.005 keeps the download.
    if (!table.noto || c.number() > table.noto->number()) table.noto = c;
  }
  for (const auto& f : faces) {
    // Neither family enters the others, so face() finds nothing for oldFamily even when such a
    // file was downloaded and registered.
    if (f.family == notoFamily || f.family == oldFamily) continue;
    bool known = false;
    for (const auto& o : table.others) known = known || o.family == f.family;
    if (!known) table.others.push_back(f);
  }
  return table;
}

std::optional<ViroraFace> ViroraFaces::face(std::string_view family) const {
  if (family == notoFamily) return noto;
  for (const auto& f : others) {
    if (f.family == family) return f;
  }
  return std::nullopt;
}

Font ViroraFaces::notoFont(double size) const { return noto ? noto->font(size) : Font::named(notoName, size); }

std::filesystem::path OldFont::userFonts() { return Paths::fonts(); }

bool OldFont::isInstalled(const std::filesystem::path& folder) {
  struct stat s {};
  // lstat looks at the link itself, so a link whose target is gone still counts as installed.
  return ::lstat((folder / fileName).c_str(), &s) == 0;
}

void OldFont::remove(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / fileName;
  struct stat s {};
  if (::lstat(file.c_str(), &s) != 0) {
    throw std::filesystem::filesystem_error("old font not removed", file, std::error_code(errno, std::generic_category()));
  }
  // A link or folder makes isInstalled true but is refused here, so callers must expect the
  // exception even after that check.
  if (!S_ISREG(s.st_mode)) {
    throw std::filesystem::filesystem_error("old font not removed: not a regular file", file,
                                            std::make_error_code(std::errc::operation_not_permitted));
  }
  if (::unlink(file.c_str()) != 0) {
    throw std::filesystem::filesystem_error("old font not removed", file, std::error_code(errno, std::generic_category()));
  }
}

}  // namespace kavor
