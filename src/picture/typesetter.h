#pragma once
// Our own typesetter for vertical Mongolian text (and the East Asian, Latin and emoji text
// mixed into it).
//
// A Typesetter shapes the whole text once with HarfBuzz, the whole text being the context of
// every run, so that letters join across font changes. Every index is a UTF-16 unit of the
// text. It keeps the pen position at every index, so breaking the text into lines at any
// width, and measuring where an index lies, are walks over one array with no reshaping.
// Line breaks are ICU's (locale "mn"): none after U+202F, U+180E or the variation selectors.
// A word longer than a line is cut between characters, and a line cut inside a word is shaped
// again on its own, so its ends take their initial and final forms.
//
// Characters that shape to the missing glyph (.notdef) and control characters (line ends
// included) take no room and draw nothing; a tab takes the room of four spaces.
//
// Geometry of a line ("line space"): x runs along the line from its start; y runs upwards from
// the baseline (towards the tops of the glyphs), in points at the font's size.
//
// Drawing: TextLine::draw expects a Cairo context whose user space has the line's origin at
// (0, 0), the line running along +x, and Cairo's usual y downwards. A line is drawn turned into
// a column by UprightMarks::drawColumn (picture/upright_marks.h), which also stands punctuation,
// East Asian characters and emoji upright.
//
// Typesetters and lines are immutable once made (UprightMarks::makeRoom is the one adjustment,
// made right after construction) and may be used from any thread.
//
// Typical use (a column layout):
//   Typesetter t(text, Font::standard(22));
//   UprightMarks::makeRoom(t);
//   for (int64_t s = 0; s < t.length();) {
//     const int64_t n = std::max<int64_t>(1, t.suggestLineBreak(s, columnLength));
//     TextLine line = t.line({s, n});          // line.offset(i): where index i lies along it
//     UprightMarks::drawColumn(cr, line, x, top, 1);
//     s += n;
//   }
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/font.h"
#include "platform/windows/geometry.h"
#include "platform/text/utf16_range.h"

typedef struct _cairo cairo_t;

namespace kavor {

// The extent across a line (y up from the baseline): lower is usually negative.
struct Band {
  double lower = 0;
  double upper = 0;
  double width() const { return upper - lower; }
  friend bool operator==(const Band&, const Band&) = default;
};

// One glyph placed on a line.
struct PlacedGlyph {
  uint32_t glyph = 0;
  int64_t index = 0;    // UTF-16 index of the character (cluster) it draws
  double x = 0;         // pen position along the line, offsets applied
  double y = 0;         // offset across (y up)
  double advance = 0;   // room along the line, extra room for upright drawing included
  // The units of text the glyph stands for, from `index`: the whole character (and any hidden
  // characters after it) for its first glyph, 0 for its further glyphs.
  int64_t length = 0;
};

// Consecutive glyphs of one face, drawn together.
struct GlyphRun {
  std::shared_ptr<const FontFace> face;
  double size = 0;
  std::vector<PlacedGlyph> glyphs;
  // For a run of wide characters drawn upright one by one: the height above the baseline of
  // the script's stem, on which they are centred.
  std::optional<double> wideSpine;
};

class Typesetter;

class TextLine {
 public:
  TextLine() = default;

  // The indices of the text this line sets.
  Utf16Range range() const { return range_; }
  int64_t start() const { return range_.location; }
  int64_t end() const { return range_.location + range_.length; }
  // Typographic length of the line (trailing spaces included).
  double width() const { return positions_.empty() ? 0 : positions_.back(); }
  // Distance along the line from its start to an index (clamped to the line's range).
  double offset(int64_t index) const;
  // The character boundary nearest to a distance along the line (ties go to the earlier one).
  int64_t index(double offset) const;
  // The union of the ink boxes of the line's glyphs (line space); nothing without ink.
  std::optional<Rect> inkBounds() const;
  const std::vector<GlyphRun>& runs() const& { return runs_; }
  std::vector<GlyphRun> runs() && { return std::move(runs_); }
  // The whole text the line was set from (its indices index this).
  std::u16string_view text() const;
  // Draws the glyphs as they are set, in Cairo's current source; see the header comment for
  // the expected user space. On a PDF surface the text goes with the glyphs, so it can be
  // copied and searched.
  void draw(cairo_t* cr) const;

 private:
  friend class Typesetter;
  std::shared_ptr<const void> owner_;  // keeps the typesetter's text alive
  const std::u16string* text_ = nullptr;
  Utf16Range range_{0, 0};
  std::vector<double> positions_;  // range_.length + 1 entries
  std::vector<int64_t> boundaries_;  // character boundaries inside the range, absolute
  std::vector<GlyphRun> runs_;
};

class Typesetter {
 public:
  // Text is taken as UTF-16 (lone surrogates are kept as they are and shaped as U+FFFD).
  Typesetter(std::u16string text, Font font);
  Typesetter(std::string_view utf8, Font font);

  const std::u16string& text() const;
  int64_t length() const;
  const Font& font() const;

  // Pen position of an index along the whole text set as one line (clamped to 0 … length).
  double offset(int64_t index) const;
  // Length of the whole text set as one line.
  double totalWidth() const { return offset(length()); }

  // How many units from `start` fit on a line of `width`: breaking at the last line-break
  // opportunity that fits (white space at the end of a line hangs past the width), at the
  // first hard line end (which the line keeps), and, when not even one word fits, after the
  // last character that fits (at least one character). 0 only at or past the end.
  int64_t suggestLineBreak(int64_t start, double width) const;
  // Whether a line may end at this index (the text's start and end included).
  bool isBreakOpportunity(int64_t index) const;
  // Character (grapheme cluster) boundaries from 0 to length.
  const std::vector<int64_t>& characterBoundaries() const;

  // The line for a range; a range of length 0 runs to the end of the text.
  TextLine line(Utf16Range range) const;
  // The whole text as one line.
  TextLine wholeLine() const { return line({0, 0}); }

  // The face that draws the character at an index (nothing for a character no face has).
  std::shared_ptr<const FontFace> faceAt(int64_t index) const;
  // The shaped glyphs of a range, as set in the whole text (positions from the text's start).
  std::vector<PlacedGlyph> glyphs(Utf16Range range) const;

  // Room for drawing upright (UprightMarks::makeRoom sets it): `room` holds, per index, the
  // length added after each glyph with an advance of that character; `wide` the ranges of
  // wide characters drawn upright one by one, centred on `spine`.
  struct WideRange {
    Utf16Range range;
    double spine = 0;
  };
  void setRoom(std::vector<double> room, std::vector<WideRange> wide);
  const std::vector<WideRange>& wideRanges() const;
  // The wide range holding an index, if any.
  std::optional<WideRange> wideRangeAt(int64_t index) const;

  struct Data;

 private:
  std::shared_ptr<Data> data_;
};

}  // namespace kavor
