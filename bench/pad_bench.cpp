// The writing pad with a 20,000-character text, in paragraphs of a few hundred characters:
// a typed letter through the editor, the composer and the layout of the changed text (only
// the changed paragraph is shaped again), beside a full layout of the same text; the first
// layout of the whole text; and the hit test and the caret a click and a key ask for.
#include <cstdint>
#include <memory>
#include <string>

#include "bench_support.h"
#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "pad/pad_document.h"
#include "pad/pad_editor.h"
#include "pad/pad_layout.h"
#include "platform/windows/undo_manager.h"

namespace kavor::bench {
namespace {

constexpr double kHeight = 480;

// About 20,000 characters of words, with a line end every forty words or so.
const std::u16string& padText() {
  static const std::u16string text = [] {
    const std::u16string words[] = {u"\u182E\u1823\u1829\u182D\u1823\u182F", u"\u182A\u1822\u1834\u1822\u182D",
                                    u"\u1832\u1820\u1836\u1822\u1820", u"\u182A\u1820\u1837\u1820\u180E\u1833\u1820"};
    std::u16string out;
    for (int i = 0; out.size() < 20000; ++i) {
      out += words[i % 4];
      out += i % 9 == 8 ? u"\u202F\u1822" : u"";
      out += i % 40 == 39 ? u"\n" : u" ";
    }
    out.resize(20000);
    return out;
  }();
  return text;
}

Font padFont() { return Font::standard(22); }

void BM_FirstLayout(benchmark::State& state) {
  Latencies latencies(state, "layout");
  for (auto _ : state) {
    PadLayout layout(padFont());
    latencies.measure([&] { layout.layout(padText(), kHeight); });
    benchmark::DoNotOptimize(layout.columnCount());
  }
}
BENCHMARK(BM_FirstLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

// A letter typed in the middle of the text: the editor and the composer take the key, and
// the layout takes the changed text. Arg 0: the layout lays out only what changed; arg 1:
// a new layout sets the whole text (the full layout, for comparison).
void BM_TypedLetter(benchmark::State& state) {
  const bool full = state.range(0) == 1;
  const auto data = KavorData::bundled();
  Composer composer(*data, nullptr);
  composer.setLearns(false);
  PadDocument document(padText(), Utf16Range(10007, 0));
  UndoManager undo;
  PadEditor editor(document, &composer);
  editor.setUndoManager(&undo);
  auto layout = std::make_shared<PadLayout>(padFont());
  layout->layout(document.text(), kHeight);
  editor.columns = layout;
  Latencies latencies(state, "key");
  // Letters of a word, then a space; after each word the document goes back to the text.
  const uint16_t keys[] = {11, 0, 37, 0, 49};
  int64_t pressed = 0;
  int64_t shaped = 0;
  for (auto _ : state) {
    const uint16_t code = keys[pressed % 5];
    latencies.measure([&] {
      editor.key(code, KeyState{});
      if (full) {
        PadLayout fresh(padFont());
        fresh.layout(document.text(), kHeight);
        benchmark::DoNotOptimize(fresh.columnCount());
      } else {
        layout->layout(document.text(), kHeight);
        shaped += layout->shapedByLastLayout();
      }
    });
    if (++pressed % 5 == 0) {
      composer.discard();
      document.restore(padText(), Utf16Range(10007, 0));
      undo.removeAllActions();
      layout->layout(document.text(), kHeight);
    }
  }
  state.counters["shaped_per_key"] = full ? 0 : static_cast<double>(shaped) / static_cast<double>(pressed);
}
BENCHMARK(BM_TypedLetter)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HitTestAndCaret(benchmark::State& state) {
  PadLayout layout(padFont());
  layout.layout(padText(), kHeight);
  const int64_t columns = layout.columnCount();
  Latencies latencies(state, "query");
  int64_t i = 0;
  for (auto _ : state) {
    const Point p{layout.columnCentre(i % columns), 16 + static_cast<double>((i * 37) % 440)};
    latencies.measure([&] {
      const int64_t at = layout.index(p);
      benchmark::DoNotOptimize(layout.caret(at));
    });
    ++i;
  }
}
BENCHMARK(BM_HitTestAndCaret)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavor::bench
