/*
 * Sets a text in a 100-point font, searches for the best way to cut it into columns, and paints
 * the result with Cairo. The constructor does the work in a fixed order: trim, typeset, measure,
 * fit, then settle page size, device scale and drawn size, each step using the ones before it.
 * Drawing, image output and range rectangles only read those stored results. Three units meet
 * here: font units become points through drawn_, and points become device pixels through scale_.
 */
#include "picture/column_picture.h"

#include <cairo.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "picture/upright_marks.h"
#include "platform/text/text.h"

namespace kavor {

const Colour ColumnPicture::paper = Colour::bytes(245, 242, 234);
const Colour ColumnPicture::ink = Colour::bytes(20, 17, 13);
const Colour ColumnPicture::violet = Colour::bytes(109, 40, 217);

const char* const ColumnPicture::pixelMark[16] = {
    "..oooooooooooo..", ".oooooooooooooo.", "oooo#####ooooooo", "ooo######ooooooo",
    "oo########oooooo", "oo#########ooooo", "oo##########oooo", "oo############oo",
    "oo############oo", "oo############oo", "oo############oo", "oo############oo",
    "ooo##########ooo", "oooo########oooo", ".oooooooooooooo.", "..oooooooooooo..",
};

void setSourceColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.red, c.green, c.blue); }

// At scale 3, 10.4 points are 31.2 pixels, which round to 31 and return as 10.33 points. The scale
// must not be 0.
double roundToPixels(double points, double scale) { return std::round(points * scale) / scale; }

// Page

ColumnPicture::Page::Page(std::string fontName, Colour foreground, Colour background, std::optional<Colour> markColour,
                          bool framed, double aspect, double textShare, double marginAcross, double marginDown,
                          bool mark, std::function<double(double)> grid, int64_t maximumPixels)
    : fontName(std::move(fontName)),
      foreground(foreground),
      background(background),
      markColour(markColour.value_or(background == paper ? violet : paper)),
      framed(framed),
      aspect(aspect),
      textShare(textShare),
      marginAcross(marginAcross),
      marginDown(marginDown),
      mark(mark),
      grid(std::move(grid)),
      maximumPixels(maximumPixels) {}

// The page is square with no frame. On a width of 360 the margins leave a text area of 288 by
// 266.4 points.
ColumnPicture::Page ColumnPicture::Page::copied(std::string fontName) {
  return Page(std::move(fontName), ink, paper, violet, false, 1, 1, 0.1, 0.13, true, {}, 3'000'000);
}

Font ColumnPicture::Page::font(double size) const {
  if (fontFace) return Font(fontFace, size);
  return Font::named(fontName, size);
}

// Writing

bool ColumnPicture::Writing::isBreak(char16_t u) {
  return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029;
}

ColumnPicture::Writing::Writing(Typesetter typesetter) : typesetter_(std::move(typesetter)) {
  const Font& font = typesetter_.font();
  const FontMetrics m = font.metrics();
  const TextLine whole = typesetter_.wholeLine();
  // Measured from the baseline, upwards positive. The font's own metrics stand in when the text
  // has no ink of its own.
  Band ink{-m.descent, m.ascent};
  if (auto bounds = whole.inkBounds(); bounds && bounds->height() > 0) ink = Band{bounds->minY(), bounds->maxY()};
  if (auto wide = UprightMarks::wideBand(whole))
    band_ = Band{std::min(ink.lower, wide->lower), std::max(ink.upper, wide->upper)};
  else
    band_ = ink;
  total_ = typesetter_.totalWidth();

  // Each upright wide character is a word of its own for the longest word.
  std::vector<int64_t> boundaries;
  // These must be in ascending order, since the start of each wide range is found by binary
  // search.
  const auto& chars = typesetter_.characterBoundaries();
  for (const auto& w : typesetter_.wideRanges()) {
    auto it = std::lower_bound(chars.begin(), chars.end(), w.range.location);
    for (; it != chars.end() && *it < w.range.location + w.range.length; ++it) boundaries.push_back(*it);
    // The loop stops short of the range's end, so the end is added here; otherwise the text after
    // a wide run would be measured together with its last character.
    boundaries.push_back(w.range.location + w.range.length);
  }
  // The scan below walks the boundaries forward only, so they must be ascending. Duplicates do no
  // harm, as they are skipped together.
  std::sort(boundaries.begin(), boundaries.end());
  const std::u16string& s = text();
  const int64_t n = length();
  double longest = 0;
  int64_t w = 0;
  size_t next = 0;
  // Running up to and including n closes the last word. For "ab cd", the space at 2 closes units 0
  // to 2 and sets the next start to 3, and i = 5 closes 3 to 5.
  for (int64_t i = 0; i <= n; ++i) {
    while (next < boundaries.size() && boundaries[next] < i) ++next;
    const bool isBreakUnit = i < n && isBreak(s[static_cast<size_t>(i)]);
    const bool boundary = next < boundaries.size() && boundaries[next] == i;
    if (isBreakUnit || i == n || boundary) {
      if (w < i) longest = std::max(longest, std::fabs(typesetter_.offset(i) - typesetter_.offset(w)));
      w = isBreakUnit ? i + 1 : i;
    }
  }
  pitch_ = std::ceil(m.ascent + m.descent + m.leading);
  // The extra unit gives slack, because bestFit uses this value as the least column height it
  // tries.
  longestWord_ = std::ceil(longest + 1);
}

