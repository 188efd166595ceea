// Column pictures and pages of any text on any page shape: the first bytes choose the page
// (aspect, margins, text share, paging font size, page limit), the rest is the text in UTF-8.
// A picture or nothing to draw, never a crash or a hang.
// links: kavor_picture
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "picture/paged_picture.h"
#include "platform/text/text.h"

// Cairo and fontconfig keep memory for the life of the process (font caches, the
// configuration): not leaks of ours (the tests' suppressions say the same).
extern "C" const char* __lsan_default_suppressions() { return "leak:libcairo.so\nleak:libfontconfig.so\nleak:libharfbuzz.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavor;
  if (size < 6) return 0;
  auto page = ColumnPicture::Page::copied(std::string(Font::standardName));
  page.aspect = 0.05 + data[0] / 32.0;
  page.marginAcross = data[1] / 400.0;
  page.marginDown = data[2] / 400.0;
  page.textShare = data[3] / 128.0;
  page.framed = data[4] & 1;
  if (data[4] & 2) page.grid = [](double s) { return std::floor(s); };
  // Small bitmaps keep each run quick; the layout is the same at any pixel budget.
  page.maximumPixels = 20'000 + data[5] * 100;
  const std::u16string text = toUtf16(std::string_view(reinterpret_cast<const char*>(data + 6), size - 6));

  ColumnPicture picture(text, page, 3);
  if (auto image = picture.image()) (void)image->width();
  const int64_t n = static_cast<int64_t>(picture.text().size());
  (void)picture.rects({n / 3, n / 2});
  (void)picture.rects({n / 2, 0});

  PagedPicture::Paging paging{page.aspect, 1 + data[1] / 4.0, 1 + data[2] % 4, (data[3] & 1) ? std::optional<double>(1.25)
                                                                                           : std::nullopt};
  PagedPicture paged(text, page, paging, 1);
  for (const auto& sheet : paged.sheets()) {
    (void)sheet.rects({sheet.range.location, 2});
    if (sheet.number == 1) (void)sheet.image();
  }
  if (data[4] & 4) (void)paged.pdf(100);
  return 0;
}
