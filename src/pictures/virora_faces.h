#pragma once
// The font files that write the Mongolian script: the downloaded files and the system's Noto
// Sans Mongolian made into a small table of faces, the downloaded ones registered for this
// process, and the face of a family name. Also the old font, a Noto variant an earlier
// version installed into the user's own fonts folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/font.h"
#include "picture/font_face.h"

namespace kavor {

// One font file that writes the script. Equal when the files are equal.
struct ViroraFace {
  std::string family;
  std::string postScriptName;
  std::string version;  // the font's version name; empty when it has none
  std::filesystem::path url;
  // The file's first face (any size is made from it).
  std::shared_ptr<const FontFace> descriptor;

  // The face of a file; nothing when the file cannot be read or does not write the script.
  static std::optional<ViroraFace> make(const std::filesystem::path& url);
  Font font(double size) const { return Font(descriptor, size); }
  // The version as a number ("Version 2.005; ttfautohint" gives 2.005); 0 when unreadable.
  double number() const;
  // The number in a version name.
  static double number(std::string_view version);

  friend bool operator==(const ViroraFace& a, const ViroraFace& b) { return a.url == b.url; }
};

struct ViroraFaces {
  static constexpr std::string_view notoFamily = "Noto Sans Mongolian";
  static constexpr std::string_view oldFamily = "Noto Sans Mongolian Kavor";
  static constexpr std::string_view notoName = "NotoSansMongolian-Regular";
  // The system's Noto Sans Mongolian file.
  static const std::filesystem::path& systemNoto();

  std::optional<ViroraFace> noto;
  std::vector<ViroraFace> others;  // one face per further downloaded family, in download order

  // Makes the table; registers the usable downloaded files for this process (never `system`).
  static ViroraFaces load(const std::vector<std::filesystem::path>& downloaded, const std::filesystem::path& system);
  // `notoFamily` gives `noto`; any other name the first face of exactly that family.
  std::optional<ViroraFace> face(std::string_view family) const;
  // The Noto face at a size, or the font named `notoName`.
  Font notoFont(double size) const;
  // Every letter U+1820 … U+1838 has a glyph and the GSUB table lists the 'mong' script.
  static bool writesVirora(const FontFace& face);
};

namespace OldFont {
inline constexpr const char* fileName = "NotoSansMongolianKavor-Regular.ttf";
// The user's own fonts folder.
std::filesystem::path userFonts();
// Whether anything (a link included) lies at the old font's name in the folder.
bool isInstalled(const std::filesystem::path& folder);
// Removes the old font file; only a regular file is removed (never a folder or what a link
// points to). Throws std::filesystem::filesystem_error (a missing file included).
void remove(const std::filesystem::path& folder);
}  // namespace OldFont

}  // namespace kavor
