#pragma once
// The pad's text in vertical columns, the way the script is written: each column is one
// typeset line of the text, turned a quarter turn clockwise so that it reads from top to
// bottom, and the columns follow each other from left to right. Besides laying out and
// drawing, it answers the pad's geometric questions: where the caret and a position are,
// which rectangles cover a range, which position lies under a point, and which position lies
// in the neighbouring column (the PadColumns the editor moves through).
//
// Coordinates are the pad view's: in points, x to the right, y downwards. Positions are
// UTF-16 offsets into the laid-out text. A line end closes its column, so paragraphs never
// share a column: each paragraph is shaped on its own, and laying out an edited text shapes
// again only the paragraphs the edit touched (the others keep their shaping and their
// columns, moved). A new height breaks every paragraph again without shaping it again.
//
// A layout may follow a document: every question then first lays out the document's current
// text when it changed since the last layout, so no answer comes from a stale text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pad/pad_columns.h"
#include "picture/font.h"
#include "picture/typesetter.h"
#include "platform/windows/geometry.h"
#include "platform/text/utf16_range.h"

typedef struct _cairo cairo_t;

namespace kavor {

class PadDocument;

class PadLayout final : public PadColumns {
 public:
  // The margin left of the first column and above every column.
  static constexpr double inset = 16;

  // One column: a typeset line of the text.
  struct Line {
    const TextLine* line = nullptr;  // indices relative to its paragraph: `index - base`
    int64_t base = 0;                // where the line's paragraph starts in the text
    int64_t start = 0;               // the column's first unit
    int64_t length = 0;              // at least one character
    int64_t column = 0;
    int64_t end() const { return start + length; }
  };

  explicit PadLayout(Font font);
  ~PadLayout() override;
  PadLayout(const PadLayout&) = delete;
  PadLayout& operator=(const PadLayout&) = delete;

  const Font& font() const { return font_; }

  // Lays the text out for a view of this height.
  void layout(std::u16string_view text, double height);
  // Follows a document (null stops): questions first lay out its current text at the last
  // height when it changed. The document must outlive the following.
  void follow(const PadDocument* document);

  // The width of one column, and the column edges and centres.
  double columnAdvance() const;
  double columnLeft(int64_t column) const { return inset + static_cast<double>(column) * columnAdvance(); }
  double baseline(int64_t column) const;
  double columnCentre(int64_t column) const { return inset + (static_cast<double>(column) + 0.5) * columnAdvance(); }
  int64_t columnCount();
  double contentWidth();
  const std::vector<Line>& lines();
  const std::u16string& text();

  // The point of a position: x the centre of its column, y where it lies along the column.
  // `closing` (the end of a range) puts a position at a column boundary at the end of the
  // earlier column.
  Point point(int64_t position, bool closing);
  // The caret: a bar across the column, 80 % of it wide and 2 points tall.
  Rect caret(int64_t position);
  // The rectangles covering a range, one per column touched, in column order.
  std::vector<Rect> rects(Utf16Range range);
  // The position nearest to a point, on a character boundary.
  int64_t index(Point point);
  // Draws the columns that meet the visible rectangle, in the context's current source.
  void draw(cairo_t* cr, Rect visible);

  // ---- PadColumns ----
  int64_t index(int64_t besides, bool forward) override;
  Utf16Range columnBounds(int64_t position) override;

  // How many paragraphs the last layout shaped (all of them for a first layout or a new
  // font; none for a new height alone). For the benchmarks and tests.
  int64_t shapedByLastLayout() const { return shaped_; }

 private:
  struct Paragraph;

  void refresh();
  std::shared_ptr<Paragraph> shape(int64_t start, int64_t length) const;
  void breakLines(Paragraph& paragraph) const;
  void reindex();
  double columnLength() const;
  // The paragraph of `text` (the text the paragraphs were made for) holding a position; for
  // the text's length, the last one when the text does not end with a line end, else the
  // count.
  size_t paragraphAt(int64_t position, std::u16string_view text) const;
  // The last line starting at or before (`strictly`: before) a position.
  const Line* lineAt(int64_t position, bool strictly) const;
  bool endsWithLineEnd() const;
  double offset(const Line& line, int64_t position) const;

  Font font_;
  std::u16string text_;
  double height_ = 0;
  bool laidOut_ = false;
  std::vector<std::shared_ptr<Paragraph>> paragraphs_;
  // Where each paragraph starts in the text.
  std::vector<int64_t> starts_;
  std::vector<Line> lines_;
  int64_t shaped_ = 0;
  const PadDocument* document_ = nullptr;
  uint64_t documentRevision_ = 0;
  bool documentSeen_ = false;
};

}  // namespace kavor
