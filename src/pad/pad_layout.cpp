#include "pad/pad_layout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "pad/composed_characters.h"
#include "pad/pad_document.h"
#include "picture/upright_marks.h"

namespace kavor {

// One paragraph: the text up to and including its line end (a CR LF pair ends it as one),
// shaped on its own, and its columns. Everything in it is relative to the paragraph, so an
// edit before it moves it without touching it.
struct PadLayout::Paragraph {
  int64_t length = 0;
  std::shared_ptr<Typesetter> typesetter;
  std::vector<TextLine> lines;
};

PadLayout::PadLayout(Font font) : font_(std::move(font)) {}

PadLayout::~PadLayout() = default;

double PadLayout::columnAdvance() const {
  const FontMetrics m = font_.metrics();
  return std::ceil(m.ascent + m.descent + m.leading);
}

double PadLayout::baseline(int64_t column) const { return columnLeft(column) + std::ceil(font_.metrics().descent); }

double PadLayout::columnLength() const {
  const double length = height_ - 2 * inset;
  return length <= columnAdvance() ? columnAdvance() : length;
}

bool PadLayout::endsWithLineEnd() const { return !text_.empty() && PadDocument::endsLine(text_.back()); }

std::shared_ptr<PadLayout::Paragraph> PadLayout::shape(int64_t start, int64_t length) const {
  auto paragraph = std::make_shared<Paragraph>();
  paragraph->length = length;
  paragraph->typesetter = std::make_shared<Typesetter>(
      std::u16string(text_.substr(static_cast<size_t>(start), static_cast<size_t>(length))), font_);
  UprightMarks::makeRoom(*paragraph->typesetter);
  breakLines(*paragraph);
  return paragraph;
}

namespace {

// White space that hangs past the end of a column (as the line breaking lets it), line ends
// included: it takes no room that counts against the column's length.
bool hangs(char16_t u) {
  return u == u' ' || u == u'\t' || u == 0x3000 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A && u != 0x2007) ||
         u == 0x205F || PadDocument::endsLine(u);
}

// How far a line's text reaches along its column, hanging white space left out.
double reach(const TextLine& line, std::u16string_view text) {
  int64_t end = line.end();
  while (end > line.start() && hangs(text[static_cast<size_t>(end - 1)])) --end;
  return line.offset(end);
}

}  // namespace

void PadLayout::breakLines(Paragraph& paragraph) const {
  paragraph.lines.clear();
  const Typesetter& ts = *paragraph.typesetter;
  const std::u16string& text = ts.text();
  const auto& boundaries = ts.characterBoundaries();
  const double width = columnLength();
  const double limit = width + 1e-6 * std::max(1.0, width);
  int64_t start = 0;
  while (start < paragraph.length) {
    int64_t end = start + std::max<int64_t>(1, ts.suggestLineBreak(start, width));
    // Every column holds whole characters: never a half surrogate pair, never a letter
    // without its variation selector.
    auto b = std::lower_bound(boundaries.begin(), boundaries.end(), end);
    end = b == boundaries.end() ? paragraph.length : std::min(*b, paragraph.length);
    // The first character always stands in its column, however long it is.
    auto second = std::upper_bound(boundaries.begin(), boundaries.end(), start);
    const int64_t least = second == boundaries.end() ? paragraph.length : std::min(*second, paragraph.length);
    TextLine line = ts.line({start, end - start});
    // The break was measured in the forms the letters take inside the whole text. A column
    // that starts or ends inside a word is shaped again on its own, and its initial and final
    // forms may be longer: then the column gives back whole words while one is left, else
    // characters, until it fits.
    while (end > least && reach(line, text) > limit) {
      int64_t back = end - 1;
      while (back > start && !ts.isBreakOpportunity(back)) --back;
      if (back <= start) {
        auto c = std::lower_bound(boundaries.begin(), boundaries.end(), end);
        back = c == boundaries.begin() ? least : *(c - 1);
      }
      end = std::max(back, least);
      line = ts.line({start, end - start});
    }
    paragraph.lines.push_back(std::move(line));
    start = end;
  }
}

void PadLayout::reindex() {
  lines_.clear();
  starts_.clear();
  int64_t column = 0;
  int64_t start = 0;
  for (const auto& paragraph : paragraphs_) {
    starts_.push_back(start);
    for (const TextLine& line : paragraph->lines) {
      lines_.push_back(Line{&line, start, start + line.start(), line.end() - line.start(), column++});
    }
    start += paragraph->length;
  }
}

