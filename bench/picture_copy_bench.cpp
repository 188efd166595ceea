// Copying text as pictures: a 12,000-character text as up to ten 1080 × 1350 pictures (layout,
// drawing, PNG encoding, the numbered files of a new batch, the pasteboard), and one short text
// as one picture with PNG and TIFF on the pasteboard. Each reports its target ("target_us"),
// which bench/run's summary checks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "pictures/picture_copy.h"
#include "pictures/picture_font.h"
#include "platform/windows/pasteboard.h"

namespace kavor {
namespace {

// Builds the text anew on each call, so the benchmarks below call it before their timed loops.
std::u16string longText() {
  const std::u16string words[] = {u"ᠮᠣᠩᠭᠣᠯ", u"ᠪᠢᠴᠢᠭ", u"ᠲᠦᠷᠪᠡᠯᠵᠢᠨ", u"ᠪᠢᠴᠢᠭᠡᠷ", u"ᠲᠡᠯᠡ", u"ᠳᠠᠯᠠᠢ"};
  std::u16string text;
  for (size_t i = 0; text.size() < 12'000; ++i) {
    // 7 leaves the remainder 1 when divided by 6, so the words come in order, with one skipped
    // after every three: 0, 1, 2, 4, 5, 0, 2.
    text += words[(i * 7 + i / 3) % 6];
    text += (i % 11 == 10) ? u"᠃ " : u" ";
    if (i % 97 == 96) text += u"\n";
  }
  // Cuts the overshoot of the last round, perhaps inside a word; no character here is a surrogate
  // pair that could be split.
  text.resize(12'000);
  return text;
}

std::filesystem::path benchFolder() {
  // The process id keeps two runs at the same time out of each other's folder.
  return std::filesystem::temp_directory_path() / ("kavor-bench-pictures-" + std::to_string(getpid()));
}

void copyLongTextAsPictures(benchmark::State& state) {
  const auto text = longText();
  const auto page = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page();
  MemoryPasteboard pasteboard;
  const auto folder = benchFolder();
  size_t sheets = 0;
  for (auto _ : state) {
    auto pictures = PictureCopy::pictures(text, page, PagedPicture::Paging::pictures());
    // `pictures` is tested before it is dereferenced. SkipWithError does not leave the loop body,
    // so the next line is still reached after a failure and has to test it again.
    if (!pictures || !PictureCopy::put(*pictures, pasteboard, folder)) state.SkipWithError("copy failed");
    sheets = pictures ? pictures->count() : 0;
  }
  state.counters["sheets"] = static_cast<double>(sheets);
  state.counters["target_us"] = 400'000;
  // Removed after the loop, so the clean-up is not timed.
  std::filesystem::remove_all(folder);
}
BENCHMARK(copyLongTextAsPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts of the long copy, one thread each: the layout into sheets, the drawing of the
// sheets, and their PNG encoding.
void layOutLongText(benchmark::State& state) {
  const auto text = longText();
  const auto page = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page();
  for (auto _ : state) {
    PagedPicture paged(text, page, PagedPicture::Paging::pictures(), 3);
    benchmark::DoNotOptimize(paged.sheets().size());
  }
}
BENCHMARK(layOutLongText)->Unit(benchmark::kMillisecond)->Iterations(3);

void drawLongTextSheets(benchmark::State& state) {
  // The layout is done before the loop, so a pass times the drawing alone.
  const PagedPicture paged(longText(), PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page(),
                           PagedPicture::Paging::pictures(), 3);
  for (auto _ : state) {
    // A new vector in each pass keeps the images of all the sheets alive together until the pass
    // ends.
    std::vector<Bitmap> images;
    for (const auto& sheet : paged.sheets()) images.push_back(*sheet.image());
    benchmark::DoNotOptimize(images.data());
  }
}
BENCHMARK(drawLongTextSheets)->Unit(benchmark::kMillisecond)->Iterations(3);

void encodeLongTextSheets(benchmark::State& state) {
  const PagedPicture paged(longText(), PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page(),
                           PagedPicture::Paging::pictures(), 3);
  std::vector<Bitmap> images;
  // Drawn once beforehand; the passes encode the same images again and again.
  for (const auto& sheet : paged.sheets()) images.push_back(*sheet.image());
  for (auto _ : state) {
    for (const auto& image : images) benchmark::DoNotOptimize(image.png());
  }
}
BENCHMARK(encodeLongTextSheets)->Unit(benchmark::kMillisecond)->Iterations(3);

// The long copy without PictureCopy::put: the difference from copyLongTextAsPictures is what the
// files and the pasteboard cost.
void drawAndEncodeLongText(benchmark::State& state) {
  const auto text = longText();
  const auto page = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page();
  for (auto _ : state) benchmark::DoNotOptimize(PictureCopy::pictures(text, page, PagedPicture::Paging::pictures()));
}
BENCHMARK(drawAndEncodeLongText)->Unit(benchmark::kMillisecond)->Iterations(3);

void copyShortTextAsOnePicture(benchmark::State& state) {
  const auto page = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page();
  // Shared by all passes, so each copy after the first goes to a pasteboard that has been used
  // before.
  MemoryPasteboard pasteboard;
  for (auto _ : state) {
    auto pictures = PictureCopy::pictures(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ᠢᠶᠡᠷ ᠪᠢᠴᠢᠪᠡ᠃", page, PagedPicture::Paging::pictures());
    if (!pictures || !PictureCopy::put(*pictures, pasteboard, benchFolder())) state.SkipWithError("copy failed");
  }
  state.counters["target_us"] = 60'000;
}
BENCHMARK(copyShortTextAsOnePicture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavor
