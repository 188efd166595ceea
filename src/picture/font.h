#pragma once
// A font: one primary face at a size, with fontconfig's fallback for the characters the face
// lacks. Fallback is chosen per character (grapheme cluster), so flags, skin tones and joined
// emoji stay in one font; East Asian characters ask for Simplified Chinese shapes and emoji ask
// for a colour font. A Font is a small value; copies share their faces.
#include <memory>
#include <string>
#include <string_view>

#include "picture/font_face.h"

namespace kavor {

class Font {
 public:
  // The PostScript name of the standard face of the script (Noto Sans Mongolian).
  static constexpr std::string_view standardName = "NotoSansMongolian-Regular";

  // A face at a size. A null face is allowed: every character then falls back.
  Font(std::shared_ptr<const FontFace> face, double size);
  // The installed face with this PostScript name, else the family of this name; the standard
  // face when neither is installed, then whatever fontconfig offers for "sans-serif".
  static Font named(std::string_view name, double size);
  static Font standard(double size) { return named(standardName, size); }

  // The same face at another size.
  Font sized(double size) const { return Font(face_, size); }

  const std::shared_ptr<const FontFace>& face() const { return face_; }
  double size() const { return size_; }
  FontMetrics metrics() const;
  double ascent() const { return metrics().ascent; }
  double descent() const { return metrics().descent; }
  double leading() const { return metrics().leading; }
  std::string postScriptName() const { return face_ ? face_->postScriptName() : std::string(); }

  // The face that draws one character (a grapheme cluster, UTF-16): the primary face when it
  // has every character of the cluster that needs a glyph, else the first fallback face that
  // has them all; nothing when no installed face has them.
  std::shared_ptr<const FontFace> faceFor(std::u16string_view cluster) const;

 private:
  std::shared_ptr<const FontFace> face_;
  double size_ = 0;
};

// Fonts are looked up in fontconfig's current configuration on first use; tests point it at a
// private configuration (FONTCONFIG_FILE) before that.

}  // namespace kavor
