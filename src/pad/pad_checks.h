#pragma once
// Keeps the last findings usable on the current text while the user goes on typing: marks
// are carried across an edit (moved, or dropped where the edit touched them or ran into
// their word), and the marks under the marked text or the word being typed are hidden, so
// that a word is not flagged while it is still being written. Pure functions.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pad/pad_mark.h"
#include "platform/text/utf16_range.h"

namespace kavor {

struct PadChecks {
  PadChecks() = delete;

  // Units that count as inside a word: the Mongolian letters U+1820..U+1842, the format
  // characters U+180A..U+180F, and the zero-width non-joiner and joiner.
  static bool isInWord(char16_t unit);

  // The marks made for `old`, carried over to `now`.
  static std::vector<PadMark> shifted(const std::vector<PadMark>& marks, std::u16string_view old,
                                      std::u16string_view now);
  // The marks to show now: without those under the marked range and, while typing, under
  // the open word at the caret.
  static std::vector<PadMark> settled(const std::vector<PadMark>& marks, std::u16string_view text, int64_t caret,
                                      bool typing, const std::optional<Utf16Range>& marked);
  // The run of in-word units around the caret, when the unit before the caret is one.
  static std::optional<Utf16Range> openWord(std::u16string_view text, int64_t caret);
};

}  // namespace kavor