std::vector<ColumnPicture::Column> ColumnPicture::Writing::columns(double height) const {
  std::vector<Column> out;
  const int64_t n = length();
  const std::u16string& s = text();
  int64_t start = 0;
  while (start < n) {
    // Taking at least one unit keeps the loop advancing even when nothing fits the height.
    const int64_t count = std::max<int64_t>(1, typesetter_.suggestLineBreak(start, height));
    const int64_t end = std::min(n, start + count);
    // Closing break units stay in the column's range, so the ranges cover the text without gaps,
    // but they do not count towards its length. A column of nothing but breaks has length 0 and
    // still takes a place.
    int64_t f = end;
    while (f > start && isBreak(s[static_cast<size_t>(f - 1)])) --f;
    const double used = f == start ? 0 : typesetter_.offset(f) - typesetter_.offset(start);
    out.push_back(Column{{start, end - start}, used});
    start = end;
  }
  return out;
}

ColumnPicture::Fit ColumnPicture::Writing::fit(double height, Size area) const {
  Fit f;
  f.columns = columns(height);
  const double n = static_cast<double>(f.columns.size());
  double longest = 0;
  for (const Column& c : f.columns) longest = std::max(longest, c.length);
  // One pitch lies between neighbouring baselines, and the band is added once: three columns with
  // pitch 120 and band 100 make 340. The minimum of 1 keeps the divisions below valid for an empty
  // text.
  f.block = Size{std::max(1.0, pitch_ * std::max(n - 1, 0.0) + band_.width()), std::max(1.0, longest)};
  f.scale = std::min(area.width / f.block.width, area.height / f.block.height);
  return f;
}