size_t PadLayout::paragraphAt(int64_t position, std::u16string_view text) const {
  if (paragraphs_.empty()) return 0;
  if (position >= static_cast<int64_t>(text.size())) {
    return PadDocument::endsLine(text.back()) ? paragraphs_.size() : paragraphs_.size() - 1;
  }
  auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

void PadLayout::layout(std::u16string_view text, double height) {
  std::u16string old = std::move(text_);
  text_ = std::u16string(text);
  shaped_ = 0;
  const bool sameHeight = laidOut_ && height == height_;
  height_ = height;
  laidOut_ = true;
  if (document_ && text_ == document_->text()) {
    documentRevision_ = document_->revision();
    documentSeen_ = true;
  }

  if (sameHeight && old == text_) return;
  if (!sameHeight) {
    for (auto& paragraph : paragraphs_) breakLines(*paragraph);
  }
  if (old == text_) {
    reindex();
    return;
  }

  // The edit: a common prefix and a common suffix around what changed.
  const auto oldLength = static_cast<int64_t>(old.size());
  const auto newLength = static_cast<int64_t>(text_.size());
  int64_t prefix = 0;
  const int64_t most = std::min(oldLength, newLength);
  while (prefix < most && old[static_cast<size_t>(prefix)] == text_[static_cast<size_t>(prefix)]) ++prefix;
  int64_t suffix = 0;
  while (suffix < most - prefix &&
         old[static_cast<size_t>(oldLength - 1 - suffix)] == text_[static_cast<size_t>(newLength - 1 - suffix)])
    ++suffix;
  const int64_t delta = newLength - oldLength;

  // The old paragraphs the edit touched: from the one holding its start (and the one before
  // when a CR before the edit may now pair with an LF) to the one holding the first unchanged
  // unit after it, unless a paragraph starts at that unit and still does: the new text
  // before it ends with a line end that does not pair with it.
  const int64_t oldEnd = oldLength - suffix;
  const int64_t newEnd = newLength - suffix;
  size_t first = paragraphAt(prefix, old);
  if (first > 0) {
    const int64_t start = first < paragraphs_.size() ? starts_[first] : oldLength;
    if (start > 0 && old[static_cast<size_t>(start - 1)] == u'\r') --first;
  }
  size_t lastEnd = std::min(paragraphAt(oldEnd, old) + 1, paragraphs_.size());
  const bool keepsBoundary =
      lastEnd > first && starts_[lastEnd - 1] == oldEnd &&
      (newEnd == 0 || (PadDocument::endsLine(text_[static_cast<size_t>(newEnd - 1)]) &&
                       !(text_[static_cast<size_t>(newEnd - 1)] == u'\r' && text_[static_cast<size_t>(newEnd)] == u'\n')));
  if (keepsBoundary) --lastEnd;
  const int64_t from = first < paragraphs_.size() ? starts_[first] : oldLength;
  const int64_t to = lastEnd > first ? starts_[lastEnd - 1] + paragraphs_[lastEnd - 1]->length
                                     : std::max(from, oldEnd);

  // The new text of that stretch, in paragraphs, each shaped again.
  std::vector<std::shared_ptr<Paragraph>> fresh;
  const int64_t stop = to + delta;
  for (int64_t start = from; start < stop;) {
    int64_t end = start;
    while (end < stop && !PadDocument::endsLine(text_[static_cast<size_t>(end)])) ++end;
    if (end < stop) {
      ++end;
      if (text_[static_cast<size_t>(end - 1)] == u'\r' && end < stop && text_[static_cast<size_t>(end)] == u'\n') ++end;
    }
    fresh.push_back(shape(start, end - start));
    start = end;
  }
  shaped_ = static_cast<int64_t>(fresh.size());

  std::vector<std::shared_ptr<Paragraph>> next;
  next.reserve(paragraphs_.size() - (lastEnd - first) + fresh.size());
  next.insert(next.end(), paragraphs_.begin(), paragraphs_.begin() + static_cast<std::ptrdiff_t>(first));
  next.insert(next.end(), fresh.begin(), fresh.end());
  next.insert(next.end(), paragraphs_.begin() + static_cast<std::ptrdiff_t>(lastEnd), paragraphs_.end());
  paragraphs_ = std::move(next);
  reindex();
}

void PadLayout::follow(const PadDocument* document) {
  document_ = document;
  documentSeen_ = false;
}

void PadLayout::refresh() {
  if (!document_ || !laidOut_) return;
  if (documentSeen_ && document_->revision() == documentRevision_) return;
  if (document_->text() != text_) layout(document_->text(), height_);
  documentRevision_ = document_->revision();
  documentSeen_ = true;
}

int64_t PadLayout::columnCount() {
  refresh();
  if (lines_.empty()) return 1;
  return lines_.back().column + 1 + (endsWithLineEnd() ? 1 : 0);
}

double PadLayout::contentWidth() { return static_cast<double>(columnCount()) * columnAdvance() + 2 * inset; }

const std::vector<PadLayout::Line>& PadLayout::lines() {
  refresh();
  return lines_;
}

const std::u16string& PadLayout::text() {
  refresh();
  return text_;
}

const PadLayout::Line* PadLayout::lineAt(int64_t position, bool strictly) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), position, [strictly](int64_t p, const Line& l) {
    return strictly ? p <= l.start : p < l.start;
  });
  if (it == lines_.begin()) return nullptr;
  return &*(it - 1);
}

