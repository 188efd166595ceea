#pragma once
// The modifiers held with a key press: a set of five bits over an unsigned 32-bit value.
#include <cstdint>
#include <initializer_list>

#include "platform/input/key_event.h"

namespace kavor {

struct KeyState {
  static const KeyState command;   // 1
  static const KeyState shift;     // 2
  static const KeyState capsLock;  // 4
  static const KeyState option;    // 8
  static const KeyState control;   // 16

  uint32_t rawValue = 0;

  constexpr KeyState() = default;
  // The raw value, unchanged.
  explicit constexpr KeyState(uint32_t raw) : rawValue(raw) {}
  // The union of the given members.
  constexpr KeyState(std::initializer_list<KeyState> members) {
    for (KeyState m : members) rawValue |= m.rawValue;
  }
  // The five modifiers of an event; every other flag (function, numeric pad, help) is dropped.
  explicit constexpr KeyState(KeyEvent::ModifierFlags flags) {
    using F = KeyEvent::ModifierFlags;
    if (flags.contains(F::command)) rawValue |= 1;
    if (flags.contains(F::shift)) rawValue |= 2;
    if (flags.contains(F::capsLock)) rawValue |= 4;
    if (flags.contains(F::option)) rawValue |= 8;
    if (flags.contains(F::control)) rawValue |= 16;
  }

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(KeyState other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr KeyState unionWith(KeyState other) const { return KeyState(rawValue | other.rawValue); }
  constexpr KeyState intersection(KeyState other) const { return KeyState(rawValue & other.rawValue); }
  constexpr KeyState subtracting(KeyState other) const { return KeyState(rawValue & ~other.rawValue); }

  friend constexpr KeyState operator|(KeyState a, KeyState b) { return a.unionWith(b); }
  friend constexpr KeyState operator&(KeyState a, KeyState b) { return a.intersection(b); }
  friend constexpr KeyState operator-(KeyState a, KeyState b) { return a.subtracting(b); }
  friend constexpr bool operator==(KeyState, KeyState) = default;
};

inline constexpr KeyState KeyState::command(uint32_t{1});
inline constexpr KeyState KeyState::shift(uint32_t{2});
inline constexpr KeyState KeyState::capsLock(uint32_t{4});
inline constexpr KeyState KeyState::option(uint32_t{8});
inline constexpr KeyState KeyState::control(uint32_t{16});

}  // namespace kavor
