#pragma once
// The stem of the word before the caret (its harmony and last letter), which decides
// whether a suffix variant fits it.
#include <optional>
#include <string_view>

#include "core/suffixes/suffix.h"
#include "core/text/letters.h"

namespace kavor {

// The harmony and last letter of the word that ends a text.
struct Stem {
  Harmony harmony = Harmony::neutral;
  // The last letter of the word, selectors and joiners after it skipped.
  char32_t last = 0;

  bool operator==(const Stem&) const = default;

  // The stem of the word ending `text`, judged by its last 64 scalars; with
  // `allowingSpace` one space after the word is allowed. Absent when no word with a
  // letter ends the text.
  static std::optional<Stem> before(std::string_view text, bool allowingSpace, Harmony iAlone);

  // Whether the suffix variant fits this stem by harmony and last letter.
  bool admits(const Suffix& suffix) const;
};

}  // namespace kavor
