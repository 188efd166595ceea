#pragma once
// Which font draws the pictures: the user's choice as a stored value, its resolution into a
// face among the downloaded faces and the installed fonts, the picture and PDF pages made from
// that face, font thumbnails, and the installed families that can write the script.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/bitmap.h"
#include "picture/column_picture.h"
#include "pictures/virora_faces.h"

namespace kavor {

// The maker's three pixel font families, by family name.
class TeskPixel {
 public:
  enum Case { regular, qorin, mini };
  static constexpr std::array<Case, 3> allCases{regular, qorin, mini};

  constexpr TeskPixel(Case c) : case_(c) {}
  static std::optional<TeskPixel> fromRawValue(std::string_view family);
  Case value() const { return case_; }
  std::string_view rawValue() const;
  std::string_view family() const { return rawValue(); }
  double grid() const { return case_ == mini ? 12 : 16; }
  // max(⌊pixels ÷ grid⌋, 1) × grid.
  double onGrid(double pixels) const;
  friend bool operator==(TeskPixel, TeskPixel) = default;

 private:
  Case case_;
};

// The chosen picture font: a family by name, or Noto Sans Mongolian.
class PictureFont {
 public:
  static PictureFont noto() { return PictureFont(std::nullopt); }
  static PictureFont installed(std::string family) { return PictureFont(std::move(family)); }
  static PictureFont standard() { return noto(); }
  // The stored form: nothing, "noto" and anything unrecognised read as `noto`.
  static PictureFont fromStored(const std::optional<std::string>& stored);

  bool isNoto() const { return !family_; }
  // The family of an `installed` font.
  const std::optional<std::string>& family() const { return family_; }
  std::string stored() const;
  // The name shown to users.
  std::string name() const;
  // False exactly for an installed family whose name begins with "QVX".
  bool mayEmbed() const;
  std::optional<TeskPixel> grid() const;

  friend bool operator==(const PictureFont&, const PictureFont&) = default;

 private:
  explicit PictureFont(std::optional<std::string> family) : family_(std::move(family)) {}
  std::optional<std::string> family_;
};

// A picture font resolved into the face it draws with.
struct PictureTypeface {
  PictureFont font = PictureFont::noto();  // as asked, or `noto` after a fallback
  std::string postScriptName;
  // The face of the font file for faces made from files; absent for fonts found by name.
  std::shared_ptr<const FontFace> descriptor;
  bool isChosen = true;
  // The face's file and face index for faces made from files, else the PostScript name.
  std::string key;

  static PictureTypeface resolve(const PictureFont& font, const ViroraFaces& faces);
  // The page of pictures for the pasteboard.
  ColumnPicture::Page page() const;
  struct Document {
    ColumnPicture::Page page;
    bool replaced = false;  // Noto stands in for a font that may not be embedded
  };
  // The page of PDF documents.
  static Document document(const PictureFont& font, const ViroraFaces& faces);
  // A sample text drawn on the picture page, width × scale device pixels wide for a
  // standard-width picture; nothing when it cannot be drawn.
  std::optional<Bitmap> thumbnail(std::string_view sample, double width, double scale) const;
};

namespace InstalledFonts {
// The installed families that write the script, less `besides` and the two Noto families, in
// display order.
std::vector<std::string> viroraFamilies(const std::vector<std::string>& besides);
// The maker's families ("Tesk" as first word) first, then each group in natural order.
std::vector<std::string> ordered(std::vector<std::string> families);
// The PostScript name of the family's Regular face, else of its first face.
std::optional<std::string> postScriptName(std::string_view family);
// Whether a GSUB table lists the 'mong' script.
bool joinsMongolian(std::span<const uint8_t> gsub);
}  // namespace InstalledFonts

}  // namespace kavor
