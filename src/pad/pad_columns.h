#pragma once
// What the pad editor asks of the column layout to move between and along columns,
// without knowing the geometry. The layout implements it; the editor holds it weakly.
#include <cstdint>

#include "platform/text/utf16_range.h"

namespace kavor {

class PadColumns {
 public:
  virtual ~PadColumns() = default;

  // The position at the same height in the next column (forward) or the previous one.
  virtual int64_t index(int64_t besides, bool forward) = 0;
  // The units of the column holding the position, without its closing line end.
  virtual Utf16Range columnBounds(int64_t position) = 0;
};

}  // namespace kavor
