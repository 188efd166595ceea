#pragma once
// Which text a picture is made of: the client's selection, else a window of the
// client's document around the caret, else (when the client hides its text) the text
// on the clipboard; always cut to a size that can still be drawn.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/text/utf16_range.h"

namespace kavor {

// What the choice needs of a text client. Positions are UTF-16 units; a location or a
// length equal to `Utf16Range::notFound` counts as absent.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The selected range; with length 0 its location is the caret. Absent when unknown.
  virtual std::optional<Utf16Range> selection() = 0;
  // The document's length. Absent when unknown.
  virtual std::optional<int64_t> length() = 0;
  // The document's text in a range; absent when the client does not give it.
  virtual std::optional<std::string> text(Utf16Range range) = 0;
};

namespace PictureText {

struct Choice {
  enum class Kind { text, nothing, unreadable };
  Kind kind = Kind::nothing;
  std::string text;  // the text to draw, for `Kind::text` only

  static Choice ofText(std::string t) { return {Kind::text, std::move(t)}; }
  static Choice nothing() { return {Kind::nothing, {}}; }
  static Choice unreadable() { return {Kind::unreadable, {}}; }

  friend bool operator==(const Choice& a, const Choice& b) {
    return a.kind == b.kind && (a.kind != Kind::text || a.text == b.text);
  }
};

// The most characters (extended grapheme clusters) a picture text may hold.
constexpr int64_t limit = 6000;
// The most UTF-16 units read from a document, and the most characters taken from a
// clipboard text.
constexpr int64_t window = 12000;
// Clipboard types whose presence rules the clipboard text out.
const std::vector<std::string>& markerTypes();

// The text to draw from a client: its selection, else a window around the caret cut at
// whitespace where it does not reach the document's ends. May ask for text twice.
Choice choose(PictureSource& source);
// The text to draw from the clipboard; never `unreadable`.
Choice fromClipboard(const std::optional<std::string>& string, const std::vector<std::string>& types);
// The text cut to at most `limit` characters, at the last whitespace within them when
// there is one.
std::string limited(const std::string& text);

}  // namespace PictureText
}  // namespace kavor
