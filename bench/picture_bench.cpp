// The vertical pictures of a 12,000-character text: typesetting with the best-fit search, one
// 1080 × 1350 page drawn, one page encoded as PNG, the whole 10-page copy, and the A4 PDF;
// each beside the same work done with Pango (base gravity east, the nearest it comes to
// vertical Mongolian), in the same run. Our side carries its targets as "target_us".
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "picture/paged_picture.h"
#include "picture/upright_marks.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

// About 12,000 UTF-16 units: Mongolian sentences with punctuation, a little CJK and Latin.
const std::u16string& sampleText() {
  // Built by the first call and kept for the whole process, so both engines set the very same
  // text.
  static const std::u16string text = [] {
    const std::u16string pieces[] = {
        u"\u182E\u1823\u1829\u182D\u1823\u182F", u"\u182A\u1822\u1834\u1822\u182D",
        u"\u1833\u1824\u1837\u182A\u1820\u182F\u1834\u1822\u1828", u"\u182A\u1822\u1834\u1822\u182D\u1821\u1837",
        u"\u1832\u1821\u182F\u1821", u"\u1833\u1820\u182F\u1820\u1822", u"\u182D\u1823\u1837\u182A\u1820\u1828",
        u"\u1835\u1822\u1837\u1822\u182D\u1821\u1833\u1824\u1828", u"\u4E2D\u6587", u"Kavor"};
    const std::u16string ends[] = {u" ", u" ", u" ", u". ", u", ", u" ", u"! ", u" ", u"? ", u"\u1803 "};
    std::u16string out;
    for (size_t i = 0; out.size() < 12'000; ++i) {
      // Both indexes wander instead of cycling: 7 and 3 share no factor with 10, and the slowly
      // growing i / 3 and i / 7 shift the order. The first pieces taken are 0, 7, 4, 2 and 9.
      out += pieces[(i * 7 + i / 3) % 10];
      out += ends[(i * 3 + i / 7) % 10];
      if (i % 97 == 96) out += u"\n";
    }
    // The loop overshoots by up to one piece, so the text is cut to the exact length. No character
    // here needs a surrogate pair, so the cut can split a word but not a character.
    out.resize(12'000);
    return out;
  }();
  return text;
}

ColumnPicture::Page page() { return ColumnPicture::Page::copied(std::string(Font::standardName)); }

void BM_Kavor_TypesetAndBestFit(benchmark::State& state) {
  const Font font = Font::standard(100);
  for (auto _ : state) {
    Typesetter t(sampleText(), font);
    // Room is made before the typesetter is moved into `writing`; after the move `t` may no longer
    // be used.
    UprightMarks::makeRoom(t);
    ColumnPicture::Writing writing(std::move(t));
    auto fit = writing.bestFit(Size{288, 266.4});
    benchmark::DoNotOptimize(fit.scale);
  }
  // The target is in microseconds while the time is reported in milliseconds: 20'000 stands for 20
  // ms.
  state.counters["target_us"] = 20'000;
}
BENCHMARK(BM_Kavor_TypesetAndBestFit)->Unit(benchmark::kMillisecond);

const PagedPicture& pictures() {
  // Laid out once and shared by the benchmarks that draw or encode a page. They call this before
  // their loops, so the layout is not in their times.
  static const PagedPicture made(sampleText(), page(), PagedPicture::Paging::pictures(), 3);
  return made;
}

void BM_Kavor_DrawPage(benchmark::State& state) {
  // The second sheet, a page from inside the text; the Pango counterpart likewise starts at its
  // second group of columns.
  const auto& sheet = pictures().sheets()[1];
  for (auto _ : state) {
    auto bitmap = sheet.image();
    benchmark::DoNotOptimize(bitmap->pixel(0, 0));
  }
  state.counters["target_us"] = 10'000;
}
BENCHMARK(BM_Kavor_DrawPage)->Unit(benchmark::kMillisecond);

void BM_Kavor_EncodePagePng(benchmark::State& state) {
  // Drawn before the loop, which leaves only the encoding to be timed.
  auto bitmap = pictures().sheets()[1].image();
  for (auto _ : state) {
    auto png = bitmap->png();
    benchmark::DoNotOptimize(png->size());
  }
  state.counters["target_us"] = 25'000;
}
BENCHMARK(BM_Kavor_EncodePagePng)->Unit(benchmark::kMillisecond);

void BM_Kavor_TenPageCopy(benchmark::State& state) {
  for (auto _ : state) {
    // Made anew in each pass, so the layout counts towards the time as well as the PNG of every
    // sheet.
    PagedPicture paged(sampleText(), page(), PagedPicture::Paging::pictures(), 3);
    size_t bytes = 0;
    for (const auto& sheet : paged.sheets()) bytes += sheet.png()->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["target_us"] = 300'000;
}
BENCHMARK(BM_Kavor_TenPageCopy)->Unit(benchmark::kMillisecond);

void BM_Kavor_A4Pdf(benchmark::State& state) {
  PagedPicture(sampleText(), page(), PagedPicture::Paging::document(), 3).pdf(595.28);  // the first, with font subsets
  for (auto _ : state) {
    PagedPicture paged(sampleText(), page(), PagedPicture::Paging::document(), 3);
    auto pdf = paged.pdf(595.28, "Kavor");
    benchmark::DoNotOptimize(pdf->size());
  }
  state.counters["target_us"] = 150'000;
}
BENCHMARK(BM_Kavor_A4Pdf)->Unit(benchmark::kMillisecond);

// Pango: the same text, base gravity east, one layout re-broken at each width the search tries.

const std::string& sampleUtf8() {
  static const std::string text = fromUtf16(sampleText());
  return text;
}

struct PangoSetup {
  // Members are initialized in the order they are declared, and `cr` needs `surface` as `context`
  // needs `cr`; keep this order. The surface is one pixel because it only serves to obtain a
  // context: the pages are drawn on other surfaces.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoContext* context = pango_cairo_create_context(cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans Mongolian 100px");
  PangoSetup() {
    pango_context_set_base_gravity(context, PANGO_GRAVITY_EAST);
    pango_context_set_gravity_hint(context, PANGO_GRAVITY_HINT_NATURAL);
  }
  // The caller owns the returned layout and releases it with g_object_unref. `width` is the length
  // of a line before rotation, which becomes the height of a column on the page.
  PangoLayout* layout(double width) const {
    PangoLayout* l = pango_layout_new(context);
    pango_layout_set_font_description(l, font);
    // The length is in bytes, not characters, which is what the size of a UTF-8 string gives.
    pango_layout_set_text(l, sampleUtf8().c_str(), static_cast<int>(sampleUtf8().size()));
    pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
    return l;
  }
};

const PangoSetup& pango() {
  static const PangoSetup setup;
  return setup;
}

void BM_Pango_TypesetAndBestFit(benchmark::State& state) {
  // Our search re-breaks the text at up to 6 counts × 9 heights; Pango lays out again at each.
  for (auto _ : state) {
    PangoLayout* l = pango().layout(10'000'000);
    int lines = pango_layout_get_line_count(l);
    double low = 400, high = 40'000;
    // Six searches of nine halvings each. A search starts with the middle 20,200: more than 60
    // lines means the width is too small and raises `low`, otherwise `high` comes down. Nine
    // halvings narrow the 39,600 range to about 77, then the bounds are reset.
    for (int round = 0; round < 54; ++round) {
      const double middle = (low + high) / 2;
      pango_layout_set_width(l, static_cast<int>(middle * PANGO_SCALE));
      // Pango lays out lazily: asking for the line count is what makes it break the text again.
      // Without this call a new width would cost next to nothing.
      lines = pango_layout_get_line_count(l);
      (lines > 60 ? low : high) = middle;
      if (round % 9 == 8) low = 400, high = 40'000;
    }
    benchmark::DoNotOptimize(lines);
    g_object_unref(l);
  }
}
BENCHMARK(BM_Pango_TypesetAndBestFit)->Unit(benchmark::kMillisecond);

// Draws the lines [first, first + count) of a layout as columns of a 1080 × 1350 page.
void drawPangoPage(cairo_t* cr, PangoLayout* l, int first, int count) {
  cairo_set_source_rgb(cr, 0.96, 0.95, 0.92);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.08, 0.07, 0.05);
  for (int i = 0; i < count; ++i) {
    // The line belongs to the layout and is not released here. Past the last line Pango returns
    // null, so a last page with fewer lines simply ends early.
    PangoLayoutLine* line = pango_layout_get_line_readonly(l, first + i);
    if (!line) break;
    cairo_save(cr);
    // Columns run from left to right, 105.6 pixels apart: the first starts at x = 180, the second
    // at 285.6, both at y = 140.4. The translation comes before scaling and rotation so that these
    // stay page pixels; save and restore keep one column's transform out of the next.
    cairo_translate(cr, 3 * (60 + i * 35.2), 3 * 46.8);
    cairo_scale(cr, 0.6, 0.6);
    // With y pointing down, a positive quarter turn is clockwise, so a line that ran to the right
    // now runs down the page.
    cairo_rotate(cr, M_PI / 2);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout_line(cr, line);
    cairo_restore(cr);
  }
}

// 356.4 / 0.2 gives about 1,782. Drawn at the scale 0.6 that is 1,069.2 pixels, which from the top
// at 140.4 ends at 1,209.6 and leaves the same 140.4 below on a page 1,350 high.
constexpr double kPageColumn = (450 - 2 * 46.8) / 0.2;  // a pictures page's column, in 100-px units
constexpr int kColumnsPerPage = 8;

void BM_Pango_DrawPage(benchmark::State& state) {
  PangoLayout* l = pango().layout(kPageColumn);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1080, 1350);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(s);
    drawPangoPage(cr, l, kColumnsPerPage, kColumnsPerPage);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  cairo_surface_destroy(s);
  g_object_unref(l);
}
BENCHMARK(BM_Pango_DrawPage)->Unit(benchmark::kMillisecond);

