#pragma once
// The text model of the writing pad: one UTF-16 text, an optional marked (composing) range
// and a selection given by an anchor and a head (the caret). It is the host through which
// the pad's composer reads the text around the caret, it applies the composer's actions and
// client calls to itself, and it offers the caret motions and deletions by character, word,
// paragraph and document.
//
// Every position and length is a UTF-16 offset; every incoming position is clamped into
// the text, and a range never cuts a surrogate pair in two. A "character" is a composed
// character (an extended grapheme cluster). Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compose/composer_vocabulary.h"
#include "platform/text/utf16_range.h"

namespace kavor {

class PadDocument final : public ComposerHost {
 public:
  enum class Unit : uint8_t { character, word, paragraph, document };

  // No selection (or a location of `notFound`) puts the caret at the end of the text.
  explicit PadDocument(std::u16string text = {}, std::optional<Utf16Range> selection = std::nullopt);

  const std::u16string& text() const { return text_; }
  // Changes whenever the text changes (a cheap "has the text changed" for callers).
  uint64_t revision() const { return revision_; }
  const std::optional<Utf16Range>& marked() const { return marked_; }
  int64_t anchor() const { return anchor_; }
  int64_t head() const { return head_; }
  int64_t length() const { return static_cast<int64_t>(text_.size()); }
  Utf16Range selection() const;
  std::u16string selectedText() const;

  // True for U+000A, U+000D, U+2028 and U+2029 (a CR LF pair is two line ends).
  static bool endsLine(char16_t unit);

  void select(Utf16Range range);
  void moveHead(int64_t position, bool extending);
  // Replaces the clamped range; the caret ends after the new text. The marked range is left
  // as it is (only kept inside the text).
  void replace(Utf16Range range, std::u16string_view string);
  // Replaces the marked text, else the selection; nothing is marked afterwards.
  void insert(std::u16string_view string);
  // Sets the text and the (clamped) selection; nothing is marked afterwards.
  void restore(std::u16string text, Utf16Range selection);

  void apply(const ClientCall& call);
  void apply(const ComposerAction& action);

  void deleteBackward(Unit unit);
  void deleteForward(Unit unit);
  // The boundary one unit before or after a position.
  int64_t placeBefore(int64_t position, Unit unit) const;
  int64_t placeAfter(int64_t position, Unit unit) const;
  void move(bool forward, Unit unit, bool extending);

  // The word or punctuation mark at a position; absent at a space and outside the text.
  std::optional<Utf16Range> word(int64_t position) const;
  // The paragraph at a position, with its closing line end.
  Utf16Range paragraph(int64_t position) const;

  // ---- ComposerHost ----
  std::optional<std::string> textBefore(int64_t count) override;
  std::optional<std::string> textAfter(int64_t count) override;
  // The marked text; with nothing marked, the selected text (empty for a caret).
  std::optional<std::string> textMarked() override;
  bool hasSelection() override;

 private:
  enum class Class : uint8_t { space, punctuation, word };

  int64_t clamp(int64_t position) const;
  // A range clamped into the text and widened off the middle of surrogate pairs.
  Utf16Range clamped(Utf16Range range) const;
  Class classAt(int64_t position) const;
  // The composed character ending at / starting at a position.
  int64_t characterBefore(int64_t position) const;
  int64_t characterAfter(int64_t position) const;
  // The range calls and actions work on: the marked range, else the selection.
  Utf16Range target() const;
  void keepMarkedInside();

  std::u16string text_;
  uint64_t revision_ = 0;
  std::optional<Utf16Range> marked_;
  int64_t anchor_ = 0;
  int64_t head_ = 0;
};

}  // namespace kavor