double PadLayout::offset(const Line& line, int64_t position) const {
  const int64_t p = std::clamp<int64_t>(position, 0, static_cast<int64_t>(text_.size()));
  return line.line->offset(p - line.base);
}

Point PadLayout::point(int64_t position, bool closing) {
  refresh();
  if (lines_.empty()) return {inset + 0.5 * columnAdvance(), inset};
  const auto length = static_cast<int64_t>(text_.size());
  const Line* line = closing && position >= 1 ? lineAt(std::min(position, length), true) : nullptr;
  if (!line) {
    if (position >= length && endsWithLineEnd()) {
      return {inset + (static_cast<double>(lines_.back().column) + 1.5) * columnAdvance(), inset};
    }
    line = lineAt(std::clamp<int64_t>(position, 0, length), false);
  }
  return {columnCentre(line->column), inset + offset(*line, position)};
}

Rect PadLayout::caret(int64_t position) {
  const Point p = point(position, false);
  const double w = std::round(columnAdvance() * 0.8);
  return Rect(p.x - w / 2, p.y - 1, w, 2);
}

std::vector<Rect> PadLayout::rects(Utf16Range range) {
  refresh();
  std::vector<Rect> out;
  if (!range.found() || range.length <= 0 || lines_.empty()) return out;
  const int64_t end = range.end();
  const Line* firstLine = lineAt(range.location, false);
  auto it = lines_.begin() + (firstLine ? firstLine - lines_.data() : 0);
  for (; it != lines_.end() && it->start < end; ++it) {
    const int64_t lo = std::max(range.location, it->start);
    const int64_t hi = std::min(end, it->end());
    if (lo >= hi) continue;
    const double o1 = offset(*it, lo);
    const double o2 = offset(*it, hi);
    if (o2 > o1) out.emplace_back(columnLeft(it->column), inset + o1, columnAdvance(), o2 - o1);
  }
  return out;
}

int64_t PadLayout::index(Point point) {
  refresh();
  if (lines_.empty()) return 0;
  const auto length = static_cast<int64_t>(text_.size());
  const auto column = std::clamp<int64_t>(static_cast<int64_t>(std::floor((point.x - inset) / columnAdvance())), 0,
                                          columnCount() - 1);
  if (column >= static_cast<int64_t>(lines_.size())) return length;
  const Line& line = lines_[static_cast<size_t>(column)];
  int64_t i = line.line->index(point.y - inset) + line.base;
  if (i < line.start) i = line.start;
  if (i >= line.end()) {
    i = line.end();
    if (line.length > 0 && PadDocument::endsLine(text_[static_cast<size_t>(line.end() - 1)])) i = line.end() - 1;
  }
  return ComposedCharacters::nearest(text_, i);
}

int64_t PadLayout::index(int64_t besides, bool forward) {
  const Point p = point(besides, false);
  const auto column = static_cast<int64_t>(std::floor((p.x - inset) / columnAdvance()));
  const int64_t target = column + (forward ? 1 : -1);
  if (target < 0) return 0;
  if (target >= columnCount()) return static_cast<int64_t>(text_.size());
  return index(Point{columnCentre(target), p.y});
}

Utf16Range PadLayout::columnBounds(int64_t position) {
  refresh();
  const Line* line = lineAt(std::max<int64_t>(position, 0), false);
  if (!line) return {0, 0};
  int64_t length = line->length;
  if (length > 0 && PadDocument::endsLine(text_[static_cast<size_t>(line->end() - 1)])) {
    --length;
    // A CR LF pair closes the column as one character.
    if (length > 0 && text_[static_cast<size_t>(line->end() - 1)] == u'\n' &&
        text_[static_cast<size_t>(line->end() - 2)] == u'\r')
      --length;
  }
  return {line->start, length};
}

void PadLayout::draw(cairo_t* cr, Rect visible) {
  refresh();
  const double advance = columnAdvance();
  for (const Line& line : lines_) {
    const double x = baseline(line.column);
    if (visible.minX() > x + advance || visible.maxX() < x - advance) continue;
    cairo_save(cr);
    UprightMarks::drawColumn(cr, *line.line, x, inset, 1.0);
    cairo_restore(cr);
  }
}

}  // namespace kavor