// Starts from a layout of practically unlimited height, then tries several column counts near an
// estimate, finds for each a small height that holds the text, and keeps the best score.
ColumnPicture::Fit ColumnPicture::Writing::bestFit(Size area) const {
  Fit best = fit(10'000'000, area);
  const double cap = std::ceil(best.block.height + 1);
  const double ratio = area.width > 0 ? area.height / area.width : 1;
  // A block of area total × pitch with the page's proportions has this height. With total 12000,
  // pitch 120 and a square area it is 1200, so the guess is 10 columns and counts 8 to 13 are
  // tried, unless the first fit already needs as many.
  const double h = std::max(1.0, std::sqrt(std::max(0.0, total_ * pitch_ * ratio)));
  const double guess = std::round(total_ / h);
  const double b = static_cast<double>(best.columns.size()) + 1;
  auto score = [](const Fit& f) {
    double s = f.scale;
    // A short last column lowers the score: at 75 percent of the block height or more the factor
    // is 1, at 37.5 percent it is 0.86, at zero 0.72. A single column is not penalised.
    if (f.columns.size() >= 2)
      s *= 0.72 + 0.28 * std::min(1.0, f.columns.back().length / (0.75 * f.block.height));
    return s;
  };
  double bestScore = score(best);
  const double from = std::max(guess - 2, b), to = std::max(guess + 3, b);
  for (double n = from; n <= to; n += 1) {
    const double per = total_ / n;
    // A height below the longest word would force a break inside it.
    const double lower = std::max(0.9 * per, longestWord_);
    if (lower >= cap) continue;
    const double upper = std::min(1.5 * per + 4 * pitch_, cap);
    double high = cap;
    // The upper bound serves only if it already holds the text in n columns. Otherwise the search
    // starts from the cap, which has room for the longest column of the first layout, and n is
    // above that layout's count.
    if (lower < upper && static_cast<double>(columns(upper).size()) <= n) high = upper;
    double height = 0;
    if (static_cast<double>(columns(lower).size()) <= n) {
      height = lower;
    } else {
      double low = lower;
      // Nine halvings narrow the interval by a factor of 512.
      for (int round = 0; round < 9; ++round) {
        const double middle = (low + high) / 2;
        if (static_cast<double>(columns(middle).size()) > n)
          low = middle;
        else
          high = middle;
      }
      // The high end is taken, not the last middle, because only high is kept at heights that met
      // the column count.
      height = high;
    }
    Fit candidate = fit(height, area);
    const double s = score(candidate);
    // On a tie the earlier fit stays, which is the one tried with fewer columns.
    if (s > bestScore) {
      best = std::move(candidate);
      bestScore = s;
    }
  }
  return best;
}

// The picture

std::u16string ColumnPicture::trimmed(std::u16string_view text) {
  // Testing single UTF-16 units is enough, because no white space character needs a surrogate
  // pair. A wholly blank text becomes empty.
  auto blank = [](char16_t u) { return u_hasBinaryProperty(u, UCHAR_WHITE_SPACE) != 0; };
  size_t a = 0, b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  return std::u16string(text.substr(a, b - a));
}

Typesetter ColumnPicture::typeset(std::u16string text, const Page& page) {
  Typesetter t(std::move(text), page.font(100));
  // Room for upright characters changes the offsets, so it must be made before a Writing measures
  // anything.
  UprightMarks::makeRoom(t);
  return t;
}

ColumnPicture::ColumnPicture(std::string_view text, Page page, double scale)
    : ColumnPicture(toUtf16(text), std::move(page), scale) {}

// The typesetter is built from page_, not from the moved-from parameter. This relies on page_
// being declared before writing_ in the class.
ColumnPicture::ColumnPicture(std::u16string text, Page page, double scale)
    : page_(std::move(page)), writing_(typeset(trimmed(text), page_)) {
  // A degenerate page (margins larger than the page) still gets a picture.
  const Size area{std::max(1.0, width * (1 - 2 * page_.marginAcross)),
                  std::max(1.0, width * (page_.aspect - 2 * page_.marginDown))};
  fit_ = writing_.bestFit(area);
  // Text is enlarged to at most 108 points before the page's share is applied, so a single word
  // does not fill the page.
  double t = std::min(fit_.scale, 1.08) * page_.textShare;
  // The negated comparison also catches NaN.
  if (!(t >= 1e-3) || !std::isfinite(t)) t = 1e-3;
  // Text that would fall below 20 points enlarges the page instead: a fit of 0.1 means 10 points,
  // so growth is 2 and the page becomes 720 points wide.
  growth_ = std::max(1.0, 20 / (100 * t));
  const double aspect = std::isfinite(page_.aspect) && page_.aspect > 0 ? page_.aspect : 1;
  size_ = Size{std::ceil(width * growth_), std::ceil(width * growth_ * aspect)};
  const double maxPixels = static_cast<double>(std::max<int64_t>(1, page_.maximumPixels));
  // The added 1 allows for pixelSize rounding up. A 720-point square limited to 3,000,000 pixels
  // gets a scale of about 2.402, hence 1730 by 1730 pixels.
  double s = std::min(scale, std::sqrt(maxPixels / ((size_.width + 1) * (size_.height + 1))));
  if (!(s > 0) || !std::isfinite(s)) s = 0.01;
  while (s > 0.01 && std::ceil(size_.width * s) * std::ceil(size_.height * s) > maxPixels) s *= 0.99;
  scale_ = s;
  drawn_ = t * growth_;
  // The grid works on device pixels, so scale_ must be final by now. With drawn_ 0.5 and scale 3
  // it receives 150; an answer of 144 gives 0.48.
  if (page_.grid) drawn_ = page_.grid(drawn_ * 100 * scale_) / (100 * scale_);
  lines_.reserve(fit_.columns.size());
  for (const Column& c : fit_.columns) lines_.push_back(writing_.typesetter().line(c.range));
}

