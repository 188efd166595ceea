#pragma once
// Where a word ends and where a new one starts: finishing texts, brackets and quotation
// marks, and the spacing around words. Pure static tests over constant sets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kavor {

class WordBoundary {
 public:
  WordBoundary() = delete;

  // Opening brackets and quotation marks (24 scalars, vertical forms included).
  static const std::unordered_set<char32_t>& opening();
  // Closing brackets and quotation marks (24 scalars).
  static const std::unordered_set<char32_t>& closing();
  // Quotation marks that may open or close: " ' U+201C U+2018.
  static const std::unordered_set<char32_t>& either();

  // The finishing marks, each a one-character text: the Mongolian comma, full stop,
  // colon and ellipsis, ", . ? ! : ;", the middle dot and U+203C, U+2048, U+2049.
  static const std::unordered_set<std::string>& marks();

  // The scalar is in opening, closing or either.
  static bool isBracket(char32_t scalar);
  // `text` closes something that stands before it (`before`): a closing mark, or a
  // two-way quotation mark right after a word or after another closing mark.
  static bool closes(std::string_view text, std::string_view before);
  // Typing `trigger` ends the word before the caret: a space, a line feed, a finishing
  // mark or a closing text.
  static bool finishes(std::string_view trigger, std::string_view before);
  // The caret after `before` stands where a new word starts.
  static bool startsWord(std::string_view before);
  // A space belongs between a word and the following `text`.
  static bool spaces(std::string_view text);
  // The text ends in a Mongolian word and exactly one space, closing marks allowed
  // between them (only its last 65 scalars are looked at).
  static bool endsInWordAndSpace(std::string_view text);
  // The number of in-word scalars at the end of `text`.
  static int64_t unfinished(std::string_view text);

  // The single scalar of `text` when it has exactly one scalar, otherwise absent.
  static std::optional<char32_t> one(std::string_view text);
};

}  // namespace kavor
