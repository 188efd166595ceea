/*
 * Checks how a text becomes pictures: the paging presets, the choice of page breaks, the finished
 * sheets, and the PNG and PDF made from them. The paging tests use two alternating words, so they
 * can compare ranges with the trimmed text that PagedPicture keeps. The PDF tests write a
 * temporary file and read it back with pdfinfo, pdffonts, pdftotext and pdfimages, which must be
 * installed. The last test runs the built kavor-picture program, so that has to exist in the build
 * folder first.
 */
#include "picture/paged_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "picture/picture_look.h"
#include "picture_fonts.h"
#include "png_reading.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

// Six UTF-16 units, and kBichig below has five; ranges and break points count these units.
const std::u16string kMongol = u"\u182E\u1823\u1829\u182D\u1823\u182F";
const std::u16string kBichig = u"\u182A\u1822\u1834\u1822\u182D";

ColumnPicture::Page standardPage() { return ColumnPicture::Page::copied(std::string(Font::standardName)); }

// Alternates the two words, starting with kMongol, and puts a space after each: words(2) is 6 + 1
// + 5 + 1 = 13 units. The closing space is why tests compare with the trimmed text.
std::u16string words(int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += (i % 2 ? kBichig : kMongol) + u" ";
  return out;
}

// Runs a command and returns what it printed.
std::string run(const std::string& command) {
  std::string out;
  // pclose runs on each way out, but not for a null pipe, where the result is an empty string. The
  // exit status is dropped here, so a caller that needs it has the shell print it.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

std::filesystem::path writeTemporary(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The process id keeps test programs running at the same time from overwriting each other's
  // files. The caller removes the file.
  const auto path = std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before another program reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(PagedPicturePaging, Presets) {
  const auto pictures = PagedPicture::Paging::pictures();
  EXPECT_EQ(pictures.aspect, 1.25);
  EXPECT_EQ(pictures.fontSize, 20);
  EXPECT_EQ(pictures.maximumPages, 10);
  EXPECT_EQ(pictures.oneUpTo, 1.25);
  const auto document = PagedPicture::Paging::document();
  // 841.89 / 595.28, the height of A4 over its width in points. The font size below is 16 × 360 /
  // 595.28: 16 points, measured on a page 360 units wide.
  EXPECT_DOUBLE_EQ(document.aspect, 1.4142756349952963);
  EXPECT_DOUBLE_EQ(document.fontSize, 9.676118801236393);
  EXPECT_FALSE(document.maximumPages);
  EXPECT_FALSE(document.oneUpTo);
}

TEST(PagedPicture, AShortTextIsOneWholePicture) {
  PagedPicture p(u" " + words(12) + u"\n", standardPage(), PagedPicture::Paging::pictures(), 3);
  ASSERT_EQ(p.sheets().size(), 1u);
  EXPECT_FALSE(p.isPaged());
  EXPECT_EQ(p.leftOut(), 0);
  // Ranges index p.text(), which has lost the space and line end around the input, not the string
  // passed in.
  EXPECT_EQ(p.sheets()[0].range, Utf16Range(0, static_cast<int64_t>(p.text().size())));
  EXPECT_EQ(p.text(), ColumnPicture::trimmed(words(12)));
}

TEST(PagedPicture, ALongTextStopsAfterTenPages) {
  const std::u16string text = words(3000);
  PagedPicture p(text, standardPage(), PagedPicture::Paging::pictures(), 3);
  ASSERT_EQ(p.sheets().size(), 10u);
  EXPECT_TRUE(p.isPaged());
  const auto& last = p.sheets().back();
  // Counted from the end of the last page to the end of the trimmed text, so the space after that
  // page is included.
  EXPECT_EQ(p.leftOut(), static_cast<int64_t>(p.text().size()) - last.range.end());
  EXPECT_GT(p.leftOut(), 0);
  int64_t previousEnd = 0;
  for (const auto& sheet : p.sheets()) {
    EXPECT_EQ(sheet.count, 10);
    // 1350 is 1080 × 1.25, the aspect of the pictures preset.
    EXPECT_EQ(sheet.pixelSize(), (std::pair<int64_t, int64_t>{1080, 1350}));
    // Pages follow each other and never start or end with a space.
    EXPECT_GE(sheet.range.location, previousEnd);
    EXPECT_FALSE(SentenceEnd::isSpace(p.text()[static_cast<size_t>(sheet.range.location)]));
    EXPECT_FALSE(SentenceEnd::isSpace(p.text()[static_cast<size_t>(sheet.range.end() - 1)]));
    previousEnd = sheet.range.end();
  }
}

// A book over a text of letters with chosen characters at chosen places; the break point is
// asked for four columns ending at 10, 20, 30 and 40.
std::optional<int64_t> breakPointWith(const std::vector<std::pair<int, char16_t>>& places) {
  // The filler letter is neither a space nor a line or sentence end, so only the chosen characters
  // can offer a break. With 60 units the text goes on past the last column's end at 40.
  std::u16string text(60, u'\u1820');
  for (const auto& [at, unit] : places) text[static_cast<size_t>(at)] = unit;
  PagedPicture::Book book(text, standardPage(), PagedPicture::Paging::pictures(), 3);
  return book.breakPoint(0, {10, 20, 30, 40});
}

TEST(PagedPictureBook, BreakPoints) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, char16_t>> places;
    std::optional<int64_t> expected;
  };
  // The expected value is the page's exclusive end. A line end at 25 gives 25 and is itself left
  // off the page, while a full stop at 33 gives 34 and stays on it; a closing quote after the stop
  // moves the end to 35.
  const Case cases[] = {
      {"no line or sentence end", {}, std::nullopt},
      {"line end in the first half of the columns", {{5, u'\n'}}, std::nullopt},
      {"line end in the second half", {{25, u'\n'}}, 25},
      {"the last qualifying line end", {{25, u'\n'}, {32, u'\u2029'}}, 32},
      {"full stop and space in the last third", {{33, u'.'}, {34, u' '}}, 34},
      {"full stop without a space after it", {{33, u'.'}}, std::nullopt},
      {"full stop, closing quote, space", {{33, u'.'}, {34, u'\u201D'}, {35, u' '}}, 35},
      {"Mongolian full stop", {{33, u'\u1803'}, {34, u' '}}, 34},
      {"sentence end too early on the page", {{13, u'.'}, {14, u' '}}, std::nullopt},
      {"a line end wins over a later sentence end", {{25, u'\n'}, {33, u'.'}, {34, u' '}}, 25},
  };
  for (const Case& c : cases) EXPECT_EQ(breakPointWith(c.places), c.expected) << c.name;
  PagedPicture::Book book(std::u16string(60, u'\u1820'), standardPage(), PagedPicture::Paging::pictures(), 3);
  // A page with no columns, or whose only column ends where the page starts, holds nothing to
  // break.
  EXPECT_FALSE(book.breakPoint(0, {}));
  EXPECT_FALSE(book.breakPoint(7, {7}));
}

