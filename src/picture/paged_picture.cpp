/*
 * Splits a text set in columns into pages and draws them as bitmaps or as one PDF. Book typesets
 * the text once, works out scale and margins, and cuts the text into one range per page;
 * PagedPicture then builds the lines of each range and wraps them in sheets that share the Book. A
 * short text may become a single ColumnPicture instead, and Sheet hides which of the two it holds.
 * Positions in the text are UTF-16 units. Layout happens in the typesetter's units, which the
 * factor `drawn` turns into page units, and `scale` turns those into pixels.
 */
#include "picture/paged_picture.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "picture/upright_marks.h"
#include "platform/text/text.h"

namespace kavor {

namespace SentenceEnd {

// Tests single UTF-16 units; no surrogate is listed, so half of a pair never matches.
bool isMark(char16_t u) {
  switch (u) {
    case 0x1803: case 0x1809: case 0x3F: case 0x21: case 0x2E: case 0x203C: case 0x2048: case 0x2049:
    case 0xFF1F: case 0xFF01: case 0x3002: case 0xFE12: case 0xFE15: case 0xFE16:
      return true;
    default:
      return false;
  }
}

// Straight quotes look the same on both sides, so they count as closers; breakPoint() asks only
// about units that follow a mark.
bool isCloser(char16_t u) {
  switch (u) {
    case 0x29: case 0x5D: case 0x7D: case 0x3E: case 0xBB: case 0x203A: case 0x201D: case 0x2019: case 0x22:
    case 0x27: case 0x300B: case 0x3009: case 0x300D: case 0x300F: case 0x3011: case 0x3015: case 0x3017:
    case 0xFE36: case 0xFE38: case 0xFE3A: case 0xFE3C: case 0xFE3E: case 0xFE40: case 0xFE42: case 0xFE44:
    case 0xFE48:
      return true;
    default:
      return false;
  }
}

// Includes every unit of isNewLine(), which lets cut() drop the line break it ends a page at.
bool isSpace(char16_t u) {
  return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029 || u == 0xA0 || u == 0x3000;
}

bool isNewLine(char16_t u) { return u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029; }

}  // namespace SentenceEnd

PagedPicture::Paging PagedPicture::Paging::pictures() { return Paging{1.25, 20, 10, 1.25}; }

// The size is 16 points brought down to a sheet 360 wide, about 9.68; when pdf() enlarges such a
// sheet to 595.28 points it is 16 again. There is no page limit and no single-picture form.
PagedPicture::Paging PagedPicture::Paging::document() {
  return Paging{841.89 / 595.28, 16 * 360 / 595.28, std::nullopt, std::nullopt};
}

// The book

PagedPicture::Book::Book(std::u16string text, ColumnPicture::Page p, Paging g, double requested)
    : page(std::move(p)), paging(g), writing(ColumnPicture::typeset(ColumnPicture::trimmed(text), page)) {
  const double aspect = std::isfinite(paging.aspect) && paging.aspect > 0 ? paging.aspect : 1;
  size = Size{ColumnPicture::width, std::round(aspect * ColumnPicture::width * 100) / 100};
  const double maxPixels = static_cast<double>(std::max<int64_t>(1, page.maximumPixels));
  // Caps the scale so that the bitmap stays near the pixel limit; the extra unit on each side
  // leaves room for pixelSize() rounding up. For a sheet of 360 by 450 and a limit of 651244
  // pixels the cap is 2, which gives 720 by 900, or 648000 pixels.
  scale = std::min(requested, std::sqrt(maxPixels / ((size.height + 1) * 361)));
  if (!(scale > 0) || !std::isfinite(scale)) scale = 0.01;
  const double fontSize = std::isfinite(paging.fontSize) && paging.fontSize > 0 ? paging.fontSize : 20;
  drawn = fontSize / 100;
  // The grid picks a size in pixels, so the font size goes in multiplied by the scale and comes
  // out divided by it. With font size 20 and scale 2 it is given 40; an answer of 48 makes `drawn`
  // 0.24 instead of 0.2.
  if (page.grid) drawn = page.grid(fontSize * scale) / (100 * scale);
  if (!(drawn > 0) || !std::isfinite(drawn)) drawn = fontSize / 100;
  // Both margins are fractions of the width, the one above and below included.
  columnHeight = (size.height - 2 * ColumnPicture::width * page.marginDown) / drawn;
  const double bandWidth = writing.band().width();
  // Counts the columns that fit beside the first one. With 1600 units of room, a band of 120 and a
  // pitch of 150, 1480 / 150 gives 9, so the page holds 10.
  const double k = std::floor(((1 - 2 * page.marginAcross) * ColumnPicture::width / drawn - bandWidth) / writing.pitch());
  // A page holds at least one column, and no more columns than the text has units.
  capacity = k >= 0 ? static_cast<int64_t>(std::min(k, 1e6)) + 1 : 1;
  // Centres a full page of columns, so a page with fewer starts at the same place.
  left = (ColumnPicture::width - (bandWidth + writing.pitch() * static_cast<double>(capacity - 1)) * drawn) / 2;
  top = (size.height - columnHeight * drawn) / 2;
  cut();
}

// Fills pages one after another: up to `capacity` columns are measured, the end is moved back to a
// better place when text remains, and white space around the cut belongs to neither page. Text
// beyond the page limit gets no range.
void PagedPicture::Book::cut() {
  const std::u16string& s = writing.text();
  const int64_t n = writing.length();
  const Typesetter& t = writing.typesetter();
  auto skipSpaces = [&](int64_t i) {
    while (i < n && SentenceEnd::isSpace(s[static_cast<size_t>(i)])) ++i;
    return i;
  };
  int64_t start = skipSpaces(0);
  std::vector<int64_t> ends;
  while (start < n) {
    if (paging.maximumPages && static_cast<int64_t>(ranges.size()) >= *paging.maximumPages) break;
    ends.clear();
    int64_t c = start;
    while (static_cast<int64_t>(ends.size()) < capacity && c < n) {
      // At least one unit per column, or a column too short for anything would loop forever.
      const int64_t count = std::max<int64_t>(1, t.suggestLineBreak(c, columnHeight));
      c = std::min(n, c + count);
      ends.push_back(c);
    }
    if (c < n) {
      // The place found lies after `start`, so each page moves forward.
      if (auto b = breakPoint(start, ends)) c = *b;
    }
    int64_t end = c;
    while (end > start && SentenceEnd::isSpace(s[static_cast<size_t>(end - 1)])) --end;
    ranges.push_back(Utf16Range(start, end - start));
    start = skipSpaces(c);
  }
}

// Looks for a better end for a page that is full. The last line break in the later half of the
// columns wins, even over a sentence end further on; otherwise the last sentence end in about the
// final third is taken. With 10 columns, line breaks count from the sixth column and sentence ends
// from the seventh. Nothing found leaves the page full to its last column.
std::optional<int64_t> PagedPicture::Book::breakPoint(int64_t first, const std::vector<int64_t>& columnEnds) const {
  if (columnEnds.empty() || columnEnds.back() == first) return std::nullopt;
  const std::u16string& s = writing.text();
  const int64_t n = writing.length();
  const int64_t a = static_cast<int64_t>(columnEnds.size());
  const int64_t last = columnEnds.back();
  auto columnOf = [&](int64_t p) {
    // A position equal to a column's end already belongs to the next column, hence upper_bound.
    auto it = std::upper_bound(columnEnds.begin(), columnEnds.end(), p);
    return it == columnEnds.end() ? a - 1 : static_cast<int64_t>(it - columnEnds.begin());
  };
  std::optional<int64_t> paragraph, sentence;
  for (int64_t i = first; i < last; ++i) {
    const char16_t u = s[static_cast<size_t>(i)];
    if (SentenceEnd::isNewLine(u) && i > first && 2 * columnOf(i) >= a - 1) {
      paragraph = i;
      continue;
    }
    if (SentenceEnd::isMark(u)) {
      int64_t j = i + 1;
      while (j < n && SentenceEnd::isCloser(s[static_cast<size_t>(j)])) ++j;
      // A mark counts only with white space after it and its closers, so the point in "3.14" does
      // not end a page. The space may be the first unit after the page.
      if (j < n && SentenceEnd::isSpace(s[static_cast<size_t>(j)]) && j <= last && 3 * columnOf(j - 1) >= 2 * a - 2)
        sentence = j;
    }
  }
  if (paragraph) return paragraph;
  return sentence;
}

// Pages

PagedPicture::PageLayout::PageLayout(std::shared_ptr<const Book> book, std::vector<TextLine> columns, int64_t number,
                                     int64_t count)
    : book_(std::move(book)), columns_(std::move(columns)), number_(number), count_(count) {}

// Backdrop first, then the number, then the columns. The text colour is set after drawNumber(),
// which uses a colour of its own.
void PagedPicture::PageLayout::draw(cairo_t* cr) const {
  const Book& b = *book_;
  cairo_save(cr);
  ColumnPicture::drawBackdrop(cr, b.size, b.page, b.scale);
  if (count_ > 1) drawNumber(cr);
  double top = b.top;
  if (b.page.grid) top = roundToPixels(top, b.scale);
  setSourceColour(cr, b.page.foreground);
  const Band band = b.writing.band();
  for (size_t i = 0; i < columns_.size(); ++i) {
    // Taking off the band's lower edge puts the edge of the first column, not its origin, at
    // `left`.
    double x = (static_cast<double>(i) * b.writing.pitch() - band.lower) * b.drawn + b.left;
    if (b.page.grid) x = roundToPixels(x, b.scale);
    UprightMarks::drawColumn(cr, columns_[i], x, top, b.drawn);
  }
  cairo_restore(cr);
}

void PagedPicture::PageLayout::drawNumber(cairo_t* cr) const {
  const Book& b = *book_;
  const double w = b.size.width, h = b.size.height;
  const std::string label = std::to_string(number_) + "/" + std::to_string(count_);
  const std::u16string label16 = toUtf16(label);
  const double size = 0.035 * w;
  Font font = Font::system(size);
  bool pixel = false;
  if (b.page.grid) {
    const Font own = b.page.font(12);
    // The page's own font is used only if it has every digit and the slash of the label; otherwise
    // the system font writes the whole label. The size 12 is just for asking, as sized() replaces
    // it.
    bool all = own.face() != nullptr;
    for (char16_t u : label16)
      if (all && !own.face()->hasCharacter(u)) all = false;
    if (all) {
      font = own.sized(b.page.grid(size * b.scale) / b.scale);
      pixel = true;
    }
  }
  Typesetter t(label16, font);
  const TextLine line = t.wholeLine();
  const auto bounds = line.inkBounds().value_or(Rect(0, 0, 0, 0));
  // Places the ink, not the advance box, 5% of the width from the right and bottom edges. The ink
  // box counts y upwards, so its minY is added.
  double x = w - 0.05 * w - bounds.maxX();
  double y = h - 0.05 * w + bounds.minY();
  cairo_save(cr);
  if (pixel) {
    x = roundToPixels(x, b.scale);
    y = roundToPixels(y, b.scale);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  }
  setSourceColour(cr, b.page.markColour);
  cairo_translate(cr, x, y);
  line.draw(cr);
  cairo_restore(cr);
}

std::vector<Rect> PagedPicture::PageLayout::rects(Utf16Range range) const {
  const Book& b = *book_;
  return ColumnPicture::rectsOf(columns_, b.left, b.top, b.writing.pitch(), b.writing.band().width() * b.drawn, b.drawn,
                                range);
}

// Sheets

Size PagedPicture::Sheet::size() const {
  if (isPage()) return std::get<1>(kind)->book().size;
  return std::get<0>(kind)->size();
}

double PagedPicture::Sheet::scale() const {
  if (isPage()) return std::get<1>(kind)->book().scale;
  return std::get<0>(kind)->scale();
}

// Rounds up so that a partly covered pixel at the edge is kept: 360 by 450 at 1.33 gives 479 by
// 599.
std::pair<int64_t, int64_t> PagedPicture::Sheet::pixelSize() const {
  const Size s = size();
  const double k = scale();
  return {static_cast<int64_t>(std::ceil(s.width * k)), static_cast<int64_t>(std::ceil(s.height * k))};
}

void PagedPicture::Sheet::draw(cairo_t* cr) const {
  if (isPage())
    std::get<1>(kind)->draw(cr);
  else
    std::get<0>(kind)->draw(cr);
}

std::vector<Rect> PagedPicture::Sheet::rects(Utf16Range r) const {
  if (isPage()) return std::get<1>(kind)->rects(r);
  return std::get<0>(kind)->rects(r);
}

std::optional<Bitmap> PagedPicture::Sheet::image() const {
  if (!isPage()) return std::get<0>(kind)->image();
  const auto [w, h] = pixelSize();
  // At 4 bytes a pixel, a row must still fit in an int.
  if (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() / 4 || h > std::numeric_limits<int>::max() / 4)
    return std::nullopt;
  auto bitmap = Bitmap::make(static_cast<int>(w), static_cast<int>(h));
  if (!bitmap) return std::nullopt;
  cairo_t* cr = cairo_create(bitmap->surface());
  const double k = scale();
  cairo_scale(cr, k, k);
  draw(cr);
  // Cairo keeps the first error in the context, so one check after drawing covers all the steps,
  // but it must come before the destroy.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) return std::nullopt;
  return bitmap;
}

std::optional<std::vector<uint8_t>> PagedPicture::Sheet::png() const {
  auto bitmap = image();
  if (!bitmap) return std::nullopt;
  return bitmap->png();
}

// The sheets of a text

PagedPicture::PagedPicture(std::string_view text, ColumnPicture::Page page, Paging paging, double scale)
    : PagedPicture(toUtf16(text), std::move(page), paging, scale) {}

PagedPicture::PagedPicture(std::u16string text, ColumnPicture::Page page, Paging paging, double scale) {
  auto book = std::make_shared<Book>(text, page, paging, scale);
  // The whole picture is laid out only when the text fills three pages at most, which spares long
  // texts a second typesetting. It replaces the pages if its growth is within the limit.
  if (paging.oneUpTo && book->ranges.size() <= 3) {
    auto whole = std::make_shared<const ColumnPicture>(text, page, scale);
    if (*paging.oneUpTo >= whole->growth()) {
      text_ = whole->text();
      sheets_.push_back(Sheet{Utf16Range(0, static_cast<int64_t>(text_.size())), 1, 1, whole});
      leftOut_ = 0;
      return;
    }
  }
  const Typesetter& t = book->writing.typesetter();
  const int64_t count = static_cast<int64_t>(book->ranges.size());
  std::vector<std::vector<TextLine>> pages;
  for (const Utf16Range& r : book->ranges) {
    std::vector<TextLine> lines;
    int64_t s = r.location;
    const int64_t end = r.end();
    while (s < end) {
      // Repeats the measuring of cut() from the same start and with the same height, so the
      // columns match those counted there. If one changes, the other must too. The last line stops
      // at the trimmed end of the page.
      const int64_t n = std::max<int64_t>(1, t.suggestLineBreak(s, book->columnHeight));
      const int64_t e = std::min(s + n, end);
      lines.push_back(t.line(Utf16Range(s, e - s)));
      s = e;
    }
    pages.push_back(std::move(lines));
  }
  text_ = book->writing.text();
  // Counts from the end of the last page's range, so white space skipped at that cut is included.
  leftOut_ = static_cast<int64_t>(text_.size()) - (book->ranges.empty() ? 0 : book->ranges.back().end());
  std::shared_ptr<const Book> shared = book;
  for (int64_t i = 0; i < count; ++i) {
    auto layout = std::make_shared<const PageLayout>(shared, std::move(pages[static_cast<size_t>(i)]), i + 1, count);
    sheets_.push_back(Sheet{book->ranges[static_cast<size_t>(i)], i + 1, count, layout});
  }
}

// Every sheet is scaled to the same width and keeps its own height. A sheet of 360 by 509.14 at
// width 595.28 gives a page 841.89 high.
std::optional<std::vector<uint8_t>> PagedPicture::pdf(double width, std::optional<std::string> title) const {
  // Cairo cannot write a PDF without pages (it would emit one blank page): no sheets, no PDF.
  if (sheets_.empty() || !(width > 0) || !std::isfinite(width)) return std::nullopt;
  std::vector<uint8_t> out;
  auto pageHeight = [&](const Sheet& sheet) {
    const double s = width / sheet.size().width;
    return std::round(sheet.size().height * s * 100) / 100;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* sink = static_cast<std::vector<uint8_t>*>(closure);
        sink->insert(sink->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, width, pageHeight(sheets_.front()));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kavor");
  if (title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title->c_str());
  bool ok = true;
  for (const Sheet& sheet : sheets_) {
    // The size must be set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface, width, pageHeight(sheet));
    cairo_t* cr = cairo_create(surface);
    const double s = width / sheet.size().width;
    cairo_scale(cr, s, s);
    sheet.draw(cr);
    cairo_show_page(cr);
    ok = ok && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
  }
  // Finishing writes the rest of the PDF into `out`, so the result is complete, and its status
  // final, only after this.
  cairo_surface_finish(surface);
  ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace kavor
