#pragma once
// An edit of the text before the caret: remove a number of characters (extended
// grapheme clusters) from its end, then append a text. "No edit" is an absent
// std::optional<TextEdit>, never an edit that removes nothing and inserts nothing.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kavor {

struct TextEdit {
  // Characters to remove from the end of the text before the caret; 0 removes nothing.
  // (Named deleteCount because `delete` is a keyword.)
  int64_t deleteCount = 0;
  // Text to append after the removal; may be empty.
  std::string insert;

  TextEdit() = default;
  TextEdit(int64_t deleteCount, std::string insert) : deleteCount(deleteCount), insert(std::move(insert)) {}

  bool operator==(const TextEdit&) const = default;

  // The edit applied to `text`: its last deleteCount characters removed (all of them
  // when it has fewer), then `insert` appended.
  std::string apply(std::string_view text) const;
  // The same done to `text` in place, in the room it has.
  void applyTo(std::string& text) const;
  // The same written into `out` (which must not be `text`), in the room it has.
  void applyInto(std::string_view text, std::string& out) const;

  // The edit that turns `oldText` into `newText`: keeps the leading characters the two
  // share and replaces the rest.
  static TextEdit between(std::string_view oldText, std::string_view newText);
  // The same written into `out`, its insert's room reused.
  static void betweenInto(std::string_view oldText, std::string_view newText, TextEdit& out);

  // The edit one backspace makes at the end of `text`: the last character goes together
  // with the invisible marks directly before it, and a text ending in invisible marks
  // loses only those. Unless `literal`, deleting an I after SHA with selector 2 leaves a
  // plain SHA. Absent when `text` is empty.
  static std::optional<TextEdit> deleteBefore(std::string_view text, bool literal);

  // UTF-16 units that a backspace removes together with what they stand next to:
  // U+180E (vowel separator), U+200C and U+200D.
  static const std::unordered_set<char16_t>& unseen();
};

// Writes the edit as "TextEdit(delete: n, insert: \"...\")" (messages and test output).
std::ostream& operator<<(std::ostream& out, const TextEdit& edit);

}  // namespace kavor
