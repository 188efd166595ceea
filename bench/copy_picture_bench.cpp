// The copy-as-picture command of 2,000 characters selected in a text field, timed from the
// key to the result: to the clipboard (previewing off: choosing the text, rendering the
// pictures, PNG and TIFF, the pasteboard; target ≤ 250 ms) and to the shown preview
// (previewing on: the same rendering, the script and spelling checks, the panel laid out
// and drawn once; target ≤ 350 ms). The background and main queues run in place, so the
// time is the work itself; the window layer is the headless one.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <string>

#include "app/copy_picture_command.h"
#include "app/store.h"
#include "bench_support.h"
#include "platform/headless_windows.h"
#include "platform/text.h"
#include "support/fake_client.h"

namespace kavor {
namespace {

using bench::Latencies;
using bench::TemporaryFolder;

std::string text2000() {
  const std::string words[] = {"ᠮᠣᠩᠭᠣᠯ", "ᠪᠢᠴᠢᠭ", "ᠲᠦᠷᠪᠡᠯᠵᠢᠨ", "ᠪᠢᠴᠢᠭᠡᠷ", "ᠲᠡᠯᠡ", "ᠳᠠᠯᠠᠢ"};
  std::u16string text;
  for (size_t i = 0; text.size() < 2000; ++i) {
    text += toUtf16(words[(i * 7 + i / 3) % 6]);
    text += (i % 11 == 10) ? u"᠃ " : u" ";
  }
  text.resize(2000);
  return fromUtf16(text);
}

struct Scene {
  TemporaryFolder home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  PictureServices services;
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  std::unique_ptr<PreviewController> preview;
  std::unique_ptr<CopyPictureCommand> command;
  FakeClient client{text2000()};
  int notices = 0;

  Scene() {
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
}
BENCHMARK(copyToTheClipboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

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
}
BENCHMARK(copyToTheShownPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace kavor
