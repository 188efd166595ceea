#pragma once
// A text as a numbered sequence of sheets: one whole column picture (its column count and size
// adapt to the text) or book pages of fixed size and font size, filled column by column and
// ended at a paragraph or sentence end that lies late enough on the page. Sheets render to
// bitmaps and PNG, tell where a range lies on them, and together make the pages of one PDF.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "picture/column_picture.h"

namespace kavor {

class PagedPicture {
 public:
  struct Paging {
    double aspect = 1;    // page height ÷ width
    double fontSize = 20;  // text size in points on a 360-point-wide page
    std::optional<int64_t> maximumPages;
    // A text that fits on at most 3 pages becomes one whole picture when that picture's
    // growth is at most this.
    std::optional<double> oneUpTo;

    // Copied pictures: 1080 × 1350 pixels at scale 3, at most 10 pages.
    static Paging pictures();
    // A4 PDF pages with 16-point text.
    static Paging document();
    static constexpr Size a4{595.28, 841.89};
  };

  // The pages of one text, sharing its typesetting.
  struct Book {
    ColumnPicture::Page page;
    Paging paging;
    ColumnPicture::Writing writing;
    Size size;
    double scale = 1;
    double drawn = 1;
    double columnHeight = 0;
    int64_t capacity = 1;
    double left = 0;
    double top = 0;
    std::vector<Utf16Range> ranges;

    Book(std::u16string text, ColumnPicture::Page page, Paging paging, double scale);
    // Where a full page starting at `first` with these column ends may end instead: the last
    // line end in the second half of its columns, else the last sentence end in the last third.
    std::optional<int64_t> breakPoint(int64_t first, const std::vector<int64_t>& columnEnds) const;

   private:
    void cut();
  };

  class PageLayout {
   public:
    PageLayout(std::shared_ptr<const Book> book, std::vector<TextLine> columns, int64_t number, int64_t count);
    const Book& book() const { return *book_; }
    const std::vector<TextLine>& columns() const { return columns_; }
    int64_t number() const { return number_; }
    int64_t count() const { return count_; }
    void draw(cairo_t* cr) const;
    std::vector<Rect> rects(Utf16Range range) const;

   private:
    void drawNumber(cairo_t* cr) const;
    std::shared_ptr<const Book> book_;
    std::vector<TextLine> columns_;
    int64_t number_ = 1;
    int64_t count_ = 1;
  };

  struct Sheet {
    Utf16Range range;
    int64_t number = 1;
    int64_t count = 1;
    std::variant<std::shared_ptr<const ColumnPicture>, std::shared_ptr<const PageLayout>> kind;

    bool isPage() const { return kind.index() == 1; }
    Size size() const;
    double scale() const;
    std::pair<int64_t, int64_t> pixelSize() const;
    void draw(cairo_t* cr) const;
    std::vector<Rect> rects(Utf16Range range) const;
    std::optional<Bitmap> image() const;
    std::optional<std::vector<uint8_t>> png() const;
  };

  PagedPicture(std::u16string text, ColumnPicture::Page page, Paging paging, double scale);
  PagedPicture(std::string_view text, ColumnPicture::Page page, Paging paging, double scale);

  const std::u16string& text() const { return text_; }
  const std::vector<Sheet>& sheets() const { return sheets_; }
  // UTF-16 units of the text after the last sheet (cut off by the page limit).
  int64_t leftOut() const { return leftOut_; }
  bool isPaged() const { return !sheets_.empty() && sheets_.front().isPage(); }

  // All sheets as the pages of one PDF, `width` points wide (595.28 for A4); nothing when there
  // are no sheets (a PDF without pages) or the PDF cannot be made.
  std::optional<std::vector<uint8_t>> pdf(double width, std::optional<std::string> title = std::nullopt) const;

 private:
  std::u16string text_;
  std::vector<Sheet> sheets_;
  int64_t leftOut_ = 0;
};

// The units page cutting looks at.
namespace SentenceEnd {
bool isMark(char16_t u);
bool isCloser(char16_t u);
bool isSpace(char16_t u);
bool isNewLine(char16_t u);
}  // namespace SentenceEnd

}  // namespace kavor
