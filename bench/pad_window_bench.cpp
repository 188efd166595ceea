// The writing pad's window with a 20,000-character text, on the headless window layer with
// its drawing into a Cairo image surface as a screen would draw it: one key from the window
// to the repainted view (the editor, the layout of the changed paragraph, the marks, the
// drawing of the visible columns), and opening the pad with that text (reading the pad file,
// the first layout, showing the window and its first drawing).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/pad/pad_panel.h"
#include "app/store/store.h"
#include "bench_support.h"
#include "platform/windows/headless_document_window.h"
#include "platform/windows/headless_windows.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"

namespace kavor::bench {
namespace {

// About 20,000 characters of words, with a line end every forty words or so.
std::string padText() {
  const std::string words[] = {"\u182E\u1823\u1829\u182D\u1823\u182F", "\u182A\u1822\u1834\u1822\u182D",
                               "\u1832\u1820\u1836\u1822\u1820", "\u182A\u1820\u1837\u1820\u180E\u1833\u1820"};
  std::string out;
  for (int i = 0; utf16Length(out) < 20000; ++i) {
    out += words[i % 4];
    out += i % 40 == 39 ? "\n" : " ";
  }
  return out;
}

// A private home whose pad file holds the text.
struct PadHome {
  TemporaryFolder folder;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  PadHome() {
    Paths::setHomeForTesting(folder.path());
    Store::resetForTesting();
    const auto file = *Store::padFile();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << padText();
    WindowLayer::setCurrent(layer);
  }
  ~PadHome() {
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    Store::resetForTesting();
    Paths::setHomeForTesting(std::nullopt);
  }
};

struct Surface {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1120, 616);
  ~Surface() { cairo_surface_destroy(surface); }
  void draw(HeadlessDocumentWindow& window) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    window.render(cr);
    cairo_destroy(cr);
  }
};

KeyEvent key(uint16_t code) {
  KeyEvent e;
  e.keyCode = code;
  return e;
}

void BM_PadWindowKeyToRepaint(benchmark::State& state) {
  PadHome home;
  PadController pad(PadController::Services{});
  PadPanel panel(pad, home.layer->makeDocumentWindow());
  auto& window = static_cast<HeadlessDocumentWindow&>(panel.window());
  panel.show();
  pad.editor().select(Utf16Range(10000, 0));  // typing in the middle of the text
  Surface surface;
  surface.draw(window);
  const uint16_t letters[] = {0, 1, 14, 31, 32, 34};  // a, s, e, o, u, i
  const uint16_t deleteKey = 51;
  Latencies latencies(state, "key");
  size_t k = 0;
  for (auto _ : state) {
    // A letter and, every other key, a delete, so the text keeps its length.
    const uint16_t code = k % 2 == 0 ? letters[(k / 2) % 6] : deleteKey;
    ++k;
    latencies.measure([&] {
      window.key(key(code));
      surface.draw(window);
    });
  }
  home.layer->advance(1);  // the pending save
}
BENCHMARK(BM_PadWindowKeyToRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PadWindowOpenWithText(benchmark::State& state) {
  PadHome home;
  Surface surface;
  Latencies latencies(state, "open");
  for (auto _ : state) {
    latencies.measure([&] {
      PadController pad(PadController::Services{});
      PadPanel panel(pad, home.layer->makeDocumentWindow());
      auto& window = static_cast<HeadlessDocumentWindow&>(panel.window());
      panel.show();
      surface.draw(window);
      benchmark::DoNotOptimize(pad.document().length());
    });
  }
}
BENCHMARK(BM_PadWindowOpenWithText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace kavor::bench
