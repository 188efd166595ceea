#pragma once
// A key with its modifiers, as a global shortcut uses it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "keys/key_state.h"

namespace kavor {

struct KeyCombo {
  // Why a combination cannot serve as a shortcut.
  enum class Refusal : uint8_t { needsModifier, appKey };

  uint16_t keyCode = 0;
  KeyState state;  // never holds caps lock

  constexpr KeyCombo() = default;
  constexpr KeyCombo(uint16_t code, KeyState modifiers)
      : keyCode(code), state(modifiers - KeyState::capsLock) {}

  // Virtual key codes of F1 to F20.
  static const std::set<uint16_t>& functionKeys();
  // Option and the space bar.
  static const KeyCombo optionSpace;

  bool matches(uint16_t code, KeyState modifiers) const {
    return code == keyCode && modifiers - KeyState::capsLock == state;
  }
  // The held modifiers as symbols, always in the order ⌃ ⌥ ⇧ ⌘.
  std::string modifierSymbols() const;
  // Some modifier is held, and neither command nor control.
  bool isOptionOrShiftOnly() const;
  std::optional<Refusal> refusal() const;
  bool canBeShortcut() const { return !refusal().has_value(); }

  friend constexpr bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

inline constexpr KeyCombo KeyCombo::optionSpace{49, KeyState::option};

}  // namespace kavor

template <>
struct std::hash<kavor::KeyCombo> {
  size_t operator()(const kavor::KeyCombo& combo) const noexcept {
    return std::hash<uint64_t>{}((uint64_t{combo.keyCode} << 32) | combo.state.rawValue);
  }
};
