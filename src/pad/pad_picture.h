#pragma once
// The laid-out pad as a picture, for a person to look at and for tests to check against
// ink: the paper, the selection's rectangles, the columns of text and the caret, drawn the
// way the pad view draws them.
#include <cstdint>
#include <optional>

#include "pad/pad_layout.h"
#include "picture/bitmap.h"
#include "platform/text/utf16_range.h"

namespace kavor {

struct PadPicture {
  PadPicture() = delete;

  static constexpr Rgb paper{255, 255, 255};
  static constexpr Rgb ink{17, 17, 17};
  static constexpr Rgb selection{179, 215, 255};
  static constexpr Rgb caret{122, 54, 199};

  // The layout's whole content (its width, and the height it was laid out for) at `scale`
  // device pixels per point; the selection is drawn under the text when it is not empty,
  // the caret over it when it is. Nothing when the picture cannot be made.
  static std::optional<Bitmap> render(PadLayout& layout, double height, Utf16Range selected, int64_t head,
                                      double scale);
};

}  // namespace kavor
