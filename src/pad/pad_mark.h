#pragma once
// One finding shown under the pad text (and in the picture preview): a script-checker finding
// or a spelling finding, with its kind, the text shown for it and an optional fix.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/text/utf16_range.h"

namespace kavor {

struct PadMark {
  // In this order: the checker's severities map to the first three; spelling findings are
  // `spelling`.
  enum class Kind : uint8_t { error, warning, info, spelling };

  Utf16Range range;     // UTF-16 offsets into the text the mark was made for
  Kind kind = Kind::error;
  std::string message;  // empty for spelling marks, which show their suggestions instead
  std::optional<std::string> fix;

  friend bool operator==(const PadMark&, const PadMark&) = default;
};

}  // namespace kavor
