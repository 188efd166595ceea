#pragma once
// A text-input client as the input controller sees it: the text field of another
// application, with marked text that sits inside the client's text and the caret at its end.
// Ranges are UTF-16 ranges; a range whose location is `Utf16Range::notFound` stands for no
// range. Implemented over IBus for the running program and by the fake client of the tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/geometry.h"
#include "platform/text/utf16_range.h"

namespace kavor {

class InputClient {
 public:
  // A piece of the client's text with the range it actually covers.
  struct Substring {
    std::u16string text;
    Utf16Range actualRange;
  };

  virtual ~InputClient() = default;

  // The selection (the caret when its length is 0); not found when the client cannot tell.
  virtual Utf16Range selectedRange() = 0;
  // The marked text's range; not found when nothing is marked.
  virtual Utf16Range markedRange() = 0;
  // The text of a range, with the range actually returned; absent when the client cannot
  // report its text.
  virtual std::optional<Substring> stringFromRange(Utf16Range range) = 0;
  // Shows `text` as marked text, replacing the marked text (or the selection) when
  // `replacement` is not found; `selection` is the selection inside the new marked text,
  // absent for the caret at its end. The empty text removes the marked text.
  virtual void setMarkedText(std::string_view text, Utf16Range replacement = Utf16Range::none(),
                             std::optional<Utf16Range> selection = std::nullopt) = 0;
  // Puts text in for good, replacing the marked text (or the selection) when `replacement`
  // is not found, else that range.
  virtual void insertText(std::string_view text, Utf16Range replacement = Utf16Range::none()) = 0;
  // Whether the marked text now shown is to be put in for good by the client itself when it
  // ends the composition on its own (a click elsewhere, another window taking the focus): a
  // word being typed is, a preview of a candidate is not. Clients that leave the end of a
  // composition to the input method ignore it.
  virtual void setMarkedTextCommitsOnEnd(bool commits) { (void)commits; }
  // Whether an edit is in the client's text as soon as the call returns, so that a second
  // edit of the same key can follow at once (the marked-text protocol of native views needs
  // the main queue's next turn in between).
  virtual bool takesEditsAtOnce() { return false; }

  // The length of the client's whole text in UTF-16 units, marked text included; absent
  // when the client cannot tell.
  virtual std::optional<int64_t> length() { return std::nullopt; }
  // The caret's line rectangle in screen coordinates (origin at the bottom left, y up);
  // a rectangle with its origin at (0, 0) means the client reported none.
  virtual Rect caretRectangle() { return {}; }
  // The client's word on the text's orientation: true for vertical text; absent when it says nothing.
  virtual std::optional<bool> saysVertical() { return std::nullopt; }
  // The client application's identity: a bundle identifier or the program's name.
  virtual std::optional<std::string> bundleIdentifier() { return std::nullopt; }
  // The level of the client's window; absent when the platform has none.
  virtual std::optional<int64_t> windowLevel() { return std::nullopt; }
};

}  // namespace kavor
