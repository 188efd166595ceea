// kavor-pad-render: writes the laid-out pad, with its caret or selection, to a PNG, so that a
// person can look at how the pad sets a text.
//
//   kavor-pad-render [--height POINTS] [--select LOCATION,LENGTH] [--scale N] TEXT-FILE OUT.png
//
// The text file is read as UTF-8 (bytes that are not become U+FFFD). Without --select the
// caret is at the end of the text; a selection of length 0 is a caret.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pad/pad_layout.h"
#include "pad/pad_picture.h"
#include "platform/text/text.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kavor-pad-render [--height POINTS] [--select LOCATION,LENGTH] [--scale N] TEXT-FILE OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavor;
  double height = 480;
  double scale = 2;
  std::optional<Utf16Range> selection;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--height" || arg == "--scale" || arg == "--select") && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      if (arg == "--height") {
        height = std::strtod(value.c_str(), &end);
        if (*end || height <= 0) return usage();
      } else if (arg == "--scale") {
        scale = std::strtod(value.c_str(), &end);
        if (*end || scale <= 0 || scale > 8) return usage();
      } else {
        const long long location = std::strtoll(value.c_str(), &end, 10);
        if (*end != ',') return usage();
        const long long length = std::strtoll(end + 1, &end, 10);
        if (*end) return usage();
        selection = Utf16Range(location, length);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return usage();

  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kavor-pad-render: cannot read %s\n", files[0].c_str());
    return 1;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::u16string text = toUtf16(bytes.str());
  const auto length = static_cast<int64_t>(text.size());
  Utf16Range selected = selection.value_or(Utf16Range(length, 0));
  selected.location = std::clamp<int64_t>(selected.location, 0, length);
  selected.length = std::clamp<int64_t>(selected.length, 0, length - selected.location);

  PadLayout layout(Font::standard(22));
  layout.layout(text, height);
  const auto picture = PadPicture::render(layout, height, selected, selected.end(), scale);
  const auto png = picture ? picture->png() : std::nullopt;
  if (!png) {
    std::fprintf(stderr, "kavor-pad-render: cannot make the picture\n");
    return 1;
  }
  std::ofstream out(files[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  if (!out.flush()) {
    std::fprintf(stderr, "kavor-pad-render: cannot write %s\n", files[1].c_str());
    return 1;
  }
  std::printf("%s: %lld columns, %d x %d pixels\n", files[1].c_str(), static_cast<long long>(layout.columnCount()),
              picture->width(), picture->height());
  return 0;
}
