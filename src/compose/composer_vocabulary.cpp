#include "compose/composer_vocabulary.h"

#include "keys/key_table.h"
#include "platform/text/text.h"

namespace kavor {

ComposerKey ComposerKey::forKey(uint16_t keyCode, KeyState state, KeyLayout layout) {
  const KeyAction action = KeyTable::action(keyCode, state, layout);
  switch (action.kind) {
    case KeyAction::Kind::nextForm:
      return nextForm();
    case KeyAction::Kind::type:
      return makeText(action.text);
    case KeyAction::Kind::passThrough:
      break;
  }
  if (state.contains(KeyState::command) || state.contains(KeyState::control) ||
      state.contains(KeyState::option)) {
    return other();
  }
  const bool shifted = state.contains(KeyState::shift);
  switch (keyCode) {
    case 36:  // Return
    case 76:  // keypad Enter
      return shifted ? other() : enter();
    case 48:  // Tab
      return tab(shifted);
    case 49:  // Space
      return space();
    case 51:  // Delete (backspace)
      return deleteKey();
    case 53:  // Escape
      return escape();
    case 123:
      return shifted ? other() : left();
    case 124:
      return shifted ? other() : right();
    case 125:
      return shifted ? other() : down();
    case 126:
      return shifted ? other() : up();
    default:
      return other();
  }
}

namespace {

// A client range whose location and end are real offsets: found, not negative, and not
// so large that its end would overflow.
bool usable(const Utf16Range& r) {
  return r.found() && r.location >= 0 && r.length >= 0 && r.end() != Utf16Range::notFound;
}

}  // namespace

std::vector<ClientCall> ComposerAction::calls(const std::string& markedText,
                                              const std::function<Utf16Range()>& marked,
                                              const std::function<Utf16Range()>& selected) const {
  if (kind == Kind::mark) return {ClientCall::mark(text)};
  if (replacing.empty()) {
    if (text.empty() && markedText.empty()) return {};
    return {ClientCall::insert(text)};
  }
  const int64_t n = utf16Length(replacing);
  const int64_t m = utf16Length(markedText);
  if (m == 0) {
    const Utf16Range s = selected();
    // Replace the text before the caret and the selection together.
    if (usable(s) && s.location >= n) {
      return {ClientCall::insert(text, Utf16Range(s.location - n, n + s.length))};
    }
    return {ClientCall::insert(text)};
  }
  // Where the marked text starts: from the marked range, else taken to end where the
  // selection ends.
  std::optional<int64_t> p;
  const Utf16Range k = marked();
  if (k.found() && k.length > 0) {
    p = k.location;
  } else {
    const Utf16Range s = selected();
    if (usable(s)) p = s.end() - m;
  }
  if (p && *p >= n) {
    // The marked text becomes plain text first, then it and the replaced text go together.
    return {ClientCall::insert(markedText), ClientCall::insert(text, Utf16Range(*p - n, n + m))};
  }
  return {ClientCall::insert(text)};
}

}  // namespace kavor