std::pair<int64_t, int64_t> ColumnPicture::pixelSize() const {
  return {static_cast<int64_t>(std::ceil(size_.width * scale_)), static_cast<int64_t>(std::ceil(size_.height * scale_))};
}

int64_t ColumnPicture::pixelMarkCell(double w, double scale) {
  // Twelve cells span 6 percent of the width: 360 points at scale 3 give 5.4, rounded to 5 pixels.
  return std::max<int64_t>(1, static_cast<int64_t>(std::round(w * 0.06 * scale / 12)));
}

void ColumnPicture::roundedSquare(cairo_t* cr) {
  struct P {
    double x, y;
  };
  // The top side and its right corner; the other sides follow by (x, y) → (84 − y, x).
  const P start{36.91726, 0};
  const P lineTo{47.08274, 0};
  const P curves[3][3] = {
      {{57.71290, 0}, {63.02797, 0}, {68.74942, 1.80911}},
      {{74.99630, 4.08279}, {79.91721, 9.00370}, {82.19089, 15.25058}},
      {{84, 20.97203}, {84, 26.28710}, {84, 36.91726}},
  };
  // A quarter turn about the centre (42, 42). The last curve ends at (84, 36.91726), which is the
  // start point turned once, so the sides join without gaps.
  auto turn = [](P p, int times) {
    for (int i = 0; i < times; ++i) p = P{84 - p.y, p.x};
    return p;
  };
  cairo_move_to(cr, start.x, start.y);
  for (int side = 0; side < 4; ++side) {
    const P l = turn(lineTo, side);
    cairo_line_to(cr, l.x, l.y);
    for (const auto& c : curves) {
      const P a = turn(c[0], side), b = turn(c[1], side), e = turn(c[2], side);
      cairo_curve_to(cr, a.x, a.y, b.x, b.y, e.x, e.y);
    }
  }
  cairo_line_to(cr, start.x, start.y);
  cairo_close_path(cr);
}

