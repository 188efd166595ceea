// The panels beside the caret, on the headless window layer: what one key costs when it
// brings new candidates (layout of nine columns through the typesetter and their drawing
// into a 2× image, as a screen would draw them), and a notice shown and drawn.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "app/panels/candidate_panel.h"
#include "app/panels/notice_panel.h"
#include "platform/windows/headless_windows.h"

namespace kavor::bench {
namespace {

const Placement::Anchor caret(Rect(300, 400, 2, 16), std::nullopt, Placement::Orientation::horizontal);

std::string repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Nine candidates that differ from key to key, as a word's suffixes and completions do.
std::vector<std::string> candidates(int64_t key) {
  static const std::vector<std::string> stems{"\u182E\u1823\u1829\u182D\u1823\u182F", "\u182A\u1822\u1834\u1822\u182D",
                                              "\u1832\u1820\u1837\u1822\u1833", "\u1824\u1828\u1823\u1833\u1824"};
  static const std::vector<std::string> endings{"\u202F\u1824\u1828", "\u202F\u1822\u1822\u1828",
                                                "\u202F\u1833\u1824", "\u202F\u1826\u1837", ""};
  std::vector<std::string> texts;
  for (int64_t i = 0; i < 9; ++i)
    texts.push_back(stems[static_cast<size_t>((key + i) % 4)] + endings[static_cast<size_t>(i % 5)] +
                    repeated("\u1821", static_cast<size_t>(key / 4)));
  return texts;
}

void draw(HeadlessPanel& panel, cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  panel.render(cr);
  cairo_destroy(cr);
}

void BM_CandidatePanelNineColumns(benchmark::State& state) {
  HeadlessWindowLayer layer;
  CandidatePanel panel(layer);
  auto& window = static_cast<HeadlessPanel&>(panel.window());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 600);
  // Sets of texts enough to miss the writing's cache of shaped texts at every key.
  std::vector<std::vector<std::string>> keys;
  for (int64_t k = 0; k < 64; ++k) keys.push_back(candidates(k));
  panel.show(keys[0], 0, caret, std::nullopt);  // the font, made once per process
  size_t k = 0;
  for (auto _ : state) {
    const auto& texts = keys[k++ % keys.size()];
    panel.show(texts, k % 9, caret, std::nullopt);
    draw(window, surface);
    benchmark::DoNotOptimize(window.frame());
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CandidatePanelNineColumns)->Unit(benchmark::kMicrosecond);

void BM_NoticeShown(benchmark::State& state) {
  HeadlessWindowLayer layer;
  NoticePanel panel(layer);
  auto& window = static_cast<HeadlessPanel&>(panel.window());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 100);
  const std::string texts[] = {"Picture copied. Paste it wherever you like.", "Text copied.",
                               "There\u2019s no text to make a picture of."};
  size_t k = 0;
  for (auto _ : state) {
    panel.show(texts[k++ % 3], caret, std::nullopt);
    draw(window, surface);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_NoticeShown)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavor::bench
