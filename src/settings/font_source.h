#pragma once
// What the settings window needs of the picture fonts: the chosen font as a value, its
// resolution into the face that draws it, the thumbnail drawing of a face, and the installed
// families that write the script. The application sets the source at start-up; the standard
// source knows only Noto Sans Mongolian and draws with Pango.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "picture/bitmap.h"

namespace kavor {

// The chosen picture font: an installed family by name, or Noto Sans Mongolian.
class FontChoice {
 public:
  static FontChoice noto() { return FontChoice(std::nullopt); }
  static FontChoice installed(std::string family) { return FontChoice(std::move(family)); }
  // The stored form: nothing and "noto" read as `noto`, anything else is a family name.
  static FontChoice fromStored(const std::optional<std::string>& stored);
  std::string stored() const { return family_ ? *family_ : "noto"; }

  bool isNoto() const { return !family_; }
  const std::optional<std::string>& family() const { return family_; }
  // The name shown to users.
  std::string name() const { return family_ ? *family_ : "Noto Sans Mongolian"; }

  friend bool operator==(const FontChoice&, const FontChoice&) = default;
  friend auto operator<=>(const FontChoice&, const FontChoice&) = default;

 private:
  explicit FontChoice(std::optional<std::string> family) : family_(std::move(family)) {}
  std::optional<std::string> family_;
};

// A chosen font resolved into the face that draws it.
struct ResolvedFace {
  // The face's identity: its font file's path, else its PostScript name.
  std::string key;
  // False when the chosen family was not found and Noto stands in for it.
  bool isChosen = true;
  // What the drawing needs to find the face again (a family name or a file).
  std::string family;
};

class FontSource {
 public:
  virtual ~FontSource() = default;
  // The known script faces besides Noto (downloaded fonts), by family name, in their order.
  virtual std::vector<std::string> knownFamilies() = 0;
  virtual ResolvedFace resolve(const FontChoice& font) = 0;
  // Draws `text` as one picture in the face, `width` points wide at `scale` pixels per point.
  // May run off the main thread; touches no shared state.
  virtual std::optional<Bitmap> thumbnail(const ResolvedFace& face, const std::string& text, double width,
                                          double scale) = 0;
  // Installed families that write the script, without Noto and without `besides`. Runs off
  // the main thread.
  virtual std::vector<std::string> scriptFamilies(const std::set<std::string>& besides) = 0;
  // The maker's own families ("Tesk …") first, then the others, each group sorted.
  virtual std::vector<std::string> ordered(std::vector<std::string> families);

  // The process-wide source; the standard one until the application sets another.
  static std::shared_ptr<FontSource> current();
  static void setCurrent(std::shared_ptr<FontSource> source);
};

// The standard source: fontconfig for the installed families, Pango and Cairo for drawing.
class SystemFontSource : public FontSource {
 public:
  std::vector<std::string> knownFamilies() override { return {}; }
  ResolvedFace resolve(const FontChoice& font) override;
  std::optional<Bitmap> thumbnail(const ResolvedFace& face, const std::string& text, double width,
                                  double scale) override;
  std::vector<std::string> scriptFamilies(const std::set<std::string>& besides) override;
};

}  // namespace kavor