void ColumnPicture::drawMark(cairo_t* cr, Size size, const Page& page) {
  const double w = size.width;
  const double s = 0.06 * w;
  double o = 0.05 * w;
  if (page.framed) {
    // Moves the mark out by half the frame's line width, so that its corner meets the outer edge
    // of the line: 17.25 instead of 18 at width 360.
    o = 0.05 * w - 0.5 * std::max(1.0, w / 240);
    // Keep the frame from running under the mark.
    setSourceColour(cr, page.background);
    cairo_rectangle(cr, o - 0.35 * s, o - 0.35 * s, s * 1.7, s * 1.7);
    cairo_fill(cr);
  }
  cairo_save(cr);
  cairo_translate(cr, o, o);
  cairo_scale(cr, s / 84, s / 84);
  cairo_new_path(cr);
  // The box and the circle under the even-odd rule clip away the part of the square that the
  // circle covers at its top right corner.
  cairo_rectangle(cr, -1, -1, 86, 86);
  // Without a new sub-path Cairo would join the rectangle to the start of the arc with a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 84, 0, 34.65, 0, 2 * M_PI);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  roundedSquare(cr);
  setSourceColour(cr, page.markColour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void ColumnPicture::drawBackdrop(cairo_t* cr, Size size, const Page& page, double scale) {
  const double w = size.width, h = size.height;
  setSourceColour(cr, page.background);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  if (page.framed) {
    setSourceColour(cr, violet);
    cairo_set_line_width(cr, std::max(1.0, w / 240));
    // The inset is a share of the width on all four sides, so the frame's distance from the edge
    // is equal on pages that are not square.
    cairo_rectangle(cr, 0.05 * w, 0.05 * w, w - 0.1 * w, h - 0.1 * w);
    cairo_stroke(cr);
  }
  if (!page.mark) return;
  if (page.grid) {
    const double c = static_cast<double>(pixelMarkCell(w, scale));
    // The mark starts on a whole device pixel. Filled cells begin at row and column 2, hence the
    // subtraction of 2 below; dividing by the scale returns to points.
    const double m = std::round(0.05 * w * scale);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setSourceColour(cr, page.markColour);
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 16; ++k)
        if (pixelMark[r][k] == '#') cairo_rectangle(cr, ((k - 2) * c + m) / scale, ((r - 2) * c + m) / scale, c / scale, c / scale);
    cairo_fill(cr);
    cairo_restore(cr);
  } else {
    drawMark(cr, size, page);
  }
}

void ColumnPicture::draw(cairo_t* cr) const {
  cairo_save(cr);
  drawBackdrop(cr, size_, page_, scale_);
  double top = (size_.height - fit_.block.height * drawn_) / 2;
  const double left = (size_.width - fit_.block.width * drawn_) / 2;
  if (page_.grid) top = roundToPixels(top, scale_);
  setSourceColour(cr, page_.foreground);
  const Band band = writing_.band();
  for (size_t i = 0; i < lines_.size(); ++i) {
    // The lower edge of the band is usually negative and lies to the left once turned. With pitch
    // 120, lower edge -20 and drawn_ 0.5, the baselines stand 10 and 70 points from the left edge
    // of the block.
    double x = (static_cast<double>(i) * writing_.pitch() - band.lower) * drawn_ + left;
    // Each baseline is rounded by itself, so rounding errors do not add up across the columns.
    if (page_.grid) x = roundToPixels(x, scale_);
    UprightMarks::drawColumn(cr, lines_[i], x, top, drawn_);
  }
  cairo_restore(cr);
}

std::optional<Bitmap> ColumnPicture::image() const {
  const auto [w, h] = pixelSize();
  // Dividing by 4 keeps the byte count of a row, at four bytes a pixel, within int.
  if (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() / 4 || h > std::numeric_limits<int>::max() / 4)
    return std::nullopt;
  auto bitmap = Bitmap::make(static_cast<int>(w), static_cast<int>(h));
  if (!bitmap) return std::nullopt;
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_scale(cr, scale_, scale_);
  draw(cr);
  // A Cairo context keeps its first error, so one check after drawing covers every call. It must
  // be read before the context is destroyed.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) return std::nullopt;
  return bitmap;
}

std::optional<std::vector<uint8_t>> ColumnPicture::png() const {
  auto bitmap = image();
  if (!bitmap) return std::nullopt;
  return bitmap->png();
}

std::vector<Rect> ColumnPicture::rects(Utf16Range range) const {
  // The centring follows the same arithmetic as draw; change both together.
  const double top = (size_.height - fit_.block.height * drawn_) / 2;
  const double left = (size_.width - fit_.block.width * drawn_) / 2;
  return rectsOf(lines_, left, top, writing_.pitch(), writing_.band().width() * drawn_, drawn_, range);
}

std::vector<Rect> ColumnPicture::rectsOf(const std::vector<TextLine>& lines, double left, double top, double pitch,
                                         double across, double drawn, Utf16Range range) {
  std::vector<Rect> out;
  if (lines.empty() || !range.found()) return out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    const double x = left + static_cast<double>(i) * pitch * drawn;
    const int64_t a = line.start(), b = line.end();
    if (range.length > 0) {
      // Clips the range to this column: 3 to 8 over columns 0 to 5 and 5 to 10 gives 3 to 5 and 5
      // to 8.
      const int64_t lo = std::max(a, range.location), hi = std::min(b, range.end());
      if (lo >= hi) continue;
      const double o1 = line.offset(lo), o2 = line.offset(hi);
      out.emplace_back(x, top + std::min(o1, o2) * drawn, across, std::fabs(o2 - o1) * drawn);
    } else if (range.length == 0 && range.location >= a && range.location < b) {
      // The caret is centred on its offset and half as high as the column is wide. Since a
      // column's end is exclusive, a caret at a column break belongs to the next column.
      out.emplace_back(x, top + line.offset(range.location) * drawn - across / 4, across, across / 2);
    }
  }
  return out;
}

}  // namespace kavor
