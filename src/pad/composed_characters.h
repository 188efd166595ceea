#pragma once
// Composed characters of the pad's UTF-16 text: extended grapheme clusters, so that a
// surrogate pair or a letter with its variation selector or combining marks moves,
// deletes and fills a column as one. Each query reads only the text near its position.
#include <cstdint>
#include <functional>
#include <string_view>

namespace kavor {

struct ComposedCharacters {
  ComposedCharacters() = delete;

  // Start of the composed character holding unit `index` (0 for index <= 0; the last
  // character's start for index >= size).
  static int64_t start(std::u16string_view text, int64_t index);
  // End of the composed character holding unit `index` (size for index >= size - 1; the
  // first character's end for index < 0).
  static int64_t end(std::u16string_view text, int64_t index);
  // Whether `index` lies between two composed characters (0 and size always do).
  static bool isBoundary(std::u16string_view text, int64_t index);
  // The boundary nearest to `index`: inside a character, its end when the end is strictly
  // nearer, else its start. Positions outside the text are limited to 0 ... size.
  static int64_t nearest(std::u16string_view text, int64_t index);
  // `index` moved off the second unit of a surrogate pair: back to the pair's start, or
  // forward past it. Keeps a range from cutting a scalar in two.
  static int64_t scalarStart(std::u16string_view text, int64_t index);
  static int64_t scalarEnd(std::u16string_view text, int64_t index);

  // Walks back from `from` one composed character at a time while `keep` is true of the
  // start of the character before the current position; the position reached. One iterator
  // pass, however long the walk.
  static int64_t walkBack(std::u16string_view text, int64_t from, const std::function<bool(int64_t)>& keep);
  // Walks forward from `from` while `keep` is true of the start of the next character.
  static int64_t walkForward(std::u16string_view text, int64_t from, const std::function<bool(int64_t)>& keep);
};

}  // namespace kavor
