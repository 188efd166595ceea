#pragma once
// One text as one picture of vertical Mongolian columns. The text is set in a 100-point font,
// broken into columns whose count and height are searched so that the block of columns fills
// the page's text area best, and drawn with each line turned a quarter turn clockwise, columns
// running from left to right, on a coloured page with an optional frame and a small mark in the
// top-left corner.
//
// Picture geometry: points, origin at the top left, y down, 360 points wide before growth;
// every length of a Writing is in units of the 100-point font. Device pixels are points times
// the picture's scale. Everything here is a value made, drawn and dropped: any thread may
// render.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/bitmap.h"
#include "picture/typesetter.h"
#include "platform/windows/geometry.h"
#include "platform/text/utf16_range.h"

namespace kavor {

// An sRGB colour with opaque alpha; components are 0 … 1.
struct Colour {
  double red = 0, green = 0, blue = 0;
  static Colour bytes(int r, int g, int b) { return Colour{r / 255.0, g / 255.0, b / 255.0}; }
  friend bool operator==(const Colour&, const Colour&) = default;
};

class ColumnPicture {
 public:
  // The standard picture width in points and device pixels per point of copied pictures.
  static constexpr double width = 360;
  static constexpr double standardScale = 3;
  static const Colour paper;   // 245 242 234: standard background
  static const Colour ink;     // 20 17 13: standard text colour
  static const Colour violet;  // 109 40 217: frame and standard mark colour

  // How a picture looks.
  struct Page {
    std::string fontName;  // PostScript name; used when `fontFace` is absent
    // A face to use instead of looking `fontName` up (a downloaded or chosen face); absent
    // right after creation.
    std::shared_ptr<const FontFace> fontFace;
    Colour foreground;
    Colour background;
    Colour markColour;
    bool framed = false;
    double aspect = 1;        // height ÷ width
    double textShare = 1;     // factor on the fitted text size
    double marginAcross = 0;  // left and right margin, each a fraction of the width
    double marginDown = 0;    // top and bottom margin, each a fraction of the width
    bool mark = true;
    // Pixel fonts: the drawn font size in device pixels to the size to use; callable from any
    // thread. Absent for outline fonts.
    std::function<double(double)> grid;
    int64_t maximumPixels = 3'000'000;

    // Without a mark colour: violet on paper, paper on any other background.
    Page(std::string fontName, Colour foreground, Colour background, std::optional<Colour> markColour, bool framed,
         double aspect, double textShare, double marginAcross, double marginDown, bool mark,
         std::function<double(double)> grid = {}, int64_t maximumPixels = 3'000'000);
    // The standard page of copied pictures for a font.
    static Page copied(std::string fontName);
    // The page's font at a size.
    Font font(double size = 100) const;
  };

  // One column of a fit: its range of the text and its used length (font units; line ends
  // and white space closing it do not count).
  struct Column {
    Utf16Range range;
    double length = 0;
  };

  struct Fit {
    std::vector<Column> columns;
    Size block;        // across the columns × along them, font units
    double scale = 0;  // makes the block fit the area
  };

  // The typesetting of a text in columns.
  class Writing {
   public:
    // Takes a typesetter already given its upright room.
    explicit Writing(Typesetter typesetter);

    const Typesetter& typesetter() const { return typesetter_; }
    const std::u16string& text() const { return typesetter_.text(); }
    int64_t length() const { return typesetter_.length(); }
    double pitch() const { return pitch_; }       // between neighbouring baselines
    Band band() const { return band_; }            // ink across a column, from its baseline
    double total() const { return total_; }        // the whole text set as one line
    double longestWord() const { return longestWord_; }

    // Units that end a column without taking room: space, tab, line feed, carriage return,
    // line and paragraph separators.
    static bool isBreak(char16_t unit);

    std::vector<Column> columns(double height) const;
    Fit fit(double height, Size area) const;
    Fit bestFit(Size area) const;

   private:
    Typesetter typesetter_;
    double pitch_ = 0;
    Band band_;
    double total_ = 0;
    double longestWord_ = 0;
  };

  ColumnPicture(std::u16string text, Page page, double scale);
  ColumnPicture(std::string_view text, Page page, double scale);

  const Page& page() const { return page_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  double growth() const { return growth_; }
  const std::u16string& text() const { return writing_.text(); }
  const Writing& writing() const { return writing_; }
  const Fit& fit() const { return fit_; }
  double drawn() const { return drawn_; }
  const std::vector<TextLine>& lines() const { return lines_; }
  // Width and height in device pixels (points times scale, rounded up).
  std::pair<int64_t, int64_t> pixelSize() const;

  // Draws into a context whose user space is the picture's point space.
  void draw(cairo_t* cr) const;
  std::optional<Bitmap> image() const;
  std::optional<std::vector<uint8_t>> png() const;
  // Rectangles of a range in picture points, one per column it touches; a range of length 0
  // gives the caret's rectangle (none at the very end of the text).
  std::vector<Rect> rects(Utf16Range range) const;

  // The edge of one cell of the pixel mark, in device pixels.
  static int64_t pixelMarkCell(double width, double scale);
  // The outline mark for a picture size (only its width is used).
  static void drawMark(cairo_t* cr, Size size, const Page& page);
  // The mark's rounded square (84-unit box, y down) added to the current path.
  static void roundedSquare(cairo_t* cr);
  // The pixel mark's sixteen rows of sixteen cells ('#' filled).
  static const char* const pixelMark[16];

  // Shared by whole pictures and book pages: background, frame and mark.
  static void drawBackdrop(cairo_t* cr, Size size, const Page& page, double scale);
  // The rectangles of a range over columns laid out from (left, top), `pitch` apart and
  // `across` wide, scaled by `drawn` (whole pictures and book pages alike).
  static std::vector<Rect> rectsOf(const std::vector<TextLine>& lines, double left, double top, double pitch,
                                   double across, double drawn, Utf16Range range);
  // Text trimmed of white space and line ends at both ends.
  static std::u16string trimmed(std::u16string_view text);
  // The upright-ready typesetter of a text at 100 points in the page's font.
  static Typesetter typeset(std::u16string text, const Page& page);

 private:
  Page page_;
  Writing writing_;
  Fit fit_;
  Size size_;
  double scale_ = 1;
  double growth_ = 1;
  double drawn_ = 1;
  std::vector<TextLine> lines_;
};

void setSourceColour(cairo_t* cr, const Colour& colour);
// Rounds a length in points to whole device pixels (halves away from zero).
double roundToPixels(double points, double scale);

}  // namespace kavor
