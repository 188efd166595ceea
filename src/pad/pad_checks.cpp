/*
 * Compares the old and the new text to carry marks across one edit, and hides marks the user
 * should not see yet. `shifted` takes the longest common beginning and end as untouched and treats
 * what lies between as the edit; `settled` filters marks by the marked range and by the word
 * `openWord` finds at the caret.
 */
#include "pad/pad_checks.h"

#include <algorithm>

namespace kavor {

bool PadChecks::isInWord(char16_t unit) {
  return (unit >= 0x1820 && unit <= 0x1842) || (unit >= 0x180A && unit <= 0x180F) || unit == 0x200C ||
         unit == 0x200D;
}

std::vector<PadMark> PadChecks::shifted(const std::vector<PadMark>& marks, std::u16string_view old,
                                        std::u16string_view now) {
  if (old == now) return marks;
  const auto oldLength = static_cast<int64_t>(old.size());
  const auto newLength = static_cast<int64_t>(now.size());
  const int64_t most = std::min(oldLength, newLength);
  int64_t p = 0;
  while (p < most && old[static_cast<size_t>(p)] == now[static_cast<size_t>(p)]) ++p;
  int64_t s = 0;
  if (p < oldLength) {
    // The common end may not reach into the common beginning. From "aab" to "ab" the beginning is
    // 1 unit, so `room` is 1 and the end is just "b"; without the limit the single "a" of the new
    // text would count twice.
    const int64_t room = std::min(oldLength - p, newLength - p);
    while (s < room && old[static_cast<size_t>(oldLength - 1 - s)] == now[static_cast<size_t>(newLength - 1 - s)]) ++s;
  }
  // With lengths 10 and 13, a beginning of 4 and an end of 6, the edit replaces old units 4 to 4
  // by new units 4 to 7, and a mark at 6 moves to 9.
  const int64_t delta = newLength - oldLength;
  const int64_t oldEnd = oldLength - s;
  const int64_t newEnd = newLength - s;
  // After a pure deletion these two units are old text that now touches the mark, so joining two
  // words drops the mark just as typing does.
  const bool firstInWord = p < newLength && isInWord(now[static_cast<size_t>(p)]);
  const bool beforeInWord = newEnd >= 1 && isInWord(now[static_cast<size_t>(newEnd - 1)]);

  std::vector<PadMark> out;
  out.reserve(marks.size());
  for (const PadMark& mark : marks) {
    // A range that is no place in the text cannot be carried.
    if (!mark.range.found() || mark.range.location < 0 || mark.range.length < 0) continue;
    const int64_t location = mark.range.location;
    const int64_t end = mark.range.end();
    if (end < p) {
      out.push_back(mark);
    } else if (end == p) {
      // Text typed straight after the mark's last unit continues its word.
      if (!firstInWord) out.push_back(mark);
    } else if (location > oldEnd) {
      PadMark moved = mark;
      moved.range.location += delta;
      out.push_back(std::move(moved));
    } else if (location == oldEnd) {
      // Text ending straight before the mark's first unit runs into its word.
      if (!beforeInWord) {
        PadMark moved = mark;
        moved.range.location += delta;
        out.push_back(std::move(moved));
      }
    }
    // Otherwise the mark overlaps the edit and is dropped.
  }
  return out;
}

std::optional<Utf16Range> PadChecks::openWord(std::u16string_view text, int64_t caret) {
  const auto length = static_cast<int64_t>(text.size());
  // The unit before the caret decides: a caret directly in front of a word, with no word unit
  // before it, has no open word.
  if (caret <= 0 || caret > length || !isInWord(text[static_cast<size_t>(caret - 1)])) return std::nullopt;
  int64_t start = caret;
  while (start > 0 && isInWord(text[static_cast<size_t>(start - 1)])) --start;
  int64_t end = caret;
  while (end < length && isInWord(text[static_cast<size_t>(end)])) ++end;
  // With word units 3 to 7 and the caret at 5, this is location 3, length 5.
  return Utf16Range(start, end - start);
}

std::vector<PadMark> PadChecks::settled(const std::vector<PadMark>& marks, std::u16string_view text, int64_t caret,
                                        bool typing, const std::optional<Utf16Range>& marked) {
  std::vector<Utf16Range> hidden;
  if (marked) hidden.push_back(*marked);
  if (typing) {
    if (auto word = openWord(text, caret)) hidden.push_back(*word);
  }
  if (hidden.empty()) return marks;
  std::vector<PadMark> out;
  for (const PadMark& mark : marks) {
    const bool under = std::any_of(hidden.begin(), hidden.end(), [&](const Utf16Range& h) {
      const int64_t overlap =
          std::min(mark.range.end(), h.end()) - std::max(mark.range.location, h.location);
      const bool intersects = overlap > 0;
      // Both ends count, so for a hidden range of units 4 to 6 a mark starting at 7 is hidden too,
      // while one that ends at 4 stays. This also catches marks and hidden ranges of length 0,
      // which have no overlap.
      const bool startsWithin = h.location <= mark.range.location && mark.range.location <= h.end();
      return intersects || startsWithin;
    });
    if (!under) out.push_back(mark);
  }
  return out;
}

}  // namespace kavor
