#pragma once
// Text helpers of the word finisher, at the granularity the finisher works in: characters
// (extended grapheme clusters) for edits and endings, UTF-16 units for refusals.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/text_edit.h"

namespace kavor {

// `text` ends with `tail`, character for character: the tail's bytes end the text and
// its characters are the text's last characters (a tail that would begin inside one of the
// text's characters does not count).
bool endsWithCharacters(std::string_view text, std::string_view tail);

// The last `count` UTF-16 units of the text (all of them when it has fewer).
std::u16string lastUnits(std::string_view text, int64_t count);
// The same written into `out` (its room kept); only the end of the text is decoded.
void lastUnitsInto(std::string_view text, int64_t count, std::u16string& out);

// The number of leading characters that two texts share.
int64_t sharedCharacters(std::string_view a, std::string_view b);

// The text without its first `count` characters.
std::string withoutFirstCharacters(std::string_view text, int64_t count);

// Several steps, each an optional edit of the text the step before left, as one change.
struct Composed {
  // Applied to the first text, gives the last.
  TextEdit edit;
  // The first and the last text after the characters they share at the start.
  std::string typed;
  std::string done;
};

// `inputs[j]` is the text step j saw and `edits[j]` what it did to it; `result` is the text
// after the last step. The kept start is the fewest characters any step left alone.
Composed composeSteps(std::string_view first, const std::array<std::string_view, 4>& inputs,
                      const std::array<const std::optional<TextEdit>*, 4>& edits, std::string_view result);
// The same written into `out`, in the room its strings have.
void composeStepsInto(std::string_view first, const std::array<std::string_view, 4>& inputs,
                      const std::array<const std::optional<TextEdit>*, 4>& edits, std::string_view result,
                      Composed& out);
// The same, counting the characters of every text from its start: the reference for
// composeSteps, which reads only the ends, and what it falls back on.
Composed composeStepsOverWholeText(std::string_view first, const std::array<std::string_view, 4>& inputs,
                                   const std::array<const std::optional<TextEdit>*, 4>& edits,
                                   std::string_view result);

}  // namespace kavor
