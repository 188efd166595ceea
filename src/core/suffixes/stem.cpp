/*
 * Reduces the word at the end of a text to its harmony and last letter, then tests suffix variants
 * against that pair.
 */
#include "core/suffixes/stem.h"

#include <algorithm>

#include "core/support/kept_room.h"
#include "platform/text/text.h"

namespace kavor {

using namespace letter;

std::optional<Stem> Stem::before(std::string_view text, bool allowingSpace, Harmony iAlone) {
  // The decoded text in room kept for the thread: the bar reads the stem on every key.
  thread_local std::u32string scalars = withRoom<std::u32string>();
  toScalarsInto(text, scalars);
  constexpr size_t kWindow = 64;
  std::u32string_view list(scalars);
  // The window is cut before the space is dropped, so a text ending in a space has at most 63
  // scalars of its word judged.
  if (list.size() > kWindow) list = list.substr(list.size() - kWindow);
  if (allowingSpace && !list.empty() && list.back() == kSpace) list.remove_suffix(1);
  size_t start = list.size();
  while (start > 0 && Letters::isInWord(list[start - 1])) --start;
  const std::u32string_view run = list.substr(start);
  if (run.empty()) return std::nullopt;
  // Searched from the end, so selectors after the final letter are passed over; a run of selectors
  // alone gives no stem.
  auto lastLetter = std::find_if(run.rbegin(), run.rend(), Letters::isLetter);
  if (lastLetter == run.rend()) return std::nullopt;
  return Stem{Letters::harmony(run, iAlone), *lastLetter};
}

bool Stem::admits(const Suffix& suffix) const {
  using Condition = Suffix::Condition;
  // Neutral on either side goes with everything; only masculine against feminine is refused here.
  if (suffix.harmony != Harmony::neutral && harmony != Harmony::neutral && suffix.harmony != harmony) return false;
  const bool vowel = last >= kA && last <= kEE;
  const bool n = last == kNA;
  const bool soft = Letters::soft().count(last) != 0;
  const bool hard = Letters::hard().count(last) != 0;
  // A last letter in none of the four groups is not lost: it passes for both hard and vowelOrSoft.
  const bool unclassified = !vowel && !n && !soft && !hard;
  switch (suffix.after) {
    case Condition::vowel: return vowel;
    case Condition::consonant: return !vowel;
    case Condition::n: return n;
    case Condition::hard: return hard || unclassified;
    // The last letter puts no limit on this case; harmony has already been checked above.
    case Condition::people: return true;
    case Condition::any: return true;
    case Condition::consonantNotN: return !vowel && !n;
    case Condition::vowelOrN: return vowel || n;
    case Condition::vowelOrSoft: return vowel || n || soft || unclassified;
  }
  return false;
}

}  // namespace kavor