TEST(PagedPictureBook, APageEndsAtALateLineEndAndTheNextStartsAfterIt) {
  // The first paragraph fills most of a page; the page ends at its line end and the second
  // paragraph starts the next page.
  PagedPicture::Book probe(words(10), standardPage(), PagedPicture::Paging::pictures(), 3);
  std::u16string paragraph;
  PagedPicture::Book* unused = nullptr;
  (void)unused;
  // Enough words for about three quarters of a page.
  int count = 1;
  // Finds the smallest number of words that spills onto a second page, so the test holds no page
  // capacity of its own.
  for (;; ++count) {
    PagedPicture::Book b(words(count), standardPage(), PagedPicture::Paging::pictures(), 3);
    if (b.ranges.size() > 1) break;
  }
  // With a count of 40 this takes 30 words. The line end must fall in the later columns, because
  // one in the first half is not taken as a break. Trimming makes the paragraph end on a letter.
  const std::u16string first = ColumnPicture::trimmed(words(count * 3 / 4));
  // The second paragraph alone overfills a page, so the whole text cannot fit on one and a break
  // has to be chosen.
  const std::u16string text = first + u"\n  " + words(count);
  PagedPicture::Book book(text, standardPage(), PagedPicture::Paging::pictures(), 3);
  ASSERT_GE(book.ranges.size(), 2u);
  EXPECT_EQ(book.ranges[0], Utf16Range(0, static_cast<int64_t>(first.size())));
  // The 3 units skipped are the line end and the two spaces; they belong to neither page.
  EXPECT_EQ(book.ranges[1].location, static_cast<int64_t>(first.size()) + 3);
}

TEST(PagedPicture, PageNumbersOnlyWithTwoOrMorePages) {
  // Counts the pixels that differ clearly from the paper colour in x 780 to 1029 and y 1190 to
  // 1309. These bounds hold only for a sheet of 1080 × 1350 pixels.
  auto numberInk = [](const PagedPicture::Sheet& sheet) {
    auto decoded = decodePng(*sheet.png());
    const Rgb paper{245, 242, 234};
    int ink = 0;
    // The bottom-right corner, where the number ends 5 % of the width from the edges.
    for (int y = 1350 - 160; y < 1350 - 40; ++y)
      for (int x = 1080 - 300; x < 1080 - 50; ++x) ink += isInk(decoded->at(x, y), paper) ? 1 : 0;
    return ink;
  };
  PagedPicture many(words(400), standardPage(), PagedPicture::Paging::pictures(), 3);
  ASSERT_GE(many.sheets().size(), 2u);
  EXPECT_GT(numberInk(many.sheets()[0]), 0);
  keepForLooking("page-1.png", *many.sheets()[0].png());
  auto paging = PagedPicture::Paging::pictures();
  // Without this limit even a short text is laid out as pages. That gives a paged result with a
  // single sheet, the case in which no number may appear; with the limit set, isPaged() would be
  // false.
  paging.oneUpTo.reset();
  PagedPicture one(words(5), standardPage(), paging, 3);
  ASSERT_EQ(one.sheets().size(), 1u);
  EXPECT_TRUE(one.isPaged());
  EXPECT_EQ(numberInk(one.sheets()[0]), 0);
}