// Cairo hands over its output in pieces, so each is appended. `closure` must point to a vector
// that outlives the writing; both the PNG and the PDF benchmarks pass their own.
cairo_status_t toVector(void* closure, const unsigned char* data, unsigned int length) {
  auto* v = static_cast<std::vector<uint8_t>*>(closure);
  v->insert(v->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void BM_Pango_EncodePagePngWithCairo(benchmark::State& state) {
  // The same sheet that BM_Kavor_EncodePagePng encodes, so the two differ in the encoder and not
  // in the picture.
  auto bitmap = pictures().sheets()[1].image();
  for (auto _ : state) {
    std::vector<uint8_t> out;
    cairo_surface_write_to_png_stream(bitmap->surface(), toVector, &out);
    benchmark::DoNotOptimize(out.size());
  }
}
BENCHMARK(BM_Pango_EncodePagePngWithCairo)->Unit(benchmark::kMillisecond);

void BM_Pango_TenPageCopy(benchmark::State& state) {
  for (auto _ : state) {
    PangoLayout* l = pango().layout(kPageColumn);
    // One surface serves all ten pages, since drawPangoPage paints over the whole of it first.
    // Page `p` takes the lines from p * 8 on, so the last page takes 72 to 79.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1080, 1350);
    size_t bytes = 0;
    for (int p = 0; p < 10; ++p) {
      cairo_t* cr = cairo_create(s);
      drawPangoPage(cr, l, p * kColumnsPerPage, kColumnsPerPage);
      cairo_destroy(cr);
      std::vector<uint8_t> out;
      cairo_surface_write_to_png_stream(s, toVector, &out);
      bytes += out.size();
    }
    benchmark::DoNotOptimize(bytes);
    cairo_surface_destroy(s);
    g_object_unref(l);
  }
}
BENCHMARK(BM_Pango_TenPageCopy)->Unit(benchmark::kMillisecond);

void BM_Pango_A4Pdf(benchmark::State& state) {
  auto once = [] {
    std::vector<uint8_t> out;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(toVector, &out, 595.28, 841.89);
    PangoLayout* l = pango().layout((841.89 - 2 * 0.13 * 595.28) / 0.16);
    const int lines = pango_layout_get_line_count(l);
    for (int first = 0; first < lines; first += 17) {
      cairo_t* cr = cairo_create(s);
      // Maps the 1080 units of a picture's width to the page width in points, so x = 180 lands at
      // about 99.2. A new cairo context for each page keeps the scale from building up.
      cairo_scale(cr, 595.28 / 1080, 595.28 / 1080);
      drawPangoPage(cr, l, first, 17);
      cairo_show_page(cr);
      cairo_destroy(cr);
    }
    // Finishing writes the rest of the PDF through toVector, so it has to come before `out.size()`
    // is read and while `out` still exists.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    g_object_unref(l);
    return out.size();
  };
  // An untimed first run, as in BM_Kavor_A4Pdf, keeps the costs of first use out of the loop.
  once();
  for (auto _ : state) benchmark::DoNotOptimize(once());
}
BENCHMARK(BM_Pango_A4Pdf)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavor
