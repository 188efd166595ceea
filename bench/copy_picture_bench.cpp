// The copy-as-picture command of 2,000 characters selected in a text field, timed from the
// key to the result: to the clipboard (previewing off: choosing the text, rendering the
// pictures, the PNG, the pasteboard with the TIFF promised; target ≤ 250 ms) and to the shown
// preview (previewing on: the same rendering, the script and spelling checks, the panel laid
// out and drawn once; target ≤ 350 ms). A third measures what a program that pastes the TIFF
// waits for afterwards: its encoding on first request. The background and main queues run in
// place, so the time is the work itself; the window layer is the headless one.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <string>

#include "app/preview/copy_picture_command.h"
#include "app/store/store.h"
#include "bench_support.h"
#include "platform/windows/headless_windows.h"
#include "platform/text/text.h"
#include "support/fake_client.h"

namespace kavor {
namespace {

using bench::Latencies;
using bench::TemporaryFolder;

// A text of `units` UTF-16 units: 2,000 give several sheets (copied as PNG files), a short
// one a single sheet (copied as one picture item with the TIFF promised).
std::string textOf(size_t units) {
  const std::string words[] = {"ᠮᠣᠩᠭᠣᠯ", "ᠪᠢᠴᠢᠭ", "ᠲᠦᠷᠪᠡᠯᠵᠢᠨ", "ᠪᠢᠴᠢᠭᠡᠷ", "ᠲᠡᠯᠡ", "ᠳᠠᠯᠠᠢ"};
  std::u16string text;
  for (size_t i = 0; text.size() < units; ++i) {
    text += toUtf16(words[(i * 7 + i / 3) % 6]);
    text += (i % 11 == 10) ? u"᠃ " : u" ";
  }
  text.resize(units);
  return fromUtf16(text);
}

constexpr size_t oneSheet = 300;

struct Scene {
  TemporaryFolder home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  PictureServices services;
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  std::unique_ptr<PreviewController> preview;
  std::unique_ptr<CopyPictureCommand> command;
  FakeClient client;
  int notices = 0;

  explicit Scene(size_t units = 2000) : client(textOf(units)) {
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    Store::resetForTesting();
    WindowLayer::setCurrent(layer);
    services.pasteboard = pasteboard;
    services.folder = [this] { return std::optional<std::filesystem::path>(home.path() / "pictures"); };
    services.background = [](std::function<void()> work) { work(); };
    services.toMain = [](std::function<void()> work) { work(); };
    services.completeWithStandard();
    preview = std::make_unique<PreviewController>(services);
    preview->notice = [this](const std::string&, const Placement::Anchor&, std::optional<int64_t>) { ++notices; };
    CopyPictureCommand::System system;
    system.secureInput = [] { return false; };
    system.clipboard = [] { return CopyPictureCommand::Clipboard{}; };
    system.notice = [this](const std::string&, const Placement::Anchor&, std::optional<int64_t>) { ++notices; };
    command = std::make_unique<CopyPictureCommand>(services, *preview, system);
    client.select(Utf16Range(0, static_cast<int64_t>(client.document().size())));
    client.setCaretRectangle(Rect(300, 400, 2, 18));
  }
  ~Scene() {
    command.reset();
    preview.reset();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
  }
};

void copyToTheClipboard(benchmark::State& state) {
  Scene scene;
  Store::setPreviewsPicture(false);
  Latencies latencies(state, "copy");
  for (auto _ : state) {
    latencies.measure([&] { scene.command->copy(nullptr, scene.client); });
    if (scene.pasteboard->items().empty()) state.SkipWithError("nothing on the pasteboard");
    scene.pasteboard->clearContents();
  }
  state.counters["target_us"] = 250'000;
}
BENCHMARK(copyToTheClipboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A text that gives one sheet: one item, the PNG made at once and the TIFF promised.
void copyOneSheetToTheClipboard(benchmark::State& state) {
  Scene scene(oneSheet);
  Store::setPreviewsPicture(false);
  Latencies latencies(state, "copy");
  for (auto _ : state) {
    latencies.measure([&] { scene.command->copy(nullptr, scene.client); });
    const auto items = scene.pasteboard->items();
    if (items.size() != 1 || items[0].file) state.SkipWithError("not one picture item");
    scene.pasteboard->clearContents();
  }
}
BENCHMARK(copyOneSheetToTheClipboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A program pasting that picture as TIFF: the first request for it, after the copy.
void pasteTheTiff(benchmark::State& state) {
  Scene scene(oneSheet);
  Store::setPreviewsPicture(false);
  Latencies latencies(state, "paste");
  for (auto _ : state) {
    scene.command->copy(nullptr, scene.client);
    const auto items = scene.pasteboard->items();
    if (items.size() != 1 || items[0].file) {
      state.SkipWithError("not one picture item");
      break;
    }
    const std::vector<uint8_t>* tiff = nullptr;
    latencies.measure([&] { tiff = items[0].find(Pasteboard::tiff); });
    if (!tiff) state.SkipWithError("no TIFF served");
    scene.pasteboard->clearContents();
  }
}
BENCHMARK(pasteTheTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void copyToTheShownPreview(benchmark::State& state) {
  Scene scene;
  Store::setPreviewsPicture(true);
  Latencies latencies(state, "copy");
  for (auto _ : state) {
    latencies.measure([&] {
      scene.command->copy(nullptr, scene.client);
      // The panel's first drawing, as the screen would show it.
      PreviewPanel* panel = scene.preview->panel();
      if (!panel) return;
      const Size size = panel->window().frame().size;
      cairo_surface_t* surface =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width), static_cast<int>(size.height));
      cairo_t* cr = cairo_create(surface);
      static_cast<HeadlessPanel&>(panel->window()).render(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    });
    if (!scene.preview->panel()) state.SkipWithError("no preview shown");
    scene.preview->close();
  }
  state.counters["target_us"] = 350'000;
}
BENCHMARK(copyToTheShownPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace kavor
