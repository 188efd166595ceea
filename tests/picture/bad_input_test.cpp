// Text a picture may be asked for that is not ordinary writing: each gives a picture or
// nothing to draw, never a crash or a hang.
#include <gtest/gtest.h>

#include "picture/paged_picture.h"
#include "picture_fonts.h"
#include "png_reading.h"

namespace kavor {
namespace {

std::u16string repeated(std::u16string_view piece, size_t units) {
  std::u16string out;
  while (out.size() < units) out += piece;
  out.resize(units);
  return out;
}

TEST(BadInput, PicturesOrNothingToDraw) {
  struct Case {
    const char* name;
    std::u16string text;
    bool drawable;
  };
  const Case cases[] = {
      {"lone surrogates", u"\xD800\xDC00\xDBFF" + std::u16string(1, u'\xDC00') + u"\xD83D \xDE00\xD800", true},
      {"unpaired variation selectors", u"\u180B\u180C\u180D\u180F\uFE0F\uFE0E \u180B", true},
      {"only spaces", std::u16string(500, u' '), false},
      {"only line ends", repeated(u"\n\r\u2028\u2029", 400), false},
      {"only emoji", repeated(u"\U0001F600\U0001F1F2\U0001F1F3\U0001F44D\U0001F3FD", 600), true},
      {"controls", u"\x01\x02\x1B\x7F\x85", true},
  };
  const auto page = ColumnPicture::Page::copied(std::string(Font::standardName));
  for (const Case& c : cases) {
    ColumnPicture picture(c.text, page, 3);
    EXPECT_EQ(!picture.lines().empty(), c.drawable) << c.name;
    auto png = picture.png();
    ASSERT_TRUE(png) << c.name;
    EXPECT_TRUE(decodePng(*png)) << c.name;
    // Copied pictures: a text of no pages still fits "on at most three", so it is one whole
    // (empty) picture; the document of such a text has no pages and no PDF.
    PagedPicture paged(c.text, page, PagedPicture::Paging::pictures(), 3);
    ASSERT_FALSE(paged.sheets().empty()) << c.name;
    EXPECT_TRUE(paged.sheets().front().png()) << c.name;
    PagedPicture document(c.text, page, PagedPicture::Paging::document(), 3);
    EXPECT_EQ(document.pdf(595.28).has_value(), c.drawable) << c.name;
  }
}

TEST(BadInput, AHundredThousandCharacters) {
  const std::u16string text = repeated(u"\u182E\u1823\u1829\u182D\u1823\u182F \u182A\u1822\u1834\u1822\u182D. ", 100'000);
  const auto page = ColumnPicture::Page::copied(std::string(Font::standardName));
  ColumnPicture picture(text, page, 3);
  const auto [w, h] = picture.pixelSize();
  EXPECT_LE(w * h, page.maximumPixels);
  EXPECT_EQ(picture.lines().back().end(), static_cast<int64_t>(picture.text().size()));
  EXPECT_TRUE(picture.image());
  PagedPicture paged(text, page, PagedPicture::Paging::pictures(), 3);
  EXPECT_EQ(paged.sheets().size(), 10u);
  EXPECT_GT(paged.leftOut(), 80'000);
}

TEST(BadInput, DegeneratePagesStillGivePictures) {
  auto page = ColumnPicture::Page::copied(std::string(Font::standardName));
  page.aspect = 0.1;  // margins taller than the page
  page.marginAcross = 0.6;
  page.textShare = 0;
  page.maximumPixels = 0;
  ColumnPicture picture(u"\u1820\u1820 \u1820", page, 3);
  EXPECT_TRUE(std::isfinite(picture.growth()));
  EXPECT_GE(picture.pixelSize().first, 1);
  PagedPicture::Paging paging{0.1, -5, 3, std::nullopt};
  PagedPicture paged(u"\u1820\u1820 \u1820 \u1820\u1820\u1820", page, paging, 3);
  EXPECT_LE(paged.sheets().size(), 3u);
}

}  // namespace
}  // namespace kavor