TEST(PagedPicture, RectanglesOnAPage) {
  PagedPicture p(words(400), standardPage(), PagedPicture::Paging::pictures(), 3);
  const auto& sheet = p.sheets()[1];
  // The range is a start and a length in the whole text, not in the page. Three units of one word
  // lie in one column, hence one rectangle.
  const auto rects = sheet.rects({sheet.range.location, 3});
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_GT(rects[0].minX(), 0);
  // Rectangles are in units of a page 360 wide, not in pixels, with y growing downwards: 360 ×
  // 0.13 = 46.8.
  EXPECT_NEAR(rects[0].minY(), 360 * 0.13, 1e-6);  // the column block starts at the top margin
  EXPECT_TRUE(sheet.rects({0, 3}).empty());        // text on the first page only
}

TEST(PagedPicture, DocumentPdfIsA4WithEmbeddedFontsAndTextInColumnOrder) {
  // The two ideographs at the end make the document need the CJK font as well, which the font
  // check below relies on.
  const std::u16string text = words(900) + u"\n" + kMongol + u" \u4E2D\u6587";
  PagedPicture p(text, standardPage(), PagedPicture::Paging::document(), 3);
  ASSERT_GE(p.sheets().size(), 2u);
  auto pdf = p.pdf(PagedPicture::Paging::a4.width, "Kavor");
  ASSERT_TRUE(pdf);
  const auto path = writeTemporary("document.pdf", *pdf);
  const std::string info = run("pdfinfo '" + path.string() + "' 2>&1");
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // The 6 skips "Pages:"; stoul passes over the padding before the number.
  EXPECT_EQ(std::stoul(info.substr(pages + 6)), p.sheets().size()) << info;
  EXPECT_NE(info.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Kavor"), std::string::npos) << info;
  const std::string fonts = run("pdffonts '" + path.string() + "' 2>&1");
  EXPECT_NE(fonts.find("NotoSansMongolian-Regular"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("NotoSansCJKsc-Regular"), std::string::npos) << fonts;
  // Starts at the end of the dashed rule under the table's heading, then goes from one line feed
  // to the next, so each row is the text between two of them.
  for (size_t line = fonts.find('\n', fonts.find("----")); line != std::string::npos; line = fonts.find('\n', line + 1)) {
    const std::string row = fonts.substr(line + 1, fonts.find('\n', line + 1) - line - 1);
    // Passes over short rows, such as the empty one after the last line feed.
    if (row.size() > 60) {
      EXPECT_NE(row.find("yes yes yes"), std::string::npos) << row;  // embedded, subset, mapped
    }
  }
  // The words come out in column order, one a line, after the page's number.
  const std::string extracted = run("pdftotext -raw '" + path.string() + "' - 2>&1");
  const std::string mongol = fromUtf16(kMongol), bichig = fromUtf16(kBichig);
  const std::string numberLine = "1/" + std::to_string(p.sheets().size()) + "\n";
  // rfind with position 0 can match only at the very start, so this tests a prefix without
  // searching the whole text.
  EXPECT_EQ(extracted.rfind(numberLine + mongol + "\n" + bichig + "\n" + mongol + "\n", 0), 0u) << extracted.substr(0, 200);
  EXPECT_NE(extracted.find("1/" + std::to_string(p.sheets().size())), std::string::npos);
  EXPECT_NE(extracted.find("\u4E2D"), std::string::npos);
  std::filesystem::remove(path);
  // A 16-point text on A4: the page's text size.
  EXPECT_NEAR(std::get<1>(p.sheets()[0].kind)->book().drawn * 100 * 595.28 / 360, 16, 1e-9);
}

TEST(PagedPicture, PdfEmojiArePaintedFromTheFontsOwnStrike) {
  PagedPicture p(kMongol + u" \U0001F600", standardPage(), PagedPicture::Paging::document(), 3);
  auto pdf = p.pdf(595.28);
  ASSERT_TRUE(pdf);
  const auto path = writeTemporary("emoji.pdf", *pdf);
  // Noto Color Emoji's strike is 136 × 128 pixels a glyph: sharp, not a 20-pixel thumbnail.
  const std::string images = run("pdfimages -list '" + path.string() + "' 2>&1");
  // The three spaces come from the padded width and height columns of the pdfimages table.
  EXPECT_NE(images.find("136   128"), std::string::npos) << images;
  std::filesystem::remove(path);
}

TEST(PagedPicture, AnEmptyDocumentHasNoPagesAndNoPdf) {
  // Space, line feed and the ideographic space U+3000 are all trimmed, so no text is left. The PDF
  // is then an empty optional rather than a file without pages.
  PagedPicture p(u" \n \u3000 ", standardPage(), PagedPicture::Paging::document(), 3);
  EXPECT_TRUE(p.sheets().empty());
  EXPECT_EQ(p.leftOut(), 0);
  EXPECT_FALSE(p.pdf(595.28));
}

TEST(PictureLook, NamesPagesAndPreviewSizes) {
  for (const auto& look : PictureLook::all()) EXPECT_EQ(PictureLook::named(look.name()), look);
  // Names match exactly, capitals included, and an unknown or empty name gives no look.
  EXPECT_EQ(PictureLook::named("framed"), PictureLook(PictureLook::framed));
  EXPECT_FALSE(PictureLook::named("Framed"));
  EXPECT_FALSE(PictureLook::named(""));
  const auto framed = PictureLook(PictureLook::framed).page("NotoSansMongolian-Regular");
  EXPECT_TRUE(framed.framed);
  EXPECT_EQ(framed.marginAcross, 0.135);
  EXPECT_EQ(framed.marginDown, 0.165);
  EXPECT_EQ(framed.foreground, ColumnPicture::ink);
  EXPECT_EQ(framed.background, ColumnPicture::paper);
  EXPECT_EQ(framed.markColour, ColumnPicture::violet);
  EXPECT_EQ(framed.maximumPixels, 3'000'000);
  for (auto value : {PictureLook::violet, PictureLook::ink}) {
    const auto page = PictureLook(value).page("x");
    EXPECT_EQ(page.foreground, ColumnPicture::paper);
    EXPECT_EQ(page.markColour, ColumnPicture::paper);
    EXPECT_FALSE(page.framed);
    EXPECT_EQ(page.marginDown, 0.13);
  }
  EXPECT_EQ(PictureLook(PictureLook::paper).marginDown(false), 0.1);
  // A side of 100 at scale 2 is 200 pixels, and 200 × 200 = 40,000.
  EXPECT_EQ(PictureLook::previewPixels(100, 2), 40'000);
  EXPECT_EQ(PictureLook::previewScale(180, 2), 1);
  EXPECT_EQ(PictureLook(PictureLook::ink).preview("x", {}, 100, 2).maximumPixels, 40'000);
  // Passing true leaves framed out, giving three looks; passing false offers all four.
  EXPECT_EQ(PictureLook::offered(true).size(), 3u);
  EXPECT_FALSE(PictureLook(PictureLook::framed).isOffered(true));
  EXPECT_EQ(PictureLook::offered(false).size(), 4u);
}

TEST(KavorPicture, WritesThePicturesOfTheSample) {
  const std::filesystem::path build = buildFolder();
  const std::filesystem::path tool = std::filesystem::path(build) / "bin" / "kavor-picture";
  ASSERT_TRUE(std::filesystem::exists(tool));
  const auto out = std::filesystem::path(build) / "pictures" / "kavor-picture";
  // Clears what an earlier run left, so the checks for files below can pass only on what this run
  // writes.
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  // The shell prints the exit status after the program's own output, since run() returns only
  // text. The quotes keep paths with spaces whole.
  const std::string printed = run("'" + tool.string() + "' --sample --look framed --png '" + (out / "sample.png").string() +
                                  "' --pages '" + (out / "pages").string() + "' --pdf '" + (out / "sample.pdf").string() +
                                  "' 2>&1; echo status=$?");
  EXPECT_NE(printed.find("status=0"), std::string::npos) << printed;
  std::ifstream in(out / "sample.png", std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  auto decoded = decodePng(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1080);
  EXPECT_TRUE(std::filesystem::exists(out / "pages" / "kavor-1.png"));
  EXPECT_GT(std::filesystem::file_size(out / "sample.pdf"), 1000u);
  // Bad use and empty input are told clearly.
  EXPECT_NE(run("'" + tool.string() + "' --look purple --png x.png 2>&1").find("no look"), std::string::npos);
  // Without --sample the text comes from standard input. Here it is only spaces and a line end, so
  // the program must report it and leave no file behind.
  EXPECT_NE(run("printf '  \\n' | '" + tool.string() + "' --png '" + (out / "none.png").string() + "' 2>&1")
                .find("nothing to draw"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out / "none.png"));
}

}  // namespace
}  // namespace kavor
