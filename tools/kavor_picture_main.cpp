// kavor-picture: writes the vertical pictures of a text, to look at them.
//   kavor-picture [--text FILE | --sample] [--png OUT.png] [--pages DIR] [--pdf OUT.pdf]
//                 [--look paper|violet|ink|framed] [--font POSTSCRIPT-NAME]
// The text is read from FILE, or from standard input when neither --text nor --sample is given.
// --png writes the whole column picture, --pages the copied pictures (kavor-1.png, …) and
// --pdf the A4 pages.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "picture/column_picture.h"
#include "picture/paged_picture.h"
#include "picture/picture_look.h"
#include "platform/text/text.h"

namespace {

// Mixes Mongolian letters with Latin, digits, Chinese and emoji, among them a thumb with a skin
// tone and a flag built from two code points, so that one run shows how each is set. The \n begins
// a second line.
const char* const kSample =
    "\u182E\u1823\u1829\u182D\u1823\u182F \u182A\u1822\u1834\u1822\u182D \u180A "
    "\u182E\u1823\u1829\u182D\u1823\u182F \u182A\u1822\u1834\u1822\u182D\u2019 "
    "\u1824\u1828 \u1833\u1824\u1837\u182A\u1820\u182F\u1834\u1822\u1828\u1820\u1833\u1826\u182F\u2025 "
    "Kavor 2024, \u4E2D\u6587\u5B57\u3002 \U0001F600 \U0001F44D\U0001F3FD \U0001F1F2\U0001F1F3\n"
    "\u182A\u1822\u1834\u1822\u182D\u1821\u1837 \u1835\u1822\u1837\u1822\u182D\u1821\u1833\u1824\u1828! "
    "\u182E\u1823\u1829\u182D\u1823\u182F \u1832\u1821\u182F\u1821? "
    "\u1833\u1820\u182F\u1820\u1822 \u1832\u1823\u182F\u1823\u182D\u1820\u1822: "
    "\u182D\u1823\u1837\u182A\u1820\u1828 \u182A\u1824\u1833\u1823\u182D\u1820.";

// A path that cannot be opened leaves the stream failed, so the write does nothing and false comes
// back. An existing file is replaced, not extended.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Gives back the exit status, so that main can return it directly: 2 for a wrong command line,
// where 1 stands for input or output that failed.
int usage() {
  std::cerr << "usage: kavor-picture [--text FILE | --sample] [--png OUT.png] [--pages DIR] [--pdf OUT.pdf]\n"
               "                     [--look paper|violet|ink|framed] [--font POSTSCRIPT-NAME]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavor;
  // Each output's optional is also its switch, so one run can make the whole picture, the pages
  // and the PDF together.
  std::optional<std::string> textFile, pngFile, pagesDir, pdfFile;
  std::string fontName(Font::standardName);
  PictureLook look = PictureLook::paper;
  bool sample = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i onto the value, and the loop's own ++i then steps past it: with --png at 1, the name
    // is read at 2 and the loop goes on at 3. The value is taken as it stands, even when it begins
    // with dashes.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--sample") {
      sample = true;
      continue;
    }
    // Comes before value(), so that an unknown option or a stray file name is refused without
    // using up the argument after it.
    if (arg != "--text" && arg != "--png" && arg != "--pages" && arg != "--pdf" && arg != "--look" && arg != "--font")
      return usage();
    if (!(v = value())) return usage();
    // Exactly one of these tests matches, and an option given twice keeps its last value.
    if (arg == "--text") textFile = v;
    if (arg == "--png") pngFile = v;
    if (arg == "--pages") pagesDir = v;
    if (arg == "--pdf") pdfFile = v;
    if (arg == "--font") fontName = *v;
    if (arg == "--look") {
      auto named = PictureLook::named(*v);
      if (!named) {
        std::cerr << "kavor-picture: no look is named \"" << *v << "\"\n";
        return 2;
      }
      look = *named;
    }
  }
  // Tested before any text is read, so that a call without an output does not first wait for
  // standard input.
  if (!pngFile && !pagesDir && !pdfFile) return usage();

  std::string text;
  // The sample wins when --text is given as well; that file is then not opened.
  if (sample) {
    text = kSample;
  } else if (textFile) {
    std::ifstream in(*textFile, std::ios::binary);
    if (!in) {
      std::cerr << "kavor-picture: cannot read " << *textFile << "\n";
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  }
  const std::u16string utf16 = toUtf16(text);
  // Only the test uses the trimmed text. The pictures below get the text as it was read.
  if (ColumnPicture::trimmed(utf16).empty()) {
    std::cerr << "kavor-picture: nothing to draw\n";
    return 1;
  }

  const ColumnPicture::Page page = look.page(fontName);
  // A failed output sets this to 1 and the later outputs are still tried, so one bad path does not
  // cost the others.
  int status = 0;
  if (pngFile) {
    ColumnPicture picture(utf16, page, ColumnPicture::standardScale);
    auto png = picture.png();
    // The order of the test matters: *png may be read only once png is known to hold something.
    if (!png || !writeFile(*pngFile, *png)) {
      std::cerr << "kavor-picture: cannot write " << *pngFile << "\n";
      status = 1;
    } else {
      const auto [w, h] = picture.pixelSize();
      std::cout << *pngFile << ": " << w << " x " << h << " pixels, " << picture.lines().size() << " columns\n";
    }
  }
  if (pagesDir) {
    PagedPicture paged(utf16, page, PagedPicture::Paging::pictures(), ColumnPicture::standardScale);
    std::error_code ec;
    // The error code keeps this from throwing. If the folder cannot be made, the writes below fail
    // and are reported sheet by sheet.
    std::filesystem::create_directories(*pagesDir, ec);
    for (const auto& sheet : paged.sheets()) {
      const auto path = std::filesystem::path(*pagesDir) / ("kavor-" + std::to_string(sheet.number) + ".png");
      auto png = sheet.png();
      if (!png || !writeFile(path, *png)) {
        std::cerr << "kavor-picture: cannot write " << path.string() << "\n";
        status = 1;
      }
    }
    std::cout << *pagesDir << ": " << paged.sheets().size() << (paged.isPaged() ? " pages" : " whole picture");
    if (paged.leftOut() > 0) std::cout << ", " << paged.leftOut() << " units left out";
    std::cout << "\n";
  }
  if (pdfFile) {
    // Laid out afresh with the document paging, so the number of sheets can differ from what
    // --pages gives for the same text.
    PagedPicture paged(utf16, page, PagedPicture::Paging::document(), ColumnPicture::standardScale);
    auto pdf = paged.pdf(PagedPicture::Paging::a4.width, "Kavor");
    if (!pdf || !writeFile(*pdfFile, *pdf)) {
      std::cerr << "kavor-picture: cannot write " << *pdfFile << "\n";
      status = 1;
    } else {
      std::cout << *pdfFile << ": " << paged.sheets().size() << " A4 pages\n";
    }
  }
  return status;
}
