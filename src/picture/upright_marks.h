#pragma once
// Upright punctuation and wide characters in vertical lines.
//
// Vertical text is set as ordinary horizontal lines, each drawn turned a quarter turn so that
// it runs down its column. Letters of the script come out right that way; punctuation, East
// Asian characters and emoji would lie on their side. So, before lines are made, makeRoom
// gives every character that will stand upright room along the line, and marks the runs of
// wide upright characters; when a line is drawn, draw turns those glyphs back so they stand
// upright in the column, and wideBand tells how far they reach across it.
//
// Measures are in line space (x along, y up from the baseline), in points at the font's size.
// The caches of measures are keyed by the face's identity (file and face index) and live for
// the process.
#include <cstdint>
#include <optional>
#include <string_view>

#include "picture/typesetter.h"

namespace kavor::UprightMarks {

// The punctuation that may be drawn upright (19 characters).
bool isMark(char32_t c);

// Adjusts a freshly made typesetter, once, before its lines are made: room after each mark
// that is not already turned in its font, and room and the wide flag (centred on the text
// font's spine) for each character that is East Asian upright or wide.
void makeRoom(Typesetter& typesetter);

// Draws one line with its upright glyphs turned back. The context is prepared as for
// TextLine::draw (line origin at (0, 0), the line along +x, y down) with the column's own
// quarter turn already applied. `offset` is added to a glyph's index to index `text`.
void draw(const TextLine& line, cairo_t* cr, std::u16string_view text, int64_t offset = 0);

// Draws a line as a column: its baseline runs down from (x, top) of the current user space,
// the tops of the glyphs face right (+x), every length scaled by `scale`.
void drawColumn(cairo_t* cr, const TextLine& line, double x, double top, double scale);

// The extent across the line of its upright wide glyphs; nothing when it has none.
std::optional<Band> wideBand(const TextLine& line);

// Whether a face already draws a mark turned (its outline lies along the line); cached.
bool isTurned(char32_t mark, uint32_t glyph, const FontFace& face);
// The rule behind it: `ratio` is the width-to-height ratio of the mark's glyph, `bang` that of
// the face's reference exclamation mark, when it has one.
bool isTurned(char32_t mark, double ratio, std::optional<double> bang);

// East Asian characters that stand upright in vertical text (brackets, long vowel marks and
// the like keep the line's orientation).
bool isUprightCJK(char32_t c);
// Emoji presentation, keycaps, VS16, skin tones or regional indicators in the text.
bool isWide(std::u16string_view text);

// Height above the baseline of the middle of the script's stem, at 100 points; nothing when
// the face has no usable stem (not three joined U+1820 glyphs of its own, or no outline).
std::optional<double> stem(const FontFace& face);
// The stem height at the font's size; the middle of the ascent-to-descent box when the face
// has no stem. Measured once per face.
double spine(const Font& font);

}  // namespace kavor::UprightMarks
