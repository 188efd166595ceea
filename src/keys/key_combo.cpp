/*
 * Decides which key combinations can serve as global shortcuts and writes their modifiers as
 * symbols; refusal() consults functionKeys() for keys that need neither option nor control.
 */
#include "keys/key_combo.h"

namespace kavor {

const std::set<uint16_t>& KeyCombo::functionKeys() {
  static const std::set<uint16_t> keys{122, 120, 99,  118, 96,  97, 98, 100, 101, 109,
                                       103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
  return keys;
}

std::string KeyCombo::modifierSymbols() const {
  std::string symbols;
  if (state.contains(KeyState::control)) symbols += "\u2303";
  if (state.contains(KeyState::option)) symbols += "\u2325";
  if (state.contains(KeyState::shift)) symbols += "\u21E7";
  if (state.contains(KeyState::command)) symbols += "\u2318";
  return symbols;
}

bool KeyCombo::isOptionOrShiftOnly() const {
  return !state.isEmpty() && !state.contains(KeyState::command) &&
         !state.contains(KeyState::control);
}

std::optional<KeyCombo::Refusal> KeyCombo::refusal() const {
  const bool command = state.contains(KeyState::command);
  const bool option = state.contains(KeyState::option);
  const bool control = state.contains(KeyState::control);
  // Tested before the function keys, so command, with or without shift, is refused even on code
  // 122, while command with option passes.
  if (command && !option && !control) return Refusal::appKey;
  if (option || control) return std::nullopt;
  if (functionKeys().count(keyCode) != 0) return std::nullopt;
  // Left here are other keys, bare or with shift alone.
  return Refusal::needsModifier;
}

}  // namespace kavor
